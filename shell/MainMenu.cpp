/*
 * Turns a property-list layout into a tree of menus and items. load() finds and reads the file and
 * passes its dictionary to fromDescription(), which makes one titled item with a menu for each
 * entry. fillMenu() and makeItem() then call each other, so submenus can nest to the depth the
 * layout gives. The first error stops the build: it is written to the caller's Error, if there is
 * one, and the failure travels back up to fromDescription(), which deletes the unfinished menu.
 */
#include "shell/MainMenu.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QKeySequence>

namespace {

const QString kErrorDomain = QStringLiteral("com.tavoquelsin.Zembrix.MainMenu");

void fail(Error *error, const QString &message) {
  if (error) {
    *error = Error::withDescription(kErrorDomain, 1, message);
  }
}

bool fillMenu(Menu *menu, const QVariantList &items, Error *error);

MenuItem *makeItem(const QVariantMap &entry, Menu *menu, Error *error) {
  // A separator needs no title, and its other keys are ignored.
  if (entry.value(QStringLiteral("separator")).toBool()) {
    return menu->addSeparatorItem();
  }
  const QString title = entry.value(QStringLiteral("title")).toString();
  if (title.isEmpty()) {
    fail(error, QStringLiteral("A menu item of \"%1\" has no title.").arg(menu->title()));
    return nullptr;
  }
  const QString keyText = entry.value(QStringLiteral("keyEquivalent")).toString();
  const QKeySequence key = QKeySequence::fromString(keyText, QKeySequence::PortableText);
  // No text means no shortcut and is fine. Text that parses to nothing, or to a sequence with an
  // unknown key, is an error. The loop is needed because one text can hold several strokes:
  // "Ctrl+K, Ctrl+C" has a count of 2.
  bool unreadable = !keyText.isEmpty() && key.isEmpty();
  for (int i = 0; i < key.count(); ++i) {
    unreadable = unreadable || key[i].key() == Qt::Key_unknown;
  }
  if (unreadable) {
    fail(error,
         QStringLiteral("The menu item \"%1\" has an unreadable key equivalent \"%2\".").arg(title, keyText));
    return nullptr;
  }
  MenuItem *item =
      menu->addItemWithTitle(localizedString(title), entry.value(QStringLiteral("action")).toString(), key);
  item->setName(entry.value(QStringLiteral("name")).toString());
  // A missing tag reads as 0, and a missing or unrecognised state as off.
  item->setTag(entry.value(QStringLiteral("tag")).toLongLong());
  const QString state = entry.value(QStringLiteral("state")).toString();
  item->setState(state == QLatin1String("on")      ? ControlState::On
                 : state == QLatin1String("mixed") ? ControlState::Mixed
                                                   : ControlState::Off);
  // The key's presence decides, so an empty list still gives the item a submenu, just without
  // entries.
  if (entry.contains(QStringLiteral("submenu"))) {
    auto *submenu = new Menu(item->title(), item);
    // An item "tools" gets the submenu "toolsSubmenu"; an unnamed item leaves its submenu unnamed
    // too.
    submenu->setName(item->name().isEmpty() ? QString() : item->name() + QStringLiteral("Submenu"));
    item->setSubmenu(submenu);
    if (!fillMenu(submenu, entry.value(QStringLiteral("submenu")).toList(), error)) {
      return nullptr;
    }
  }
  return item;
}

bool fillMenu(Menu *menu, const QVariantList &items, Error *error) {
  for (const QVariant &value : items) {
    if (value.typeId() != QMetaType::QVariantMap) {
      fail(error, QStringLiteral("An entry of the menu \"%1\" is not a dictionary.").arg(menu->title()));
      return false;
    }
    if (!makeItem(value.toMap(), menu, error)) {
      return false;
    }
  }
  return true;
}

} // namespace

Menu *MainMenu::fromDescription(const QVariantMap &description, QObject *parent, Error *error) {
  const QVariant menus = description.value(QStringLiteral("menus"));
  // A missing key fails this test as well, while an empty list passes and gives an empty main
  // menu.
  if (menus.typeId() != QMetaType::QVariantList) {
    fail(error, QStringLiteral("The main menu layout has no list of menus."));
    return nullptr;
  }
  auto *mainMenu = new Menu(QString(), parent);
  mainMenu->setName(kLayoutName);
  for (const QVariant &value : menus.toList()) {
    // An entry that is not a dictionary becomes an empty map here and is refused by the title
    // test.
    const QVariantMap entry = value.toMap();
    const QString title = entry.value(QStringLiteral("title")).toString();
    if (title.isEmpty()) {
      fail(error, QStringLiteral("A menu of the main menu layout has no title."));
      delete mainMenu;
      return nullptr;
    }
    MenuItem *item = mainMenu->addItemWithTitle(localizedString(title), QString(), {});
    // At the top level the menu has the plain name and the item the suffix: "tools" gives the item
    // "toolsItem" and the menu "tools", the reverse of makeItem().
    item->setName(entry.value(QStringLiteral("name")).toString() + QStringLiteral("Item"));
    auto *menu = new Menu(item->title(), item);
    menu->setName(entry.value(QStringLiteral("name")).toString());
    item->setSubmenu(menu);
    if (!fillMenu(menu, entry.value(QStringLiteral("items")).toList(), error)) {
      delete mainMenu;
      return nullptr;
    }
  }
  return mainMenu;
}

Menu *MainMenu::load(QObject *parent, Error *error, const QString &name) {
  const QString path =
      Bundle::mainBundle().pathForResource(name, QStringLiteral("plist"), QStringLiteral("layouts"));
  if (path.isEmpty()) {
    fail(error, QStringLiteral("The main menu layout \"%1\" is missing.").arg(name));
    return nullptr;
  }
  Error readError;
  const QVariant description = PropertyList::fromFile(path, &readError);
  // Refuses an unreadable file and also one whose top level is not a dictionary.
  if (description.typeId() != QMetaType::QVariantMap) {
    fail(error, QStringLiteral("The main menu layout \"%1\" cannot be read: %2")
                    .arg(name, readError.localizedDescription()));
    return nullptr;
  }
  return fromDescription(description.toMap(), parent, error);
}
