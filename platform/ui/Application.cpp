/*
 * Routes actions, key equivalents and modal sessions for the whole process through one instance,
 * which filters the events of the QApplication. An action without a target goes to the first
 * responder that knows its selector, in a chain built anew at each lookup from the key window, the
 * main window and the application. Validation uses the same lookup, so an item is enabled by the
 * responder that would receive its action. Windows report here when they become key or main or
 * close, and the pointers kept from those reports feed the chain.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ApplicationPrivate.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/UserInterfaceItem.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSet>
#include <QTimer>

namespace {

// Returns a reference, so the constructor and destructor can assign the slot as well as read it.
Application *&sharedSlot() {
  static Application *application = nullptr;
  return application;
}

} // namespace

Application::Application() : Application(Options{}) {}

Application::Application(const Options &options) : d(std::make_unique<Private>()) {
  Q_ASSERT_X(qApp, "Application", "a QApplication must exist first");
  Q_ASSERT_X(!sharedSlot(), "Application", "only one Application at a time");
  sharedSlot() = this;
  d->options = options;
  QApplication::setQuitOnLastWindowClosed(false);
  qApp->installEventFilter(this);
  // A new first responder changes who answers every nil-targeted item: revalidate the toolbars.
  connect(qApp, &QApplication::focusChanged, this, [this] { scheduleWindowUpdate(); });
  registerAction("terminate:", [this](const ActionSender &sender) { terminate(sender); });
  registerAction("hide:", [this](const ActionSender &sender) { hide(sender); });
  registerAction("unhideAllApplications:", [this](const ActionSender &sender) { unhide(sender); });
  setUpLifecycle();
}

Application::~Application() {
  tearDownLifecycle();
  // qApp is null when the QApplication was destroyed first, and then there is no filter left to
  // remove.
  if (qApp) {
    qApp->removeEventFilter(this);
  }
  if (sharedSlot() == this) {
    sharedSlot() = nullptr;
  }
}

Application *Application::shared() {
  return sharedSlot();
}

void Application::setDelegate(ApplicationDelegate *delegate) {
  _delegate = delegate;
  setNextResponder(delegate);
}

Menu *Application::mainMenu() const {
  return _mainMenu;
}

void Application::setMainMenu(Menu *menu) {
  _mainMenu = menu;
  for (AppWindow *window : AppWindow::allWindows()) {
    if (window->showsMainMenu()) {
      window->reloadMainMenu();
    }
  }
}

AppWindow *Application::keyWindow() const {
  AppWindow *key = qobject_cast<AppWindow *>(QApplication::activeWindow());
  // No active window, or an active one that is not an AppWindow, such as a plain dialog: the last
  // window recorded as key stands in, as long as it is still visible.
  if (!key) {
    key = d->keyWindow && d->keyWindow->isVisible() ? d->keyWindow.data() : nullptr;
  }
  // A window with a sheet takes no input of its own: the sheet is the key window.
  for (int depth = 0; key && depth < 8; ++depth) {
    AppWindow *sheet = key->attachedSheet();
    if (!sheet || !sheet->isVisible()) {
      break;
    }
    key = sheet;
  }
  return key;
}

AppWindow *Application::mainWindow() const {
  return d->mainWindow && d->mainWindow->isVisible() ? d->mainWindow.data() : nullptr;
}

QList<AppWindow *> Application::windows() const {
  return AppWindow::allWindows();
}

void Application::windowBecameMain(AppWindow *window) {
  // The old window resigns while it is still the recorded one, and the pointer moves only
  // afterwards. A window that reports twice in a row is not told to resign.
  if (d->mainWindow && d->mainWindow != window) {
    d->mainWindow->resignedMain();
  }
  d->mainWindow = window;
  updateTrayIcon();
}

void Application::windowBecameKey(AppWindow *window) {
  if (d->keyWindow && d->keyWindow != window) {
    d->keyWindow->resignedKey();
  }
  d->keyWindow = window;
}

void Application::windowClosed(AppWindow *window) {
  if (d->mainWindow == window) {
    d->mainWindow = nullptr;
  }
  if (d->keyWindow == window) {
    d->keyWindow = nullptr;
  }
  // Called from window destructors too: look at the windows once things have settled.
  QTimer::singleShot(0, this, [this] { updateTrayIcon(); });
}

// Order is priority, since targetForAction() takes the first match. A responder reachable by
// several paths keeps its earliest place, and null candidates, such as widgets that are not
// responders, are dropped by add.
QList<Responder *> Application::responderChain() const {
  QList<Responder *> chain;
  QSet<const Responder *> seen;
  auto add = [&](Responder *responder) {
    if (responder && !seen.contains(responder)) {
      seen.insert(responder);
      chain.append(responder);
    }
  };
  auto addWindowChain = [&](AppWindow *window) {
    // Focus widget and its parents, each followed by the controller whose view it is.
    for (QWidget *widget = window->focusWidget(); widget && widget != window;
         widget = widget->parentWidget()) {
      add(dynamic_cast<Responder *>(widget));
      add(ViewController::controllerOfView(widget));
    }
    // Gives the content view's controller a place even when nothing in the window has the focus;
    // otherwise the loop above may already have added it.
    add(ViewController::controllerOfView(window->centralWidget()));
    // The window and its next responders (window controller, the controllers it links in, ...).
    add(window);
    // Guards against a cycle of next responders. The shared seen set cannot do this job: the walk
    // must continue past a responder that was added earlier, because those after it may still be
    // new.
    QSet<const Responder *> walked{window};
    for (Responder *responder = window->nextResponder(); responder && !walked.contains(responder);
         responder = responder->nextResponder()) {
      walked.insert(responder);
      add(responder);
    }
    add(dynamic_cast<Responder *>(window->delegate()));
  };
  AppWindow *key = keyWindow();
  AppWindow *main = mainWindow();
  if (key) {
    addWindowChain(key);
  }
  if (main && main != key) {
    addWindowChain(main);
  }
  QSet<const Responder *> walked;
  for (Responder *responder = const_cast<Application *>(this); responder && !walked.contains(responder);
       responder = responder->nextResponder()) {
    walked.insert(responder);
    add(responder);
  }
  // Usually reached already as the application's next responder, in which case add skips it. This
  // keeps the delegate in the chain if that link was changed.
  add(delegate());
  return chain;
}

Responder *Application::targetForAction(const QString &selector, Responder *target) const {
  if (selector.isEmpty()) {
    return nullptr;
  }
  // An explicit target is final: when it does not know the selector the result is null, and the
  // chain is not searched.
  if (target) {
    return target->respondsToSelector(selector) ? target : nullptr;
  }
  for (Responder *responder : responderChain()) {
    if (responder->respondsToSelector(selector)) {
      return responder;
    }
  }
  return nullptr;
}

bool Application::sendAction(const QString &selector, Responder *target, const ActionSender &sender) {
  Responder *receiver = targetForAction(selector, target);
  return receiver && receiver->performAction(selector, sender);
}

bool Application::validateItem(UserInterfaceItem *item, Responder *explicitTarget) {
  if (!item) {
    return false;
  }
  // Stays false when no receiver is found, so an item nobody answers is disabled. The result is
  // both stored in the item and returned.
  bool enabled = false;
  if (Responder *receiver = targetForAction(item->action(), explicitTarget)) {
    if (auto *menuItem = dynamic_cast<MenuItem *>(item)) {
      enabled = receiver->validateMenuItem(menuItem);
    } else {
      enabled = receiver->validateUserInterfaceItem(item);
    }
  }
  item->setEnabled(enabled);
  return enabled;
}

void Application::updateWindows() {
  for (AppWindow *window : AppWindow::allWindows()) {
    // Hidden windows are skipped; the Show event handled in eventFilter() schedules an update for
    // them when they appear.
    if (window->isVisible() && window->toolbar()) {
      window->toolbar()->validateVisibleItems();
    }
  }
}

void Application::scheduleWindowUpdate() {
  // Many requests within one pass of the event loop, such as a focus change plus a key release,
  // collapse into a single validation.
  if (d->windowUpdateScheduled) {
    return;
  }
  d->windowUpdateScheduled = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the update runs, so a request made during validation schedules another pass
    // instead of being lost.
    d->windowUpdateScheduled = false;
    updateWindows();
  });
}

namespace {

// Gathers matches depth first, an item before those of its submenu. All of them are kept because
// the first may turn out to be disabled when performKeyEquivalent() validates them.
void collectItemsWithKey(const Menu *menu, const QKeySequence &sequence, QList<MenuItem *> *items) {
  for (MenuItem *item : menu->items()) {
    if (!item->keyEquivalent().isEmpty() &&
        item->keyEquivalent().matches(sequence) == QKeySequence::ExactMatch) {
      items->append(item);
    }
    if (item->submenu()) {
      collectItemsWithKey(item->submenu(), sequence, items);
    }
  }
}

// The X keyboard's codes of the digit row, "1" to "9" and then "0", whatever the layout prints on it.
constexpr quint32 kDigitRowFirstKeycode = 10;
constexpr quint32 kDigitRowKeycodes = 10;

// The digit of a key of the digit row, or no key.
Qt::Key digitOfDigitRowKey(const QKeyEvent *event) {
  const quint32 code = event->nativeScanCode();
  if (code < kDigitRowFirstKeycode || code >= kDigitRowFirstKeycode + kDigitRowKeycodes) {
    return Qt::Key_unknown;
  }
  const quint32 index = code - kDigitRowFirstKeycode;
  // Code 10 has index 0 and gives Key_1, code 18 has index 8 and gives Key_9, and code 19 has
  // index 9 and gives Key_0, which sits last in the row though its key value precedes Key_1.
  return index + 1 == kDigitRowKeycodes ? Qt::Key_0 : Qt::Key(Qt::Key_1 + int(index));
}

} // namespace

bool Application::performKeyEquivalent(QKeyEvent *event) {
  if (!_mainMenu || event->type() != QEvent::KeyPress || event->key() == 0 ||
      event->key() == Qt::Key_unknown) {
    return false;
  }
  // Only keys typed into one of our windows; not while an alert or a panel runs over them.
  auto *focus = qobject_cast<QWidget *>(QApplication::focusObject());
  AppWindow *window = focus ? qobject_cast<AppWindow *>(focus->window()) : nullptr;
  QWidget *modal = QApplication::activeModalWidget();
  // A modal AppWindow, such as a sheet, still lets key equivalents through; a modal widget of
  // another kind blocks them.
  if (!window || (modal && !qobject_cast<AppWindow *>(modal))) {
    return false;
  }
  // Dropping the keypad flag lets Ctrl+1 typed on the keypad match an equivalent of Ctrl+1.
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const QKeySequence sequence(QKeyCombination(modifiers, Qt::Key(event->key())));
  QList<MenuItem *> items;
  collectItemsWithKey(_mainMenu, sequence, &items);
  if (items.isEmpty()) {
    // Shift (or the layout) turns the digit keys into symbols: Ctrl+Shift+0 arrives as Ctrl+Shift+")".
    // An equivalent with a digit means the key that carries it.
    const Qt::Key digit = digitOfDigitRowKey(event);
    // Tried only after the plain lookup failed, so an equivalent defined with the symbol itself
    // wins. With Ctrl+Shift and scan code 19, the second lookup is for Ctrl+Shift+0.
    if (digit != Qt::Key_unknown && digit != event->key()) {
      collectItemsWithKey(_mainMenu, QKeySequence(QKeyCombination(modifiers, digit)), &items);
    }
  }
  if (items.isEmpty()) {
    return false;
  }
  // A text field keeps the keys it edits with (it accepts their override).
  QKeyEvent override(QEvent::ShortcutOverride, event->key(), event->modifiers(), event->text(),
                     event->isAutoRepeat());
  // Key events start out accepted, so without this a widget that does not react would seem to
  // claim the key.
  override.ignore();
  QCoreApplication::sendEvent(focus, &override);
  if (override.isAccepted()) {
    return false;
  }
  // The first enabled, visible item wins, so several items may share one equivalent and the
  // current responders decide between them. If none qualifies, the key goes on to the focus
  // widget.
  for (MenuItem *item : items) {
    const Menu *menu = item->menu();
    // Validated at this moment because the stored state may date from an earlier focus. A menu
    // that does not autoenable its items keeps the state set by hand.
    const bool enabled =
        (!menu || menu->autoenablesItems()) ? validateItem(item, item->target()) : item->isEnabled();
    if (enabled && !item->isHidden()) {
      item->performAction();
      return true;
    }
  }
  return false;
}

bool Application::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::KeyPress:
    // Key equivalents of the main menu: validated, then performed, before the focus widget sees the key.
    if (watched == QApplication::focusObject() && performKeyEquivalent(static_cast<QKeyEvent *>(event))) {
      return true;
    }
    break;
  case QEvent::MouseButtonRelease:
  case QEvent::KeyRelease:
    // The release has not reached its widget yet; the deferred update runs after it has been
    // handled and sees its effects.
    scheduleWindowUpdate();
    break;
  case QEvent::Show:
  case QEvent::WindowActivate:
    // A window's toolbar shows the states of now, not of its creation, before any input arrives.
    if (qobject_cast<AppWindow *>(watched)) {
      scheduleWindowUpdate();
    }
    break;
  case QEvent::Quit:
    if (watched == qApp) {
      // Every way to quit goes through the delegate.
      event->ignore();
      if (d->sessionEndApproved) {
        reallyTerminate();
      } else {
        terminate();
      }
      return true;
    }
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}

// Blocks in a nested event loop until stopModalWithCode() ends the session. The session lives on
// this stack frame, so its pointer must leave the list before the method returns.
ModalResponse Application::runModalForWindow(AppWindow *window) {
  if (!window) {
    return ModalResponseAbort;
  }
  ModalScope modal;
  QEventLoop loop;
  Private::ModalSession session;
  session.loop = &loop;
  d->modalSessions.append(&session);
  const Qt::WindowModality previous = window->windowModality();
  const bool wasVisible = window->isVisible();
  // Qt applies a new modality only when a window is shown, so a visible window is hidden first and
  // shown again below.
  if (wasVisible) {
    window->hide();
  }
  window->setWindowModality(Qt::ApplicationModal);
  window->makeKeyAndOrderFront();
  // The window may be deleted while the loop runs; the guard then turns null and the restoring
  // steps are skipped.
  QPointer<AppWindow> guard(window);
  loop.exec(QEventLoop::DialogExec);
  d->modalSessions.removeAll(&session);
  if (guard) {
    guard->hide();
    guard->setWindowModality(previous);
  }
  return session.code;
}

void Application::stopModal() {
  stopModalWithCode(ModalResponseStop);
}

void Application::stopModalWithCode(ModalResponse code) {
  if (d->modalSessions.isEmpty()) {
    return;
  }
  // Only the innermost session ends; outer ones keep running until they are stopped in turn.
  // quit() merely asks the loop to return, so a further call before it does sets the code of this
  // same session.
  Private::ModalSession *session = d->modalSessions.last();
  session->code = code;
  session->loop->quit();
}

void Application::abortModal() {
  stopModalWithCode(ModalResponseAbort);
}

// Blocks until the alert ends and returns false whichever button was pressed. The error shown is
// the one willPresentError() hands back, not necessarily the one passed in.
bool Application::presentError(const Error &error) {
  Alert alert = Alert::alertWithError(willPresentError(error));
  alert.runModal();
  return false;
}

void Application::presentErrorModalForWindow(const Error &error, AppWindow *window,
                                             std::function<void(bool)> didPresent) {
  Alert alert = Alert::alertWithError(willPresentError(error));
  // The sheet's response is ignored: a handler, if given, receives false, as the return value of
  // presentError() does.
  alert.beginSheetModalForWindow(window, [didPresent = std::move(didPresent)](ModalResponse) {
    if (didPresent) {
      didPresent(false);
    }
  });
}

void Application::beep() {
  DesktopServices::shared()->beep();
}
