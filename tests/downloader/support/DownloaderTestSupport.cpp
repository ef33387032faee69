/*
 * Sets up what the downloader tests run against: paths in the build tree, yt-dlp bundles with
 * prepared answers, zip archives whose headers may disagree with their data, and a client of the
 * real service. The fake script runs in another process and is steered by files beside it, so make
 * the bundle first, then write the case, then start the download. Replies come back through
 * callbacks that store the outcome in shared objects, and the waiting functions run the event loop
 * until it is there.
 */
#include "DownloaderTestSupport.h"

#include "downloader/BundleSignature.h"
#include "downloader/interface/ZembrixVideoDownloaderAPI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/ipc/XPCServiceLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

namespace DownloaderTest {

// applicationDirPath needs a living QCoreApplication. cleanPath folds the "..", so /b/tests-bin/..
// becomes /b.
QString buildDirectory() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

QString serviceExecutablePath() {
  return buildDirectory() + QStringLiteral("/libexec/zembrix/ZembrixVideoDownloader");
}

QString builtInBundlePath() {
  return buildDirectory() +
         QStringLiteral("/share/zembrix/ZembrixVideoDownloader/Contents/Resources/yt-dlp.bundle");
}

QByteArray developmentSecretKey() {
  return BundleSignature::readKeyFile(buildDirectory() + QStringLiteral("/signing/development-signing.key"),
                                      64);
}

QString installedBundlePath() {
  return StandardPaths::applicationSupportDirectory() + QStringLiteral("/Zembrix/yt-dlp.bundle");
}

// `version` and `resourceName` go into the XML as they are, so they must already be valid XML
// text. `resourceName` also names the program file, which keeps the plist and the folder in step.
bool makeYtDlpBundle(const QString &path, const QString &version, const QByteArray &executable,
                     const QString &resourceName) {
  if (!QDir().mkpath(path + QStringLiteral("/Contents/Resources"))) {
    return false;
  }
  const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "<key>CFBundleIdentifier</key><string>com.tavoquelsin.yt-dlp</string>\n"
                           "<key>CFBundleVersion</key><string>" +
                           version.toUtf8() + "</string>\n<key>YouTubeDLResourceName</key><string>" +
                           resourceName.toUtf8() + "</string>\n</dict>\n</plist>\n";
  QFile info(path + QStringLiteral("/Contents/Info.plist"));
  QFile program(path + QStringLiteral("/Contents/Resources/") + resourceName);
  // The byte counts are compared so that a short write counts as a failure too.
  if (!info.open(QIODevice::WriteOnly) || info.write(plist) != plist.size() ||
      !program.open(QIODevice::WriteOnly) || program.write(executable) != executable.size()) {
    return false;
  }
  info.close();
  program.close();
  // QFile creates files without the execute bit, and chmod is not subject to the umask, so the
  // modes are exact.
  return ::chmod(QFile::encodeName(program.fileName()).constData(), 0755) == 0 &&
         ::chmod(QFile::encodeName(info.fileName()).constData(), 0644) == 0;
}

QByteArray fakeYtDlpScript() {
  return R"SH(#!/bin/sh
dir=$(dirname "$0")
for last in "$@"; do :; done
name=${last##*/}
printf '%s\n' "$@" > "$dir/$name.args"
if [ -f "$dir/$name.hang" ]; then exec sleep 600; fi
if [ -f "$dir/$name.flood" ]; then exec yes "A swing that never ends"; fi
if [ -f "$dir/$name.spawn" ]; then sleep 600 & echo $! > "$dir/$name.child"; wait; fi
if [ -f "$dir/$name.stdout" ]; then cat "$dir/$name.stdout"; fi
if [ -f "$dir/$name.stderr" ]; then cat "$dir/$name.stderr" >&2; fi
exit "$(cat "$dir/$name.status" 2>/dev/null || echo 0)"
)SH";
}

// The three answer files are rewritten together, so a repeated name keeps nothing of its earlier
// answer. The .hang, .flood and .spawn markers are left alone. The bundle folder must already
// exist.
void writeFakeCase(const QString &bundlePath, const QString &name, const QByteArray &standardOutput,
                   const QByteArray &standardError, int status) {
  const QString base = bundlePath + QStringLiteral("/Contents/Resources/") + name;
  auto write = [](const QString &path, const QByteArray &data) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(data);
    }
  };
  write(base + QStringLiteral(".stdout"), standardOutput);
  write(base + QStringLiteral(".stderr"), standardError);
  write(base + QStringLiteral(".status"), QByteArray::number(status));
}

