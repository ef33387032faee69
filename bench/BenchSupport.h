#pragma once

// Helpers shared by the benchmarks.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QString>

#include <functional>
#include <utility>
#include <vector>

// Runs the event loop until `condition` holds (false after `timeoutMs`). The loop waits for events as the
// application's does, woken every millisecond to look at the condition again: a loop that polls without
// waiting would keep a core busy that the decoders being measured need.
inline bool pumpUntil(const std::function<bool()> &condition, int timeoutMs = 30000) {
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.start(1);
  while (!condition()) {
    if (elapsed.elapsed() > timeoutMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Work that a benchmark runs in a process of its own: the binary started again with the probe's
// argument runs the probe instead of the benchmarks and exits with its result.
class BenchProbes {
public:
  using Probe = std::function<int()>;
  static void add(const QString &argument, Probe probe) { probes().emplace_back(argument, std::move(probe)); }
  // Runs the probe the arguments name (true), or nothing (false).
  static bool run(int argc, char **argv, int *exitCode) {
    for (int i = 1; i < argc; ++i) {
      for (const auto &[argument, probe] : probes()) {
        if (QString::fromLocal8Bit(argv[i]) == argument) {
          *exitCode = probe();
          return true;
        }
      }
    }
    return false;
  }

private:
  static std::vector<std::pair<QString, Probe>> &probes() {
    static std::vector<std::pair<QString, Probe>> registered;
    return registered;
  }
};
