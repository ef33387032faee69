#include "downloader/YouTubeDLBundleManager.h"

#include "downloader/BundleSignature.h"
#include "downloader/ZipArchiveExtractor.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex trustedKeyMutex;
QByteArray &trustedKeyStorage() {
  static QByteArray key;
  return key;
}

const QString kDomain = QStringLiteral("com.tavoquelsin.ZembrixVideoDownloader.Update");

// Installations share one archive path per user: only one may run at a time, in this process and
// across processes.
class InstallLock {
public:
  static std::shared_ptr<InstallLock> acquire(const QString &folder) {
    static std::atomic<bool> busy{false};
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true)) {
      return nullptr;
    }
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/IncomingBundle.lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (fd >= 0) {
        ::close(fd);
      }
      busy = false;
      return nullptr;
    }
    return std::shared_ptr<InstallLock>(new InstallLock(fd, &busy));
  }
  ~InstallLock() { release(); }
  void release() {
    std::lock_guard guard(_releaseMutex);
    if (_fd >= 0) {
      ::close(_fd);
      _fd = -1;
      *_busy = false;
    }
  }

private:
  InstallLock(int fd, std::atomic<bool> *busy) : _fd(fd), _busy(busy) {}
  std::mutex _releaseMutex;
  int _fd;
  std::atomic<bool> *_busy;
};

void logInstallFailure(const Error &error) {
  SystemLog::log(QStringLiteral("Save and unzip failed: %@"), {error.description()});
}

// Puts `staged` at `location`. An installed bundle is swapped out atomically and ends up at `staged`,
// so it is never gone before the new one is in place.
bool moveIntoPlace(const QString &staged, const QString &location, Error *error) {
  if (FileSystem::itemExists(location)) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(staged).constData(), AT_FDCWD,
                    QFile::encodeName(location).constData(), RENAME_EXCHANGE) != 0) {
      Error::posix(errno, location).assignTo(error);
      return false;
    }
    return true;
  }
  return FileSystem::moveItemNoReplace(staged, location, error);
}

} // namespace

void YouTubeDLBundleManager::setTrustedPublicKey(const QByteArray &publicKey) {
  std::lock_guard lock(trustedKeyMutex);
  trustedKeyStorage() = publicKey;
}

QByteArray YouTubeDLBundleManager::trustedPublicKey() {
  std::lock_guard lock(trustedKeyMutex);
  return trustedKeyStorage();
}

QNetworkAccessManager *YouTubeDLBundleManager::sharedNetworkManager() {
  static QNetworkAccessManager *manager = nullptr;
  if (!manager) {
    manager = new QNetworkAccessManager();
  }
  return manager;
}

YouTubeDLBundleManager::YouTubeDLBundleManager(BundleInfo builtIn) : _builtIn(std::move(builtIn)) {}

std::shared_ptr<YouTubeDLBundleManager> YouTubeDLBundleManager::create() {
  return create(Bundle::mainBundle());
}

std::shared_ptr<YouTubeDLBundleManager> YouTubeDLBundleManager::create(const Bundle &serviceBundle) {
  const QString path = serviceBundle.pathForResource(youTubeDLBundleName, QString());
  if (path.isEmpty()) {
    return nullptr;
  }
  const std::optional<BundleInfo> builtIn = BundleInfo::make(Bundle(path));
  if (!builtIn) {
    return nullptr;
  }
  auto manager = std::shared_ptr<YouTubeDLBundleManager>(new YouTubeDLBundleManager(*builtIn));
  const QString support = StandardPaths::applicationSupportDirectory();
  if (!support.isEmpty()) {
    manager->_externalBundleLocation = support + QStringLiteral("/Zembrix/") + youTubeDLBundleName;
  }
  manager->reloadExternalBundle();
  return manager;
}

std::optional<BundleInfo> YouTubeDLBundleManager::externalYouTubeDLBundle() const {
  std::lock_guard lock(_mutex);
  return _external;
}

