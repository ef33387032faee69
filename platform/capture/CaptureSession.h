#pragma once

// A capture session: device inputs (a camera, a microphone) feeding outputs (a movie file) and a
// preview. While it runs, every camera is read on a thread of its own (libavdevice: v4l2 or lavfi),
// its pictures decoded there and handed to the outputs and to the preview, which takes only the latest
// picture on the main thread, so a slow paint never holds the camera up. A microphone's sound (Qt
// Multimedia, or a test tone) and a muxed camera's sound go to the outputs the same way.
//
// A device that fails while the session runs (pulled out, an I/O error) ends its reading and is
// reported through runtimeError and CaptureSessionRuntimeErrorNotification (object: the session;
// userInfo CaptureSessionErrorKey: the Error) on the main thread.
//
// Configuration calls are made on the main thread.

#include "platform/capture/CaptureDevice.h"
#include "platform/foundation/Error.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

inline const QString CaptureSessionRuntimeErrorNotification =
    QStringLiteral("CaptureSessionRuntimeErrorNotification");
inline const QString CaptureSessionErrorKey = QStringLiteral("CaptureSessionErrorKey");

// An input of one device. Creating it checks that the device can be used now: present, ours to open
// and not claimed by another program.
class CaptureDeviceInput {
public:
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const CaptureDevicePtr &device,
                                                                   Error *error);
  CaptureDevicePtr device() const { return _device; }
  explicit CaptureDeviceInput(CaptureDevicePtr device) : _device(std::move(device)) {}

private:
  CaptureDevicePtr _device;
};
using CaptureDeviceInputPtr = std::shared_ptr<CaptureDeviceInput>;

// One channel of sound arriving at an output: its mean power and the loudest sample over the last
// tenth of a second, in decibels (0 dB full scale; silence is -160 dB).
struct CaptureAudioChannel {
  float averagePowerLevel = -160;
  float peakHoldLevel = -160;
};

// A stream from an input to an output.
struct CaptureConnection {
  CaptureMediaType mediaType = CaptureMediaType::Video;
  QList<CaptureAudioChannel> audioChannels; // sound connections only
};

// A picture from a camera, with the steady-clock time (seconds) at which it was taken.
struct CaptureVideoFrame {
  QImage image;
  double hostTime = 0;
};

class CaptureSession;

// Where a session's pictures and sound go. The receive calls come from capture threads.
class CaptureOutput {
public:
  virtual ~CaptureOutput() = default;
  virtual QList<CaptureConnection> connections() const = 0;

protected:
  friend class CaptureSession;
  virtual void receiveVideo(const CaptureVideoFrame &frame) = 0;
  // Interleaved float samples.
  virtual void receiveAudio(const float *samples, int frames, int sampleRate, int channels,
                            double hostTime) = 0;
  // The session's inputs changed: which kinds of stream come in now (main thread).
  virtual void inputsChanged(bool hasVideo, bool hasAudio) = 0;
  // A camera stopped delivering while the session runs (capture thread).
  virtual void videoSourceFailed(const Error &error) = 0;
};
using CaptureOutputPtr = std::shared_ptr<CaptureOutput>;

class CaptureSession : public QObject {
  Q_OBJECT

public:
  explicit CaptureSession(QObject *parent = nullptr);
  ~CaptureSession() override;

  // Changes between the two take effect together at the commit.
  void beginConfiguration();
  void commitConfiguration();

  QString sessionPreset() const { return _preset; }
  bool canSetSessionPreset(const QString &preset) const;
  void setSessionPreset(const QString &preset);

  QList<CaptureDeviceInputPtr> inputs() const { return _inputs; }
  // One camera (video or muxed) and one sound input at a time; an input already in the session
  // cannot be added twice.
  bool canAddInput(const CaptureDeviceInputPtr &input) const;
  bool addInput(const CaptureDeviceInputPtr &input);
  void removeInput(const CaptureDeviceInputPtr &input);

  QList<CaptureOutputPtr> outputs() const;
  bool addOutput(const CaptureOutputPtr &output);
  void removeOutput(const CaptureOutputPtr &output);

  void startRunning();
  void stopRunning();
  bool isRunning() const { return _running; }

  // The latest picture of the camera (null before the first one or without a camera).
  QImage latestPreviewImage() const;

  // Seconds on the steady clock, the time base of every picture and sound sample.
  static double hostTime();

Q_SIGNALS:
  // A new picture is there for the preview (queued; one at a time: the next comes after
  // latestPreviewImage was read).
  void previewImageAvailable();
  void runtimeError(const Error &error);

private:
  struct Pump;
  struct AudioPump;
  void reconfigure();
  void stopPumps();
  void deliverVideo(const CaptureVideoFrame &frame);
  void deliverAudio(const float *samples, int frames, int sampleRate, int channels, double hostTime);
  void reportFailure(const Error &error, bool fromVideo);

  QString _preset = CaptureSessionPresetHigh;
  QList<CaptureDeviceInputPtr> _inputs;
  int _configurationDepth = 0;
  bool _running = false;

  mutable QMutex _outputsMutex;
  std::vector<CaptureOutputPtr> _outputs;

  std::unique_ptr<Pump> _videoPump;
  std::unique_ptr<AudioPump> _audioPump;

  mutable QMutex _previewMutex;
  QImage _preview;
  std::atomic<bool> _previewPending{false};
  // Checked by the capture threads before they call back into a session that is going away.
  std::shared_ptr<std::atomic<bool>> _alive;
};
