// The mirror display on a second screen, switched on and off from the Window menu.
#include "shell/AppDelegate.h"

#include "platform/ui/MenuItem.h"
#include "shell/MirrorDisplay.h"

void AppDelegate::mirrorDisplay(const ActionSender &) {
  if (mirrorDisplayMenuItem && mirrorDisplayMenuItem->state() == ControlState::On) {
    switchMirrorOff();
    return;
  }
  if (!mirrorWindow) {
    mirrorWindow = MirrorDisplay::make(this);
    if (!mirrorWindow) {
      return;
    }
    // A switch-off asked for by the mirror is done once, from the event loop, never inside the
    // mirror's own handlers.
    // A request still queued when that mirror is gone (or already off) reaches nothing.
    QPointer<MirrorDisplay> requester = mirrorWindow;
    QObject::connect(
        mirrorWindow.data(), &MirrorDisplay::switchOffRequested, this,
        [this, requester] {
          if (requester && mirrorWindow == requester) {
            switchMirrorOff();
          }
        },
        Qt::QueuedConnection);
  }
  if (mirrorDisplayMenuItem) {
    mirrorDisplayMenuItem->setState(ControlState::On);
  }
  mirrorWindow->showMirrorWindow();
}

void AppDelegate::switchMirrorOff() {
  if (mirrorDisplayMenuItem) {
    mirrorDisplayMenuItem->setState(ControlState::Off);
  }
  if (!mirrorWindow) {
    return;
  }
  MirrorDisplay *mirror = mirrorWindow.data();
  mirrorWindow = nullptr;
  mirror->closeMirrorWindow();
  mirror->deleteLater();
}
