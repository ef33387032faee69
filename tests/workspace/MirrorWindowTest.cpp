// The mirror on a second screen: which screen it takes, the picture it keeps up, its pauses (of the
// picture and of the players, the latest event deciding), and switching off on system events through
// the application delegate's menu toggle.
#include "workspace/BRVMirrorWindow.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/system/SystemEvents.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"
#include "tests/support/QuietApplication.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Two screens side by side on Qt's offscreen platform, set before the test program makes its
// application.
const bool twoScreens = [] {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && platform != "offscreen") {
    return false;
  }
  // The process id keeps test programs that run at the same time from overwriting each other's
  // file.
  const QString path = QDir::tempPath() + QStringLiteral("/zembrix-mirror-screens-%1.json").arg(getpid());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  file.write(R"({"screens": [
    {"name": "Main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "Projector", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})");
  // Closed before its path is passed on, so that the whole text is on disk when the platform reads
  // it.
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
  return true;
}();

class MirrorWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform did not take two screens";
    // From x = 100 to 900 the window lies wholly on the first screen, which is 1280 wide, so the
    // mirror has to take the second.
    mainWindow.setGeometry(100, 100, 800, 600);
    mainWindow.show();
    observers.push_back(NotificationCenter::defaultCenter()->addScopedObserver(
        nullptr, "PauseVideoInPlayerNotification", {}, [this](const Notification &) { posted << "pause"; }));
    observers.push_back(NotificationCenter::defaultCenter()->addScopedObserver(
        nullptr, "PlayVideoInPlayerNotification", {}, [this](const Notification &) { posted << "play"; }));
  }
  // The capture function counts its calls and returns a green picture twice as wide as it is high.
  // It refers to the fixture, so a mirror must not outlive the test that made it.
  std::unique_ptr<BRVMirrorWindow> makeMirror() {
    auto capture = [this] {
      ++renders;
      QImage picture(400, 200, QImage::Format_RGB32);
      picture.fill(QColor(0, 200, 0));
      return picture;
    };
    return std::make_unique<BRVMirrorWindow>(&mainWindow, capture, &events);
  }
  // Delivers the event at once, before returning, and does not change the window's real state. The
  // tests can therefore check the result on the next line.
  static void send(QObject *to, QEvent::Type type) {
    QEvent event(type);
    QCoreApplication::sendEvent(to, &event);
  }

  AppWindow mainWindow;
  // No bus answers at this address, so system events come from the tests alone and not from the
  // desktop they run on. It is declared before the events, which are built from it.
  QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "mirror-none");
  SystemEvents events{none, none};
  QStringList posted;
  std::vector<ScopedObserver> observers;
  int renders = 0;
};

TEST_F(MirrorWindowTest, FillsTheScreenThatDoesNotHoldTheMainWindow) {
  const QList<QScreen *> screens = QGuiApplication::screens();
  EXPECT_EQ(BRVMirrorWindow::screenForMirror(screens[0]), screens[1]);
  EXPECT_EQ(BRVMirrorWindow::screenForMirror(screens[1]), screens[0]);
  // Without a screen for the main window, the first one is taken.
  EXPECT_EQ(BRVMirrorWindow::screenForMirror(nullptr), screens[0]);

  auto mirror = makeMirror();
  mirror->showMirrorWindow();
  QWidget *window = mirror->mirrorWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->geometry(), screens[1]->geometry());
  // The mirror must not take the activation from the main window, since a deactivation of that
  // window pauses the players.
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window->isActiveWindow());

  // The picture arrives, fitted on black.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->capturesTaken() >= 2; }));
  const QImage shown = window->grab().toImage();
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0, 200, 0));
  // The 400 by 200 picture is scaled to 1024 by 512 on a screen 768 high. That leaves (768 - 512)
  // / 2 = 128 black rows above it, and row 5 is one of them.
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, 5), QColor(Qt::black));
}

TEST_F(MirrorWindowTest, AMoveOrResizeOfTheMainWindowFreezesThePictureUntilItSettles) {
  auto mirror = makeMirror();
  mirror->showMirrorWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->capturesTaken() >= 1; }));
  for (QEvent::Type type : {QEvent::Move, QEvent::Resize}) {
    send(&mainWindow, type);
    EXPECT_TRUE(mirror->isCapturePaused());
    const int frozenAt = mirror->capturesTaken();
    bool frozen = true;
    // Checks the count on every poll while the pause lasts. The end of the pause is tested first,
    // because from then on captures may run again and a higher count is no error.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      if (!mirror->isCapturePaused()) {
        return true;
      }
      frozen = frozen && mirror->capturesTaken() == frozenAt;
      return false;
    }));
    EXPECT_TRUE(frozen);
    // The captures must really start again, not just lose their paused state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->capturesTaken() > frozenAt; }));
  }
  EXPECT_FALSE(posted.contains("pause")); // moving pauses no player
}

