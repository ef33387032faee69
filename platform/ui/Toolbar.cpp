/*
 * Keeps a list of ToolbarItems in step with the actions of a QToolBar. Separators and spacers
 * exist only in the QToolBar, so item indexes do not count them. Inserted items become children of
 * the Toolbar, and removing one deletes it. The QToolBar can be destroyed first by the window that
 * holds it, hence the null checks before it is used.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/ToolbarItem.h"

#include <QSizePolicy>
#include <QToolBar>
#include <QWidget>

Toolbar::Toolbar(const QString &identifier, QObject *parent)
    : QObject(parent), _identifier(identifier), _qtoolbar(new QToolBar) {
  _qtoolbar->setObjectName(identifier);
  _qtoolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Applies the member's default to the new QToolBar.
  setAllowsUserCustomization(_allowsUserCustomization);
}

Toolbar::~Toolbar() {
  // A toolbar placed in a window belongs to the window; one never placed is ours.
  if (_qtoolbar && !_qtoolbar->parent()) {
    delete _qtoolbar;
  }
}

QToolBar *Toolbar::qtoolbar() const {
  return _qtoolbar;
}

void Toolbar::addItem(ToolbarItem *item) {
  insertItem(item, int(_items.size()));
}

void Toolbar::addSeparator() {
  if (_qtoolbar) {
    _qtoolbar->addSeparator();
  }
}

void Toolbar::addFlexibleSpace() {
  if (_qtoolbar) {
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _qtoolbar->addWidget(spacer);
  }
}

void Toolbar::insertItem(ToolbarItem *item, int index) {
  if (!item || !_qtoolbar) {
    return;
  }
  index = std::clamp(index, 0, int(_items.size()));
  // With 3 items, an index of 9 is clamped to 3 and before is null, which makes insertAction
  // append at the very end, after separators and spacers too.
  QAction *before = index < _items.size() ? _items.at(index)->qaction() : nullptr;
  _qtoolbar->insertAction(before, item->qaction());
  _items.insert(index, item);
  item->setParent(this);
  item->_toolbar = this;
}

void Toolbar::removeItemAtIndex(int index) {
  if (index < 0 || index >= _items.size()) {
    return;
  }
  // Taken out of the list before the delete, so _items never holds a dead pointer.
  ToolbarItem *item = _items.takeAt(index);
  if (_qtoolbar) {
    _qtoolbar->removeAction(item->qaction());
  }
  delete item;
}

ToolbarItem *Toolbar::itemWithIdentifier(const QString &identifier) const {
  for (ToolbarItem *item : _items) {
    if (item->itemIdentifier() == identifier) {
      return item;
    }
  }
  return nullptr;
}

void Toolbar::setVisible(bool visible) {
  _visible = visible;
  if (_qtoolbar) {
    _qtoolbar->setVisible(visible);
  }
}

void Toolbar::setAllowsUserCustomization(bool allows) {
  _allowsUserCustomization = allows;
  if (_qtoolbar) {
    _qtoolbar->setMovable(allows);
    _qtoolbar->setFloatable(false);
  }
}

void Toolbar::validateVisibleItems() {
  // Items of a hidden toolbar keep their last state until a later call finds it visible.
  if (!_visible) {
    return;
  }
  for (ToolbarItem *item : std::as_const(_items)) {
    item->validate();
  }
}
