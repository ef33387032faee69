#pragma once

#include "downloader/interface/ZembrixVideoDownloaderAPIv1.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

class Progress;

// Helpers shared by the downloader's tests: the build tree, yt-dlp bundles, zip archives and a client
// of the real service program.
namespace DownloaderTest {

// The build folder (the tests run from its tests-bin/).
QString buildDirectory();
QString serviceExecutablePath();
QString builtInBundlePath();
// The development secret key the service trusts; empty when the build was configured with a release key.
QByteArray developmentSecretKey();
// Where the service looks for an installed update.
QString installedBundlePath();

// A yt-dlp bundle folder: Contents/Info.plist and the executable in Contents/Resources.
bool makeYtDlpBundle(const QString &path, const QString &version, const QByteArray &executable,
                     const QString &resourceName = QStringLiteral("yt-dlp"));
// A stand-in for yt-dlp: for a page address ending in "/NAME" it records its arguments in NAME.args
// beside itself and answers with NAME.stdout, NAME.stderr and the exit status in NAME.status (0 when
// missing); NAME.hang makes it hang, NAME.flood makes it print without end, and NAME.spawn makes it
// wait for a child of its own (whose pid goes to NAME.child).
QByteArray fakeYtDlpScript();
// Writes one case's answer next to the fake script of `bundlePath`.
void writeFakeCase(const QString &bundlePath, const QString &name, const QByteArray &standardOutput,
                   const QByteArray &standardError = {}, int status = 0);

struct ZipEntry {
  QString name;
  QByteArray data;
  quint32 mode = 0100644; // with the file type bits, as stored by Unix zip tools
  bool wrongCrc = false;
  qint64 declaredSize = -1; // -1: the real size
};
bool writeZip(const QString &path, const QList<ZipEntry> &entries);
// Every file below `folder`, named `prefix` + relative path, with its mode.
QList<ZipEntry> zipEntriesOfFolder(const QString &folder, const QString &prefix);

// One call's outcome as the client saw it.
struct DownloadCall {
  std::atomic<int> replies{0};
  QMutex mutex;
  Error error;
  QUrl fileURL;
  std::shared_ptr<Progress> progress;
  bool waitForReply(int timeoutMs = 30000);
};

// A connection to the real service program, started on demand.
class ServiceClient {
public:
  ServiceClient();
  ~ServiceClient();
  std::shared_ptr<DownloadCall> download(const QUrl &url);
  // The update check's reply, or none after the timeout.
  std::optional<qint64> checkForUpdates(const QUrl &feedURL, int timeoutMs = 30000);
  // Starts a check; the value stays kNoReply until the reply arrives.
  static constexpr qint64 kNoReply = -100;
  std::shared_ptr<std::atomic<qint64>> startUpdateCheck(const QUrl &feedURL);
  int errorHandlerCalls() const { return _errorHandlerCalls->load(); }
  std::shared_ptr<XPCConnection> connection() const { return _connection; }

private:
  std::shared_ptr<XPCConnection> _connection;
  std::shared_ptr<std::atomic<int>> _errorHandlerCalls = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<ZembrixVideoDownloaderAPIv1Proxy> _proxy;
};

} // namespace DownloaderTest
