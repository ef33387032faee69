/*
 * Supplies what the application gets from a delegate that overrides nothing: a quit request is
 * approved at once, closing the last window does not quit, a file counts as not opened, and a
 * reopen request is left to the application, which brings a window forward. The notification hooks
 * do nothing.
 */
#include "platform/ui/ApplicationDelegate.h"

void ApplicationDelegate::applicationWillFinishLaunching(const Notification &) {}
void ApplicationDelegate::applicationDidFinishLaunching(const Notification &) {}
TerminateReply ApplicationDelegate::applicationShouldTerminate(Application *) {
  return TerminateReply::TerminateNow;
}
void ApplicationDelegate::applicationWillTerminate(const Notification &) {}
bool ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed(Application *) {
  return false;
}
bool ApplicationDelegate::applicationOpenFile(Application *, const QString &) {
  return false;
}
bool ApplicationDelegate::applicationShouldHandleReopen(Application *, bool) {
  return true;
}
void ApplicationDelegate::applicationWillHide(const Notification &) {}
void ApplicationDelegate::applicationDidHide(const Notification &) {}
void ApplicationDelegate::applicationWillUnhide(const Notification &) {}
void ApplicationDelegate::applicationDidUnhide(const Notification &) {}
