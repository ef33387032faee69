// The Tools menu's three degree options: each item toggles its default and shows it as its state.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

namespace {

TEST(AppDelegateDegreesTest, EachItemTogglesItsDefaultAndItsCheckMark) {
  AppDelegate::Hooks hooks;
  // Replaced by a hook that does nothing, so that no path through the delegate can end the test
  // process.
  hooks.exitProcess = [](int) {};
  AppDelegate delegate(hooks);
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  for (const auto &[action, key] :
       {std::pair{"showLineDegrees:", ShowLineDegreesUserDefault},
        std::pair{"showDegreestoNearestAxis:", ShowDegreesToNearestAxisUserDefault},
        std::pair{"showDegreesNegative:", ShowDegreeNegativeAmountsUserDefault}}) {
    SCOPED_TRACE(action);
    // A stored false is the common start of every row, whatever the registered value is.
    defaults->setBool(false, key);
    MenuItem item(QStringLiteral("Degrees"), QString::fromLatin1(action));
    EXPECT_TRUE(delegate.validateMenuItem(&item));
    const QVariant sender = QVariant::fromValue(static_cast<QObject *>(&item));
    item.setState(ControlState::Mixed); // mixed counts as off
    ASSERT_TRUE(delegate.tryToPerform(QString::fromLatin1(action), sender));
    EXPECT_TRUE(defaults->boolForKey(key));
    EXPECT_EQ(item.state(), ControlState::On);
    // The second press starts from On and has to come back to false, which tells a toggle from an
    // action that only switches on.
    delegate.tryToPerform(QString::fromLatin1(action), sender);
    EXPECT_FALSE(defaults->boolForKey(key));
    EXPECT_EQ(item.state(), ControlState::Off);
    delegate.tryToPerform(QString::fromLatin1(action), QVariant(1)); // not a menu item
    EXPECT_FALSE(defaults->boolForKey(key));
    // The defaults are shared by the whole process; without this the stored value would reach
    // later tests.
    defaults->removeObjectForKey(key);
  }
}

} // namespace