void YouTubeDLBundleManager::reloadExternalBundle() {
  std::optional<BundleInfo> external;
  if (!_externalBundleLocation.isEmpty() && QFileInfo(_externalBundleLocation).isDir()) {
    external = BundleInfo::make(Bundle(_externalBundleLocation));
  }
  std::lock_guard lock(_mutex);
  _external = external;
}

BundleInfo YouTubeDLBundleManager::activeBundle() const {
  std::lock_guard lock(_mutex);
  if (_external && _external->version > _builtIn.version) {
    return *_external;
  }
  return _builtIn;
}

qint64 YouTubeDLBundleManager::currentVersion() const {
  return activeBundle().version;
}

QString YouTubeDLBundleManager::currentYouTubeDLLocation() const {
  return activeBundle().youtubeDLLocation;
}

void YouTubeDLBundleManager::checkForUpdates(const QUrl &feedURL, UpdateReply reply) {
  if (_externalBundleLocation.isEmpty()) {
    reply(0);
    return;
  }
  const qint64 versionAtStart = currentVersion();
  std::weak_ptr<YouTubeDLBundleManager> weak = weak_from_this();
  Dispatch::mainAsync([weak, feedURL, versionAtStart, reply] {
    QNetworkReply *response = sharedNetworkManager()->get(QNetworkRequest(feedURL));
    QObject::connect(response, &QNetworkReply::finished, [weak, response, versionAtStart, reply] {
      response->deleteLater();
      const QByteArray body = response->readAll();
      if (body.isEmpty()) {
        reply(0);
        return;
      }
      // The status is not looked at: a body that decodes is used.
      auto self = weak.lock();
      if (!self) {
        return;
      }
      self->handleFeedResponse(body, versionAtStart, reply);
    });
  });
}

void YouTubeDLBundleManager::handleFeedResponse(const QByteArray &body, qint64 versionAtStart,
                                                const UpdateReply &reply) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  const QJsonObject feed = document.object();
  const QJsonValue version = feed.value(QStringLiteral("version"));
  const QJsonValue downloadUrl = feed.value(QStringLiteral("downloadUrl"));
  const double number = version.toDouble();
  if (parseError.error != QJsonParseError::NoError || !document.isObject() || !version.isDouble() ||
      number != static_cast<double>(static_cast<qint64>(number)) || !downloadUrl.isString()) {
    reply(0);
    return;
  }
  if (versionAtStart < static_cast<qint64>(number)) {
    installUpdate(QUrl(downloadUrl.toString()), reply);
  } else {
    reply(1);
  }
}

void YouTubeDLBundleManager::installUpdate(const QUrl &downloadUrl, const UpdateReply &unlockedReply) {
  if (_externalBundleLocation.isEmpty() || !downloadUrl.isValid()) {
    unlockedReply(0);
    return;
  }
  const QString cachesFolder = StandardPaths::cachesDirectory() + QStringLiteral("/Zembrix");
  if (!FileSystem::createDirectory(cachesFolder, true, nullptr, 0700)) {
    unlockedReply(0);
    return;
  }
  auto lock = InstallLock::acquire(cachesFolder);
  if (!lock) {
    SystemLog::log(QStringLiteral("An update is already being installed."));
    unlockedReply(0);
    return;
  }
  // The next check may start as soon as this one has replied.
  const UpdateReply reply = [lock, unlockedReply](qint64 result) {
    lock->release();
    unlockedReply(result);
  };
  const QString archivePath = cachesFolder + QStringLiteral("/IncomingBundle.zip");
  const QString unpackFolder = QFileInfo(_externalBundleLocation).absolutePath() + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  auto downloaded =
      std::make_shared<QTemporaryFile>(cachesFolder + QStringLiteral("/IncomingBundle-XXXXXX.download"));
  if (!downloaded->open()) {
    reply(0);
    return;
  }
  std::weak_ptr<YouTubeDLBundleManager> weak = weak_from_this();
  QNetworkReply *response = sharedNetworkManager()->get(QNetworkRequest(downloadUrl));
  auto writeFailed = std::make_shared<bool>(false);
  QObject::connect(response, &QNetworkReply::readyRead, [response, downloaded, writeFailed] {
    const QByteArray piece = response->readAll();
    if (downloaded->write(piece) != piece.size()) {
      *writeFailed = true;
      response->abort();
    }
  });
  QObject::connect(response, &QNetworkReply::finished,
                   [weak, response, downloaded, writeFailed, lock, archivePath, unpackFolder, reply] {
                     response->deleteLater();
                     const QByteArray rest = response->readAll();
                     const QVariant status = response->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                     const bool isHttp = response->url().scheme().startsWith(QLatin1String("http"));
                     if (response->error() != QNetworkReply::NoError || *writeFailed || !isHttp ||
                         !status.isValid() || status.toInt() != 200 ||
                         downloaded->write(rest) != rest.size() || !downloaded->flush()) {
                       reply(0);
                       return;
                     }
                     auto self = weak.lock();
                     if (!self) {
                       return;
                     }
                     Dispatch::globalAsync(QualityOfService::Utility, [self, downloaded, lock, archivePath,
                                                                       unpackFolder, reply] {
                       self->handleDownloadedUpdate(downloaded->fileName(), archivePath, unpackFolder, reply);
                     });
                   });
}

