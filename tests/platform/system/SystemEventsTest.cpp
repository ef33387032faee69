// The system events a second-screen showing ends on, sent by a fake screen saver and a fake logind on
// a private D-Bus daemon that the test starts; and silence where there is no bus.
#include "platform/system/SystemEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A bus of its own: a dbus-daemon started for the test, and one connection that plays the services.
class PrivateBus {
public:
  // If the daemon does not start or prints no line within ten seconds, address stays empty; SetUp
  // checks for that, as a constructor cannot fail a test with ASSERT.
  PrivateBus() {
    // Without forking, the daemon stays this QProcess's own child, so kill() in the destructor
    // reaches it. Its address arrives as one line on standard output.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!daemon.waitForStarted(10000) || !QTest::qWaitFor([this] { return daemon.canReadLine(); }, 10000)) {
      return;
    }
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  // Qt keeps connections in a global table by name. Without this, the next test's
  // connect("listener") would get the old connection to a daemon that is gone.
  ~PrivateBus() {
    for (const QString &name : names) {
      QDBusConnection::disconnectFromBus(name);
    }
    daemon.kill();
    daemon.waitForFinished(5000);
  }
  QDBusConnection connect(const QString &name) {
    names.append(name);
    return QDBusConnection::connectToBus(address, name);
  }

  QProcess daemon;
  QString address;
  QStringList names;
};

// The result says only that the message was queued, not that anyone received it, so the tests wait
// on their signal spies instead.
bool send(QDBusConnection &bus, const QString &path, const QString &interface, const QString &member,
          const QVariantList &arguments = {}) {
  QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
  signal.setArguments(arguments);
  return bus.send(signal);
}

// Three connections share one bus: listener is handed to the code under test, services owns the
// well-known names, and impostor sends the same signals without owning any.
class SystemEventsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    listener = bus.connect("listener");
    services = bus.connect("services");
    impostor = bus.connect("impostor");
    ASSERT_TRUE(listener.isConnected() && services.isConnected() && impostor.isConnected());
  }
  // Declared before the connections, so it is destroyed after them.
  PrivateBus bus;
  // QDBusConnection has no default constructor; these are unconnected placeholders until SetUp
  // assigns the real ones.
  QDBusConnection listener{QString()};
  QDBusConnection services{QString()};
  QDBusConnection impostor{QString()};
};

TEST_F(SystemEventsTest, TheScreenSaverStartingAndStopping) {
  ScreenSaverEventSource source(listener);
  EXPECT_TRUE(source.isListening());
  QSignalSpy started(&source, &ScreenSaverEventSource::screenSaverDidStart);
  QSignalSpy stopped(&source, &ScreenSaverEventSource::screenSaverDidStop);
  // The names are claimed only after the source was built, so it has to notice an owner that
  // appears later.
  ASSERT_TRUE(services.registerService(ScreenSaverEventSource::freedesktopService));
  ASSERT_TRUE(services.registerService(ScreenSaverEventSource::gnomeService));

  // Someone who does not own the name is not listened to.
  send(impostor, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});
  send(services, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 1; }));
  // The same interface on the shorter object path must count as well.
  send(services, "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false});
  ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.size() == 1; }));
  send(services, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true});
  // Waiting for at least two, not exactly two, lets a surplus start end the wait and then fail the
  // exact comparison below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() >= 2; }));
  EXPECT_EQ(started.size(), 2); // the impostor's start came first and was not counted
  EXPECT_EQ(stopped.size(), 1);
}

TEST_F(SystemEventsTest, LogindLockUnlockAndSleep) {
  const QString session = SessionLockEventSource::sessionObjectPath("2");
  // A leading digit is written as an underscore and its hexadecimal character code: "2" is 0x32
  // and becomes "_32". In "c1" the digit is not first, so the name stays as it is.
  EXPECT_EQ(session, "/org/freedesktop/login1/session/_32");
  EXPECT_EQ(SessionLockEventSource::sessionObjectPath("c1"), "/org/freedesktop/login1/session/c1");
  SessionLockEventSource lock(listener, session);
  SleepEventSource sleep(listener);
  EXPECT_TRUE(lock.isListening());
  EXPECT_TRUE(sleep.isListening());
  QSignalSpy locked(&lock, &SessionLockEventSource::screenDidLock);
  QSignalSpy unlocked(&lock, &SessionLockEventSource::screenDidUnlock);
  QSignalSpy willSleep(&sleep, &SleepEventSource::willSleep);
  QSignalSpy woke(&sleep, &SleepEventSource::didWake);
  ASSERT_TRUE(services.registerService(SessionLockEventSource::logindService));

  const QString iface = "org.freedesktop.login1.Session";
  // Another user's session locking is not ours.
  send(services, SessionLockEventSource::sessionObjectPath("7"), iface, "Lock");
  send(impostor, session, iface, "Lock");
  // The only one of the three Lock signals with both the right sender and the right session. The
  // one for session 7 left on the same connection earlier, so it arrives before this one.
  send(services, session, iface, "Lock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return locked.size() == 1; }));
  send(services, session, iface, "Unlock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return unlocked.size() == 1; }));
  // One signal serves both directions: true announces the coming sleep, false the waking after it.
  send(services, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return willSleep.size() == 1; }));
  send(services, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", {false});
  ASSERT_TRUE(QTest::qWaitFor([&] { return woke.size() == 1; }));
  // Checked last, so the two foreign Lock signals have had the whole test to show up.
  EXPECT_EQ(locked.size(), 1);
}

TEST(SystemEventsWithoutABus, AreSilent) {
  // No socket exists at this address, so connecting fails and yields a connection object that is
  // merely not connected. The sources must accept such an object and report that they are not
  // listening.
  const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none");
  ASSERT_FALSE(none.isConnected());
  ScreenSaverEventSource saver(none);
  SessionLockEventSource lock(none);
  SleepEventSource sleep(none);
  EXPECT_FALSE(saver.isListening());
  EXPECT_FALSE(lock.isListening());
  EXPECT_FALSE(sleep.isListening());
  SystemEvents all(none, none);
  // Even with both buses dead, the combined object can be built and still offers its screens.
  EXPECT_NE(all.screens(), nullptr);
  // Takes the name out of Qt's global table again, as PrivateBus does for its own connections.
  QDBusConnection::disconnectFromBus("none");
}

} // namespace
