// A yt-dlp that never answers is killed after the service's time limit (shortened here) and the
// download fails with code 2.
#include "support/DownloaderTestSupport.h"

#include "downloader/interface/VideoFailureError.h"
#include "platform/foundation/FileSystem.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace DownloaderTest;

namespace {

TEST(YtDlpTimeLimitTest, HangingYtDlpIsKilledAndReportedAsCommunicationFailure) {
  // Read by the service when the first connection starts it.
  qputenv("ZEMBRIX_YTDLP_TIME_LIMIT_SECONDS", "1");
  FileSystem::removeItem(installedBundlePath());
  ASSERT_TRUE(makeYtDlpBundle(installedBundlePath(), QStringLiteral("99999999"), fakeYtDlpScript()));
  QFile hang(installedBundlePath() + QStringLiteral("/Contents/Resources/stuck.hang"));
  ASSERT_TRUE(hang.open(QIODevice::WriteOnly));
  hang.close();

  ServiceClient client;
  auto call = client.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/stuck")));
  ASSERT_TRUE(call->waitForReply(30000));
  EXPECT_EQ(call->error.code(), valueOfVideoFailureError(VideoFailureError::processCommunicationFailed));
  FileSystem::removeItem(installedBundlePath());
}

} // namespace
