#pragma once

// Helpers shared by the benchmarks.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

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
