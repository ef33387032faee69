/*
 * Turns desktop events into Qt signals: changes to the screens reported by QGuiApplication, and
 * the screen saver, session lock and sleep signals that arrive over D-Bus. Each source subscribes
 * once, in its constructor, and a private slot or lambda then re-emits what comes in as a plain
 * signal. The D-Bus sources check their bus first and stay silent without it. SystemEvents builds
 * the four sources as its children and hands them out, so they live as long as it does.
 */
#include "platform/system/SystemEvents.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

const QString kLogindManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

// ---- Screens ----

ScreenConfigurationEventSource::ScreenConfigurationEventSource(QObject *parent) : QObject(parent) {
  // Without a QGuiApplication nothing is connected, and nothing retries later: the application
  // object must exist before this source is made.
  auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (!app) {
    return;
  }
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
    watchScreen(screen);
    Q_EMIT screenParametersChanged();
  });
  connect(app, &QGuiApplication::screenRemoved, this,
          [this](QScreen *) { Q_EMIT screenParametersChanged(); });
  connect(app, &QGuiApplication::primaryScreenChanged, this,
          [this](QScreen *) { Q_EMIT screenParametersChanged(); });
  // screenAdded reports only later arrivals, so the screens already present are watched here.
  for (QScreen *screen : QGuiApplication::screens()) {
    watchScreen(screen);
  }
}

// Nothing has to be undone when a screen goes: Qt drops the connection with the QScreen that sends
// it.
void ScreenConfigurationEventSource::watchScreen(QScreen *screen) {
  connect(screen, &QScreen::geometryChanged, this,
          [this](const QRect &) { Q_EMIT screenParametersChanged(); });
}

// ---- Screen saver ----

ScreenSaverEventSource::ScreenSaverEventSource(const QDBusConnection &sessionBus, QObject *parent)
    : QObject(parent), _bus(sessionBus) {
  if (!_bus.isConnected()) {
    return;
  }
  struct Subscription {
    QString service, path;
  };
  // KDE and others serve the freedesktop interface at either path; GNOME has its own.
  const Subscription subscriptions[] = {
      {freedesktopService, QStringLiteral("/org/freedesktop/ScreenSaver")},
      {freedesktopService, QStringLiteral("/ScreenSaver")},
      {gnomeService, QStringLiteral("/org/gnome/ScreenSaver")},
  };
  for (const Subscription &s : subscriptions) {
    // SLOT() finds the slot by its text at run time, so renaming activeChanged or changing its
    // bool argument breaks this without a compile error. The |= evaluates each connect, so every
    // path is tried even after one has succeeded.
    _listening |= _bus.connect(s.service, s.path, s.service, QStringLiteral("ActiveChanged"), this,
                               SLOT(activeChanged(bool)));
  }
}

void ScreenSaverEventSource::activeChanged(bool active) {
  if (active) {
    Q_EMIT screenSaverDidStart();
  } else {
    Q_EMIT screenSaverDidStop();
  }
}

// ---- Session lock ----

QString SessionLockEventSource::sessionObjectPath(const QString &sessionId) {
  // Object paths allow [A-Za-z0-9_]; logind escapes every other byte, and a leading digit, as _xx.
  QString escaped;
  const QByteArray bytes = sessionId.toUtf8();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes.at(i));
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    // The index test escapes only a leading digit: "c1" stays "c1", "12" becomes "_312" and "a-b"
    // becomes "a_2db". An underscore is escaped too, as "_5f", so that it can't be mistaken for
    // the start of an escape.
    if (alpha || (digit && i > 0)) {
      escaped.append(QLatin1Char(char(c)));
    } else {
      escaped.append(QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0')));
    }
  }
  return kLogindManagerPath + QStringLiteral("/session/") + escaped;
}

SessionLockEventSource::SessionLockEventSource(const QDBusConnection &systemBus, const QString &sessionPath,
                                               QObject *parent)
    : QObject(parent), _bus(systemBus) {
  if (!_bus.isConnected()) {
    return;
  }
  QString path = sessionPath;
  if (path.isEmpty()) {
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    // An empty path makes QtDBus match the signal from any object of the service, hence any
    // session.
    path = id.isEmpty() ? QString() : sessionObjectPath(id);
  }
  _listening =
      _bus.connect(logindService, path, kLogindSessionInterface, QStringLiteral("Lock"), this, SLOT(lock()));
  // Listening means both halves: Unlock is still subscribed when Lock failed, but the result is
  // then false.
  _listening &= _bus.connect(logindService, path, kLogindSessionInterface, QStringLiteral("Unlock"), this,
                             SLOT(unlock()));
}

void SessionLockEventSource::lock() {
  Q_EMIT screenDidLock();
}

void SessionLockEventSource::unlock() {
  Q_EMIT screenDidUnlock();
}

// ---- Sleep ----

SleepEventSource::SleepEventSource(const QDBusConnection &systemBus, QObject *parent)
    : QObject(parent), _bus(systemBus) {
  if (!_bus.isConnected()) {
    return;
  }
  _listening =
      _bus.connect(SessionLockEventSource::logindService, kLogindManagerPath, kLogindManagerInterface,
                   QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

// logind sends the one signal twice, with true before the sleep and false after it.
void SleepEventSource::prepareForSleep(bool start) {
  if (start) {
    Q_EMIT willSleep();
  } else {
    Q_EMIT didWake();
  }
}

// ---- All of them ----

SystemEvents *SystemEvents::shared() {
  static SystemEvents *events = nullptr;
  if (!events) {
    // The first call fixes the buses and the application for good, so it must come after the
    // QGuiApplication is created.
    events = new SystemEvents(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), qApp);
  }
  return events;
}

SystemEvents::SystemEvents(const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
                           QObject *parent)
    : QObject(parent), _screens(new ScreenConfigurationEventSource(this)),
      _screenSaver(new ScreenSaverEventSource(sessionBus, this)),
      _sessionLock(new SessionLockEventSource(systemBus, {}, this)),
      _sleep(new SleepEventSource(systemBus, this)) {}