TEST_F(MirrorWindowTest, EachPauseAndResumeEventPostsItsOwnAndTheLatestDecides) {
  auto mirror = makeMirror();
  mirror->showMirrorWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->capturesTaken() >= 1; }));
  using Post = std::function<void()>;
  const Post overlayAppears = [] {
    NotificationCenter::defaultCenter()->post("LibraryOverlayWillAppearNotification");
  };
  const Post overlayGoes = [] {
    NotificationCenter::defaultCenter()->post("LibraryOverlayDidDisappearNotification");
  };
  // Each row pairs an event that pauses with the one that resumes. All rows run on the same
  // mirror, so each resume has to leave it running for the next.
  const struct {
    const char *name;
    Post pause;
    Post resume;
  } pairs[] = {
      {"background", [this] { send(&mainWindow, QEvent::WindowDeactivate); },
       [this] { send(&mainWindow, QEvent::WindowActivate); }},
      {"hidden", [this] { send(&mainWindow, QEvent::Hide); }, [this] { send(&mainWindow, QEvent::Show); }},
      {"hover preview", overlayAppears, overlayGoes},
  };
  for (const auto &pair : pairs) {
    posted.clear();
    pair.pause();
    EXPECT_EQ(posted, QStringList{"pause"}) << pair.name;
    EXPECT_TRUE(mirror->isCapturePaused()) << pair.name;
    pair.resume();
    EXPECT_EQ(posted, (QStringList{"pause", "play"})) << pair.name;
    EXPECT_FALSE(mirror->isCapturePaused()) << pair.name;
  }

  // Two reasons together: the second pause is posted too, and the first resume ends both.
  posted.clear();
  send(&mainWindow, QEvent::WindowDeactivate);
  overlayAppears();
  EXPECT_EQ(posted, (QStringList{"pause", "pause"}));
  // The overlay has not gone yet, but pauses are not counted: the activation is the latest event,
  // so it alone starts picture and players again.
  send(&mainWindow, QEvent::WindowActivate);
  EXPECT_EQ(posted, (QStringList{"pause", "pause", "play"}));
  EXPECT_FALSE(mirror->isCapturePaused());
  // Read after the resume, so only captures taken from here on satisfy the wait.
  const int resumedAt = mirror->capturesTaken();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->capturesTaken() > resumedAt; }));

  // A move that ends while the players are paused resumes the picture, not the players.
  posted.clear();
  overlayAppears();
  // The move begins a freeze of its own on top of the overlay's pause. When it settles, the
  // captures go on, while the list still holds the single pause and no play.
  send(&mainWindow, QEvent::Move);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mirror->isCapturePaused(); }));
  EXPECT_EQ(posted, QStringList{"pause"});

  // Minimising and restoring.
  mainWindow.setWindowState(Qt::WindowMinimized);
  ASSERT_FALSE(posted.isEmpty());
  EXPECT_EQ(posted.last(), "pause");
  EXPECT_TRUE(mirror->isCapturePaused());
  mainWindow.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(posted.last(), "play");
  EXPECT_FALSE(mirror->isCapturePaused());
}

TEST_F(MirrorWindowTest, StartedWhileTheMainWindowIsHiddenItStartsPausedButNotWhenMinimised) {
  // Hidden before the mirror exists, so no event can tell it. It has to look at the window's state
  // when it starts, and it takes no first picture.
  mainWindow.hide();
  auto hidden = makeMirror();
  hidden->showMirrorWindow();
  EXPECT_TRUE(hidden->isCapturePaused());
  EXPECT_EQ(hidden->capturesTaken(), 0);
  // Closed so that this mirror no longer reacts when the main window is shown again below.
  hidden->closeMirrorWindow();

  mainWindow.show();
  // Minimised before the mirror starts, and unlike the hidden window this does not hold the
  // captures back.
  mainWindow.setWindowState(Qt::WindowMinimized);
  auto minimised = makeMirror();
  minimised->showMirrorWindow();
  EXPECT_FALSE(minimised->isCapturePaused());
  EXPECT_TRUE(QTest::qWaitFor([&] { return minimised->capturesTaken() >= 1; }));
}

TEST_F(MirrorWindowTest, AClosedMirrorCapturesAndHearsNothing) {
  auto mirror = makeMirror();
  mirror->showMirrorWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mirror->capturesTaken() >= 1; }));
  mirror->closeMirrorWindow();
  // Closing hides the window but keeps it, so it can still be asked for.
  EXPECT_FALSE(mirror->mirrorWindow()->isVisible());
  const int rendersAtClose = renders;
  posted.clear(); // what the platform's own activation of the main window brought before the close
  // One event from each source the mirror listens to follows: the main window, the notifications
  // and the system. After them comes a direct request for a picture, and none may have an effect.
  send(&mainWindow, QEvent::WindowDeactivate);
  NotificationCenter::defaultCenter()->post("LibraryOverlayWillAppearNotification");
  Q_EMIT events.screenSaver()->screenSaverDidStart();
  mirror->grabScreenshot();
  // Lets anything still queued run before the counts are compared.
  QCoreApplication::processEvents();
  EXPECT_TRUE(posted.isEmpty());
  EXPECT_EQ(renders, rendersAtClose);
}

