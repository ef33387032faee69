#include "platform/ui/MenuItem.h"

#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <QWidgetAction>

namespace {

// A dash in the check-mark column for the mixed state (QAction has no third state).
QIcon mixedStateIcon() {
  static const QIcon icon = [] {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(96, 96, 96), 2));
    painter.drawLine(4, 8, 12, 8);
    return QIcon(pixmap);
  }();
  return icon;
}

} // namespace

MenuItem::MenuItem(const QString &title, const QString &action, const QKeySequence &keyEquivalent,
                   QObject *parent)
    : QObject(parent), _qaction(new QWidgetAction(this)), _action(action) {
  _qaction->setText(title);
  setKeyEquivalent(keyEquivalent);
  connect(_qaction, &QAction::triggered, this, [this] {
    // Qt flips a checkable action's check mark itself; the state belongs to the item (and its action).
    updateCheckMark();
    performAction();
  });
}

MenuItem::~MenuItem() {
  if (_menu) {
    _menu->_items.removeAll(this);
  }
  // The submenu is often our child and outlives this body by a moment: it must not reach back.
  if (_submenu) {
    _submenu->_supermenuItem = nullptr;
  }
}

MenuItem *MenuItem::separatorItem(QObject *parent) {
  auto *item = new MenuItem({}, {}, {}, parent);
  item->_qaction->setSeparator(true);
  return item;
}

bool MenuItem::isSeparatorItem() const {
  return _qaction->isSeparator();
}

QString MenuItem::title() const {
  return _qaction->text();
}

void MenuItem::setTitle(const QString &title) {
  _qaction->setText(title);
}

void MenuItem::setState(ControlState state) {
  _state = state;
  updateCheckMark();
}

void MenuItem::updateCheckMark() {
  const bool checkable = _state != ControlState::Off || _qaction->isCheckable();
  _qaction->setCheckable(checkable);
  _qaction->setChecked(_state == ControlState::On);
  _qaction->setIcon(_state == ControlState::Mixed ? mixedStateIcon() : QIcon());
}

bool MenuItem::isEnabled() const {
  return _qaction->isEnabled();
}

void MenuItem::setEnabled(bool enabled) {
  _qaction->setEnabled(enabled);
  if (QWidget *widget = _qaction->defaultWidget()) {
    widget->setEnabled(enabled);
  }
}

bool MenuItem::isHidden() const {
  return !_qaction->isVisible();
}

void MenuItem::setHidden(bool hidden) {
  _qaction->setVisible(!hidden);
}

QKeySequence MenuItem::keyEquivalent() const {
  return _qaction->shortcut();
}

void MenuItem::setKeyEquivalent(const QKeySequence &keyEquivalent) {
  _qaction->setShortcut(keyEquivalent);
  // Shown in the menu; the application performs key equivalents itself (validating first), so Qt's
  // shortcut map only sees the key while the menu itself is open.
  _qaction->setShortcutContext(Qt::WidgetShortcut);
}

QString MenuItem::toolTip() const {
  return _qaction->toolTip();
}

void MenuItem::setToolTip(const QString &toolTip) {
  _qaction->setToolTip(toolTip);
}

void MenuItem::setSubmenu(Menu *submenu) {
  if (_submenu) {
    _submenu->_supermenuItem = nullptr;
  }
  _submenu = submenu;
  if (submenu) {
    submenu->_supermenuItem = this;
    _qaction->setMenu(submenu->qmenu());
    if (_qaction->text().isEmpty()) {
      _qaction->setText(submenu->title());
    }
  } else {
    _qaction->setMenu(static_cast<QMenu *>(nullptr));
  }
}

Menu *MenuItem::submenu() const {
  return _submenu;
}

bool MenuItem::hasSubmenu() const {
  return !_submenu.isNull();
}

Menu *MenuItem::menu() const {
  return _menu;
}

QWidget *MenuItem::view() const {
  return _qaction->defaultWidget();
}

void MenuItem::setView(QWidget *view) {
  _qaction->setDefaultWidget(view);
  // A QMenu takes an action's widget only when the action is added to it: a menu that holds the
  // item already gets it again in the same place, so that it shows the view instead of the title.
  if (_menu && _menu->qmenu()) {
    QMenu *qmenu = _menu->qmenu();
    const QList<QAction *> actions = qmenu->actions();
    const qsizetype index = actions.indexOf(_qaction);
    if (index >= 0) {
      QAction *before = index + 1 < actions.size() ? actions.at(index + 1) : nullptr;
      qmenu->removeAction(_qaction);
      qmenu->insertAction(before, _qaction);
    }
  }
}

QAction *MenuItem::qaction() const {
  return _qaction;
}

void MenuItem::performAction() {
  if (isSeparatorItem() || _action.isEmpty()) {
    return;
  }
  Application *application = Application::shared();
  if (!application) {
    return;
  }
  const bool autoenables = !_menu || _menu->autoenablesItems();
  if (autoenables && !application->validateItem(this, _target.get())) {
    return;
  }
  if (!autoenables && !isEnabled()) {
    return;
  }
  QPointer<MenuItem> guard(this);
  application->sendAction(_action, _target.get(), QVariant::fromValue(this));
  if (guard) {
    Q_EMIT actionSent();
  }
}
