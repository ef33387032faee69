#pragma once

// Changes the speed of interleaved float audio without changing its pitch (waveform-similarity
// overlap-add: each output block takes the input block near its ideal position that best continues the
// previous one). Not part of the interface.

#include <vector>

class TimeStretcher {
public:
  TimeStretcher(int sampleRate, int channels);

  void setRate(double rate);
  double rate() const { return _rate; }
  // Adds input frames and appends every output frame that can be made to `output`.
  void process(const float *input, int frames, std::vector<float> &output);
  void reset();

private:
  int _channels;
  int _window; // frames per block
  int _hop;    // output frames per block (half a block)
  int _search; // frames searched either side of the ideal position
  double _rate = 1.0;
  std::vector<float> _input;   // interleaved, from _inputStart on
  std::vector<float> _overlap; // the falling half of the last block, already windowed
  std::vector<float> _shape;   // the window
  double _ideal = 0;           // ideal input position of the next block (frames, relative to _input)
  long _previous = -1;         // input position of the last block taken
};
