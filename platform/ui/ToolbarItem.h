#pragma once

#include "platform/ui/Responder.h"
#include "platform/ui/UserInterfaceItem.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;
class QWidgetAction;
class Toolbar;

// A toolbar item: identifier, label, image, action selector, optional target (nil: the responder
// chain), tag and an optional custom view. Wraps a QAction. Toolbar items are validated when the
// windows update (after user input), through validate().
class ToolbarItem : public QObject, public UserInterfaceItem {
  Q_OBJECT
public:
  explicit ToolbarItem(const QString &itemIdentifier, QObject *parent = nullptr);
  ~ToolbarItem() override;

  QString itemIdentifier() const { return _identifier; }

  QString label() const;
  void setLabel(const QString &label);
  QString paletteLabel() const { return _paletteLabel; }
  void setPaletteLabel(const QString &label) { _paletteLabel = label; }
  QString toolTip() const;
  void setToolTip(const QString &toolTip);
  QIcon image() const;
  void setImage(const QIcon &image);

  QString action() const override { return _action; }
  void setAction(const QString &selector) { _action = selector; }
  Responder *target() const { return _target.get(); }
  void setTarget(Responder *target) { _target = target; }
  qint64 tag() const override { return _tag; }
  void setTag(qint64 tag) { _tag = tag; }
  QString title() const override { return label(); }
  void setTitle(const QString &title) override { setLabel(title); }

  bool isEnabled() const override;
  void setEnabled(bool enabled) override;
  bool autovalidates() const { return _autovalidates; }
  void setAutovalidates(bool autovalidates) { _autovalidates = autovalidates; }

  // A custom view shown in place of the button (owned by the item).
  QWidget *view() const;
  void setView(QWidget *view);

  // Validation on update: by default, when autovalidates is on, enabled = the answer of the responder
  // that would receive the action. Subclasses may validate otherwise.
  virtual void validate();

  Toolbar *toolbar() const;
  QAction *qaction() const;
  QObject *senderObject() override { return this; }

  // Sends the item's action (what a click does).
  void performAction();

private:
  friend class Toolbar;
  QWidgetAction *_qaction = nullptr;
  QString _identifier;
  QString _paletteLabel;
  QString _action;
  ResponderRef _target;
  qint64 _tag = 0;
  bool _autovalidates = true;
  QPointer<Toolbar> _toolbar;
};
