// Launch order, the quit rules on every way to quit, and the single instance.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "tests/platform/ui/support/UiTestResponders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <utility>

namespace {

// Each callback appends a label to one shared list, so a test can compare the order across
// different callbacks and not just whether they happened.
class RecordingDelegate : public ApplicationDelegate {
public:
  QStringList steps;
  QList<TerminateReply> replies; // answered in order; the last one repeats
  int terminateAsked = 0;

  void awakeFromNib() override { steps << "awake"; }
  void applicationWillFinishLaunching(const Notification &) override { steps << "willFinish"; }
  void applicationDidFinishLaunching(const Notification &) override { steps << "didFinish"; }
  bool applicationOpenFile(Application *, const QString &filename) override {
    steps << "open:" + filename;
    return true;
  }
  bool applicationShouldHandleReopen(Application *, bool) override {
    steps << "reopen";
    return true;
  }
  TerminateReply applicationShouldTerminate(Application *) override {
    ++terminateAsked;
    steps << "shouldTerminate";
    // With {Cancel, Now} the first question gets Cancel and is removed, and all later ones get Now
    // because the last entry stays. An empty list means Now.
    return replies.isEmpty()    ? TerminateReply::TerminateNow
           : replies.size() > 1 ? replies.takeFirst()
                                : replies.first();
  }
  void applicationWillTerminate(const Notification &) override { steps << "willTerminate"; }
};

Application::Options optionsWith(bool handleSignals, bool singleInstance = false) {
  Application::Options options = quietApplicationOptions();
  options.handleSignals = handleSignals;
  options.singleInstance = singleInstance;
  // A fresh name for each call keeps a test from meeting the socket of another test or of a
  // parallel run. Tests that need two applications on one socket must reuse the same options.
  options.instanceName = "zembrix-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  return options;
}

TEST(ApplicationLifecycleTest, AwakeAndFilesComeBeforeTheLoopAndDidFinishAfterItStarts) {
  Application app(optionsWith(false));
  RecordingDelegate delegate;
  app.setDelegate(&delegate);
  // Waking, the first notification and the opening of files happen inside this call. The list is
  // compared before the loop has turned, so "didFinish" must not be in it yet.
  app.finishLaunching({"/data/Zembrix Data.zembrixdata"});
  EXPECT_EQ(delegate.steps, (QStringList{"awake", "willFinish", "open:/data/Zembrix Data.zembrixdata"}));
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return delegate.steps.contains("didFinish"); }));
  EXPECT_EQ(delegate.steps.last(), "didFinish");
}

TEST(ApplicationLifecycleTest, QuitItemConsultsTheDelegate) {
  struct Case {
    TerminateReply reply;
    bool terminates;
  };
  // Each reply gets its own Application, because one that has terminated cannot be used for the
  // next case.
  for (const Case c :
       {Case{TerminateReply::TerminateCancel, false}, Case{TerminateReply::TerminateNow, true}}) {
    Application app(optionsWith(false));
    RecordingDelegate delegate;
    delegate.replies = {c.reply};
    app.setDelegate(&delegate);
    int terminatedSignals = 0;
    QObject::connect(&app, &Application::terminated, [&](int) { ++terminatedSignals; });
    Menu menu("Zembrix");
    MenuItem *quit = menu.addItemWithTitle("Quit Zembrix", "terminate:", QKeySequence::Quit);
    // The enabled state is worked out by update(), so it must come before the check and before the
    // trigger; a disabled action would ignore trigger().
    menu.update();
    ASSERT_TRUE(quit->isEnabled());
    quit->qaction()->trigger();
    EXPECT_EQ(delegate.terminateAsked, 1);
    EXPECT_EQ(app.hasTerminated(), c.terminates);
    // A refusal must leave no trace of quitting: neither the signal nor the willTerminate
    // callback.
    EXPECT_EQ(terminatedSignals, c.terminates ? 1 : 0);
    EXPECT_EQ(delegate.steps.contains("willTerminate"), c.terminates);
  }
}

TEST(ApplicationLifecycleTest, TerminationSignalsConsultTheDelegate) {
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    Application app(optionsWith(true));
    RecordingDelegate delegate;
    // The first raise is answered with Cancel and the second with Now, so one run covers both
    // outcomes for each signal.
    delegate.replies = {TerminateReply::TerminateCancel, TerminateReply::TerminateNow};
    app.setDelegate(&delegate);
    ::raise(signalNumber);
    // The question may reach the delegate through the event loop, so the test waits for the count
    // and does not check it right after raise().
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return delegate.terminateAsked == 1; }));
    // A few more turns of the loop, so that a termination wrongly following the refusal would have
    // time to show.
    Dispatch::runEventLoopFor(20);
    EXPECT_FALSE(app.hasTerminated()); // cancelled: the process goes on
    ::raise(signalNumber);
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return app.hasTerminated(); }));
    EXPECT_EQ(delegate.terminateAsked, 2);
  }
}

