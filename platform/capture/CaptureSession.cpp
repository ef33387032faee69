/*
 * Turns the inputs and outputs of a capture session into running readers and fans their data out.
 * Changes to inputs, outputs, preset or running state end in reconfigure(), which compares what is
 * wanted with the two pumps and opens or closes devices to match; an open configuration block
 * postpones that to the outermost commit. Pictures and sound then come back through the deliver
 * methods on the source's thread, which work on a snapshot of the output list taken under its
 * mutex. The preview image has a second mutex, and a pending flag keeps its notifications from
 * piling up.
 */
#include "platform/capture/CaptureSession.h"

#include "platform/capture/CaptureSources.h"
#include "platform/capture/CaptureV4L2.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Maps an errno to a capture error the user can act on, keeping the number in the error. Codes
// without a case of their own, such as EIO, become RecordingFailed with “couldn’t be opened”.
Error inputErrorForErrno(int errnum, const CaptureDevice &device) {
  const QString name = device.localizedName();
  switch (errnum) {
  case EACCES:
  case EPERM:
    return makeCaptureError(CaptureErrorCode::ApplicationIsNotAuthorizedToUseDevice,
                            QStringLiteral("Zembrix may not use “%1”. Ask for your account to be added to "
                                           "the group that owns the device (usually “video”).")
                                .arg(name),
                            errnum);
  case EBUSY:
    return makeCaptureError(CaptureErrorCode::DeviceAlreadyUsedByAnotherSession,
                            QStringLiteral("“%1” is in use by another application.").arg(name), errnum);
  case ENOENT:
  case ENODEV:
  case ENXIO:
    return makeCaptureError(CaptureErrorCode::DeviceNotConnected,
                            QStringLiteral("“%1” is not connected.").arg(name), errnum);
  default:
    return makeCaptureError(CaptureErrorCode::RecordingFailed,
                            QStringLiteral("“%1” couldn’t be opened.").arg(name), errnum);
  }
}

} // namespace

// Returns an empty pointer and fills `error` when the device can't be used. Each kind of device is
// reduced to one errno, 0 meaning usable, so real and test devices share the same messages.
CaptureDeviceInputPtr CaptureDeviceInput::deviceInputWithDevice(const CaptureDevicePtr &device,
                                                                Error *error) {
  if (!device) {
    makeCaptureError(CaptureErrorCode::DeviceNotConnected, QStringLiteral("No device was given."))
        .assignTo(error);
    return {};
  }
  // Checked before the device kind, so a device known to be gone is reported as not connected
  // without touching its node.
  if (!device->isConnected()) {
    inputErrorForErrno(ENODEV, *device).assignTo(error);
    return {};
  }
  int errnum = 0;
  switch (device->kind()) {
  case CaptureDevice::Kind::V4L2:
    errnum = v4l2::checkNodeUsable(device->sourcePath());
    break;
  case CaptureDevice::Kind::TestFilterGraph:
  case CaptureDevice::Kind::TestTone:
    errnum = device->testOpenErrno();
    break;
  // Only presence is tested here: the id must be in Qt's current list of inputs. Whether the
  // microphone really opens shows later, when reconfigure() starts it.
  case CaptureDevice::Kind::Microphone: {
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const bool present = std::any_of(inputs.begin(), inputs.end(), [&](const QAudioDevice &input) {
      return input.id() == device->audioDeviceId();
    });
    errnum = present ? 0 : ENODEV;
    break;
  }
  }
  if (errnum != 0) {
    inputErrorForErrno(errnum, *device).assignTo(error);
    return {};
  }
  return std::make_shared<CaptureDeviceInput>(device);
}

// ---- Session ----

struct CaptureSession::Pump {
  std::unique_ptr<CameraReader> reader;
  CaptureDeviceInputPtr input;
};

struct CaptureSession::AudioPump {
  std::unique_ptr<AudioInputSource> source;
  CaptureDeviceInputPtr input;
};

CaptureSession::CaptureSession(QObject *parent)
    : QObject(parent), _alive(std::make_shared<std::atomic<bool>>(true)) {}

CaptureSession::~CaptureSession() {
  *_alive = false;
  // The camera's callbacks hold a plain `this`, so its thread has to be joined while the outputs,
  // mutexes and preview still exist.
  stopPumps();
}

// A steady clock doesn't jump when the system time is set, so differences between two stamps stay
// meaningful during a take.
double CaptureSession::hostTime() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void CaptureSession::beginConfiguration() {
  ++_configurationDepth;
}

