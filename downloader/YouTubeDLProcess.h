#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Runs yt-dlp as a child in a process group of its own, reading its standard output and standard
// error at the same time. Whatever way the run ends, the whole group is killed before it returns, so
// nothing yt-dlp started outlives the query.
class YouTubeDLProcess {
public:
  enum class Outcome {
    exited,         // the child ended on its own; exitStatus holds its status (-1: killed by a signal)
    cancelled,      // `isCancelled` answered true first
    timedOut,       // the time limit passed first
    outputTooLarge, // standard output grew past the limit
  };
  struct Result {
    Outcome outcome = Outcome::exited;
    int exitStatus = -1;
    QByteArray standardOutput;
    // At most the limit, cut after a whole line; the rest is read and dropped.
    QByteArray standardError;
  };
  struct Limits {
    int timeLimitMs = 180000;
    qint64 maximumOutputSize = 4 * 1024 * 1024;
  };

  // Throws GuardedException when the program cannot be started (missing, not executable).
  static Result run(const QString &program, const QStringList &arguments, const Limits &limits,
                    const std::function<bool()> &isCancelled);
};
