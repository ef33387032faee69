#pragma once

#include "platform/ui/Responder.h"
#include "platform/ui/UserInterfaceItem.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QVariant>

class Menu;
class QAction;
class QWidget;
class QWidgetAction;

// A menu item: title, action selector, optional target (nil: the responder chain), tag, state, key
// equivalent and an optional submenu or custom view. Wraps a QAction; choosing the item (or its key
// equivalent) sends its action with the item as sender. Found by name (its object name).
class MenuItem : public QObject, public UserInterfaceItem {
  Q_OBJECT
public:
  explicit MenuItem(const QString &title = {}, const QString &action = {},
                    const QKeySequence &keyEquivalent = {}, QObject *parent = nullptr);
  ~MenuItem() override;

  static MenuItem *separatorItem(QObject *parent = nullptr);
  bool isSeparatorItem() const;

  // The item's name, by which Menu::findItem finds it.
  QString name() const { return objectName(); }
  void setName(const QString &name) { setObjectName(name); }

  QString title() const override;
  void setTitle(const QString &title) override;

  QString action() const override { return _action; }
  void setAction(const QString &selector) { _action = selector; }
  // Explicit target; nil sends the action through the responder chain.
  Responder *target() const { return _target.get(); }
  void setTarget(Responder *target) { _target = target; }

  qint64 tag() const override { return _tag; }
  void setTag(qint64 tag) { _tag = tag; }

  ControlState state() const override { return _state; }
  void setState(ControlState state) override;

  bool isEnabled() const override;
  void setEnabled(bool enabled) override;
  bool isHidden() const;
  void setHidden(bool hidden);

  QKeySequence keyEquivalent() const;
  void setKeyEquivalent(const QKeySequence &keyEquivalent);

  QVariant representedObject() const { return _representedObject; }
  void setRepresentedObject(const QVariant &object) { _representedObject = object; }
  QString toolTip() const;
  void setToolTip(const QString &toolTip);

  Menu *submenu() const;
  // The item shows `submenu` (not owned; usually a child of the item).
  void setSubmenu(Menu *submenu);
  bool hasSubmenu() const;
  // The menu the item is in.
  Menu *menu() const;

  // A custom view shown in place of the title (owned by the item).
  QWidget *view() const;
  void setView(QWidget *view);

  QAction *qaction() const;
  QObject *senderObject() override { return this; }

  // Sends the item's action as if it was chosen (validating first, like a click).
  void performAction();

Q_SIGNALS:
  // After the item's action was sent.
  void actionSent();

private:
  friend class Menu;
  void updateCheckMark();

  QWidgetAction *_qaction = nullptr;
  QString _action;
  ResponderRef _target;
  qint64 _tag = 0;
  ControlState _state = ControlState::Off;
  QVariant _representedObject;
  QPointer<Menu> _submenu;
  QPointer<Menu> _menu;
};
