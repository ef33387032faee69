#pragma once

#include <QString>
#include <QtGlobal>

class QObject;

// State of a menu item, toolbar item or button: on (checked), off, or mixed.
enum class ControlState { Mixed = -1, Off = 0, On = 1 };

// An item validated by the responder that answers its action (menu items, toolbar items, buttons):
// validation reads the action, tag, state and title and may change state and title; its answer
// becomes the item's enabled flag.
class UserInterfaceItem {
public:
  virtual ~UserInterfaceItem() = default;

  virtual QString action() const = 0;
  virtual qint64 tag() const = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual ControlState state() const { return ControlState::Off; }
  virtual void setState(ControlState) {}
  virtual QString title() const { return {}; }
  virtual void setTitle(const QString &) {}

  // The item as the QObject that is passed as an action's sender.
  virtual QObject *senderObject() = 0;
};
