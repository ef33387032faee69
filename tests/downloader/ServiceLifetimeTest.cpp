// The service program leaves when idle and is started again by the next connection.
#include "support/DownloaderTestSupport.h"

#include "downloader/interface/ZembrixVideoDownloaderAPI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ipc/XPCSocket.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace DownloaderTest;

namespace {

pid_t servicePid(const QString &socketPath) {
  const int fd = XPCSocket::connectToPath(socketPath);
  if (fd < 0) {
    return 0;
  }
  uid_t uid = 0;
  pid_t pid = 0;
  XPCSocket::peerUserIdentifier(fd, &uid, &pid);
  ::close(fd);
  return pid;
}

TEST(ServiceLifetimeTest, IdleServiceLeavesAndTheNextConnectionStartsItAgain) {
  // Read by the service when the first connection starts it.
  qputenv("ZEMBRIX_XPC_IDLE_EXIT_SECONDS", "1");
  const QString socketPath =
      XPCSocket::socketPathForService(ZembrixVideoDownloaderAPI::v1ServiceIdentifier());
  ASSERT_FALSE(socketPath.isEmpty());
  pid_t first = 0;
  {
    ServiceClient client;
    EXPECT_EQ(client.checkForUpdates(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"))), 0);
    first = servicePid(socketPath);
    EXPECT_GT(first, 0);
  }
  // Gone once idle: its socket is removed and the process ends.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !QFile::exists(socketPath) && ::kill(first, 0) != 0; },
                                          30000));

  ServiceClient again;
  EXPECT_EQ(again.checkForUpdates(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"))), 0);
  const pid_t second = servicePid(socketPath);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
}

} // namespace