// Blocks may nest: with depth 2 the first commit only lowers it to 1, and the second reaches 0 and
// applies the changes. A commit without a matching begin does nothing.
void CaptureSession::commitConfiguration() {
  if (_configurationDepth > 0 && --_configurationDepth == 0) {
    reconfigure();
  }
}

bool CaptureSession::canSetSessionPreset(const QString &preset) const {
  if (!captureSessionPresetSize(preset).isValid()) {
    return false;
  }
  return std::all_of(_inputs.begin(), _inputs.end(), [&](const CaptureDeviceInputPtr &input) {
    return input->device()->supportsSessionPreset(preset);
  });
}

void CaptureSession::setSessionPreset(const QString &preset) {
  if (!captureSessionPresetSize(preset).isValid() || preset == _preset) {
    return;
  }
  // The size is handed to the reader when it is created, so a running camera can't take the new
  // preset; its pump has to go first. Inside a configuration block the camera then stays closed
  // until the commit.
  _preset = preset;
  // The camera is opened again for the new size.
  if (_videoPump) {
    _videoPump.reset();
  }
  reconfigure();
}

bool CaptureSession::canAddInput(const CaptureDeviceInputPtr &input) const {
  if (!input || _inputs.contains(input)) {
    return false;
  }
  // Anything that isn't pure audio counts as a camera, so a muxed device takes the camera's place.
  // With a muxed camera present, a second video device is refused but a microphone is still
  // accepted.
  const bool isCamera = input->device()->mediaType() != CaptureMediaType::Audio;
  return std::none_of(_inputs.begin(), _inputs.end(), [&](const CaptureDeviceInputPtr &other) {
    return (other->device()->mediaType() != CaptureMediaType::Audio) == isCamera;
  });
}

bool CaptureSession::addInput(const CaptureDeviceInputPtr &input) {
  if (!canAddInput(input)) {
    return false;
  }
  _inputs.append(input);
  reconfigure();
  return true;
}

void CaptureSession::removeInput(const CaptureDeviceInputPtr &input) {
  if (_inputs.removeAll(input) > 0) {
    reconfigure();
  }
}

QList<CaptureOutputPtr> CaptureSession::outputs() const {
  QMutexLocker lock(&_outputsMutex);
  return QList<CaptureOutputPtr>(_outputs.begin(), _outputs.end());
}

bool CaptureSession::addOutput(const CaptureOutputPtr &output) {
  if (!output) {
    return false;
  }
  {
    // The lock ends with this block because reconfigure() calls outputs(), which takes the same
    // non-recursive mutex and would deadlock.
    QMutexLocker lock(&_outputsMutex);
    if (std::find(_outputs.begin(), _outputs.end(), output) != _outputs.end()) {
      return false;
    }
    _outputs.push_back(output);
  }
  reconfigure();
  return true;
}

// A capture thread may already hold a snapshot with this output in it, so the output can still
// receive the piece being delivered. The shared pointer in the snapshot keeps it alive for that
// call.
void CaptureSession::removeOutput(const CaptureOutputPtr &output) {
  QMutexLocker lock(&_outputsMutex);
  _outputs.erase(std::remove(_outputs.begin(), _outputs.end(), output), _outputs.end());
}

void CaptureSession::startRunning() {
  if (_running) {
    return;
  }
  _running = true;
  reconfigure();
}

void CaptureSession::stopRunning() {
  if (!_running) {
    return;
  }
  _running = false;
  // The pumps stop before the preview is cleared; otherwise a last picture from the camera thread
  // could fill it again.
  stopPumps();
  QMutexLocker lock(&_previewMutex);
  _preview = QImage();
}

void CaptureSession::stopPumps() {
  _videoPump.reset();
  _audioPump.reset();
}

QImage CaptureSession::latestPreviewImage() const {
  QMutexLocker lock(&_previewMutex);
  // Cleared under the preview lock: a picture stored earlier is the one returned below, and one
  // stored later finds the flag down and sends a new notification. No picture is missed between
  // the two.
  const_cast<CaptureSession *>(this)->_previewPending = false;
  return _preview;
}

