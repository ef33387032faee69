#pragma once

#include "platform/media/AudioRecorder.h"

#include <QElapsedTimer>
#include <QTimer>

// A 440 Hz tone in place of the microphone, at the pace of a real one: every 20 ms it delivers all that
// is due since the start, as a device's buffer holds it while the main thread was busy.
class ToneMicrophone : public AudioInputSource {
public:
  explicit ToneMicrophone(float amplitude = 0.4F) : _amplitude(amplitude) {}
  bool start(int sampleRate, int channels, Deliver deliver, int *actualRate, int *actualChannels,
             Error *error) override;
  void stop() override;

  static constexpr int kSampleRate = 48000;

private:
  void deliverDue();

  float _amplitude;
  Deliver _deliver;
  QElapsedTimer _clock;
  QTimer _timer;
  qint64 _done = 0;
};
