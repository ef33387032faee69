#pragma once

#include "platform/ui/Responder.h"

#include <QString>

class Application;
class Notification;

// What a delegate answers when the application is asked to quit.
enum class TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

// The application's delegate: the last responder of every chain, and the receiver of the lifecycle
// calls. Every method is optional.
class ApplicationDelegate : public Responder {
public:
  // Before the event loop starts (the main menu's layout has been loaded).
  virtual void awakeFromNib() {}
  virtual void applicationWillFinishLaunching(const Notification &notification);
  // Right after the event loop has started.
  virtual void applicationDidFinishLaunching(const Notification &notification);
  // Consulted on every way to quit: the Quit item, the tray menu, the session ending, SIGTERM/SIGINT.
  virtual TerminateReply applicationShouldTerminate(Application *sender);
  virtual void applicationWillTerminate(const Notification &notification);
  virtual bool applicationShouldTerminateAfterLastWindowClosed(Application *sender);
  // A file to open: from the command line, or handed over by a second launch. Answers whether it was
  // opened.
  virtual bool applicationOpenFile(Application *sender, const QString &filename);
  // The user asked for the application again (a second launch, the tray icon's menu) while it runs;
  // answer true to let the application bring its windows forward.
  virtual bool applicationShouldHandleReopen(Application *sender, bool hasVisibleWindows);
  virtual void applicationWillHide(const Notification &notification);
  virtual void applicationDidHide(const Notification &notification);
  virtual void applicationWillUnhide(const Notification &notification);
  virtual void applicationDidUnhide(const Notification &notification);
};
