/*
 * Turns elapsed time into a sine tone: each timer tick, and the stop, delivers the samples still
 * due, so a late tick gives a longer block instead of a gap.
 */
#include "ToneMicrophone.h"

#include <cmath>
#include <vector>

bool ToneMicrophone::start(int, int, Deliver deliver, int *actualRate, int *actualChannels, Error *) {
  *actualRate = kSampleRate;
  *actualChannels = 1;
  _deliver = std::move(deliver);
  _clock.start();
  QObject::connect(&_timer, &QTimer::timeout, [this] { deliverDue(); });
  _timer.start(20);
  return true;
}

void ToneMicrophone::stop() {
  deliverDue();
  _timer.stop();
}

void ToneMicrophone::deliverDue() {
  // At 48 samples per millisecond, 20 ms with none done yet gives 960.
  const qint64 due = _clock.nsecsElapsed() * (kSampleRate / 1000) / 1'000'000 - _done;
  std::vector<float> samples(size_t(std::max<qint64>(due, 0)));
  for (float &s : samples) {
    s = _amplitude * std::sin(float(_done++) * 2.0F * 3.14159265F * 440.0F / float(kSampleRate));
  }
  if (!samples.empty()) {
    _deliver(samples.data(), int(samples.size()));
  }
}
