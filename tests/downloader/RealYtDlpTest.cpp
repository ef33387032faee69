// End to end: Debian's yt-dlp from the built-in bundle finds a movie served on 127.0.0.1, and the
// service downloads it.
#include "tests/support/LocalHttpServer.h"
#include "support/DownloaderTestSupport.h"

#include "platform/foundation/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DownloaderTest;

namespace {

// Generates a one-second clip with ffmpeg, serves its bytes from a loopback HTTP server as
// video/mp4, and asks the downloader service for that address. The file the service reports back
// is then compared with the clip, so finding the movie, transferring it and storing it are covered
// by one request. Any installed bundle has to be removed before the client connects, and the test
// is skipped where ffmpeg is not found.
TEST(RealYtDlpTest, BuiltInYtDlpFindsADirectMovieAddressAndTheServiceFetchesIt) {
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  ASSERT_TRUE(QFileInfo(builtInBundlePath() + QStringLiteral("/Contents/Resources/yt-dlp")).isExecutable());
  FileSystem::removeItem(installedBundlePath()); // the built-in bundle is the active one

  QTemporaryDir work;
  const QString moviePath = work.filePath(QStringLiteral("swing.mp4"));
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=30"),
                QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p"), moviePath});
  // The exit code means something only once the process has ended. The wait also returns false if
  // ffmpeg could not be started or runs longer than 60 seconds.
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
  QFile movieFile(moviePath);
  ASSERT_TRUE(movieFile.open(QIODevice::ReadOnly));
  const QByteArray movie = movieFile.readAll();

  LocalHttpServer server;
  LocalHttpServer::Response response = LocalHttpServer::respond(200, movie);
  response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("video/mp4")));
  server.setResponse(QStringLiteral("/swing.mp4"), response);

  ServiceClient client;
  auto call = client.download(QUrl(server.url(QStringLiteral("/swing.mp4"))));
  ASSERT_TRUE(call->waitForReply(120000));
  ASSERT_FALSE(call->error) << qPrintable(call->error.description());
  const QString downloaded = call->fileURL.toLocalFile();
  EXPECT_TRUE(QFileInfo(downloaded).fileName().endsWith(QLatin1String(".mp4"))) << qPrintable(downloaded);
  QFile result(downloaded);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  // Compares the whole content, so a truncated or re-encoded file fails even when its name ends in
  // .mp4.
  EXPECT_EQ(result.readAll(), movie);
}

} // namespace
