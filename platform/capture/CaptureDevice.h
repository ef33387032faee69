#pragma once

// Cameras and microphones that a capture session can record from.
//
// Cameras are the Video4Linux2 nodes (/dev/video*) that can capture pictures, named by their driver's
// card name; microphones are the sound inputs Qt Multimedia lists. A "muxed" device brings picture and
// sound in one stream. Devices appear and disappear while the application runs (a watch on /dev and on
// the sound server); each change posts CaptureDeviceWasConnectedNotification or
// CaptureDeviceWasDisconnectedNotification (object: the CaptureDevice) on the main thread.
//
// Test devices built on FFmpeg's virtual sources (a lavfi filter graph, a sine tone) stand behind the
// same interface, so that everything above can run without hardware. Main thread only, except the
// read-only accessors of a device.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>

enum class CaptureMediaType { Video, Muxed, Audio };

// "video", "muxed" or "audio".
QString captureMediaTypeName(CaptureMediaType type);

inline const QString CaptureDeviceWasConnectedNotification =
    QStringLiteral("CaptureDeviceWasConnectedNotification");
inline const QString CaptureDeviceWasDisconnectedNotification =
    QStringLiteral("CaptureDeviceWasDisconnectedNotification");

// Session presets: the picture size a session asks its cameras for.
inline const QString CaptureSessionPresetHigh = QStringLiteral("High");
inline const QString CaptureSessionPresetMedium = QStringLiteral("Medium");
inline const QString CaptureSessionPresetLow = QStringLiteral("Low");
inline const QString CaptureSessionPreset640x480 = QStringLiteral("640x480");
inline const QString CaptureSessionPreset1280x720 = QStringLiteral("1280x720");
inline const QString CaptureSessionPreset1920x1080 = QStringLiteral("1920x1080");
// The size a preset asks for (High: 1280x720); invalid for an unknown preset.
QSize captureSessionPresetSize(const QString &preset);

// Errors of the capture layer (domain: the media layer's), with the codes the platform uses.
enum class CaptureErrorCode {
  DeviceAlreadyUsedByAnotherSession = -11804,
  DiskFull = -11807,
  DeviceWasDisconnected = -11808,
  DeviceNotConnected = -11814,
  NoDataCaptured = -11805,
  ApplicationIsNotAuthorizedToUseDevice = -11852,
  RecordingFailed = -11800,
};
// userInfo key of a recording error: true when the file was still finished and can be used.
inline const QString CaptureRecordingSuccessfullyFinishedKey =
    QStringLiteral("AVErrorRecordingSuccessfullyFinishedKey");
Error makeCaptureError(CaptureErrorCode code, const QString &description, int posixError = 0);

// Where a test device's picture and sound come from.
struct CaptureTestDeviceSpec {
  QString uniqueID;
  QString name;
  CaptureMediaType mediaType = CaptureMediaType::Video;
  // Video and muxed: a lavfi filter graph ("testsrc=size=640x480:rate=30"; muxed devices label their
  // sound output [out1]).
  QString filterGraph;
  // Audio: a sine tone of this frequency (Hz), 48 kHz mono.
  double toneFrequency = 440;
  // When not 0: opening the device fails with this errno (EACCES, EBUSY), as a real node would.
  int openErrno = 0;
};

class CaptureDevice {
public:
  enum class Kind { V4L2, Microphone, TestFilterGraph, TestTone };

  QString uniqueID() const { return _uniqueID; }
  QString localizedName() const { return _name; }
  CaptureMediaType mediaType() const { return _mediaType; }
  // A muxed device also counts as having sound; a plain camera has only video.
  bool hasMediaType(CaptureMediaType type) const;
  bool isConnected() const { return _connected; }
  Kind kind() const { return _kind; }
  // The node (V4L2), the filter graph (test cameras) or the Qt Multimedia id (microphones).
  QString sourcePath() const { return _sourcePath; }
  QByteArray audioDeviceId() const { return _audioDeviceId; }
  double toneFrequency() const { return _toneFrequency; }
  int testOpenErrno() const { return _testOpenErrno; }
  // Frame sizes the camera offers (empty: any size; test devices and drivers that enumerate none).
  QList<QSize> frameSizes() const { return _frameSizes; }
  bool supportsCompressedPictures() const { return _mjpeg; }
  bool supportsSessionPreset(const QString &preset) const;
  // For logs: "<name> [<media type>]".
  QString description() const;

  // The connected devices of a media type, in a stable order (cameras by node number, test devices
  // after system ones).
  static QList<std::shared_ptr<CaptureDevice>> devicesWithMediaType(CaptureMediaType type);
  // The first camera, or the system's default microphone; null when there is none.
  static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(CaptureMediaType type);

  // Test devices: added or removed like a device that is plugged in or pulled out (the notifications
  // are posted). Adding a device whose id exists replaces it.
  static std::shared_ptr<CaptureDevice> addTestDevice(const CaptureTestDeviceSpec &spec);
  static void removeTestDevice(const QString &uniqueID);
  static void removeAllTestDevices();
  // Leaves the machine's own cameras and microphones out (tests run the same on every machine).
  static void setSystemDevicesHidden(bool hidden);
  // Looks at /dev and the sound inputs again now (the watch does it by itself after a change).
  static void rescan();

  CaptureDevice(Kind kind, const QString &uniqueID, const QString &name, CaptureMediaType type);

private:
  friend class CaptureDeviceRegistry;
  Kind _kind;
  QString _uniqueID;
  QString _name;
  CaptureMediaType _mediaType;
  bool _connected = true;
  QString _sourcePath;
  QByteArray _audioDeviceId;
  double _toneFrequency = 440;
  int _testOpenErrno = 0;
  QList<QSize> _frameSizes;
  bool _mjpeg = false;
};

using CaptureDevicePtr = std::shared_ptr<CaptureDevice>;

// What a probe of the camera nodes found: how many nodes there are, how many could be opened and how
// many refused for lack of rights.
struct CaptureNodeProbe {
  int nodes = 0;
  int opened = 0;
  int refused = 0; // EACCES or EPERM
};
// Opens every /dev/video* node once (and closes it again).
CaptureNodeProbe probeCameraNodes();
// The same for the sound capture nodes (/dev/snd/pcmC*D*c).
CaptureNodeProbe probeSoundCaptureNodes();
