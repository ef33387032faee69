/*
 * Keeps track of two bundles, the built-in one and an installed update, and answers version and
 * location questions from whichever is active. An update check runs on the main thread through
 * fetchBounded: the feed is collected in memory and parsed, and a higher version leads to a second
 * fetch that writes the archive to disk. Unpacking, the signature check and the swap then run on a
 * background queue, and the main thread reloads the installed bundle before the reply. InstallLock
 * is held from before the archive is touched until the reply. The reply is 0 for failure, 1 for
 * nothing newer and 2 for installed.
 */
#include "downloader/YouTubeDLBundleManager.h"

#include "downloader/BundleSignature.h"
#include "downloader/ZipArchiveExtractor.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ipc/XPCSocket.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Guards the key below, which is read on a background queue during an installation and may be set
// from another thread.
std::mutex trustedKeyMutex;
// Hands out a bare reference, so the caller must hold trustedKeyMutex for as long as it uses it.
QByteArray &trustedKeyStorage() {
  static QByteArray key;
  return key;
}

const QString kDomain = QStringLiteral("com.tavoquelsin.ZembrixVideoDownloader.Update");

// Installations share one archive path per user: only one may run at a time, in this process and
// across processes. The lock file lives in the service's runtime folder, beside its socket.
class InstallLock {
public:
  // Never waits: null means that an installation is running or the lock file could not be used.
  // The flag settles it inside the process and flock settles it between processes. Each failure
  // after the flag is taken has to put it back, or no later installation could start.
  static std::shared_ptr<InstallLock> acquire(const QString &folder) {
    static std::atomic<bool> busy{false};
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true)) {
      return nullptr;
    }
    if (folder.isEmpty()) {
      busy = false;
      return nullptr;
    }
    // Close-on-exec keeps a child process from inheriting the descriptor and holding the lock
    // after release. The file itself stays behind: the flock counts, not the file's existence, and
    // the kernel drops it if the process dies.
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
    // Runs twice in the usual case, once from the reply and once from the destructor. The -1 makes
    // the second call do nothing; otherwise it could close a reused descriptor or clear the flag
    // of a later holder.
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

// The feed is a few lines of JSON.
constexpr qint64 kMaximumFeedSize = 16 * 1024;
// What the network layer may hold before it stops reading from the socket.
constexpr qint64 kReadBufferSize = 256 * 1024;
// Connecting, and every silence after that, may last this long before the fetch gives up.
constexpr int kDefaultIdleTimeoutMs = 30000;

// Read once at the start of each fetch, so a change does not reach a transfer already under way.
std::atomic<int> idleTimeoutMs{kDefaultIdleTimeoutMs};

// One GET on the shared network manager that hands each piece to `sink` as it arrives. It stops when
// the body grows past `maximumSize`, when `sink` refuses a piece, or after the idle time-out; `done`
// runs once, with whether the body arrived whole (the status is the caller's to judge).
void fetchBounded(const QUrl &url, qint64 maximumSize, std::function<bool(const QByteArray &)> sink,
                  std::function<void(QNetworkReply *response, bool complete)> done) {
  QNetworkRequest request(url);
  request.setTransferTimeout(idleTimeoutMs.load());
  QNetworkReply *response = YouTubeDLBundleManager::sharedNetworkManager()->get(request);
  response->setReadBufferSize(kReadBufferSize);
  struct State {
    qint64 received = 0;
    bool stopped = false;
  };
  // Shared because `take` is copied into three connections, which must agree on one count and one
  // stop flag.
  auto state = std::make_shared<State>();
  auto take = [response, state, maximumSize, sink] {
    if (state->stopped) {
      return;
    }
    // A body announced as too large is not waited for.
    const QVariant declared = response->header(QNetworkRequest::ContentLengthHeader);
    // A feed that declares 20000 bytes is over the 16384 limit and ends here, before the sink has
    // seen a byte.
    if (declared.isValid() && declared.toLongLong() > maximumSize) {
      state->stopped = true;
      response->abort();
      return;
    }
    const QByteArray piece = response->readAll();
    if (piece.isEmpty()) {
      return;
    }
    state->received += piece.size();
    // The size is tested before the sink is called, so the sink never receives more than the
    // limit. With 16000 bytes in and a piece of 1000, the total of 17000 exceeds 16384 and the
    // piece is dropped.
    if (state->received > maximumSize || !sink(piece)) {
      // Set before abort(), which emits finished() at once: that handler calls `take` again and
      // must find the flag already up.
      state->stopped = true;
      response->abort();
    }
  };
  // Lets the declared length be judged as soon as the headers are in, before any body data is
  // announced.
  QObject::connect(response, &QNetworkReply::metaDataChanged, take);
  QObject::connect(response, &QNetworkReply::readyRead, take);
  QObject::connect(response, &QNetworkReply::finished, [response, state, take, done] {
    response->deleteLater();
    // Picks up bytes still buffered at the end. It comes before the test below because this last
    // piece can itself break the limit and set the flag.
    take();
    // A time-out or our own stop ends the reply as cancelled: what came is not the whole body.
    done(response, !state->stopped && response->error() != QNetworkReply::OperationCanceledError);
  });
}

