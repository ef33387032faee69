#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class Error;
class MenuItem;
class UserInterfaceItem;

// The sender of an action: a menu item, toolbar item or control (QObject pointers), a value (a number,
// a string such as "ContextMenu", a library object) or nothing.
using ActionSender = QVariant;

// The sender as a QObject-derived T (a MenuItem, ToolbarItem, a control...), or nullptr.
template <class T> T *senderAs(const ActionSender &sender) {
  return qobject_cast<T *>(sender.value<QObject *>());
}

// An object in a chain of responders. Each responder keeps a table of the actions it answers, keyed by
// their selector strings ("setDrawingTool:"), and a link to the next responder. Nil-targeted actions
// (Application::sendAction with no target) travel the chain until a responder answers them.
//
// The link to the next responder is weak: a destroyed responder drops out of every chain.
class Responder {
public:
  using Action = std::function<void(const ActionSender &sender)>;

  Responder();
  virtual ~Responder();
  Responder(const Responder &) = delete;
  Responder &operator=(const Responder &) = delete;

  Responder *nextResponder() const;
  void setNextResponder(Responder *next);

  // Registers `action` under `selector` (replacing an earlier one).
  void registerAction(const QString &selector, Action action);
  // Registers a member function `void C::method(const ActionSender &)` of `object`.
  template <class C>
  void registerAction(const QString &selector, C *object, void (C::*method)(const ActionSender &)) {
    registerAction(selector, [object, method](const ActionSender &sender) { (object->*method)(sender); });
  }
  void unregisterAction(const QString &selector);

  // Whether this responder itself answers `selector` (its own action table; subclasses may widen it).
  virtual bool respondsToSelector(const QString &selector) const;
  // Runs this responder's own action for `selector`; false when it has none.
  virtual bool performAction(const QString &selector, const ActionSender &sender = {});

  // Offers the action to this responder and then along its next responders; the first that answers
  // runs it. False when none does.
  virtual bool tryToPerform(const QString &selector, const ActionSender &sender = {});

  // Validation of a user-interface item whose action this responder answers. The default enables it.
  virtual bool validateUserInterfaceItem(UserInterfaceItem *item);
  // Validation of a menu item; the default asks validateUserInterfaceItem.
  virtual bool validateMenuItem(MenuItem *item);

  // Error presentation: the error is given to willPresentError (which may replace it) and then handed
  // along the chain; the application presents it as a modal alert at the end. Answers whether the
  // error was recovered from (the standard presentation never recovers, so it answers false).
  virtual bool presentError(const Error &error);
  virtual Error willPresentError(const Error &error);

  // A weak handle for holders that must not keep a dangling pointer.
  std::weak_ptr<Responder *> weakHandle() const { return _self; }
  static Responder *fromWeakHandle(const std::weak_ptr<Responder *> &handle);

private:
  std::shared_ptr<Responder *> _self;
  std::weak_ptr<Responder *> _next;
  QHash<QString, Action> _actions;
};

// A weak pointer to a responder (for targets of menu and toolbar items, delegates of windows).
class ResponderRef {
public:
  ResponderRef() = default;
  ResponderRef(Responder *responder)
      : _handle(responder ? responder->weakHandle() : std::weak_ptr<Responder *>()) {}
  Responder *get() const { return Responder::fromWeakHandle(_handle); }
  explicit operator bool() const { return get() != nullptr; }
  Responder *operator->() const { return get(); }

private:
  std::weak_ptr<Responder *> _handle;
};
