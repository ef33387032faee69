/*
 * Holds one callback for the whole process and passes it the step names given to taken(); with an
 * empty callback, taken() does nothing.
 */
#include "FileSystemSteps.h"

namespace {

std::function<void(const QString &)> &observer() {
  static std::function<void(const QString &)> instance;
  return instance;
}

} // namespace

void FileSystemSteps::setObserver(std::function<void(const QString &)> newObserver) {
  observer() = std::move(newObserver);
}

void FileSystemSteps::taken(const char *step) {
  if (observer()) {
    observer()(QString::fromLatin1(step));
  }
}
