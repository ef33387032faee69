// The frame rules on a real X server, without a window manager and under one (openbox), where a
// window's position is its frame's corner and the decorations are known only once the window manager
// has framed the window. The test starts its own Xvfb (and openbox) and runs the cases in a copy of
// this program on that display; without Xvfb or openbox it is skipped. Nothing waits a fixed time:
// after each step the test waits until the window manager has handled every request made so far and
// Qt has heard the outcome (`settle`), however slow a loaded machine makes either.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "tests/support/QuietApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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

  // Starts openbox and returns once it manages the screen (it owns the selection WM_S0): a window
  // mapped before that would be shown without a frame.
  bool startWindowManager(const QString &openbox, const QString &display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    _windowManager.setProcessEnvironment(environment);
    _windowManager.start(openbox, {"--sm-disable"});
    if (!_windowManager.waitForStarted(60000)) {
      return false;
    }
    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    const char name[] = "WM_S0";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> selection(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr),
        &std::free);
    const bool managed =
        selection && Dispatch::runEventLoopUntil(
                         [&] {
                           std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
                               xcb_get_selection_owner_reply(
                                   connection, xcb_get_selection_owner(connection, selection->atom), nullptr),
                               &std::free);
                           return owner && owner->owner != XCB_WINDOW_NONE;
                         },
                         60000);
    xcb_disconnect(connection);
    return managed;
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
    const bool finished = child.waitForFinished(280000);
    const QByteArray output = child.readAll();
    ASSERT_TRUE(finished) << output.constData();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.constData();
  }
}

// ---- The child: the cases, on the display the parent made ----

// Where the X server has a window and whether the window manager is done with it, asked on a
// connection of the test's own (Qt's stays Qt's).
class XServerView {
public:
  XServerView() : _connection(xcb_connect(nullptr, nullptr)) {
    _visibleName = atom("_NET_WM_VISIBLE_NAME");
    _name = atom("_NET_WM_NAME");
    _utf8 = atom("UTF8_STRING");
  }
  ~XServerView() { xcb_disconnect(_connection); }
  XServerView(const XServerView &) = delete;
  XServerView &operator=(const XServerView &) = delete;

  bool isConnected() const { return xcb_connection_has_error(_connection) == 0; }

  // The window's content rectangle in screen coordinates, as the server has it now.
  QRect contentRect(xcb_window_t window) const {
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, window), nullptr), &std::free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(_connection,
                                        xcb_translate_coordinates(_connection, window, root, 0, 0), nullptr),
        &std::free);
    if (!geometry || !origin) {
      return {};
    }
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  }

  // Returns once the window manager has handled everything asked of it before: openbox answers a new
  // title with _NET_WM_VISIBLE_NAME, and it handles its events in order, so the requests before the
  // title (moves, resizes, hints) are done when the answer comes.
  bool windowManagerCaughtUp(xcb_window_t window, int timeoutMs) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(_connection, window, XCB_CW_EVENT_MASK, &mask);
    const QByteArray title = "frames " + QByteArray::number(++_round);
    xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, window, _name, _utf8, 8, uint32_t(title.size()),
                        title.constData());
    xcb_flush(_connection);
    return Dispatch::runEventLoopUntil([&] { return visibleName(window).contains(title); }, timeoutMs);
  }

private:
  xcb_atom_t atom(const char *name) const {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(_connection, xcb_intern_atom(_connection, 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  QByteArray visibleName(xcb_window_t window) const {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            _connection, xcb_get_property(_connection, 0, window, _visibleName, _utf8, 0, 256), nullptr),
        &std::free);
    if (!reply) {
      return {};
    }
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
  }

  xcb_connection_t *_connection;
  xcb_atom_t _visibleName = XCB_ATOM_NONE;
  xcb_atom_t _name = XCB_ATOM_NONE;
  xcb_atom_t _utf8 = XCB_ATOM_NONE;
  int _round = 0;
};

// Qt's requests reach the server before the test looks: a round trip on Qt's own connection.
void syncQt() {
  if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t *connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
}

class WindowManagerFramesCase : public ::testing::Test {
protected:
  WindowManagerFramesCase() : app(quietApplicationOptions()) {}
  void SetUp() override {
    if (!qEnvironmentVariableIsSet(kChildVariable)) {
      GTEST_SKIP() << "runs on the X server of WindowManagerFramesTest";
    }
    ASSERT_TRUE(server.isConnected());
  }
  ~WindowManagerFramesCase() override { QApplication::processEvents(); }

  // Shows the window and waits until it is on the screen and, under the window manager, framed.
  static bool showFramed(AppWindow &window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 60000)) {
      return false;
    }
    if (underWindowManager() &&
        !Dispatch::runEventLoopUntil([&] { return window.frameGeometry() != window.geometry(); }, 60000)) {
      return false;
    }
    QApplication::processEvents();
    return true;
  }

  // Waits until the window manager has handled every request made so far and Qt's idea of the window
  // is the server's; false when either did not come.
  bool settle(AppWindow &window) {
    syncQt();
    const xcb_window_t id = xcb_window_t(window.winId());
    if (underWindowManager() && !server.windowManagerCaughtUp(id, kSettleTimeoutMs)) {
      return false;
    }
    return Dispatch::runEventLoopUntil([&] { return window.geometry() == server.contentRect(id); },
                                       kSettleTimeoutMs);
  }

  // Where the window is once everything asked of it is done.
  QRect settledContent(AppWindow &window) {
    EXPECT_TRUE(settle(window)) << "the window manager or Qt did not answer";
    return window.geometry();
  }

  QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  static constexpr int kSettleTimeoutMs = 60000;
  Application app;
  XServerView server;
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
    ASSERT_EQ(settledContent(first), content) << qPrintable(text(first.geometry()));
    first.close();
  }
  for (int launch = 1; launch <= 3; ++launch) {
    SCOPED_TRACE(launch);
    AppWindow window;
    ASSERT_TRUE(window.setFrameAutosaveName(name));
    ASSERT_TRUE(showFramed(window));
    EXPECT_EQ(settledContent(window), content) << qPrintable(text(window.geometry()));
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
  const QRect content = settledContent(window);
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    window.setMiniaturizeAndZoomButtonsShown(shown);
    EXPECT_EQ(settledContent(window), content) << qPrintable(text(window.geometry()));
    EXPECT_TRUE(window.isVisible());
  }
  for (const QSize size : {QSize(460, 300), QSize(520, 380)}) {
    window.setContentSizeKeepingTopLeft(size);
    EXPECT_EQ(settledContent(window), QRect(content.topLeft(), size)) << qPrintable(text(window.geometry()));
  }
}

TEST_F(WindowManagerFramesCase, ACentredWindowsFrameIsInTheMiddle) {
  AppWindow window;
  window.resize(460, 200);
  window.center();
  ASSERT_TRUE(showFramed(window));
  ASSERT_TRUE(settle(window));
  const QRect frame = window.frameGeometry();
  EXPECT_TRUE(available().contains(frame)) << qPrintable(text(frame));
  // Before the window is framed its decorations are a guess; the frame is centred within the guess.
  EXPECT_LE(std::abs(frame.center().x() - available().center().x()), 16) << qPrintable(text(frame));
  EXPECT_LE(std::abs(frame.center().y() - available().center().y()), 16) << qPrintable(text(frame));
}

} // namespace
