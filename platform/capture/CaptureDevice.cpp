/*
 * Answers which cameras and microphones are present from one process-wide registry, to which the
 * static functions of CaptureDevice pass their calls. The first query scans the system silently
 * and starts the watches; later scans compare what is there now with the last result, switch the
 * connected flags and post a notification for each difference. Test devices live in a list of
 * their own that scans leave alone, and are placed behind the system's devices. Beside the
 * registry stand helpers that turn presets into sizes, build capture errors and count the device
 * nodes this process may open.
 */
#include "platform/capture/CaptureDevice.h"

#include "platform/capture/CaptureV4L2.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Asset.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QString captureMediaTypeName(CaptureMediaType type) {
  switch (type) {
  case CaptureMediaType::Video:
    return QStringLiteral("video");
  case CaptureMediaType::Muxed:
    return QStringLiteral("muxed");
  case CaptureMediaType::Audio:
    return QStringLiteral("audio");
  }
  // Reached only by a value outside the enum, which gets an empty name.
  return {};
}

QSize captureSessionPresetSize(const QString &preset) {
  if (preset == CaptureSessionPresetHigh || preset == CaptureSessionPreset1280x720) {
    return {1280, 720};
  }
  if (preset == CaptureSessionPresetMedium || preset == CaptureSessionPreset640x480) {
    return {640, 480};
  }
  if (preset == CaptureSessionPresetLow) {
    return {320, 240};
  }
  if (preset == CaptureSessionPreset1920x1080) {
    return {1920, 1080};
  }
  return {};
}

// A posixError of 0 means that no system call failed, and the error then carries only the
// description. Otherwise the errno is kept as the underlying error and its system text becomes the
// failure reason, so EBUSY can still be told from EACCES by the receiver.
Error makeCaptureError(CaptureErrorCode code, const QString &description, int posixError) {
  QVariantMap userInfo{{ErrorLocalizedDescriptionKey, description}};
  if (posixError != 0) {
    userInfo.insert(ErrorUnderlyingErrorKey, QVariant::fromValue(Error::posix(posixError)));
    userInfo.insert(ErrorLocalizedFailureReasonKey, QString::fromLocal8Bit(std::strerror(posixError)));
  }
  return Error(MediaErrorDomain, qint64(code), userInfo);
}

CaptureDevice::CaptureDevice(Kind kind, const QString &uniqueID, const QString &name, CaptureMediaType type)
    : _kind(kind), _uniqueID(uniqueID), _name(name), _mediaType(type) {}

bool CaptureDevice::hasMediaType(CaptureMediaType type) const {
  // A muxed stream carries picture and sound.
  return _mediaType == type || _mediaType == CaptureMediaType::Muxed;
}

// An unknown preset is refused for every device, sound inputs included. High is accepted whatever
// sizes are listed, the others need an exact match: a camera offering only 640x480 supports High
// and Medium, but not Low (320x240) or 1280x720.
bool CaptureDevice::supportsSessionPreset(const QString &preset) const {
  const QSize size = captureSessionPresetSize(preset);
  if (!size.isValid()) {
    return false;
  }
  if (_mediaType == CaptureMediaType::Audio || preset == CaptureSessionPresetHigh || _frameSizes.isEmpty()) {
    return true;
  }
  return _frameSizes.contains(size);
}

QString CaptureDevice::description() const {
  return QStringLiteral("%1 [%2]").arg(_name, captureMediaTypeName(_mediaType));
}

// Keeps every device ever seen (so that pointers handed out stay valid and a device that comes back
// is the same object) and watches for changes.
class CaptureDeviceRegistry : public QObject {
public:
  static CaptureDeviceRegistry *instance() {
    // Made on first use from the main thread; lives as long as the process.
    static CaptureDeviceRegistry *registry = new CaptureDeviceRegistry;
    return registry;
  }

  // Compares the type exactly, unlike hasMediaType(): a muxed device is listed under Muxed only,
  // so a caller who wants every source of sound has to ask for both types.
  QList<CaptureDevicePtr> connected(CaptureMediaType type) {
    ensureScanned();
    QList<CaptureDevicePtr> list;
    for (const CaptureDevicePtr &device : _order) {
      if (device->_connected && device->_mediaType == type) {
        list.append(device);
      }
    }
    return list;
  }

  CaptureDevicePtr defaultDevice(CaptureMediaType type) {
    const QList<CaptureDevicePtr> list = connected(type);
    if (list.isEmpty()) {
      return {};
    }
    // The system's default input is matched by its Qt id. If it isn't in the list, or system
    // devices are hidden, the first listed device is taken, which can be a test tone.
    if (type == CaptureMediaType::Audio && !_systemHidden) {
      const QByteArray id = QMediaDevices::defaultAudioInput().id();
      for (const CaptureDevicePtr &device : list) {
        if (device->_kind == CaptureDevice::Kind::Microphone && device->_audioDeviceId == id) {
          return device;
        }
      }
    }
    return list.first();
  }

