// The application's main menu as its layout resource describes it: the items other code finds by
// name, the tags the workspace reads, unique key equivalents, and the errors of a bad layout.
#include "shell/MainMenu.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Flattens a menu tree depth first: an item is added before the items of its submenu, so a File
// menu holding Open gives File, then Open. Separators are in the list too, and callers have to
// skip them where they don't count. The pointers are borrowed from the menu, so the list is of use
// only while that menu lives.
QList<MenuItem *> allItems(const Menu *menu) {
  QList<MenuItem *> items;
  for (MenuItem *item : menu->items()) {
    items.append(item);
    if (item->submenu()) {
      items.append(allItems(item->submenu()));
    }
  }
  return items;
}

// One expected row. A tag of 0 is checked like the others, so an item that gains a tag by mistake
// fails as well.
struct NamedItem {
  const char *name;
  const char *action;
  qint64 tag;
};

// Looks items up by name, not by title or position, so moving or renaming an entry in the layout
// passes as long as its name, action and tag stay.
TEST(MainMenu, HasTheNamedItemsWithTheirActionsAndTags) {
  Error error;
  // The unique_ptr takes the loaded menu over, so it is deleted even when an assertion below
  // leaves the test early.
  std::unique_ptr<Menu> menu(MainMenu::load(nullptr, &error));
  ASSERT_NE(menu, nullptr) << error.localizedDescription().toStdString();

  // Items of one group share an action and differ only by tag: setDrawingTool: has 9101 to 9107,
  // setLineThickness: 9201 to 9203, setLineColor: 9301 to 9309. A swapped tag would therefore pick
  // the wrong tool or colour with no other sign. For the video markers the tag is the number in
  // the name, checked here for 1 and 10.
  const NamedItem expected[] = {
      {"toolsGrabberMenuItem", "setDrawingTool:", 9101},
      {"toolsLineMenuItem", "setDrawingTool:", 9102},
      {"toolsArrowMenuItem", "setDrawingTool:", 9103},
      {"toolsRectangleMenuItem", "setDrawingTool:", 9104},
      {"toolsOvalMenuItem", "setDrawingTool:", 9105},
      {"toolsAngleMenuItem", "setDrawingTool:", 9106},
      {"toolsScribbleMenuItem", "setDrawingTool:", 9107},
      {"lineThicknessThinMenuItem", "setLineThickness:", 9201},
      {"lineThicknessMediumMenuItem", "setLineThickness:", 9202},
      {"lineThicknessThickMenuItem", "setLineThickness:", 9203},
      {"lineColorWhiteMenuItem", "setLineColor:", 9301},
      {"lineColorRedMenuItem", "setLineColor:", 9302},
      {"lineColorOrangeMenuItem", "setLineColor:", 9303},
      {"lineColorYellowMenuItem", "setLineColor:", 9304},
      {"lineColorGreenMenuItem", "setLineColor:", 9305},
      {"lineColorBlueMenuItem", "setLineColor:", 9306},
      {"lineColorPurpleMenuItem", "setLineColor:", 9307},
      {"lineColorBlackMenuItem", "setLineColor:", 9308},
      {"lineColorCustomMenuItem", "setLineColor:", 9309},
      {"degreesShowLinesMenuItem", "showLineDegrees:", 0},
      {"degreesShowToNearestAxisMenuItem", "showDegreestoNearestAxis:", 0},
      {"degreesShowNegativeMenuItem", "showDegreesNegative:", 0},
      {"showTimecodesMenuItem", "showTimecodes:", 0},
      {"tempoMenuItem", "showTempo:", 0},
      {"flipLeftVideoMenuItem", "flipLeftVideo:", 0},
      {"flipRightVideoMenuItem", "flipRightVideo:", 0},
      {"playbackControlsSelectVideo", "toggleActivePlayer:", 0},
      {"playbackControlsSyncViewers", "makeBothPlayersActive:", 0},
      {"playbackControlsPlayPause", "playPauseActivePlayer:", 0},
      {"mirrorDisplayMenuItem", "mirrorDisplay:", 0},
      {"showHideLibraryMenuItem", "showHideLibrary:", 0},
      {"removeLastDrawingMenuItem", "removeLastStackItem:", 0},
      {"removeAllDrawingsMenuItem", "removeAllStackItems:", 0},
      {"videoMarker1MenuItem", "addOrRemoveVideoMarker:", 1},
      {"videoMarker10MenuItem", "addOrRemoveVideoMarker:", 10},
      {"quitMenuItem", "terminateApplication:", 0},
      {"toggleMainWindowOpenMenuItem", "toggleMainWindowOpen:", 0},
  };
  for (const NamedItem &entry : expected) {
    const MenuItem *item = menu->findItem(QString::fromLatin1(entry.name));
    // A missing name has to end the test, because the next lines dereference the item. Wrong
    // actions and tags are only noted, so one run reports them for all rows.
    ASSERT_NE(item, nullptr) << entry.name;
    EXPECT_EQ(item->action(), QString::fromLatin1(entry.action)) << entry.name;
    EXPECT_EQ(item->tag(), entry.tag) << entry.name;
  }
  // Needs no null check of its own: quitMenuItem is a row of the table, so the loop has already
  // stopped the test if it is missing.
  EXPECT_EQ(menu->findItem(QStringLiteral("quitMenuItem"))->keyEquivalent(),
            QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST(MainMenu, KeyEquivalentsAreUniqueAndEveryItemHasAnActionOrASubmenu) {
  std::unique_ptr<Menu> menu(MainMenu::load());
  ASSERT_NE(menu, nullptr);
  QSet<QString> keys;
  for (const MenuItem *item : allItems(menu.get())) {
    // A separator has no command to run, so the demand for an action or a submenu would fail on
    // it.
    if (item->isSeparatorItem()) {
      continue;
    }
    EXPECT_TRUE(!item->action().isEmpty() || item->hasSubmenu()) << item->title().toStdString();
    // Portable text spells a key the same in any locale, which makes the strings fit to compare in
    // the set.
    const QString key = item->keyEquivalent().toString(QKeySequence::PortableText);
    // Items without a shortcut give an empty string. Put into the set, the second of them would
    // count as a duplicate.
    if (!key.isEmpty()) {
      EXPECT_FALSE(keys.contains(key)) << key.toStdString();
      keys.insert(key);
    }
  }
}

// Linux desktops redo with Ctrl+Shift+Z or Ctrl+Y: neither may start a menu command (Remove All
// Drawings sat on Ctrl+Shift+Z and took every drawing of both panes without a way back).
TEST(MainMenu, NoItemTakesARedoKeyAndRemoveAllDrawingsHasAKeyOfItsOwn) {
  std::unique_ptr<Menu> menu(MainMenu::load());
  ASSERT_NE(menu, nullptr);
  for (const MenuItem *item : allItems(menu.get())) {
    for (const char *redo : {"Ctrl+Shift+Z", "Ctrl+Y"}) {
      // An item without a shortcut has an empty sequence, which differs from both keys and passes.
      EXPECT_NE(item->keyEquivalent(), QKeySequence(QString::fromLatin1(redo)))
          << item->title().toStdString();
    }
  }
  const MenuItem *removeAll = menu->findItem(QStringLiteral("removeAllDrawingsMenuItem"));
  ASSERT_NE(removeAll, nullptr);
  EXPECT_EQ(removeAll->keyEquivalent(), QKeySequence(QStringLiteral("Ctrl+Alt+Z")));
}

TEST(MainMenu, ABadLayoutIsRefusedWithAnError) {
  // The item has an action but no title.
  const QVariantMap untitled{
      {"menus",
       QVariantList{QVariantMap{{"title", "File"}, {"items", QVariantList{QVariantMap{{"action", "x:"}}}}}}}};
  // This item has a title, but its key text ends in a plus sign and names no key Qt knows.
  const QVariantMap badKey{
      {"menus",
       QVariantList{QVariantMap{
           {"title", "File"},
           {"items", QVariantList{QVariantMap{{"title", "Open"}, {"keyEquivalent", "Ctrl+Nonsense+"}}}}}}}};
  // The third description gives a string where the list of menus belongs. Each turn has its own
  // Error, so one left by the turn before can't satisfy the check.
  for (const QVariantMap &description : {untitled, badKey, QVariantMap{{"menus", "none"}}}) {
    Error error;
    EXPECT_EQ(MainMenu::fromDescription(description, nullptr, &error), nullptr);
    EXPECT_FALSE(error.isNull());
  }
  // The same contract for a name without a layout behind it: a null menu and a filled error, both
  // of which a caller can test.
  Error error;
  EXPECT_EQ(MainMenu::load(nullptr, &error, QStringLiteral("NoSuchMenu")), nullptr);
  EXPECT_FALSE(error.isNull());
}

} // namespace
