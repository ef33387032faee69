// The two-pane area on a screen placed above the one at the origin, with twice its pixel
// density: its screen rectangle starts above the origin (negative y), and its picture has the
// screen's pixels.
#include "workspace/MovieAreaViewController.h"

#include "platform/ui/AppWindow.h"
#include "support/WorkspaceTestClips.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using WorkspaceTestClips::waitUntil;

// Set before the test program makes its application.
const bool twoScreens = [] {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && platform != "offscreen") {
    return false;
  }
  const QString path = QDir::tempPath() + QStringLiteral("/zembrix-area-screens-%1.json").arg(getpid());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  file.write(R"({"screens": [
    {"name": "Main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "Above", "x": 0, "y": -900, "width": 1600, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}
  ]})");
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
  return true;
}();

TEST(WorkspaceScreenArea, AboveTheScreenAtTheOriginTheAreaHasANegativeTopAndTheScreensPixels) {
  const QList<QScreen *> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the offscreen platform did not take two screens";
  QScreen *above = screens[0]->name() == QLatin1String("Above") ? screens[0] : screens[1];
  ASSERT_EQ(above->geometry().topLeft(), QPoint(0, -900));

  QTemporaryDir folder;
  const QString clip = WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("a.mov"), 24, 24, 320, 180);
  AppWindow window;
  MovieAreaViewController area;
  window.setContentView(area.view());
  window.winId(); // the native window, so that it can be put on the other screen
  window.windowHandle()->setScreen(above);
  window.setGeometry(QRect(above->geometry().topLeft() + QPoint(100, 100), QSize(1200, 600)));
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.devicePixelRatioF() == 2.0 && window.isVisible(); }));

  std::unique_ptr<BRVCDVideo> video = BRVCDVideo::makeWithoutContext();
  ASSERT_EQ(area.loadIntoRightPlayerMovie(video.get(), QUrl::fromLocalFile(clip), 0, true), 0);
  ASSERT_TRUE(waitUntil([&] { return area.moviePlayerRight()->movieView()->player() != nullptr; }));

  const QRectF local = area.rectOfRecordingArea();
  const QRectF onScreen = area.rectToCaptureInScreen();
  ASSERT_FALSE(local.isEmpty());
  const QPoint contentTopLeft = window.contentView()->mapToGlobal(QPoint(0, 0));
  EXPECT_LT(onScreen.top(), 0);
  EXPECT_EQ(onScreen.topLeft(), QPointF(contentTopLeft) + local.topLeft());
  EXPECT_EQ(onScreen.size(), local.size());

  const QImage image = area.videoAreaScreenshotImage();
  EXPECT_EQ(image.devicePixelRatio(), 2.0);
  EXPECT_EQ(image.size(), (local.size() * 2).toSize());
}

} // namespace
