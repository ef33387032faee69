// The frame rules on a real X server, without a window manager and under one (openbox), where a
// window's position is its frame's corner and the decorations are known only once the window manager
// has framed the window. The test starts its own Xvfb (and openbox) and runs the cases in a copy of
// this program on that display; without Xvfb or openbox it is skipped.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "tests/support/QuietApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const char *const kChildVariable = "ZEMBRIX_WINDOW_MANAGER_FRAMES";

QString text(const QRect &r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool underWindowManager() {
  return qEnvironmentVariable(kChildVariable) == QLatin1String("openbox");
}

// ---- The parent: an X server, a window manager, the cases in a child ----

class Server {
public:
  ~Server() {
    for (QProcess *process : {&_windowManager, &_xvfb}) {
      if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
          process->kill();
          process->waitForFinished(5000);
        }
      }
    }
  }

  // Starts Xvfb on a free display (it writes the display's number once it accepts clients).
  QString start(const QString &xvfb) {
    _xvfb.start(xvfb, {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"});
    QByteArray number;
    while (!number.contains('\n') && _xvfb.waitForReadyRead(30000)) {
      number += _xvfb.readAllStandardOutput();
    }
    return number.trimmed().isEmpty() ? QString() : ':' + QString::fromLatin1(number.trimmed());
  }

  bool startWindowManager(const QString &openbox, const QString &display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    _windowManager.setProcessEnvironment(environment);
    _windowManager.start(openbox, {"--sm-disable"});
    return _windowManager.waitForStarted(10000);
  }

private:
  QProcess _xvfb;
  QProcess _windowManager;
};

TEST(WindowManagerFramesTest, FramesOnARealXServer) {
  if (qEnvironmentVariableIsSet(kChildVariable)) {
    GTEST_SKIP() << "the child runs the cases";
  }
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  const QString openbox = QStandardPaths::findExecutable("openbox");
  if (xvfb.isEmpty() || openbox.isEmpty()) {
    GTEST_SKIP() << "needs Xvfb and openbox";
  }
  for (const QString &mode : {QStringLiteral("bare"), QStringLiteral("openbox")}) {
    SCOPED_TRACE(qPrintable(mode));
    Server server;
    const QString display = server.start(xvfb);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    if (mode == QLatin1String("openbox")) {
      ASSERT_TRUE(server.startWindowManager(openbox, display));
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(kChildVariable, mode);
    environment.remove("WAYLAND_DISPLAY");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowManagerFramesCase.*"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(240000);
    const QByteArray output = child.readAll();
    ASSERT_TRUE(finished) << output.constData();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.constData();
  }
}

// ---- The child: the cases, on the display the parent made ----

class WindowManagerFramesCase : public ::testing::Test {
protected:
  WindowManagerFramesCase() : app(quietApplicationOptions()) {}
  void SetUp() override {
    if (!qEnvironmentVariableIsSet(kChildVariable)) {
      GTEST_SKIP() << "runs on the X server of WindowManagerFramesTest";
    }
  }
  ~WindowManagerFramesCase() override { QApplication::processEvents(); }

  // Shows the window and waits until it is on the screen and, under the window manager, framed.
  static bool showFramed(AppWindow &window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 20000)) {
      return false;
    }
    if (underWindowManager() &&
        !Dispatch::runEventLoopUntil([&] { return window.frameGeometry() != window.geometry(); }, 20000)) {
      return false;
    }
    QApplication::processEvents();
    return true;
  }

  // Whether the window stays at `content` while the window manager would have had time to move it.
  static bool staysAt(AppWindow &window, const QRect &content) {
    return !Dispatch::runEventLoopUntil([&] { return window.geometry() != content; }, 1500);
  }

  QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  Application app;
};

TEST_F(WindowManagerFramesCase, SavedFrameComesBackUnmovedAtEveryLaunch) {
  const QString name = QStringLiteral("Frames");
  UserDefaults::standardUserDefaults()->removeObjectForKey(AppWindow::frameDefaultsKey(name));
  const QRect content(available().topLeft() + QPoint(35, 40), QSize(700, 500));
  {
    AppWindow first;
    ASSERT_TRUE(first.setFrameAutosaveName(name));
    first.setGeometry(content);
    ASSERT_TRUE(showFramed(first));
    ASSERT_TRUE(staysAt(first, content)) << qPrintable(text(first.geometry()));
    first.close();
  }
  for (int launch = 1; launch <= 3; ++launch) {
    SCOPED_TRACE(launch);
    AppWindow window;
    ASSERT_TRUE(window.setFrameAutosaveName(name));
    ASSERT_TRUE(showFramed(window));
    EXPECT_TRUE(staysAt(window, content)) << qPrintable(text(window.geometry()));
    EXPECT_TRUE(available().contains(window.frameGeometry())) << qPrintable(text(window.frameGeometry()));
    window.close();
  }
}

TEST_F(WindowManagerFramesCase, TheButtonLockAndANewSizeLeaveTheWindowInPlace) {
  // Placed by its frame's corner, as a window the user dragged or one the window manager placed.
  AppWindow window;
  window.resize(640, 400);
  window.move(available().topLeft() + QPoint(35, 20));
  ASSERT_TRUE(showFramed(window));
  const QRect content = window.geometry();
  ASSERT_TRUE(staysAt(window, content)) << qPrintable(text(window.geometry()));
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    window.setMiniaturizeAndZoomButtonsShown(shown);
    EXPECT_TRUE(staysAt(window, content)) << qPrintable(text(window.geometry()));
    EXPECT_TRUE(window.isVisible());
  }
  for (const QSize size : {QSize(460, 300), QSize(520, 380)}) {
    window.setContentSizeKeepingTopLeft(size);
    const QRect wanted(content.topLeft(), size);
    EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return window.geometry() == wanted; }, 5000))
        << qPrintable(text(window.geometry()));
    EXPECT_TRUE(staysAt(window, wanted)) << qPrintable(text(window.geometry()));
  }
}

TEST_F(WindowManagerFramesCase, ACentredWindowsFrameIsInTheMiddle) {
  AppWindow window;
  window.resize(460, 200);
  window.center();
  ASSERT_TRUE(showFramed(window));
  const QRect frame = window.frameGeometry();
  EXPECT_TRUE(available().contains(frame)) << qPrintable(text(frame));
  // Before the window is framed its decorations are a guess; the frame is centred within the guess.
  EXPECT_LE(std::abs(frame.center().x() - available().center().x()), 16) << qPrintable(text(frame));
  EXPECT_LE(std::abs(frame.center().y() - available().center().y()), 16) << qPrintable(text(frame));
}

} // namespace
