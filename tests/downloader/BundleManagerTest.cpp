// The bundle manager and the downloader in this process: which bundle is active, and what happens
// without one.
#include "tests/support/LocalHttpServer.h"
#include "support/DownloaderTestSupport.h"

#include "downloader/ExceptionGuard.h"
#include "downloader/YouTubeDLBundleManager.h"
#include "downloader/ZembrixYouTubeDLDownloader.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ipc/XPCSocket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace DownloaderTest;

namespace {

// A service bundle whose resources hold a yt-dlp bundle of `version` (none when empty).
QString serviceBundle(const QTemporaryDir &work, const QString &version) {
  // The path is fixed inside `work`, so a second call with the same folder writes Info.plist
  // afresh over the first one. Nothing here removes a yt-dlp bundle left by an earlier call.
  const QString path = work.filePath(QStringLiteral("Service"));
  QDir().mkpath(path + QStringLiteral("/Contents/Resources"));
  QFile info(path + QStringLiteral("/Contents/Info.plist"));
  info.open(QIODevice::WriteOnly);
  info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
             "<string>com.tavoquelsin.test</string></dict></plist>");
  info.close();
  // An empty version leaves Resources without a yt-dlp bundle, the state in which
  // YouTubeDLBundleManager::create() is expected to return nothing.
  if (!version.isEmpty()) {
    makeYtDlpBundle(path + QStringLiteral("/Contents/Resources/yt-dlp.bundle"), version, "#!/bin/sh\n");
  }
  return path;
}

// Each round starts from a complete bundle and replaces only its Info.plist, so the outcome
// depends on the table alone.
TEST(BundleInfoTest, OnlyCompleteInfoTablesMakeABundle) {
  struct Case {
    const char *name;
    QByteArray dict;
    bool valid;
  };
  // Both keys are required, and the version has to be a string made of digits throughout: "7a" is
  // not read as 7, and an integer element is refused although its value would do. The resource
  // name has to lead to an executable that is there, which "other" does not.
  const QList<Case> cases = {
      {"valid",
       "<key>CFBundleVersion</key><string>20230304</string><key>YouTubeDLResourceName</key><string>yt-dlp</"
       "string>",
       true},
      {"noresourcename", "<key>CFBundleVersion</key><string>7</string>", false},
      {"noversion", "<key>YouTubeDLResourceName</key><string>yt-dlp</string>", false},
      {"letterinversion",
       "<key>CFBundleVersion</key><string>7a</string><key>YouTubeDLResourceName</key><string>yt-dlp</string>",
       false},
      {"integerversion",
       "<key>CFBundleVersion</key><integer>7</integer><key>YouTubeDLResourceName</key><string>yt-dlp</"
       "string>",
       false},
      {"missingexecutable",
       "<key>CFBundleVersion</key><string>7</string><key>YouTubeDLResourceName</key><string>other</string>",
       false},
      {"escapingname",
       "<key>CFBundleVersion</key><string>7</string><key>YouTubeDLResourceName</key><string>../../"
       "Info.plist</string>",
       false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("yt-dlp.bundle"));
    // Version 1 is never expected below: if the replaced table were not read, the valid case would
    // report 1 and not 20230304.
    ASSERT_TRUE(makeYtDlpBundle(path, QStringLiteral("1"), "#!/bin/sh\n"));
    QFile info(path + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
    info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + c.dict + "</dict></plist>");
    info.close();
    const auto bundle = BundleInfo::make(Bundle(path));
    EXPECT_EQ(bundle.has_value(), c.valid);
    // In a passing run only the valid case gets here, which is why its values can be written out.
    if (bundle) {
      EXPECT_EQ(bundle->version, 20230304);
      EXPECT_EQ(bundle->youtubeDLLocation, QDir(path).filePath(QStringLiteral("Contents/Resources/yt-dlp")));
    }
  }
}