TEST(ApplicationLifecycleTest, TerminateLaterWaitsForTheReply) {
  Application app(optionsWith(false));
  RecordingDelegate delegate;
  delegate.replies = {TerminateReply::TerminateLater};
  app.setDelegate(&delegate);
  app.terminate();
  app.terminate(); // asked once while the answer is pending
  EXPECT_EQ(delegate.terminateAsked, 1);
  EXPECT_FALSE(app.hasTerminated());
  // A negative reply closes the pending question. The next terminate() therefore asks again, gets
  // TerminateLater once more, and only the positive reply ends the application.
  app.replyToApplicationShouldTerminate(false);
  EXPECT_FALSE(app.hasTerminated());
  app.terminate();
  app.replyToApplicationShouldTerminate(true);
  EXPECT_TRUE(app.hasTerminated());
}

TEST(ApplicationLifecycleTest, PlatformQuitRequestGoesThroughTheDelegate) {
  Application app(optionsWith(false));
  RecordingDelegate delegate;
  delegate.replies = {TerminateReply::TerminateCancel, TerminateReply::TerminateNow};
  app.setDelegate(&delegate);
  // Timers are used because run() blocks. This quit request comes from Qt and not from
  // terminate(), yet it must be put to the delegate, whose first reply is Cancel.
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  // By now the refused request must have left the loop running; this second attempt gets Now.
  QTimer::singleShot(50, [&] {
    EXPECT_FALSE(app.hasTerminated());
    app.terminate();
  });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(99); }); // a hung test fails instead of hanging
  // Zero shows that the loop ended through terminate(), since the emergency timer would have
  // returned 99.
  EXPECT_EQ(app.run({"Zembrix"}), 0);
  EXPECT_EQ(delegate.terminateAsked, 2);
}

TEST(ApplicationLifecycleTest, SecondLaunchHandsItsFilesOverAndReopens) {
  Application app(optionsWith(false, true));
  RecordingDelegate delegate;
  app.setDelegate(&delegate);
  EXPECT_FALSE(app.handOffToRunningInstance({"/x"})); // nobody listens yet

  // A socket file left behind by a crashed instance does not stop the next one.
  QFile stale(app.instanceSocketPath());
  // An ordinary file at the socket's path plays the leftover: the name is taken, but nobody
  // answers there.
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  ASSERT_TRUE(app.startInstanceServer());

  // Written by the other thread and polled by this one, hence atomic; -1 means the hand-off has
  // not finished.
  std::atomic<int> handedOff{-1};
  // The second launch needs its own thread: it waits for an answer that the running instance can
  // only give while this thread turns the event loop.
  std::thread secondLaunch([&] {
    handedOff =
        app.handOffToRunningInstance({"/movies/Zembrix Data.zembrixdata", "/movies/swing one.mov"}) ? 1 : 0;
  });
  const bool answered = Dispatch::runEventLoopUntil([&] { return handedOff != -1; }, 10000);
  // Joined before the ASSERT, which returns from the test on failure; destroying a thread that is
  // still joinable would end the whole process.
  secondLaunch.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(handedOff, 1);
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return delegate.steps.contains("reopen"); }));
  // The files come first, in the order given and with the spaces in their names intact, and the
  // reopen follows once.
  EXPECT_EQ(delegate.steps,
            (QStringList{"open:/movies/Zembrix Data.zembrixdata", "open:/movies/swing one.mov", "reopen"}));
}

