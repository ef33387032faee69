/*
 * Implements a chain of objects that answer actions by selector. An action is looked up in each
 * responder's own table, moving along the weak next links until one answers; errors travel the
 * same links towards the application.
 */
#include "platform/ui/Responder.h"

#include "platform/foundation/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuItem.h"

#include <QSet>

// _self owns only a small cell holding this pointer, not the responder. It is the lasting strong
// reference, so when it goes with the responder, every weak handle resolves to null.
Responder::Responder() : _self(std::make_shared<Responder *>(this)) {}

Responder::~Responder() = default;

Responder *Responder::nextResponder() const {
  return fromWeakHandle(_next);
}

void Responder::setNextResponder(Responder *next) {
  if (fromWeakHandle(_next) == next) {
    return;
  }
  _next = next ? next->weakHandle() : std::weak_ptr<Responder *>();
  // Another chain: items validated against the old one may show the wrong states.
  if (Application *application = Application::shared()) {
    application->scheduleWindowUpdate();
  }
}

// The result is a plain pointer that keeps nothing alive: use it at once and don't store it.
Responder *Responder::fromWeakHandle(const std::weak_ptr<Responder *> &handle) {
  const auto locked = handle.lock();
  return locked ? *locked : nullptr;
}

void Responder::registerAction(const QString &selector, Action action) {
  _actions.insert(selector, std::move(action));
}

void Responder::unregisterAction(const QString &selector) {
  _actions.remove(selector);
}

bool Responder::respondsToSelector(const QString &selector) const {
  return _actions.contains(selector);
}

bool Responder::performAction(const QString &selector, const ActionSender &sender) {
  const auto it = _actions.constFind(selector);
  if (it == _actions.constEnd()) {
    return false;
  }
  // Copy: the action may unregister itself or destroy this responder.
  const Action action = it.value();
  // The responder may be gone after this call, so no member may be touched below it.
  action(sender);
  return true;
}

bool Responder::tryToPerform(const QString &selector, const ActionSender &sender) {
  // Guards against a looped chain: with A, B and back to A, each is asked once and the answer is
  // false.
  QSet<const Responder *> visited;
  for (Responder *responder = this; responder && !visited.contains(responder);
       responder = responder->nextResponder()) {
    visited.insert(responder);
    if (responder->respondsToSelector(selector)) {
      // The search ends here even if performAction answers false, so a subclass that widens
      // respondsToSelector must also override performAction.
      return responder->performAction(selector, sender);
    }
  }
  return false;
}

bool Responder::validateUserInterfaceItem(UserInterfaceItem *) {
  return true;
}

// An override of validateUserInterfaceItem therefore covers menu items too.
bool Responder::validateMenuItem(MenuItem *item) {
  return validateUserInterfaceItem(item);
}

Error Responder::willPresentError(const Error &error) {
  return error;
}

bool Responder::presentError(const Error &error) {
  const Error presented = willPresentError(error);
  if (Responder *next = nextResponder()) {
    return next->presentError(presented);
  }
  // Reached at the end of the chain; the comparison keeps the application from calling itself
  // forever.
  if (Application *application = Application::shared(); application && application != this) {
    return application->presentError(presented);
  }
  return false;
}
