#pragma once

// Where a session's pictures and sound come from (not part of the capture layer's interface).

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureSession.h"
#include "platform/media/AudioRecorder.h"

#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Reads one camera (a V4L2 node or a lavfi test graph) through libavdevice on a thread of its own,
// from construction until destruction. Pictures come out as RGB images; a muxed device's sound as
// interleaved float samples. A read error or the end of the stream ends the reading and is reported
// once through `failed`.
class CameraReader {
public:
  struct Callbacks {
    std::function<void(const CaptureVideoFrame &)> video;
    std::function<void(const float *samples, int frames, int sampleRate, int channels, double hostTime)>
        audio;
    std::function<void(const Error &)> failed;
  };

  CameraReader(CaptureDevicePtr device, QSize preferredSize, Callbacks callbacks);
  ~CameraReader();
  CameraReader(const CameraReader &) = delete;
  CameraReader &operator=(const CameraReader &) = delete;

private:
  void run();
  CaptureDevicePtr _device;
  QSize _preferredSize;
  Callbacks _callbacks;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

// The sound source of a microphone device: the Qt Multimedia input, or a test device's sine tone
// (48 kHz mono, delivered in real time from a thread of its own).
std::unique_ptr<AudioInputSource> makeMicrophoneSource(const CaptureDevice &device);
