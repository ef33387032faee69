// The mirror display on a second screen, switched on and off from the Window menu.
#include "shell/AppDelegate.h"

#include "platform/ui/MenuItem.h"
#include "shell/MirrorDisplay.h"

void AppDelegate::mirrorDisplay(const ActionSender &) {
  // The item's check mark serves as the on/off state, so it must be kept in step with the mirror.
  if (mirrorDisplayMenuItem && mirrorDisplayMenuItem->state() == ControlState::On) {
    switchMirrorOff();
    return;
  }
  if (!mirrorWindow) {
    mirrorWindow = MirrorDisplay::make(this);
    // With no mirror made, the item stays unchecked.
    if (!mirrorWindow) {
      return;
    }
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
  // The field is cleared before closing, so a call that comes back here meanwhile finds no mirror
  // and stops.
  MirrorDisplay *mirror = mirrorWindow.data();
  mirrorWindow = nullptr;
  mirror->closeMirrorWindow();
  mirror->deleteLater();
}