  CaptureDevicePtr addTest(const CaptureTestDeviceSpec &spec) {
    ensureScanned();
    // The old device with this id goes first, so observers see its disconnection before the
    // connection of its replacement. The two are different objects, even with equal ids.
    removeTest(spec.uniqueID);
    const CaptureDevice::Kind kind = spec.mediaType == CaptureMediaType::Audio
                                         ? CaptureDevice::Kind::TestTone
                                         : CaptureDevice::Kind::TestFilterGraph;
    auto device = std::make_shared<CaptureDevice>(kind, spec.uniqueID, spec.name, spec.mediaType);
    device->_sourcePath = spec.filterGraph;
    device->_toneFrequency = spec.toneFrequency;
    device->_testOpenErrno = spec.openErrno;
    _tests.append(device);
    _order.append(device);
    post(CaptureDeviceWasConnectedNotification, device);
    return device;
  }

  // Takes out the test device with this id and does nothing for an unknown one. The object moves
  // to the retired list before the post, so pointers to it that callers still hold stay valid.
  void removeTest(const QString &uniqueID) {
    for (qsizetype i = 0; i < _tests.size(); ++i) {
      if (_tests[i]->_uniqueID == uniqueID) {
        CaptureDevicePtr device = _tests.takeAt(i);
        device->_connected = false;
        _order.removeAll(device);
        _retired.append(device);
        post(CaptureDeviceWasDisconnectedNotification, device);
        return;
      }
    }
  }

  void removeAllTests() {
    while (!_tests.isEmpty()) {
      removeTest(_tests.first()->_uniqueID);
    }
  }

  void setSystemHidden(bool hidden) {
    ensureScanned();
    _systemHidden = hidden;
    rescan();
  }

  void ensureScanned() {
    if (!_scanned) {
      // Set before the scan because rescan() calls back into this method; with the flag still
      // false the two would call each other without end.
      _scanned = true;
      startWatching();
      // The devices found now were there all along: no news.
      _posting = false;
      rescan();
      _posting = true;
    }
  }

  // Builds the list of devices present now, reusing the objects of known ones, and derives from it
  // what went and what came. If the last scan found A and B and this one finds B and C, A is
  // marked disconnected and posted, then C is posted as connected, and B passes without news.
  // While system devices are hidden the list stays empty, so all of them count as gone.
  void rescan() {
    ensureScanned();
    QList<CaptureDevicePtr> present;
    if (!_systemHidden) {
      for (const v4l2::NodeInfo &node : v4l2::captureNodes()) {
        // The identity comes from the bus position and the card name, not the node number, so a
        // camera that moves from /dev/video0 to /dev/video2 at the same port is still the same
        // device. The path stands in when the driver reports no bus.
        const QString id =
            QStringLiteral("v4l2:%1:%2").arg(node.busInfo.isEmpty() ? node.path : node.busInfo, node.card);
        CaptureDevicePtr device = known(id);
        if (!device) {
          device = std::make_shared<CaptureDevice>(CaptureDevice::Kind::V4L2, id, node.card,
                                                   CaptureMediaType::Video);
        }
        // Refreshed on every scan, because a known camera may have come back under another node.
        device->_sourcePath = node.path;
        device->_frameSizes = node.frameSizes;
        device->_mjpeg = node.mjpeg;
        present.append(device);
      }
      for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        const QString id = QStringLiteral("audio:") + QString::fromUtf8(input.id());
        CaptureDevicePtr device = known(id);
        if (!device) {
          device = std::make_shared<CaptureDevice>(CaptureDevice::Kind::Microphone, id, input.description(),
                                                   CaptureMediaType::Audio);
        }
        device->_audioDeviceId = input.id();
        present.append(device);
      }
    }
    QList<CaptureDevicePtr> gone;
    for (const CaptureDevicePtr &device : _system) {
      if (!present.contains(device)) {
        gone.append(device);
      }
    }
    QList<CaptureDevicePtr> added;
    for (const CaptureDevicePtr &device : present) {
      if (!_system.contains(device)) {
        added.append(device);
      }
    }
    // Both lists are replaced before the first post, so an observer that asks for the devices from
    // its handler no longer gets any that went in this scan.
    _system = present;
    _order = present + _tests;
    for (const CaptureDevicePtr &device : gone) {
      device->_connected = false;
      _retired.append(device);
      post(CaptureDeviceWasDisconnectedNotification, device);
    }
    for (const CaptureDevicePtr &device : added) {
      device->_connected = true;
      _retired.removeAll(device);
      post(CaptureDeviceWasConnectedNotification, device);
    }
  }