// Brings the pumps in line with the inputs and the running state. A pump whose input is unchanged
// is left alone, so adding a microphone doesn't interrupt the camera.
void CaptureSession::reconfigure() {
  if (_configurationDepth > 0) {
    return;
  }
  CaptureDeviceInputPtr camera;
  CaptureDeviceInputPtr microphone;
  for (const CaptureDeviceInputPtr &input : _inputs) {
    (input->device()->mediaType() == CaptureMediaType::Audio ? microphone : camera) = input;
  }
  const bool cameraSound = camera && camera->device()->mediaType() == CaptureMediaType::Muxed;
  // Outputs learn which streams to expect before any pump is started, so the first picture or
  // sound can't arrive ahead of that news.
  for (const CaptureOutputPtr &output : outputs()) {
    output->inputsChanged(camera != nullptr, microphone != nullptr || cameraSound);
  }

  // Inputs are compared, not devices: a new input for the same device reopens it. The old reader
  // is closed before the new one is made, because a V4L2 camera normally streams to one reader at
  // a time. When the camera is merely exchanged, the last picture stays until the new one
  // delivers.
  if (_videoPump && (!_running || _videoPump->input != camera)) {
    _videoPump.reset();
    if (!camera) {
      QMutexLocker lock(&_previewMutex);
      _preview = QImage();
    }
    Q_EMIT previewImageAvailable();
  }
  if (_audioPump && (!_running || _audioPump->input != microphone)) {
    _audioPump.reset();
  }
  if (!_running) {
    return;
  }

  if (camera && !_videoPump) {
    auto pump = std::make_unique<Pump>();
    pump->input = camera;
    CameraReader::Callbacks callbacks;
    callbacks.video = [this](const CaptureVideoFrame &frame) { deliverVideo(frame); };
    callbacks.audio = [this](const float *samples, int frames, int rate, int channels, double time) {
      deliverAudio(samples, frames, rate, channels, time);
    };
    callbacks.failed = [this](const Error &error) { reportFailure(error, true); };
    // The reader starts its thread at once and opens the device there, so a failure to open
    // arrives later through `failed`. The pump stays in place after such a failure, so a later
    // reconfigure() doesn't retry the same input.
    pump->reader = std::make_unique<CameraReader>(camera->device(), captureSessionPresetSize(_preset),
                                                  std::move(callbacks));
    _videoPump = std::move(pump);
  }
  if (microphone && !_audioPump) {
    auto pump = std::make_unique<AudioPump>();
    pump->input = microphone;
    pump->source = makeMicrophoneSource(*microphone->device());
    // Sound may arrive before start() has returned the real format. Channels stay 0 until then and
    // such pieces are dropped; the rate is stored first, so a callback that sees channels above 0
    // also sees a valid rate.
    auto format = std::make_shared<std::pair<std::atomic<int>, std::atomic<int>>>();
    int rate = 0;
    int channels = 0;
    Error error;
    const bool started = pump->source->start(
        48000, 2,
        [this, format](const float *samples, int frames) {
          if (format->second > 0) {
            deliverAudio(samples, frames, format->first, format->second, hostTime());
          }
        },
        &rate, &channels, &error);
    if (started) {
      format->first = rate;
      format->second = channels;
      _audioPump = std::move(pump);
    } else {
      // No pump is kept after a failed start, so the next reconfigure() tries the microphone
      // again.
      reportFailure(error, false);
    }
  }
}

// Runs on the camera's thread, outputs first, so a slow output delays the next read. The preview
// shares the image's pixels rather than copying them.
void CaptureSession::deliverVideo(const CaptureVideoFrame &frame) {
  for (const CaptureOutputPtr &output : outputs()) {
    output->receiveVideo(frame);
  }
  {
    QMutexLocker lock(&_previewMutex);
    _preview = frame.image;
  }
  // Only the change from false to true queues a signal. If three pictures arrive before the main
  // thread reads one, it is notified once and gets the third.
  if (!_previewPending.exchange(true)) {
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT previewImageAvailable(); }, Qt::QueuedConnection);
  }
}

void CaptureSession::deliverAudio(const float *samples, int frames, int sampleRate, int channels,
                                  double time) {
  for (const CaptureOutputPtr &output : outputs()) {
    output->receiveAudio(samples, frames, sampleRate, channels, time);
  }
}

// Outputs hear of a camera failure directly on the calling thread, while listeners hear of it
// through the event loop. Queuing also matters when the microphone fails on the main thread:
// listeners then run after reconfigure() is done.
void CaptureSession::reportFailure(const Error &error, bool fromVideo) {
  if (fromVideo) {
    for (const CaptureOutputPtr &output : outputs()) {
      output->videoSourceFailed(error);
    }
  }
  QPointer<CaptureSession> session(this);
  QMetaObject::invokeMethod(
      this,
      [session, error] {
        if (!session) {
          return;
        }
        Q_EMIT session->runtimeError(error);
        NotificationCenter::defaultCenter()->post(CaptureSessionRuntimeErrorNotification, session.data(),
                                                  {{CaptureSessionErrorKey, QVariant::fromValue(error)}});
      },
      Qt::QueuedConnection);
}
