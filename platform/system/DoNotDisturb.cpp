/*
 * Switches desktop notifications off and on through whichever mechanism the session offers. The
 * first call that needs a backend probes for one: an Inhibit method on the session bus, then
 * GNOME's setting through the gsettings program, else a backend that does nothing. The choice is
 * kept in a static behind a mutex. Switches run on the caller's thread unless handed to async(),
 * and the GNOME value they replace is kept in the user defaults for the next start.
 */
#include "platform/system/DoNotDisturb.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <mutex>

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kGnomeSchema = QStringLiteral("org.gnome.desktop.notifications");
const QString kShowBanners = QStringLiteral("show-banners");

std::unique_ptr<DoNotDisturbBackend> &installed() {
  static std::unique_ptr<DoNotDisturbBackend> backend;
  return backend;
}

std::mutex &backendMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: a switch still queued when the program ends is mended at the next start.
DispatchQueue &queue() {
  static auto *queue =
      new DispatchQueue(QStringLiteral("Zembrix Do Not Disturb"), QualityOfService::UserInitiated);
  return *queue;
}

class NoBackend : public DoNotDisturbBackend {
public:
  bool isEnabled() override { return false; }
  void setEnabled(bool) override {}
};

// KDE Plasma's notification server: Inhibit returns a cookie; the inhibition lasts until UnInhibit or
// until our bus connection goes away.
class InhibitBackend : public DoNotDisturbBackend {
public:
  static bool available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kNotificationsService)) {
      return false;
    }
    // A registered service is not enough, as not every notification server can inhibit. The quotes
    // in the search text make it match the whole name, so "UnInhibit" and "Inhibited" do not
    // count.
    QDBusInterface introspect(kNotificationsService, kNotificationsPath,
                              QStringLiteral("org.freedesktop.DBus.Introspectable"), bus);
    const QDBusReply<QString> xml = introspect.call(QStringLiteral("Introspect"));
    return xml.isValid() && xml.value().contains(QStringLiteral("\"Inhibit\""));
  }
  // Knows only the inhibition held by this object; one made by another program reads as off. A
  // cookie of 0 means none is held.
  bool isEnabled() override { return _cookie != 0; }
  void setEnabled(bool enabled) override {
    QDBusInterface notifications(kNotificationsService, kNotificationsPath, kNotificationsService,
                                 QDBusConnection::sessionBus());
    if (enabled && _cookie == 0) {
      // sessionBus() is shared by the whole process, so the inhibition outlives the local
      // interface object. After an error reply the cookie stays 0 and the next enable tries again.
      const QDBusReply<uint> cookie =
          notifications.call(QStringLiteral("Inhibit"), QStringLiteral("zembrix"),
                             QStringLiteral("Recording an analysis"), QVariantMap());
      if (cookie.isValid()) {
        _cookie = cookie.value();
      }
    } else if (!enabled && _cookie != 0) {
      notifications.call(QStringLiteral("UnInhibit"), _cookie);
      _cookie = 0;
    }
  }

private:
  uint _cookie = 0;
};

// Works on a key with the reverse sense: enabled here means show-banners reads false. From true,
// enabling records "true" in the defaults and writes false; disabling writes true back and drops
// the record. From false, enabling records nothing, so a later disable leaves the user's own
// choice alone.
class GnomeBackend : public DoNotDisturbBackend {
public:
  explicit GnomeBackend(QString program) : _program(std::move(program)) {}

  bool available() {
    QString value;
    return !_program.isEmpty() && read(&value);
  }
  bool isEnabled() override {
    QString value;
    return read(&value) && value == QStringLiteral("false");
  }
  void setEnabled(bool enabled) override {
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    if (enabled) {
      QString value;
      if (!read(&value) || value == QStringLiteral("false")) {
        return;
      }
      // Remembered before the change, so a crash while recording can be mended at the next start.
      defaults->setObject(value, DoNotDisturb::ReplacedShowBannersDefault);
      write(QStringLiteral("false"));
    } else {
      const QString replaced = defaults->stringForKey(DoNotDisturb::ReplacedShowBannersDefault);
      if (replaced.isEmpty()) {
        return; // not ours to switch back
      }
      // Written back before the record is removed, so a crash between the two steps leaves the
      // record for another restore.
      write(replaced);
      defaults->removeObjectForKey(DoNotDisturb::ReplacedShowBannersDefault);
    }
  }

private:
  bool run(const QStringList &arguments, QString *output) {
    QProcess process;
    process.start(_program, arguments);
    // A program that cannot start, takes over 3 seconds or exits with an error counts as failed,
    // and `output` stays untouched. The kill and the second wait give a hanging process time to
    // end before its QProcess is destroyed.
    if (!process.waitForFinished(3000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
      process.kill();
      process.waitForFinished(1000);
      return false;
    }
    if (output) {
      *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    return true;
  }
  bool read(QString *value) { return run({QStringLiteral("get"), kGnomeSchema, kShowBanners}, value); }
  void write(const QString &value) {
    // Only the two values the key can hold are ever written back.
    if (value == QStringLiteral("true") || value == QStringLiteral("false")) {
      run({QStringLiteral("set"), kGnomeSchema, kShowBanners, value}, nullptr);
    }
  }

  QString _program;
};

} // namespace

std::unique_ptr<DoNotDisturbBackend> DoNotDisturb::makeGnomeBackend(const QString &gsettingsProgram) {
  return std::make_unique<GnomeBackend>(gsettingsProgram);
}

DoNotDisturbBackend *DoNotDisturb::backend() {
  // Held while probing too, so two first callers cannot both choose a backend. Calls on the
  // returned pointer run outside the lock.
  std::lock_guard lock(backendMutex());
  std::unique_ptr<DoNotDisturbBackend> &backend = installed();
  if (!backend) {
    if (InhibitBackend::available()) {
      backend = std::make_unique<InhibitBackend>();
    } else if (auto gnome = std::make_unique<GnomeBackend>(
                   QStandardPaths::findExecutable(QStringLiteral("gsettings")));
               gnome->available()) {
      backend = std::move(gnome);
    } else {
      backend = std::make_unique<NoBackend>();
    }
  }
  return backend.get();
}

void DoNotDisturb::setBackend(std::unique_ptr<DoNotDisturbBackend> backend) {
  // The former backend is destroyed here, so pointers obtained from backend() earlier must no
  // longer be used. A null argument makes the next backend() call probe again.
  std::lock_guard lock(backendMutex());
  installed() = std::move(backend);
}

void DoNotDisturb::async(std::function<void()> work) {
  queue().async(std::move(work));
}

void DoNotDisturb::waitUntilIdle() {
  queue().sync([] {});
}

bool DoNotDisturb::isEnabled() {
  return backend()->isEnabled();
}

void DoNotDisturb::setIsEnabled(bool enabled) {
  DoNotDisturbBackend *current = backend();
  if (current->isEnabled() != enabled) {
    current->setEnabled(enabled);
  }
}

void DoNotDisturb::restoreAfterInterruptedRecording() {
  if (UserDefaults::standardUserDefaults()->stringForKey(ReplacedShowBannersDefault).isEmpty()) {
    return;
  }
  // Builds its own GNOME backend instead of asking backend(), because the recorded value belongs
  // to that setting whichever backend the session gets now. If the setting cannot be read, the
  // record stays for a later start.
  async([program = QStandardPaths::findExecutable(QStringLiteral("gsettings"))] {
    if (GnomeBackend gnome(program); gnome.available()) {
      gnome.setEnabled(false);
    }
  });
}
