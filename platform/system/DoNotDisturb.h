#pragma once

// Keeps notification banners out of a screen recording. Linux desktops offer this in different ways, each
// behind one backend:
//  - KDE Plasma: the notification server's Inhibit call (org.freedesktop.Notifications); the inhibition
//    ends with our connection, so a crash cannot leave it on.
//  - GNOME: the "show-banners" setting of org.gnome.desktop.notifications, which persists; the value we
//    replaced is remembered in our defaults and put back at the next start if we never got to it.
//  - elsewhere: nothing to switch (isEnabled stays false).
// No other program is ever signalled or ended.

#include <QString>

#include <functional>
#include <memory>

class DoNotDisturbBackend {
public:
  virtual ~DoNotDisturbBackend() = default;
  virtual bool isEnabled() = 0;
  virtual void setEnabled(bool enabled) = 0;
};

// Reading and switching can take seconds (a `gsettings` run, a D-Bus call), so callers on the main thread
// hand the work to the switch's own serial queue (`async`), where it runs in order, off the main thread.
class DoNotDisturb {
public:
  // Whether banners are held back now. Blocking: call it on the switch's queue.
  static bool isEnabled();
  // Switching to the state that already holds does nothing. Blocking: call it on the switch's queue.
  static void setIsEnabled(bool enabled);
  // Puts back a GNOME setting a previous run changed and could not restore (call once at start-up);
  // returns at once, the work runs on the switch's queue.
  static void restoreAfterInterruptedRecording();

  // Runs `work` on the switch's serial queue and returns at once.
  static void async(std::function<void()> work);
  // Waits until everything queued so far has run (quitting, tests).
  static void waitUntilIdle();

  // The backend in use: found on first use; tests install their own (nullptr: find again).
  static DoNotDisturbBackend *backend();
  static void setBackend(std::unique_ptr<DoNotDisturbBackend> backend);

  // The user default that holds the GNOME value we replaced while we hold banners back.
  static inline const QString ReplacedShowBannersDefault = QStringLiteral("DoNotDisturbReplacedShowBanners");

  // The GNOME backend over a `gsettings` program (exposed for tests).
  static std::unique_ptr<DoNotDisturbBackend> makeGnomeBackend(const QString &gsettingsProgram);
};