class MirrorSwitchTest : public MirrorWindowTest {
protected:
  void SetUp() override {
    MirrorWindowTest::SetUp();
    application = std::make_unique<Application>(quietApplicationOptions());
    // The delegate obtains its mirror from this factory. The owner becomes the parent, and the
    // list keeps guarded pointers that turn null on deletion, so the tests can follow a mirror's
    // life without owning it. The empty picture is enough, as only the switching is checked here.
    MirrorDisplay::setFactory([this](QObject *owner) -> MirrorDisplay * {
      auto *mirror = new BRVMirrorWindow(
          &mainWindow, [] { return QImage(); }, &events, owner);
      made << mirror;
      return mirror;
    });
    delegate = std::make_unique<AppDelegate>();
    item = std::make_unique<MenuItem>();
    delegate->mirrorDisplayMenuItem = item.get();
    // The mirror's switch-off travels the responder chain to the application's delegate.
    application->setDelegate(delegate.get());
  }
  // The application forgets the delegate before it is destroyed. The factory is cleared because it
  // captures this fixture, which is about to go.
  void TearDown() override {
    application->setDelegate(nullptr);
    delegate.reset();
    application.reset();
    MirrorDisplay::setFactory({});
  }
  // On means both that the menu item is ticked and that the delegate holds a mirror, so a mismatch
  // between the two counts as off.
  bool isOn() const { return item->state() == ControlState::On && delegate->mirrorWindow; }

  std::unique_ptr<Application> application;
  std::unique_ptr<AppDelegate> delegate;
  std::unique_ptr<MenuItem> item;
  QList<QPointer<BRVMirrorWindow>> made;
};

TEST_F(MirrorSwitchTest, SystemEventsSwitchItOffThroughTheMenuToggleAndItStaysOff) {
  using Emit = std::function<void()>;
  const std::pair<const char *, Emit> causes[] = {
      {"screen saver", [this] { Q_EMIT events.screenSaver()->screenSaverDidStart(); }},
      {"session lock", [this] { Q_EMIT events.sessionLock()->screenDidLock(); }},
      {"sleep", [this] { Q_EMIT events.sleep()->willSleep(); }},
      {"screens changed", [this] { Q_EMIT events.screens()->screenParametersChanged(); }},
  };
  // Each round begins switched off, so the toggle switches on and makes a new mirror. A round that
  // ended switched on would make the next one start wrongly.
  for (const auto &[name, cause] : causes) {
    delegate->mirrorDisplay({});
    ASSERT_TRUE(isOn()) << name;
    QPointer<BRVMirrorWindow> mirror = made.last();
    cause();
    EXPECT_FALSE(isOn()) << name;
    // The mirror is off but not yet deleted. Its switch-off starts in its own handler, so deletion
    // has to wait for the event loop; until then it exists and could still hear events.
    ASSERT_FALSE(mirror.isNull()) << name;
    EXPECT_TRUE(mirror->isCaptureStopped()) << name;
    // A screen change right behind it does not toggle it on again.
    Q_EMIT events.screens()->screenParametersChanged();
    EXPECT_FALSE(isOn()) << name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror.isNull(); })) << name;
    // Repeated once the mirror is gone, when nothing may be left that could toggle the menu.
    Q_EMIT events.screens()->screenParametersChanged();
    EXPECT_FALSE(isOn()) << name;
  }
  // One mirror for each of the four causes; a fifth would mean that some event had switched it on
  // again.
  EXPECT_EQ(made.size(), 4);
}

TEST_F(MirrorSwitchTest, TheMenuTogglesAndAMirrorSwitchedOffLeavesTheNextOneOn) {
  delegate->mirrorDisplay({});
  QPointer<BRVMirrorWindow> first = made.last();
  delegate->mirrorDisplay({}); // off from the menu
  EXPECT_FALSE(isOn());
  delegate->mirrorDisplay({}); // and on again
  ASSERT_TRUE(isOn());
  ASSERT_FALSE(first.isNull());     // still waiting to be deleted
  // A switch-off goes through the toggle, so an old mirror that still acted on events would turn
  // off its successor.
  first->screenParametersChanged(); // an event that reaches the old one anyway
  EXPECT_TRUE(isOn());
  // The late deletion of the first mirror must not disturb the second, which the delegate now
  // holds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
  EXPECT_TRUE(isOn());
  EXPECT_EQ(made.size(), 2);
}

} // namespace
