// The Tools menu's degree options: whether finished lines keep their degree label, whether a line's
// number is its angle to the nearer axis, and whether negative numbers keep their sign.
#include "shell/AppDelegate.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"

void AppDelegate::registerDegreeActions() {
  registerAction(QStringLiteral("showLineDegrees:"), this, &AppDelegate::showLineDegrees);
  registerAction(QStringLiteral("showDegreestoNearestAxis:"), this, &AppDelegate::showDegreestoNearestAxis);
  registerAction(QStringLiteral("showDegreesNegative:"), this, &AppDelegate::showDegreesNegative);
}

void AppDelegate::toggleDegreeDefault(const ActionSender &sender, const QString &key) {
  MenuItem *item = senderAs<MenuItem>(sender);
  if (!item) {
    return;
  }
  // A mixed state counts as off: the option goes on.
  const bool on = item->state() != ControlState::On;
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  defaults->setBool(on, key);
  defaults->synchronize();
  item->setState(on ? ControlState::On : ControlState::Off);
}

void AppDelegate::showLineDegrees(const ActionSender &sender) {
  toggleDegreeDefault(sender, ShowLineDegreesUserDefault);
}

void AppDelegate::showDegreestoNearestAxis(const ActionSender &sender) {
  toggleDegreeDefault(sender, ShowDegreesToNearestAxisUserDefault);
}

void AppDelegate::showDegreesNegative(const ActionSender &sender) {
  toggleDegreeDefault(sender, ShowDegreeNegativeAmountsUserDefault);
}
