#pragma once

#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PlayerItem.h"

#include <memory>

// Plays the first audio track of an asset through the default audio device, from a start time at a rate;
// at rates other than 1 the pitch is kept (unless the item asks for varispeed). Decoding and stretching
// run on a worker thread; the device pulls from a short buffer. Main thread only.
class AudioOutput {
public:
  // Nullptr when the asset has no decodable audio or the machine has no audio output device.
  static std::unique_ptr<AudioOutput> create(const AssetPtr &asset, AudioTimePitchAlgorithm algorithm);
  virtual ~AudioOutput() = default;

  virtual void start(const MediaTime &from, float rate) = 0;
  virtual void stop() = 0;
  virtual void setRate(float rate) = 0;
  virtual void setVolume(float volume) = 0;
};