void YouTubeDLBundleManager::handleDownloadedUpdate(const QString &downloadedFile, const QString &archivePath,
                                                    const QString &unpackFolder, const UpdateReply &reply) {
  Error error;
  auto fail = [&](const Error &failure) {
    logInstallFailure(failure);
    removeUpdateStagingFiles(archivePath, unpackFolder);
    reply(0);
  };
  FileSystem::removeItem(archivePath);
  if (!FileSystem::createDirectory(QFileInfo(archivePath).absolutePath(), true, &error, 0700) ||
      !FileSystem::copyItemNoReplace(downloadedFile, archivePath, &error)) {
    fail(error);
    return;
  }
  FileSystem::removeItem(unpackFolder);
  if (!FileSystem::createDirectory(unpackFolder, true, &error, 0700) ||
      !ZipArchiveExtractor::extractArchive(archivePath, unpackFolder, &error)) {
    fail(error);
    return;
  }
  const std::optional<QStringList> contents = FileSystem::contentsOfDirectory(unpackFolder, &error);
  if (!contents) {
    fail(error);
    return;
  }
  QString candidate;
  for (const QString &name : *contents) {
    const QString path = unpackFolder + QLatin1Char('/') + name;
    if (QFileInfo(name).suffix() == QLatin1String("bundle")) {
      candidate = path;
      break;
    }
  }
  if (candidate.isEmpty()) {
    removeUpdateStagingFiles(archivePath, unpackFolder);
    reply(0);
    return;
  }
  Error signatureError;
  if (!BundleSignature::verifyBundle(candidate, trustedPublicKey(), &signatureError)) {
    SystemLog::log(QStringLiteral("Refused a yt-dlp bundle: %@"), {signatureError.localizedDescription()});
    removeUpdateStagingFiles(archivePath, unpackFolder);
    reply(0);
    return;
  }
  if (!FileSystem::createDirectory(QFileInfo(_externalBundleLocation).absolutePath(), true, &error) ||
      !moveIntoPlace(candidate, _externalBundleLocation, &error)) {
    fail(error);
    return;
  }
  removeUpdateStagingFiles(archivePath, unpackFolder);
  std::weak_ptr<YouTubeDLBundleManager> weak = weak_from_this();
  Dispatch::mainAsync([weak, reply] {
    if (auto self = weak.lock()) {
      self->reloadExternalBundle();
    }
    reply(2);
  });
}

void YouTubeDLBundleManager::removeUpdateStagingFiles(const QString &archivePath,
                                                      const QString &unpackFolder) {
  FileSystem::removeItem(archivePath);
  FileSystem::removeItem(unpackFolder);
}
