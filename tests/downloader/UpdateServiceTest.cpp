// Update checks through the real service program: feed, archive, signature and installation.
#include "support/DownloaderTestSupport.h"
#include "tests/support/LocalHttpServer.h"

#include "downloader/BundleSignature.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace DownloaderTest;

namespace {

// Runs update checks through a service client and judges them by the number returned: 1 when the
// feed offers nothing newer, 2 when a bundle was installed, 0 when the check failed. The fixture
// builds and signs bundles in a temporary folder, zips them, and serves archive and feed from a
// local HTTP server. The tests then look at the installed bundle and at the cache and support
// folders. Tests start without an installed bundle, so offered versions are measured against this
// built-in one unless a test installs its own.
constexpr qint64 builtInVersion = 20230304;

// Returns empty bytes when the file cannot be opened, so callers cannot tell a missing file from
// an empty one.
QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Inserts the address without JSON escaping, so it must not contain quotes or backslashes. The
// version is written as a bare number, which lets a test replace that text with values a qint64
// cannot hold.
QByteArray feed(qint64 version, const QString &downloadUrl) {
  return "{\"version\": " + QByteArray::number(version) + ", \"downloadUrl\": \"" + downloadUrl.toUtf8() +
         "\"}";
}

// GoogleTest creates a new fixture for each test, so request counts, served responses and work
// files do not carry over from one to the next.
class UpdateServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    secretKey = developmentSecretKey();
    // Skipping in SetUp also keeps the test body from running, so no bundle is ever signed with an
    // empty key.
    if (secretKey.isEmpty()) {
      GTEST_SKIP() << "the build trusts a release key; no development key to sign test bundles";
    }
    // The installed bundle lies outside the temporary folder and outlasts a test. Left in place,
    // its version would decide what the next test's feeds count as newer than.
    FileSystem::removeItem(installedBundlePath());
    ASSERT_TRUE(work.isValid());
  }

  // A signed stand-in bundle of `version` in a fresh folder.
  QString signedBundle(const QString &name, qint64 version, const QByteArray &key) {
    // The name becomes a folder of its own, so one test can make several bundles that are all
    // called yt-dlp.bundle.
    const QString path = work.filePath(name + QStringLiteral("/yt-dlp.bundle"));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(makeYtDlpBundle(path, QString::number(version), fakeYtDlpScript()));
    Error error;
    EXPECT_TRUE(BundleSignature::signBundle(path, key, &error)) << qPrintable(error.description());
    return path;
  }

  // Serves `entries` as the archive and a feed offering `version`; returns the feed's address.
  QUrl offer(const QString &name, qint64 version, const QList<ZipEntry> &entries) {
    // One name ties the pieces together: "new" gives new.zip in the work folder, served as
    // /new.zip, and /new.json, whose downloadUrl is the full address of that archive.
    const QString zipPath = work.filePath(name + QStringLiteral(".zip"));
    EXPECT_TRUE(writeZip(zipPath, entries));
    server.setResponse(QStringLiteral("/") + name + QStringLiteral(".zip"),
                       LocalHttpServer::respond(200, readFile(zipPath)));
    server.setResponse(QStringLiteral("/") + name + QStringLiteral(".json"),
                       LocalHttpServer::respond(200, feed(version, server.url(QStringLiteral("/") + name +
                                                                              QStringLiteral(".zip")))));
    return QUrl(server.url(QStringLiteral("/") + name + QStringLiteral(".json")));
  }

  // Nothing of an attempt is left beside the installed bundle or in the caches.
  void expectNoStagingLeft() {
    // Listing a folder that does not exist gives an empty list, so this also passes when the cache
    // folder was never created.
    EXPECT_TRUE(QDir(StandardPaths::cachesDirectory() + QStringLiteral("/Zembrix"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    const QStringList left = QDir(StandardPaths::applicationSupportDirectory() + QStringLiteral("/Zembrix"))
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // An empty folder passes too; whether the bundle itself is there has to be checked separately.
    for (const QString &name : left) {
      EXPECT_EQ(name, QStringLiteral("yt-dlp.bundle"));
    }
  }

  LocalHttpServer server;
  QTemporaryDir work;
  QByteArray secretKey;
};

TEST_F(UpdateServiceTest, FeedNotNewerThanTheActiveBundleIsUpToDate) {
  ServiceClient client;
  // Covers the equal version, 20230304, and an older one, 20230303; both must answer 1.
  for (qint64 version : {builtInVersion, builtInVersion - 1}) {
    server.setResponse(QStringLiteral("/feed.json"),
                       LocalHttpServer::respond(200, feed(version, server.url("/none.zip"))));
    EXPECT_EQ(client.checkForUpdates(QUrl(server.url(QStringLiteral("/feed.json")))), 1);
  }
  // The status is not looked at: a 500 whose body decodes is used all the same.
  server.setResponse(QStringLiteral("/feed500.json"),
                     LocalHttpServer::respond(500, feed(builtInVersion, server.url("/none.zip"))));
  EXPECT_EQ(client.checkForUpdates(QUrl(server.url(QStringLiteral("/feed500.json")))), 1);
  // The version alone settles these checks, so the archive named in the feeds is never requested.
  EXPECT_EQ(server.requestCount(QStringLiteral("/none.zip")), 0);
}

TEST_F(UpdateServiceTest, NewerSignedBundleIsInstalledAndBecomesActive) {
  const QString bundle = signedBundle(QStringLiteral("new"), builtInVersion + 1, secretKey);
  const QUrl feedURL = offer(QStringLiteral("new"), builtInVersion + 1,
                             zipEntriesOfFolder(bundle, QStringLiteral("yt-dlp.bundle/")));
  {
    ServiceClient client;
    EXPECT_EQ(client.checkForUpdates(feedURL), 2);
    // The same feed is now up to date on this very connection.
    EXPECT_EQ(client.checkForUpdates(feedURL), 1);
  }
  Error error;
  EXPECT_TRUE(BundleSignature::verifyBundle(installedBundlePath(),
                                            BundleSignature::publicKeyOfSecretKey(secretKey), &error))
      << qPrintable(error.description());
  expectNoStagingLeft();

  // A new connection runs the installed stand-in.
  server.setResponse(QStringLiteral("/movie.mp4"), LocalHttpServer::respond(200, "movie"));
  // Comes after the verification because it writes into the installed bundle, whose signed content
  // should be checked as the service left it.
  writeFakeCase(installedBundlePath(), QStringLiteral("installed"),
                ("A swing\n" + server.url(QStringLiteral("/movie.mp4")) + "\nSwing.mp4\n").toUtf8());
  ServiceClient next;
  auto call = next.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/installed")));
  ASSERT_TRUE(call->waitForReply());
  EXPECT_FALSE(call->error) << qPrintable(call->error.description());
  // The file is looked for inside the installed bundle, which ties the run to that copy and not to
  // the built-in one.
  EXPECT_TRUE(QFile::exists(installedBundlePath() + QStringLiteral("/Contents/Resources/installed.args")));
}

TEST_F(UpdateServiceTest, AnUpdateWhileAnotherInstallsFailsWithoutTouchingIt) {
  const QString bundle = signedBundle(QStringLiteral("slow"), builtInVersion + 1, secretKey);
  const QUrl feedURL = offer(QStringLiteral("slow"), builtInVersion + 1,
                             zipEntriesOfFolder(bundle, QStringLiteral("yt-dlp.bundle/")));
  // The archive stops after its first piece until the second check has been answered, so the first
  // installation is still running when the second check comes.
  LocalHttpServer::Response slow =
      LocalHttpServer::respond(200, readFile(work.filePath(QStringLiteral("slow.zip"))));
  slow.firstPieceSize = 1024;
  slow.pieceSize = 64 * 1024;
  slow.intervalMs = 20;
  slow.holdAfterFirstPiece = true;
  // Replaces the plain response that offer() registered for the same path, so it must be set
  // before the first check starts.
  server.setResponse(QStringLiteral("/slow.zip"), slow);

  ServiceClient first;
  ServiceClient second;
  // Returns before the check is done; the result holds kNoReply until the service answers, which
  // the later wait relies on.
  auto firstResult = first.startUpdateCheck(feedURL);
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return server.requestCount(QStringLiteral("/slow.zip")) == 1; }));
  // The archive request has been seen and its response is held, so the first check is in
  // mid-download here. Releasing the server earlier could let it finish, and the second check
  // might then find the bundle up to date.
  EXPECT_EQ(second.checkForUpdates(feedURL), 0);
  server.release();
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return firstResult->load() != ServiceClient::kNoReply; }, 60000));
  EXPECT_EQ(firstResult->load(), 2);
  Error error;
  EXPECT_TRUE(BundleSignature::verifyBundle(installedBundlePath(),
                                            BundleSignature::publicKeyOfSecretKey(secretKey), &error))
      << qPrintable(error.description());
  expectNoStagingLeft();
}