bool writeZip(const QString &path, const QList<ZipEntry> &entries) {
  // The 0 asks minizip for a new archive, replacing a file already at `path`.
  zipFile archive = zipOpen64(QFile::encodeName(path).constData(), 0);
  if (!archive) {
    return false;
  }
  bool ok = true;
  for (const ZipEntry &entry : entries) {
    zip_fileinfo info{};
    // Unix zip tools keep the mode in the upper half of this field: 0100644 becomes 0x81A40000.
    info.external_fa = static_cast<uLong>(entry.mode) << 16;
    const QByteArray name = entry.name.toUtf8();
    // Raw mode leaves the CRC to the caller. Only the uncompressed size can be misstated: 100
    // bytes with a declaredSize of 10 are recorded as 100 stored and 10 unpacked.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(entry.data.constData()),
                            static_cast<uInt>(entry.data.size()));
    // Stored raw, so the CRC and size the archive claims can be chosen freely.
    if (zipOpenNewFileInZip4_64(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1,
                                -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, (3u << 8) | 20u, 0,
                                0) != ZIP_OK ||
        (!entry.data.isEmpty() && zipWriteInFileInZip(archive, entry.data.constData(),
                                                      static_cast<unsigned>(entry.data.size())) != ZIP_OK) ||
        zipCloseFileInZipRaw64(archive, entry.declaredSize >= 0 ? entry.declaredSize : entry.data.size(),
                               entry.wrongCrc ? crc ^ 0x5a5a5a5au : crc) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  // zipClose comes first in the condition so that the archive is closed even after an entry
  // failed.
  return zipClose(archive, nullptr) == ZIP_OK && ok;
}

// `prefix` must bring its own slash: with "x/", the file Contents/Info.plist becomes
// "x/Contents/Info.plist". Folders get no entries, so an empty one is lost.
QList<ZipEntry> zipEntriesOfFolder(const QString &folder, const QString &prefix) {
  QList<ZipEntry> entries;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    entries.append(ZipEntry{prefix + QDir(folder).relativeFilePath(path), file.readAll(), info.st_mode});
  }
  return entries;
}

// `replies` is raised after the error and URL are stored, so once this returns true they can be
// read.
bool DownloadCall::waitForReply(int timeoutMs) {
  return Dispatch::runEventLoopUntil([this] { return replies.load() > 0; }, timeoutMs);
}

ServiceClient::ServiceClient() {
  // The executable must be registered before a connection is made by that service name.
  XPCServiceLocator::setExecutableForService(ZembrixVideoDownloaderAPI::v1ServiceIdentifier(),
                                             serviceExecutablePath());
  _connection = XPCConnection::connectionWithServiceName(ZembrixVideoDownloaderAPI::v1ServiceIdentifier());
  _connection->setRemoteObjectInterface(ZembrixVideoDownloaderAPIv1::xpcInterface());
  _connection->resume();
  // The handler captures the shared counter and not `this`, so a late error still has somewhere to
  // count after the client is gone.
  auto counter = _errorHandlerCalls;
  _proxy = std::make_unique<ZembrixVideoDownloaderAPIv1Proxy>(
      _connection->remoteObjectProxyWithErrorHandler([counter](const Error &) { ++*counter; }));
}

ServiceClient::~ServiceClient() {
  _connection->invalidate();
}

std::shared_ptr<DownloadCall> ServiceClient::download(const QUrl &url) {
  auto call = std::make_shared<DownloadCall>();
  // The callback shares ownership of `call`, so a reply that comes after the test stopped waiting
  // still writes to a living object.
  call->progress = _proxy->downloadVideAtURL(url, [call](const Error &error, const QUrl &fileURL) {
    {
      QMutexLocker lock(&call->mutex);
      call->error = error;
      call->fileURL = fileURL;
    }
    ++call->replies;
  });
  return call;
}

std::shared_ptr<std::atomic<qint64>> ServiceClient::startUpdateCheck(const QUrl &feedURL) {
  // kNoReply lies outside the update results 0 to 2, so it cannot be mistaken for a reply.
  auto result = std::make_shared<std::atomic<qint64>>(kNoReply);
  _proxy->checkAndPerformUpdatesFrom(feedURL, [result](qint64 value) { *result = value; });
  return result;
}

std::optional<qint64> ServiceClient::checkForUpdates(const QUrl &feedURL, int timeoutMs) {
  auto result = startUpdateCheck(feedURL);
  // After a timeout the reply may still come; it then lands in the shared value, which the
  // callback keeps alive.
  if (!Dispatch::runEventLoopUntil([result] { return result->load() != kNoReply; }, timeoutMs)) {
    return std::nullopt;
  }
  return result->load();
}

} // namespace DownloaderTest