// The running instance brings its window back under the new launch's activation token (Qt's Wayland
// activation reads it from the environment); a token that is not printable text is not passed on, and
// none is left behind.
TEST(ApplicationLifecycleTest, SecondLaunchHandsItsActivationTokenToTheReopen) {
  // Reads the variable inside the callback, because the token is only expected to be there while
  // the reopen is being handled.
  struct TokenDelegate : ApplicationDelegate {
    QStringList seen;
    bool applicationShouldHandleReopen(Application *, bool) override {
      seen << qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
      return false;
    }
  };
  struct Case {
    const char *name;
    QString token;
    QString seen;
  };
  // A token is passed on whole or not at all: "abc\nDISPLAY=:9" yields an empty string, not the
  // "abc" before the line break. The same goes for a blank inside it and for 2000 characters.
  const Case cases[] = {
      {"launcher's token", "kwin-4711_TIME12345:x/y=", "kwin-4711_TIME12345:x/y="},
      {"no token", "", ""},
      {"line break", "abc\nDISPLAY=:9", ""},
      {"blank", "abc def", ""},
      {"too long", QString(2000, 'a'), ""},
  };
  // The desktop session running the tests may have set this variable itself, which would spoil the
  // case without a token.
  qunsetenv("XDG_ACTIVATION_TOKEN");
  Application app(optionsWith(false, true));
  TokenDelegate delegate;
  app.setDelegate(&delegate);
  ASSERT_TRUE(app.startInstanceServer());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one delegate and one server, so the wait below needs an empty list to start
    // from.
    delegate.seen.clear();
    std::atomic<int> handedOff{-1};
    std::thread secondLaunch([&] { handedOff = app.handOffToRunningInstance({}, c.token) ? 1 : 0; });
    const bool answered = Dispatch::runEventLoopUntil([&] { return handedOff != -1; }, 10000);
    secondLaunch.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(handedOff, 1);
    // A rejected token still adds an entry, an empty string, so this waits for the callback itself
    // and not for a token.
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !delegate.seen.isEmpty(); }));
    EXPECT_EQ(delegate.seen, QStringList{c.seen});
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
  }
}

// Where a launcher leaves the activation token: the xdg-activation variable, or under Wayland the
// startup id that GLib 2.74 and GTK 3 launchers fill with the token. Under X11 the startup id is X
// startup notification and no activation token.
TEST(ApplicationLifecycleTest, LaunchTakesItsActivationTokenFromTheLauncher) {
  struct Case {
    const char *name;
    QString platform;
    QByteArray activationToken;
    QByteArray startupId;
    QString expected;
  };
  // The activation variable wins wherever it is set, also under xcb. The startup id counts only
  // without it and only on a Wayland platform, which includes "wayland-egl".
  const Case cases[] = {
      {"xdg-activation variable", "wayland", "kwin-1", "", "kwin-1"},
      {"GTK launcher's startup id", "wayland", "", "0a8b_TIME0", "0a8b_TIME0"},
      {"both: the xdg-activation one", "wayland", "kwin-1", "0a8b_TIME0", "kwin-1"},
      {"EGL Wayland platform", "wayland-egl", "", "0a8b_TIME0", "0a8b_TIME0"},
      {"X11 startup notification", "xcb", "", "openbox-12-host_TIME34", ""},
      {"X11 with a token", "xcb", "kwin-1", "", "kwin-1"},
      {"nothing", "wayland", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &[variable, value] : {std::pair{"XDG_ACTIVATION_TOKEN", c.activationToken},
                                          std::pair{"DESKTOP_STARTUP_ID", c.startupId}}) {
      // An empty entry stands for a variable that is not set. Unsetting it also removes what the
      // previous case left there.
      if (value.isEmpty()) {
        qunsetenv(variable);
      } else {
        qputenv(variable, value);
      }
    }
    EXPECT_EQ(Application::launchActivationToken(c.platform), c.expected);
  }
  // The environment belongs to the whole process, so later tests would otherwise inherit the last
  // values.
  qunsetenv("XDG_ACTIVATION_TOKEN");
  qunsetenv("DESKTOP_STARTUP_ID");
}

TEST(ApplicationLifecycleTest, LiveInstanceKeepsItsSocket) {
  const Application::Options options = optionsWith(false, true);
  QLocalServer other; // an instance that is alive but busy: it never answers
  {
    // Exists only to learn the socket path, which is the same for app because both use the same
    // options and so the same instance name.
    Application probe(options);
    ASSERT_TRUE(other.listen(probe.instanceSocketPath()));
  }
  Application app(options);
  // In contrast to the leftover file above, somebody is listening here. The new instance must give
  // way and leave both the listener and its socket file alone.
  EXPECT_FALSE(app.startInstanceServer());
  EXPECT_TRUE(other.isListening());
  EXPECT_TRUE(QFile::exists(app.instanceSocketPath()));
}

TEST(ApplicationLifecycleTest, InstanceSocketLivesInThePrivateRuntimeFolder) {
  Application app(optionsWith(false, true));
  // The slash keeps a folder that merely starts alike from matching: "/run/user/10001/x" begins
  // with "/run/user/1000" but not with "/run/user/1000/".
  EXPECT_TRUE(app.instanceSocketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + '/'));
}

} // namespace
