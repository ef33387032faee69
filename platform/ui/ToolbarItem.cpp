/*
 * Wraps a QWidgetAction for use in a toolbar and turns its trigger into an action sent through the
 * shared Application. Label, tool tip, image, view and enabled state live in the QWidgetAction
 * itself, so there is no second copy to keep in step. Validation goes the same way, with the
 * Application given this item and its target.
 */
#include "platform/ui/ToolbarItem.h"

#include "platform/ui/Application.h"
#include "platform/ui/Toolbar.h"

#include <QWidget>
#include <QWidgetAction>

ToolbarItem::ToolbarItem(const QString &itemIdentifier, QObject *parent)
    : QObject(parent), _qaction(new QWidgetAction(this)), _identifier(itemIdentifier) {
  setObjectName(itemIdentifier);
  connect(_qaction, &QAction::triggered, this, [this] { performAction(); });
}

ToolbarItem::~ToolbarItem() = default;

QString ToolbarItem::label() const {
  return _qaction->text();
}

void ToolbarItem::setLabel(const QString &label) {
  _qaction->setText(label);
}

QString ToolbarItem::toolTip() const {
  return _qaction->toolTip();
}

void ToolbarItem::setToolTip(const QString &toolTip) {
  _qaction->setToolTip(toolTip);
}

QIcon ToolbarItem::image() const {
  return _qaction->icon();
}

void ToolbarItem::setImage(const QIcon &image) {
  _qaction->setIcon(image);
}

bool ToolbarItem::isEnabled() const {
  return _qaction->isEnabled();
}

void ToolbarItem::setEnabled(bool enabled) {
  _qaction->setEnabled(enabled);
  // A custom view is a widget of its own, so it is switched together with the action.
  if (QWidget *widget = _qaction->defaultWidget()) {
    widget->setEnabled(enabled);
  }
}

QWidget *ToolbarItem::view() const {
  return _qaction->defaultWidget();
}

void ToolbarItem::setView(QWidget *view) {
  // The QWidgetAction takes ownership of the view.
  _qaction->setDefaultWidget(view);
}

void ToolbarItem::validate() {
  // An item without an action name, or with autovalidation off, keeps the state set by setEnabled.
  if (!_autovalidates || _action.isEmpty()) {
    return;
  }
  if (Application *application = Application::shared()) {
    application->validateItem(this, _target.get());
  }
}

QAction *ToolbarItem::qaction() const {
  return _qaction;
}

Toolbar *ToolbarItem::toolbar() const {
  return _toolbar;
}

void ToolbarItem::performAction() {
  if (_action.isEmpty() || !isEnabled()) {
    return;
  }
  if (Application *application = Application::shared()) {
    // The item itself travels as the sender, so a handler can tell which one was used.
    application->sendAction(_action, _target.get(), QVariant::fromValue(this));
    // Runs after the action, so the windows update from the state it left behind.
    application->updateWindows();
  }
}
