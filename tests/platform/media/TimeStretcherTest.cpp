/*
 * Feeds a two-second 440 Hz stereo tone through a fresh stretcher at each rate, gathers the output
 * of all pieces in one buffer, then checks its length and, by counting zero crossings, its pitch.
 */
#include "platform/media/TimeStretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Upward zero crossings per second of the first channel: the pitch of a pure tone.
double crossingsPerSecond(const std::vector<float> &samples, int channels, int sampleRate) {
  int crossings = 0;
  const size_t frames = samples.size() / channels;
  for (size_t i = 1; i < frames; ++i) {
    // The uneven comparison counts a sample of exactly zero once, as the end of a rise.
    if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) {
      ++crossings;
    }
  }
  return crossings * static_cast<double>(sampleRate) / static_cast<double>(frames);
}

TEST(TimeStretcherTest, SlowMotionKeepsThePitchAndStretchesTheLength) {
  const int sampleRate = 48000;
  const int channels = 2;
  std::vector<float> tone(static_cast<size_t>(sampleRate) * 2 * channels);
  for (size_t i = 0; i < tone.size() / channels; ++i) {
    const float value =
        static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / sampleRate));
    tone[i * channels] = value;
    tone[i * channels + 1] = value;
  }
  for (double rate : {0.125, 0.25, 0.5, 2.0}) {
    TimeStretcher stretcher(sampleRate, channels);
    stretcher.setRate(rate);
    std::vector<float> output;
    // Fed in uneven pieces, as a decoder delivers them.
    for (size_t offset = 0; offset < tone.size(); offset += 1024 * channels + 6) {
      // The 6 extra samples are three stereo frames, so each offset stays on a frame boundary; the
      // last piece has 489 frames instead of 1027.
      const size_t count = std::min<size_t>(1024 * channels + 6, tone.size() - offset) / channels;
      stretcher.process(tone.data() + offset, static_cast<int>(count), output);
    }
    const double seconds = static_cast<double>(output.size() / channels) / sampleRate;
    // At rate 0.125 this expects 16 s within 0.9 s.
    EXPECT_NEAR(seconds, 2.0 / rate, 0.1 / rate + 0.1) << rate;
    // Skip the fade-in of the first block.
    const std::vector<float> steady(output.begin() + 4096 * channels, output.end());
    // Plain resampling would fail here: at rate 0.5 it would give 220 Hz.
    EXPECT_NEAR(crossingsPerSecond(steady, channels, sampleRate), 440.0, 15.0) << rate;
  }
}

} // namespace
