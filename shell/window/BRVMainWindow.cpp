#include "shell/window/BRVMainWindow.h"

#include "platform/ui/Toolbar.h"
#include "platform/ui/UserInterfaceItem.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>

namespace {

const QString kToggleToolbarShown = QStringLiteral("toggleToolbarShown:");
const QString kRunToolbarCustomizationPalette = QStringLiteral("runToolbarCustomizationPalette:");

} // namespace

BRVMainWindow::BRVMainWindow(QWidget *parent) : AppWindow(parent) {
  // Shortcut overrides go to the focus widget, not to the window: watch them application-wide and
  // keep those meant for widgets of this window.
  qApp->installEventFilter(this);
  registerAction(kToggleToolbarShown, [this](const ActionSender &sender) {
    if (!mLockDownWindowElements) {
      toggleToolbarShown(sender);
    }
  });
}

BRVMainWindow::~BRVMainWindow() {
  if (qApp) {
    qApp->removeEventFilter(this);
  }
}

void BRVMainWindow::setLockDownWindowElements(bool lockDown) {
  mLockDownWindowElements = lockDown;
  applyLockDownToToolbar();
}

void BRVMainWindow::applyLockDownToToolbar() {
  // QMainWindow lets the user drag a movable toolbar elsewhere; that counts as customising it.
  if (Toolbar *bar = toolbar(); bar && bar->qtoolbar()) {
    bar->qtoolbar()->setMovable(!mLockDownWindowElements && bar->allowsUserCustomization());
  }
}

bool BRVMainWindow::validateUserInterfaceItem(UserInterfaceItem *item) {
  if (item && (item->action() == kToggleToolbarShown || item->action() == kRunToolbarCustomizationPalette)) {
    if (mLockDownWindowElements) {
      return false;
    }
    if (item->action() == kToggleToolbarShown) {
      return AppWindow::validateUserInterfaceItem(item);
    }
    return true;
  }
  return AppWindow::validateUserInterfaceItem(item);
}

QMenu *BRVMainWindow::createPopupMenu() {
  // The window's context menu would show and hide the toolbar behind the lock's back.
  if (mLockDownWindowElements) {
    return nullptr;
  }
  return AppWindow::createPopupMenu();
}

bool BRVMainWindow::isTextView(const QWidget *widget) {
  if (!widget) {
    return false;
  }
  if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
      qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
      qobject_cast<const QKeySequenceEdit *>(widget)) {
    // A read-only text view edits nothing, but it still selects and copies with the usual keys.
    return true;
  }
  // Custom text inputs announce themselves through the input method; item views (the library's list)
  // take it only for type-to-select and are not text fields.
  return widget->testAttribute(Qt::WA_InputMethodEnabled) && !qobject_cast<const QAbstractItemView *>(widget);
}

bool BRVMainWindow::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()) {
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() == this) {
      QWidget *focus = QApplication::focusWidget();
      if (!isTextView(focus ? focus : widget)) {
        // Refuse the override: the key is first offered to the menu's shortcuts, and reaches the
        // widget as a key press only when no enabled shortcut takes it.
        event->ignore();
        return true;
      }
    }
  }
  return AppWindow::eventFilter(watched, event);
}