// Compares the version in the service bundle, 7 throughout, with the one at the installed path.
// The first manager runs with nothing installed and still has to report where an update would go.
TEST(BundleManagerTest, TheHigherVersionIsActiveAndAnEqualOneKeepsTheBuiltIn) {
  QTemporaryDir work;
  const auto withoutUpdate = YouTubeDLBundleManager::create(Bundle(serviceBundle(work, QStringLiteral("7"))));
  ASSERT_TRUE(withoutUpdate);
  EXPECT_EQ(withoutUpdate->currentVersion(), 7);
  EXPECT_EQ(withoutUpdate->externalBundleLocation(), installedBundlePath());

  // An equal version, 7 against 7, leaves the built-in bundle active and 8 replaces it. "8x" is no
  // version at all, so that bundle is passed over and 7 stays.
  for (const auto &[installed, active] :
       {std::pair{QStringLiteral("7"), 7}, std::pair{QStringLiteral("8"), 8},
        std::pair{QStringLiteral("8x"), 7}}) {
    SCOPED_TRACE(qPrintable(installed));
    // The bundle of the round before has to go first, and the new one has to be in place before
    // create() looks for it.
    FileSystem::removeItem(installedBundlePath());
    ASSERT_TRUE(makeYtDlpBundle(installedBundlePath(), installed, "#!/bin/sh\n"));
    const auto manager = YouTubeDLBundleManager::create(Bundle(serviceBundle(work, QStringLiteral("7"))));
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->currentVersion(), active);
    // The version alone can't tell the two bundles apart when both are 7, so the path of the
    // executable is checked as well.
    EXPECT_EQ(manager->currentYouTubeDLLocation().startsWith(installedBundlePath()), active == 8);
  }
  // The installed path is shared by the tests of this process; the refused updates test expects
  // nothing there at its end.
  FileSystem::removeItem(installedBundlePath());
}

// Without a built-in bundle create() gives no manager, and the downloader is then made with null.
// It has to answer both kinds of request with a failure and be idle afterwards.
TEST(BundleManagerTest, WithoutABuiltInBundleDownloadsAndChecksFailWithZero) {
  QTemporaryDir work;
  EXPECT_FALSE(YouTubeDLBundleManager::create(Bundle(serviceBundle(work, QString()))));
  auto downloader = ZembrixYouTubeDLDownloader::create(nullptr);
  std::atomic<int> replies{0};
  Error error;
  downloader->downloadVideAtURL(QUrl(QStringLiteral("http://127.0.0.1:9/page")),
                                [&](const Error &e, const QUrl &url) {
                                  // The error is stored before the count goes up, so the wait
                                  // below can't end with the error still unset.
                                  error = e;
                                  EXPECT_TRUE(url.isEmpty());
                                  ++replies;
                                });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return replies.load() == 1; }));
  EXPECT_EQ(error.code(), 0);
  // Starts at -1 so that a 0 proves the handler ran. No event loop runs before the value is read,
  // so the answer has to come within the call itself.
  qint64 result = -1;
  downloader->checkAndPerformUpdatesFrom(QUrl(QStringLiteral("http://127.0.0.1:9/feed")),
                                         [&](qint64 r) { result = r; });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(downloader->stateKind(), ZembrixYouTubeDLDownloader::StateKind::idle);
}

TEST(BundleManagerTest, TwoRequestsAtOnceAcceptOnlyOne) {
  auto downloader = ZembrixYouTubeDLDownloader::create(nullptr);
  std::atomic<int> busy{0};
  std::atomic<int> replies{0};
  // Code 1 marks the request refused as busy. It is counted before the reply, so both numbers are
  // right once two replies are in.
  auto handler = [&](const Error &e, const QUrl &) {
    if (e.code() == 1) {
      ++busy;
    }
    ++replies;
  };
  auto first = downloader->downloadVideAtURL(QUrl(QStringLiteral("http://127.0.0.1:9/a")), handler);
  auto second = downloader->downloadVideAtURL(QUrl(QStringLiteral("http://127.0.0.1:9/b")), handler);
  EXPECT_EQ(busy.load(), 1) << "the second request is refused before it returns";
  // A refused request still hands back an object to its caller.
  ASSERT_TRUE(second);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return replies.load() == 2; }));
  // The first request fails too, for want of a bundle, but with another code, so the busy count
  // stays at 1.
  EXPECT_EQ(busy.load(), 1);
}

