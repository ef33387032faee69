#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

// The desktop's events that end a showing on a second screen: the screen configuration changing, the
// screen saver starting, the session locking and the machine going to sleep. Each source takes the bus
// it listens on (the saver is on the session bus, logind on the system bus) and listens only to the
// service that owns the interface. A bus or service that is not there makes its source silent: that is
// never an error.

// Screens added, removed or changed in size, place or arrangement.
class ScreenConfigurationEventSource : public QObject {
  Q_OBJECT
public:
  explicit ScreenConfigurationEventSource(QObject *parent = nullptr);

Q_SIGNALS:
  void screenParametersChanged();

private:
  void watchScreen(class QScreen *screen);
};

// The screen saver (freedesktop or GNOME) becoming active or inactive.
class ScreenSaverEventSource : public QObject {
  Q_OBJECT
public:
  static inline const QString freedesktopService = QStringLiteral("org.freedesktop.ScreenSaver");
  static inline const QString gnomeService = QStringLiteral("org.gnome.ScreenSaver");

  explicit ScreenSaverEventSource(const QDBusConnection &sessionBus, QObject *parent = nullptr);
  // Whether at least one subscription was made (false without a bus).
  bool isListening() const { return _listening; }

Q_SIGNALS:
  void screenSaverDidStart();
  void screenSaverDidStop();

private Q_SLOTS:
  void activeChanged(bool active);

private:
  QDBusConnection _bus;
  bool _listening = false;
};

// logind's Lock and Unlock of this process's session (or of any session when it cannot be told).
class SessionLockEventSource : public QObject {
  Q_OBJECT
public:
  static inline const QString logindService = QStringLiteral("org.freedesktop.login1");

  // `sessionPath`: the session's object path; empty: the one XDG_SESSION_ID names, else any session.
  explicit SessionLockEventSource(const QDBusConnection &systemBus, const QString &sessionPath = {},
                                  QObject *parent = nullptr);
  bool isListening() const { return _listening; }
  // "/org/freedesktop/login1/session/" with the session id escaped as logind names its objects.
  static QString sessionObjectPath(const QString &sessionId);

Q_SIGNALS:
  void screenDidLock();
  void screenDidUnlock();

private Q_SLOTS:
  void lock();
  void unlock();

private:
  QDBusConnection _bus;
  bool _listening = false;
};

// logind's PrepareForSleep: the machine is about to sleep, or has woken.
class SleepEventSource : public QObject {
  Q_OBJECT
public:
  explicit SleepEventSource(const QDBusConnection &systemBus, QObject *parent = nullptr);
  bool isListening() const { return _listening; }

Q_SIGNALS:
  void willSleep();
  void didWake();

private Q_SLOTS:
  void prepareForSleep(bool start);

private:
  QDBusConnection _bus;
  bool _listening = false;
};

// The four sources on the real buses, made at first use.
class SystemEvents : public QObject {
  Q_OBJECT
public:
  static SystemEvents *shared();
  SystemEvents(const QDBusConnection &sessionBus, const QDBusConnection &systemBus,
               QObject *parent = nullptr);

  ScreenConfigurationEventSource *screens() const { return _screens; }
  ScreenSaverEventSource *screenSaver() const { return _screenSaver; }
  SessionLockEventSource *sessionLock() const { return _sessionLock; }
  SleepEventSource *sleep() const { return _sleep; }

private:
  ScreenConfigurationEventSource *_screens;
  ScreenSaverEventSource *_screenSaver;
  SessionLockEventSource *_sessionLock;
  SleepEventSource *_sleep;
};