private:
  CaptureDeviceRegistry() = default;

  // Searches the retired devices too, which is how one that is plugged in again gets its old
  // object back.
  CaptureDevicePtr known(const QString &id) const {
    for (const QList<CaptureDevicePtr> *list : {&_system, &_retired}) {
      for (const CaptureDevicePtr &device : *list) {
        if (device->_uniqueID == id) {
          return device;
        }
      }
    }
    return {};
  }

  // Observers receive a bare pointer; it stays valid because the registry keeps a reference in one
  // of its lists.
  void post(const QString &name, const CaptureDevicePtr &device) {
    if (_posting) {
      NotificationCenter::defaultCenter()->post(name, device.get());
    }
  }

  // Runs once, within the first scan, so the application object has to exist before the first
  // query. Otherwise nothing is watched, and changes are found only by calling rescan().
  void startWatching() {
    if (!QCoreApplication::instance()) {
      return;
    }
    // udev makes the node first and gives it its group a moment later: look again after a short while.
    _debounce.setSingleShot(true);
    _debounce.setInterval(400);
    QObject::connect(&_debounce, &QTimer::timeout, this, [this] { rescan(); });
    if (QDir(QStringLiteral("/dev")).exists()) {
      _watcher.addPath(QStringLiteral("/dev"));
    }
    // Every change in the folder restarts the timer: changes at 0, 100 and 250 ms lead to a single
    // scan at 650 ms.
    QObject::connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { _debounce.start(); });
    _mediaDevices = new QMediaDevices(this);
    QObject::connect(_mediaDevices, &QMediaDevices::audioInputsChanged, this, [this] { rescan(); });
  }

  bool _scanned = false;
  bool _posting = true;
  bool _systemHidden = false;
  QList<CaptureDevicePtr> _system;
  QList<CaptureDevicePtr> _tests;
  QList<CaptureDevicePtr> _order;
  QList<CaptureDevicePtr> _retired;
  QFileSystemWatcher _watcher;
  QTimer _debounce;
  QMediaDevices *_mediaDevices = nullptr;
};

QList<CaptureDevicePtr> CaptureDevice::devicesWithMediaType(CaptureMediaType type) {
  return CaptureDeviceRegistry::instance()->connected(type);
}

CaptureDevicePtr CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType type) {
  return CaptureDeviceRegistry::instance()->defaultDevice(type);
}

CaptureDevicePtr CaptureDevice::addTestDevice(const CaptureTestDeviceSpec &spec) {
  return CaptureDeviceRegistry::instance()->addTest(spec);
}

void CaptureDevice::removeTestDevice(const QString &uniqueID) {
  CaptureDeviceRegistry::instance()->removeTest(uniqueID);
}

void CaptureDevice::removeAllTestDevices() {
  CaptureDeviceRegistry::instance()->removeAllTests();
}

void CaptureDevice::setSystemDevicesHidden(bool hidden) {
  CaptureDeviceRegistry::instance()->setSystemHidden(hidden);
}

void CaptureDevice::rescan() {
  CaptureDeviceRegistry::instance()->rescan();
}

namespace {

// Only a lack of rights counts as refused. A node that fails otherwise, being busy for instance,
// is counted in nodes alone: 3 nodes with 1 opened and 1 refused leave one such failure.
// O_NONBLOCK keeps the open from waiting for a sound device that is in use.
CaptureNodeProbe probePaths(const QStringList &paths) {
  CaptureNodeProbe probe;
  for (const QString &path : paths) {
    ++probe.nodes;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ++probe.opened;
      ::close(fd);
    } else if (errno == EACCES || errno == EPERM) {
      ++probe.refused;
    }
  }
  return probe;
}

} // namespace

CaptureNodeProbe probeCameraNodes() {
  return probePaths(v4l2::allNodePaths());
}

CaptureNodeProbe probeSoundCaptureNodes() {
  QStringList paths;
  const QDir snd(QStringLiteral("/dev/snd"));
  // Device nodes aren't regular files, so QDir lists them only with the System filter. The last
  // letter of the pattern picks capture: pcmC0D0c matches, the playback node pcmC0D0p doesn't.
  for (const QString &name : snd.entryList({QStringLiteral("pcmC*D*c")}, QDir::System | QDir::Files)) {
    paths.append(snd.filePath(name));
  }
  return probePaths(paths);
}
