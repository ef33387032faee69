#include "platform/media/AudioOutput.h"

std::unique_ptr<AudioOutput> AudioOutput::create(const AssetPtr &, AudioTimePitchAlgorithm) {
  return nullptr;
}
