#pragma once

#include <QString>

#include <functional>

// Every FileSystem call that changes the disk (a folder made, a move, a rename, a copy, an atomic
// write, a removal, a move to the Trash) reports its step here once it has succeeded. Nothing listens
// in the application; the fault-injection tests stop the process after the Nth step.
class FileSystemSteps {
public:
  static void setObserver(std::function<void(const QString &step)> observer);
  static void taken(const char *step);
};
