#pragma once

// Records sound from an input (the default microphone, or a source that tests install) into an AAC
// file (".m4a": MPEG-4 audio). Samples are converted to the file's rate and channel count (a mono
// microphone is upmixed) and encoded on a thread of the recorder, so the capture never waits on it.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

// Where sound comes from. A source calls `deliver` with interleaved float samples (any thread).
class AudioInputSource {
public:
  using Deliver = std::function<void(const float *samples, int frames)>;
  virtual ~AudioInputSource() = default;
  // Starts delivering; the actual rate and channel count are reported through the out parameters.
  virtual bool start(int preferredSampleRate, int preferredChannels, Deliver deliver, int *sampleRate,
                     int *channels, Error *error) = 0;
  virtual void stop() = 0;
};

// One sound input for several listeners: the device is opened once, and every tap made of it gets the
// samples while the tap runs. A level meter and a recording of the same microphone share it, as two
// inputs on one microphone are refused or reported as faults by some sound servers.
class SharedAudioInput {
public:
  explicit SharedAudioInput(std::unique_ptr<AudioInputSource> source);
  ~SharedAudioInput();
  SharedAudioInput(const SharedAudioInput &) = delete;
  SharedAudioInput &operator=(const SharedAudioInput &) = delete;

  // Opens the input (the thread that the source wants: the main thread for a microphone).
  bool start(int preferredSampleRate, int preferredChannels, Error *error);
  void stop();
  bool isRunning() const;
  // A source that delivers what the input gets; it reports the input's rate and channels, and fails to
  // start while the input is not running. It may outlive the input (it then delivers nothing).
  std::unique_ptr<AudioInputSource> makeTap();

  struct Taps;

private:
  std::unique_ptr<AudioInputSource> _source;
  std::shared_ptr<Taps> _taps;
};

class AudioRecorder {
public:
  struct Settings {
    int sampleRate = 44100;
    int channels = 2;
    int bitRate = 128000;
  };

  // The source used by new recorders: the default microphone unless a test installed another.
  using SourceFactory = std::function<std::unique_ptr<AudioInputSource>()>;
  static void setSourceFactory(SourceFactory factory);
  static std::unique_ptr<AudioInputSource> makeDefaultSource();
  // A source reading the input device with that Qt Multimedia id (empty: the default input).
  static std::unique_ptr<AudioInputSource> makeMicrophoneSource(const QByteArray &deviceId = {});
  // Whether a default input device exists (no device: no microphone to ask for).
  static bool hasInputDevice();

  AudioRecorder(const QUrl &url, const Settings &settings);
  // Records from `source` instead of the default one (a capture session hands on its own sound).
  AudioRecorder(const QUrl &url, const Settings &settings, std::unique_ptr<AudioInputSource> source);
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder &) = delete;
  AudioRecorder &operator=(const AudioRecorder &) = delete;

  QUrl url() const { return _url; }
  // Creates the file and starts recording; false (with `error`) when the file or the input cannot be
  // opened. Main thread (the default source lives there).
  bool record(Error *error = nullptr);
  // Stops the input, encodes what is left and closes the file; the file is complete when it returns.
  void stop();
  bool isRecording() const { return _recording; }
  // Seconds of sound recorded so far.
  double currentTime() const;
  // The loudest sample of the last tenth of a second, 0..1 (the level meter).
  float peakLevel() const { return _peak.load(); }
  // What went wrong while encoding, if anything (after stop).
  Error lastError() const;

private:
  struct State;
  QUrl _url;
  Settings _settings;
  std::unique_ptr<State> _state;
  std::unique_ptr<AudioInputSource> _source;
  std::atomic<bool> _recording{false};
  std::atomic<float> _peak{0};
};
