/*
 * Keeps a list of items and a QMenu's action list in the same order, so that a position means the
 * same in both. When the QMenu is about to show, by a click or through popUpContextMenu, deferred
 * calls are held back, the items are validated and willOpen is emitted; hiding it lets the calls
 * go and emits didClose. Items and menus point at each other, and whichever is destroyed first
 * clears the other's pointer.
 */
#include "platform/ui/Menu.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuItem.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

Menu::Menu(const QString &title, QObject *parent) : QObject(parent), _qmenu(new QMenu(title)) {
  connect(_qmenu, &QMenu::aboutToShow, this, [this] {
    // The flag pairs one enterModal with one leaveModal, even if the signal comes twice in a row.
    if (!_tracking) {
      // Deferred calls wait while a menu is open.
      _tracking = true;
      Dispatch::enterModal();
    }
    // Validated before willOpen, so its listeners see the enabled states of this opening.
    update();
    Q_EMIT willOpen();
  });
  connect(_qmenu, &QMenu::aboutToHide, this, [this] {
    if (_tracking) {
      _tracking = false;
      Dispatch::leaveModal();
    }
    Q_EMIT didClose();
  });
}

Menu::~Menu() {
  // A menu destroyed while open must still give back its modal level, or deferred calls would stay
  // held.
  if (_tracking) {
    Dispatch::leaveModal();
  }
  if (_supermenuItem) {
    _supermenuItem->_submenu = nullptr;
  }
  // Items go first: they detach from the QMenu's action list.
  for (MenuItem *item : std::as_const(_items)) {
    // With the link cleared, ~MenuItem leaves _items alone while the list is being torn down.
    item->_menu = nullptr;
  }
  qDeleteAll(QList<MenuItem *>(_items));
  delete _qmenu;
}

QString Menu::title() const {
  return _qmenu->title();
}

void Menu::setTitle(const QString &title) {
  _qmenu->setTitle(title);
  if (_supermenuItem) {
    _supermenuItem->setTitle(title);
  }
}

void Menu::addItem(MenuItem *item) {
  insertItem(item, int(_items.size()));
}

MenuItem *Menu::addItemWithTitle(const QString &title, const QString &action,
                                 const QKeySequence &keyEquivalent) {
  auto *item = new MenuItem(title, action, keyEquivalent);
  addItem(item);
  return item;
}

MenuItem *Menu::addSeparatorItem() {
  MenuItem *item = MenuItem::separatorItem();
  addItem(item);
  return item;
}

Menu *Menu::addSubmenuWithTitle(const QString &title) {
  auto *item = new MenuItem(title);
  auto *submenu = new Menu(title, item);
  item->setSubmenu(submenu);
  addItem(item);
  return submenu;
}

// Takes ownership. An item that is already in a menu is moved, and the index counts after its
// removal: in A, B, C, insertItem(A, 2) first leaves B, C and then gives B, C, A.
void Menu::insertItem(MenuItem *item, int index) {
  if (!item) {
    return;
  }
  if (item->_menu) {
    item->_menu->removeItem(item);
  }
  // Clamped only now, since the removal above may have shortened this list.
  index = std::clamp(index, 0, int(_items.size()));
  // A null action makes QMenu append.
  QAction *before = index < _items.size() ? _items.at(index)->qaction() : nullptr;
  _qmenu->insertAction(before, item->qaction());
  _items.insert(index, item);
  item->setParent(this);
  item->_menu = this;
}

// Hands ownership back to the caller: the item is left without a parent and is not deleted.
void Menu::removeItem(MenuItem *item) {
  if (!item || item->_menu != this) {
    return;
  }
  _qmenu->removeAction(item->qaction());
  _items.removeAll(item);
  item->_menu = nullptr;
  item->setParent(nullptr);
}

void Menu::removeAllItems() {
  // Walks a copy, because removeItem changes _items.
  const QList<MenuItem *> items = _items;
  for (MenuItem *item : items) {
    removeItem(item);
    delete item;
  }
}

MenuItem *Menu::itemAtIndex(int index) const {
  return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

// Answers -1 for an item that is not in this menu.
int Menu::indexOfItem(const MenuItem *item) const {
  return int(_items.indexOf(const_cast<MenuItem *>(item)));
}

MenuItem *Menu::itemWithTag(qint64 tag) const {
  for (MenuItem *item : _items) {
    if (item->tag() == tag) {
      return item;
    }
  }
  return nullptr;
}

MenuItem *Menu::itemWithTitle(const QString &title) const {
  for (MenuItem *item : _items) {
    if (item->title() == title) {
      return item;
    }
  }
  return nullptr;
}

// All items of this menu are compared before any submenu is searched, so a match here wins over a
// nested one.
MenuItem *Menu::findItem(const QString &name) const {
  for (MenuItem *item : _items) {
    if (item->name() == name) {
      return item;
    }
  }
  for (MenuItem *item : _items) {
    if (item->submenu()) {
      if (MenuItem *found = item->submenu()->findItem(name)) {
        return found;
      }
    }
  }
  return nullptr;
}

// Searches depth first, unlike findItem: a match nested in an earlier submenu wins over a later
// submenu of this menu.
Menu *Menu::findSubmenu(const QString &name) const {
  for (MenuItem *item : _items) {
    if (Menu *submenu = item->submenu()) {
      if (submenu->name() == name) {
        return submenu;
      }
      if (Menu *found = submenu->findSubmenu(name)) {
        return found;
      }
    }
  }
  return nullptr;
}

void Menu::update() {
  if (!_autoenablesItems) {
    return;
  }
  Application *application = Application::shared();
  for (MenuItem *item : std::as_const(_items)) {
    if (item->isSeparatorItem()) {
      continue;
    }
    if (item->hasSubmenu()) {
      // Stays enabled without an action of its own, so that the submenu can be opened.
      item->setEnabled(true);
    } else if (item->action().isEmpty() || !application) {
      item->setEnabled(false);
    } else {
      application->validateItem(item, item->target());
    }
  }
}

void Menu::popUpContextMenu(const QPoint &globalPosition) {
  _qmenu->exec(globalPosition);
}