TEST_F(UpdateServiceTest, RefusedUpdatesLeaveTheInstalledBundleUntouched) {
  // An installed update that is active, and must survive every failed attempt unchanged.
  const QString current = signedBundle(QStringLiteral("current"), builtInVersion + 2, secretKey);
  // The copy does not replace an existing item, so it relies on SetUp having removed the installed
  // bundle. The parent folder has to exist before it.
  ASSERT_TRUE(FileSystem::createDirectory(QFileInfo(installedBundlePath()).absolutePath()));
  ASSERT_TRUE(FileSystem::copyItemNoReplace(current, installedBundlePath()));
  const QByteArray installedManifest =
      readFile(installedBundlePath() + QLatin1Char('/') + BundleSignature::manifestPath);

  QByteArray otherPublic;
  QByteArray otherSecret;
  // A second key pair gives a bundle that is correctly signed, but not with the key the service
  // accepts.
  ASSERT_TRUE(BundleSignature::generateKeyPair(&otherPublic, &otherSecret));
  // 20230314 is newer than the installed 20230306, so the version does not end the check and the
  // refusal has to come from the archive.
  const qint64 offered = builtInVersion + 10;
  const QList<ZipEntry> good = zipEntriesOfFolder(signedBundle(QStringLiteral("good"), offered, secretKey),
                                                  QStringLiteral("yt-dlp.bundle/"));
  const QList<ZipEntry> foreign = zipEntriesOfFolder(
      signedBundle(QStringLiteral("foreign"), offered, otherSecret), QStringLiteral("yt-dlp.bundle/"));
  const QString unsignedPath = work.filePath(QStringLiteral("unsigned/yt-dlp.bundle"));
  ASSERT_TRUE(makeYtDlpBundle(unsignedPath, QString::number(offered), fakeYtDlpScript()));

  // Each variant starts as a copy of the good entries and departs from them in one respect, so a
  // refusal points to that change.
  QList<ZipEntry> extraFile = good;
  extraFile.append(ZipEntry{QStringLiteral("yt-dlp.bundle/Contents/Resources/extra.py"), "print('hi')"});
  QList<ZipEntry> changedFile = good;
  for (ZipEntry &entry : changedFile) {
    // Alters the script after signing while the manifest entry stays as it was, so content and
    // signature no longer agree.
    if (entry.name.endsWith(QLatin1String("Resources/yt-dlp"))) {
      entry.data += "\necho changed\n";
    }
  }
  QList<ZipEntry> withLink = good;
  // The octal mode 0120777 is the Unix symbolic link type, 0120000, with permissions 0777; for
  // such an entry the data is the link's target.
  withLink.append(ZipEntry{QStringLiteral("yt-dlp.bundle/Contents/Resources/link"), "/etc/passwd", 0120777});
  QList<ZipEntry> dotDot = good;
  // The first ".." leaves yt-dlp.bundle and the second leaves the folder being extracted into, so
  // the path ends one level above it.
  dotDot.append(ZipEntry{QStringLiteral("yt-dlp.bundle/../../escaped.txt"), "x"});

  struct Case {
    const char *name;
    QList<ZipEntry> entries;
  };
  const QList<Case> cases = {
      {"nobundle", {ZipEntry{QStringLiteral("yt-dlp/Contents/Info.plist"), "x"}}},
      {"unsigned", zipEntriesOfFolder(unsignedPath, QStringLiteral("yt-dlp.bundle/"))},
      {"foreign", foreign},
      {"extrafile", extraFile},
      {"changedfile", changedFile},
      {"symlink", withLink},
      {"dotdot", dotDot},
  };
  ServiceClient client;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.checkForUpdates(offer(QString::fromLatin1(c.name), offered, c.entries)), 0);
    EXPECT_EQ(readFile(installedBundlePath() + QLatin1Char('/') + BundleSignature::manifestPath),
              installedManifest);
    expectNoStagingLeft();
  }
  EXPECT_FALSE(QFile::exists(StandardPaths::applicationSupportDirectory() + QStringLiteral("/escaped.txt")));

  // Feeds and archives that cannot be used.
  server.setResponse(QStringLiteral("/text.json"), LocalHttpServer::respond(200, "not json"));
  // 30000000 is above the installed version, so the check cannot end as up to date and the absent
  // address decides the result.
  server.setResponse(QStringLiteral("/nourl.json"), LocalHttpServer::respond(200, "{\"version\": 30000000}"));
  server.setResponse(QStringLiteral("/empty.json"), LocalHttpServer::respond(404, ""));
  // Versions no 64-bit integer holds.
  server.setResponse(
      QStringLiteral("/hugeversion.json"),
      LocalHttpServer::respond(
          200, feed(1, server.url("/absent.zip")).replace("\"version\": 1", "\"version\": 1e300")));
  // 9223372036854775808 is 2 to the power of 63, one more than the largest qint64.
  server.setResponse(
      QStringLiteral("/twotothe63.json"),
      LocalHttpServer::respond(
          200,
          feed(1, server.url("/absent.zip")).replace("\"version\": 1", "\"version\": 9223372036854775808")));
  // The feed is well formed and offers a newer version, but no response is registered for
  // /absent.zip, so the failure comes at the archive step.
  server.setResponse(QStringLiteral("/missingzip.json"),
                     LocalHttpServer::respond(200, feed(offered, server.url(QStringLiteral("/absent.zip")))));
  for (const char *path : {"/text.json", "/nourl.json", "/empty.json", "/missingzip.json",
                           "/hugeversion.json", "/twotothe63.json"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client.checkForUpdates(QUrl(server.url(QString::fromLatin1(path)))), 0);
    EXPECT_EQ(readFile(installedBundlePath() + QLatin1Char('/') + BundleSignature::manifestPath),
              installedManifest);
    expectNoStagingLeft();
  }
  EXPECT_EQ(client.checkForUpdates(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"))), 0);
}

} // namespace