TEST(BundleManagerTest, RefusedUpdatesWriteNothingAndTheLockStaysOutOfTheCaches) {
  QTemporaryDir work;
  // The built-in version is 7 and the feed offers 8, so neither refusal below can be put down to
  // the offer being too old.
  const auto manager = YouTubeDLBundleManager::create(Bundle(serviceBundle(work, QStringLiteral("7"))));
  ASSERT_TRUE(manager);
  LocalHttpServer server;
  const QString bundle = work.filePath(QStringLiteral("offered/yt-dlp.bundle"));
  ASSERT_TRUE(makeYtDlpBundle(bundle, QStringLiteral("8"), "#!/bin/sh\n"));
  const QString zipPath = work.filePath(QStringLiteral("offered.zip"));
  ASSERT_TRUE(writeZip(zipPath, zipEntriesOfFolder(bundle, QStringLiteral("yt-dlp.bundle/"))));
  QFile zip(zipPath);
  ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
  server.setResponse(QStringLiteral("/offered.zip"), LocalHttpServer::respond(200, zip.readAll()));
  server.setResponse(
      QStringLiteral("/feed.json"),
      LocalHttpServer::respond(200, "{\"version\": 8, \"downloadUrl\": \"" +
                                             server.url(QStringLiteral("/offered.zip")).toUtf8() + "\"}"));
  QStringList logged;
  // The sink holds a reference to `logged`, so it has to be taken out before this test returns.
  SystemLog::setSink([&](SystemLog::Level, const QString &message) { logged.append(message); });
  // Runs one check to its end. -1 stands for no answer yet, and 0 is what a check that installs
  // nothing reports.
  auto check = [&] {
    std::atomic<qint64> result{-1};
    manager->checkForUpdates(QUrl(server.url(QStringLiteral("/feed.json"))), [&](qint64 r) { result = r; });
    EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return result.load() != -1; }));
    return result.load();
  };

  // Another installation holds the lock, which lives in the service's runtime folder.
  const QByteArray lockPath =
      QFile::encodeName(XPCSocket::socketDirectory() + QStringLiteral("/IncomingBundle.lock"));
  // A flock lock belongs to the open file, not to the process, so this descriptor shuts out the
  // manager's own just as one in another process would. Closing it gives the lock up.
  const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(check(), 0);
  // The lock is tried before the download: with it taken, the archive is not even requested.
  EXPECT_EQ(server.requestCount(QStringLiteral("/offered.zip")), 0);
  ::close(lock);

  // This process trusts no key: the offered bundle is refused.
  EXPECT_EQ(check(), 0);
  // With the lock free the archive is fetched once, so this refusal comes after the download and
  // not before it.
  EXPECT_EQ(server.requestCount(QStringLiteral("/offered.zip")), 1);
  SystemLog::setSink({});
  EXPECT_TRUE(logged.isEmpty()) << qPrintable(logged.join(QLatin1Char('\n')));
  // A folder that doesn't exist lists as empty too, so this holds whether or not the manager made
  // it.
  EXPECT_TRUE(QDir(StandardPaths::cachesDirectory() + QStringLiteral("/Zembrix"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                  .isEmpty());
  EXPECT_FALSE(QFile::exists(installedBundlePath()));
}

// The guard returns true and leaves the error unset when nothing is thrown. Otherwise it returns
// false with code 1 and the details the exception carries.
TEST(ExceptionGuardTest, ReportsEscapingExceptionsAsCodeOne) {
  Error error;
  EXPECT_TRUE(ExceptionGuard::guardForExceptions([] {}, &error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(ExceptionGuard::guardForExceptions([] { throw GuardedException(); }, &error));
  EXPECT_EQ(error.code(), 1);
  EXPECT_TRUE(error.userInfo().isEmpty());
  const QVariantMap info{{QStringLiteral("reason"), QStringLiteral("no such file")}};
  // The same error object is used again, so its earlier empty details have to be overwritten.
  EXPECT_FALSE(ExceptionGuard::guardForExceptions([&] { throw GuardedException(info); }, &error));
  EXPECT_EQ(error.userInfo(), info);
  // Anything thrown is caught, even a plain int, and the caller may pass null when it doesn't want
  // the error.
  EXPECT_FALSE(ExceptionGuard::guardForExceptions([] { throw 42; }, nullptr));
}

} // namespace
