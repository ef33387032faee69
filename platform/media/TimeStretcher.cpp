/*
 * Cuts the input into half-overlapping windowed blocks and adds them up at a fixed output spacing,
 * while their spacing in the input follows the rate. Each call to process buffers its input, picks
 * blocks near their ideal positions and carries the last block's second half in _overlap, also
 * across calls. Positions count from the first frame still in _input, so dropping input shifts
 * them too.
 */
#include "platform/media/TimeStretcher.h"

#include <algorithm>
#include <cmath>

TimeStretcher::TimeStretcher(int sampleRate, int channels) : _channels(std::max(channels, 1)) {
  // About 30 ms blocks: long enough for low voices, short enough not to smear transients.
  _window = std::max(256, (sampleRate * 30 / 1000) & ~1);
  _hop = _window / 2;
  _search = _window / 4;
  _shape.resize(_window);
  for (int i = 0; i < _window; ++i) {
    // Values half a block apart add up to 1, so overlapped blocks keep the level.
    _shape[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / _window));
  }
  _overlap.assign(static_cast<size_t>(_hop) * _channels, 0.0F);
}

void TimeStretcher::setRate(double rate) {
  _rate = std::clamp(rate, 0.05, 8.0);
}

void TimeStretcher::reset() {
  _input.clear();
  std::fill(_overlap.begin(), _overlap.end(), 0.0F);
  _ideal = 0;
  // With no previous block, the next one is taken at its ideal position without a search.
  _previous = -1;
}

void TimeStretcher::process(const float *input, int frames, std::vector<float> &output) {
  _input.insert(_input.end(), input, input + static_cast<size_t>(frames) * _channels);
  const double analysisHop = _hop * _rate;
  for (;;) {
    const long available = static_cast<long>(_input.size() / _channels);
    const long ideal = static_cast<long>(_ideal);
    // The furthest candidate plus a whole block must be buffered; what remains waits for the next
    // call.
    if (ideal + _search + _window > available) {
      break;
    }
    long best = ideal;
    if (_previous >= 0) {
      // The block that would naturally follow the previous one is the pattern to match.
      const long natural = _previous + _hop;
      double bestScore = -1e300;
      const long from = std::max<long>(0, ideal - _search);
      const long to = ideal + _search;
      for (long candidate = from; candidate <= to; candidate += 2) {
        double score = 0;
        for (int i = 0; i < _hop; i += 2) {
          const float *a = &_input[static_cast<size_t>(candidate + i) * _channels];
          const float *b = &_input[static_cast<size_t>(natural + i) * _channels];
          for (int c = 0; c < _channels; ++c) {
            score += static_cast<double>(a[c]) * b[c];
          }
        }
        if (score > bestScore) {
          bestScore = score;
          best = candidate;
        }
      }
    }
    const size_t base = output.size();
    output.resize(base + static_cast<size_t>(_hop) * _channels);
    for (int i = 0; i < _hop; ++i) {
      for (int c = 0; c < _channels; ++c) {
        const size_t o = static_cast<size_t>(i) * _channels + c;
        output[base + o] = _overlap[o] + _shape[i] * _input[static_cast<size_t>(best + i) * _channels + c];
        _overlap[o] = _shape[_hop + i] * _input[static_cast<size_t>(best + _hop + i) * _channels + c];
      }
    }
    _previous = best;
    _ideal += analysisHop;
    // Drop input that no later block can reach.
    const long keepFrom = std::min<long>(_previous, static_cast<long>(_ideal) - _search);
    // Waiting for more than a block avoids moving the buffer after each small step.
    if (keepFrom > _window) {
      _input.erase(_input.begin(), _input.begin() + static_cast<long>(keepFrom) * _channels);
      _previous -= keepFrom;
      _ideal -= static_cast<double>(keepFrom);
    }
  }
}
