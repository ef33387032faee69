#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class MenuItem;
class QMenu;
class QWidget;

// A menu of MenuItems over a QMenu. Before the menu shows, every item is validated by the responder
// that would answer its action (unless autoenablesItems is off), and the menu's tracking counts as a
// modal loop for deferred calls.
class Menu : public QObject {
  Q_OBJECT
public:
  explicit Menu(const QString &title = {}, QObject *parent = nullptr);
  ~Menu() override;

  QString title() const;
  void setTitle(const QString &title);
  QString name() const { return objectName(); }
  void setName(const QString &name) { setObjectName(name); }

  // Items are owned by the menu.
  void addItem(MenuItem *item);
  MenuItem *addItemWithTitle(const QString &title, const QString &action, const QKeySequence &keyEquivalent);
  MenuItem *addSeparatorItem();
  // A new item titled `title` whose submenu (returned, owned by the item) has the same title.
  Menu *addSubmenuWithTitle(const QString &title);
  void insertItem(MenuItem *item, int index);
  void removeItem(MenuItem *item);
  void removeAllItems();
  QList<MenuItem *> items() const { return _items; }
  int numberOfItems() const { return int(_items.size()); }
  MenuItem *itemAtIndex(int index) const;
  int indexOfItem(const MenuItem *item) const;
  MenuItem *itemWithTag(qint64 tag) const;
  MenuItem *itemWithTitle(const QString &title) const;
  // The item named `name` in this menu or any of its submenus.
  MenuItem *findItem(const QString &name) const;
  // The submenu named `name` among this menu's items' submenus, at any depth.
  Menu *findSubmenu(const QString &name) const;

  // The item whose submenu this menu is, if any.
  MenuItem *supermenuItem() const { return _supermenuItem; }

  bool autoenablesItems() const { return _autoenablesItems; }
  void setAutoenablesItems(bool autoenables) { _autoenablesItems = autoenables; }
  // Validates every item now (what happens before the menu shows).
  void update();

  // Shows the menu as a context menu at a global position and returns once it closed.
  void popUpContextMenu(const QPoint &globalPosition);

  QMenu *qmenu() const { return _qmenu; }

Q_SIGNALS:
  void willOpen();
  void didClose();

private:
  friend class MenuItem;
  QMenu *_qmenu = nullptr;
  QList<MenuItem *> _items;
  MenuItem *_supermenuItem = nullptr;
  bool _autoenablesItems = true;
  bool _tracking = false;
};