void logInstallFailure(const Error &error) {
  SystemLog::log(QStringLiteral("Save and unzip failed: %@"), {error.description()});
}

// Puts `staged` at `location`. An installed bundle is swapped out atomically and ends up at `staged`,
// so it is never gone before the new one is in place.
bool moveIntoPlace(const QString &staged, const QString &location, Error *error) {
  if (FileSystem::itemExists(location)) {
    // The exchange works only within one file system, which is why installUpdate unpacks beside
    // the installed bundle and not in the caches folder.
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

// Returns a copy made under the lock, so a later change of key does not affect a verification that
// has begun.
QByteArray YouTubeDLBundleManager::trustedPublicKey() {
  std::lock_guard lock(trustedKeyMutex);
  return trustedKeyStorage();
}

void YouTubeDLBundleManager::setNetworkIdleTimeoutMs(int milliseconds) {
  idleTimeoutMs = milliseconds;
}

// The creation is not locked, so calls belong on the main thread. The fetches keep to that:
// checkForUpdates goes there first, and installUpdate is called from a reply handler on the same
// thread. The manager is never deleted.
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

// An unusable built-in bundle gives no manager at all, while a missing Application Support folder
// only costs the updates: the location stays empty and each check replies 0.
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

// The bundle is read from disk before the lock is taken, so version queries do not wait for file
// access. A missing or unusable update clears the old entry, which brings the built-in bundle back
// into use.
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
  // On equal versions the built-in bundle wins: 7 installed against 7 built in gives the built-in
  // one.
  if (_external && _external->version > _builtIn.version) {
    return *_external;
  }
  return _builtIn;
}

// This and currentYouTubeDLLocation each choose the bundle afresh, so a reload between two calls
// can make them answer for different bundles.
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
  // Taken on the caller's thread at the time of the request; the feed is compared with this value
  // even if a reload happens during the fetch.
  const qint64 versionAtStart = currentVersion();
  // Weak, so a slow feed does not keep the manager alive.
  std::weak_ptr<YouTubeDLBundleManager> weak = weak_from_this();
  Dispatch::mainAsync([weak, feedURL, versionAtStart, reply] {
    auto body = std::make_shared<QByteArray>();
    fetchBounded(
        feedURL, kMaximumFeedSize,
        [body](const QByteArray &piece) {
          // No size check is needed here, as fetchBounded stops before passing on more than the
          // limit.
          body->append(piece);
          return true;
        },
        [weak, body, versionAtStart, reply](QNetworkReply *, bool complete) {
          if (!complete || body->isEmpty()) {
            reply(0);
            return;
          }
          // The status is not looked at: a body that decodes is used.
          auto self = weak.lock();
          if (!self) {
            return;
          }
          self->handleFeedResponse(*body, versionAtStart, reply);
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
  // Range first: converting a double outside the 64-bit range to an integer is undefined.
  constexpr double kIntegerLimit = 9223372036854775808.0; // 2^63
  // The order matters: the casts are reached only when the range tests have passed. A version of
  // 12.5 becomes 12 when cast, differs from the original and is refused, while 12.0 is accepted as
  // 12. A missing version is not a double and fails at the first test.
  const bool isInteger = version.isDouble() && number >= -kIntegerLimit && number < kIntegerLimit &&
                         number == static_cast<double>(static_cast<qint64>(number));
  if (parseError.error != QJsonParseError::NoError || !document.isObject() || !isInteger ||
      !downloadUrl.isString()) {
    reply(0);
    return;
  }
  // With version 7 at the start, a feed offering 8 installs, while 7 or 6 replies 1.
  if (versionAtStart < static_cast<qint64>(number)) {
    installUpdate(QUrl(downloadUrl.toString()), reply);
  } else {
    reply(1);
  }
}

// Until the lock is held, failures go through `unlockedReply`; after that each one must use
// `reply`, which gives the lock back.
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
  auto lock = InstallLock::acquire(XPCSocket::socketDirectory());
  if (!lock) {
    unlockedReply(0);
    return;
  }
  // The next check may start as soon as this one has replied.
  const UpdateReply reply = [lock, unlockedReply](qint64 result) {
    // Released before the reply, so a caller that starts another check from inside its callback is
    // not turned away. If the reply is dropped without being called, destroying its last copy
    // frees the lock through the destructor.
    lock->release();
    unlockedReply(result);
  };
  const QString archivePath = cachesFolder + QStringLiteral("/IncomingBundle.zip");
  // A sibling of the installed bundle, so the final rename stays on one file system. The UUID
  // keeps it apart from leftovers of earlier runs.
  const QString unpackFolder = QFileInfo(_externalBundleLocation).absolutePath() + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // The archive goes straight to its place as it arrives, never whole into memory.
  FileSystem::removeItem(archivePath);
  auto archive = std::make_shared<QFile>(archivePath);
  // NewOnly refuses an existing file, so the removal above has to come first to clear what an
  // interrupted run left.
  if (!archive->open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    logInstallFailure(Error::withDescription(kDomain, 1, archive->errorString()));
    reply(0);
    return;
  }
  auto writeFailed = std::make_shared<bool>(false);
  std::weak_ptr<YouTubeDLBundleManager> weak = weak_from_this();
  fetchBounded(
      downloadUrl, ZipArchiveExtractor::Limits().maximumTotalSize,
      [archive, writeFailed](const QByteArray &piece) {
        *writeFailed = archive->write(piece) != piece.size();
        return !*writeFailed;
      },
      [weak, archive, writeFailed, archivePath, unpackFolder, reply](QNetworkReply *response, bool complete) {
        const QVariant status = response->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool isHttp = response->url().scheme().startsWith(QLatin1String("http"));
        // QFile buffers its writes, so a full disk may show only at the flush. It stands first in
        // the condition so that it runs whatever `writeFailed` says.
        const bool saved = archive->flush() && !*writeFailed;
        archive->close();
        // Stricter than the feed: an error page such as a 404 also arrives as a whole body and
        // would otherwise be unpacked as an archive. A URL without HTTP has no status to check and
        // is refused.
        if (!complete || response->error() != QNetworkReply::NoError || !isHttp || !status.isValid() ||
            status.toInt() != 200) {
          FileSystem::removeItem(archivePath);
          reply(0);
          return;
        }
        auto self = weak.lock();
        if (!self) {
          // Only the archive exists at this point; the unpack folder is made later, in
          // handleDownloadedUpdate.
          FileSystem::removeItem(archivePath);
          return;
        }
        if (!saved) {
          logInstallFailure(Error::withDescription(kDomain, 2, archive->errorString()));
          removeUpdateStagingFiles(archivePath, unpackFolder);
          reply(0);
          return;
        }
        // Unpacking and verifying would block the main thread. The strong reference keeps the
        // manager alive until the work is done.
        Dispatch::globalAsync(QualityOfService::Utility, [self, archivePath, unpackFolder, reply] {
          self->handleDownloadedUpdate(archivePath, unpackFolder, reply);
        });
      });
}

// The installed bundle is not touched until unpacking, the search for a candidate and the
// signature check have all succeeded, so an earlier failure costs only the staging files.
void YouTubeDLBundleManager::handleDownloadedUpdate(const QString &archivePath, const QString &unpackFolder,
                                                    const UpdateReply &reply) {
  Error error;
  auto fail = [&](const Error &failure) {
    logInstallFailure(failure);
    removeUpdateStagingFiles(archivePath, unpackFolder);
    reply(0);
  };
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
    // Looks at the top level only and takes the first match. "a.bundle" has the suffix "bundle",
    // but "a.bundle.zip" has "zip" and is passed over. The name found does not matter later, since
    // the move gives it the fixed one.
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
  if (!BundleSignature::verifyBundle(candidate, trustedPublicKey())) {
    removeUpdateStagingFiles(archivePath, unpackFolder);
    reply(0);
    return;
  }
  if (!FileSystem::createDirectory(QFileInfo(_externalBundleLocation).absolutePath(), true, &error) ||
      !moveIntoPlace(candidate, _externalBundleLocation, &error)) {
    fail(error);
    return;
  }
  // After an exchange the unpack folder holds the replaced bundle, so this is also what deletes
  // the old version.
  removeUpdateStagingFiles(archivePath, unpackFolder);
  std::weak_ptr<YouTubeDLBundleManager> weak = weak_from_this();
  Dispatch::mainAsync([weak, reply] {
    if (auto self = weak.lock()) {
      // Comes before the reply, so a callback that asks for the current version already gets the
      // new bundle.
      self->reloadExternalBundle();
    }
    reply(2);
  });
}

void YouTubeDLBundleManager::removeUpdateStagingFiles(const QString &archivePath,
                                                      const QString &unpackFolder) {
  // Results are ignored: either path may be absent, depending on how far the installation got.
  FileSystem::removeItem(archivePath);
  FileSystem::removeItem(unpackFolder);
}
