#pragma once

// The second-screen mirror as the application delegate sees it. The mirror itself lives in the
// workspace, above the shell, so the program's start-up registers the factory that makes it.

#include <QObject>

#include <functional>

class MirrorDisplay : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Shows the mirror on a screen other than the main window's and starts capturing.
  virtual void showMirrorWindow() = 0;
  // Stops capturing, removes every observer and hides the window; nothing reaches it afterwards.
  virtual void closeMirrorWindow() = 0;

  // Makes a mirror (the workspace's), or nullptr when none is registered.
  using Factory = std::function<MirrorDisplay *(QObject *owner)>;
  static void setFactory(Factory factory);
  static MirrorDisplay *make(QObject *owner);

  // Whether a mirror has a screen to go to: more than one is attached.
  static bool hasSecondScreen();
};
