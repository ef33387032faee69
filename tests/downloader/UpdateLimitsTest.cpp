// Update transfers are bounded: a feed or an archive that never ends, stalls or announces too much
// ends the check with 0 (and lets go of the installation) instead of growing the service for ever.
#include "tests/support/LocalHttpServer.h"
#include "support/DownloaderTestSupport.h"

#include "platform/foundation/StandardPaths.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace DownloaderTest;

namespace {

constexpr qint64 builtInVersion = 20230304;

class UpdateLimitsTest : public ::testing::Test {
protected:
  // Read by the service when the first connection starts it: a one-second idle time-out.
  static void SetUpTestSuite() { qputenv("ZEMBRIX_UPDATE_TIMEOUT_SECONDS", "1"); }

  static LocalHttpServer::Response stalled(const QByteArray &body) {
    LocalHttpServer::Response response = LocalHttpServer::respond(200, body);
    response.firstPieceSize = 4;
    response.pieceSize = 1;
    response.intervalMs = 3600 * 1000;
    return response;
  }
  QUrl offering(const QString &archivePath) {
    const QString name = archivePath + QStringLiteral(".json");
    server.setResponse(
        name, LocalHttpServer::respond(200, "{\"version\": " + QByteArray::number(builtInVersion + 1) +
                                                     ", \"downloadUrl\": \"" +
                                                     server.url(archivePath).toUtf8() + "\"}"));
    return QUrl(server.url(name));
  }

  LocalHttpServer server;
};

TEST_F(UpdateLimitsTest, FeedsThatNeverEndOrStallReplyZero) {
  LocalHttpServer::Response endless =
      LocalHttpServer::respond(200, "{\"version\": 1, \"padding\": \"" + QByteArray(64 * 1024, 'x'));
  endless.endless = true;
  server.setResponse(QStringLiteral("/endless.json"), endless);
  server.setResponse(QStringLiteral("/stalled.json"),
                     stalled("{\"version\": 1, \"downloadUrl\": \"http://127.0.0.1:9/x.zip\"}"));
  ServiceClient client;
  for (const char *path : {"/endless.json", "/stalled.json"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client.checkForUpdates(QUrl(server.url(QString::fromLatin1(path))), 30000), 0);
  }
}

TEST_F(UpdateLimitsTest, ArchivesThatStallOrAnnounceTooMuchReplyZeroAndFreeTheInstallation) {
  server.setResponse(QStringLiteral("/stalled.zip"), stalled("PK\x03\x04 and then nothing"));
  LocalHttpServer::Response huge = stalled("PK\x03\x04");
  huge.sendLength = false;
  huge.headers.append({"Content-Length", QByteArray::number(8ll * 1024 * 1024 * 1024)});
  server.setResponse(QStringLiteral("/huge.zip"), huge);
  ServiceClient client;
  // Twice each: the first attempt has let go of the installation when it replied.
  for (const char *path : {"/stalled.zip", "/huge.zip", "/stalled.zip"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client.checkForUpdates(offering(QString::fromLatin1(path)), 30000), 0);
    EXPECT_TRUE(QDir(StandardPaths::cachesDirectory() + QStringLiteral("/Zembrix"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
  }
  EXPECT_EQ(server.requestCount(QStringLiteral("/stalled.zip")), 2);
}

} // namespace
