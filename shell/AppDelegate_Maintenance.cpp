// The application delegate's maintenance actions: the About window and the library check.
#include "shell/maintenance/AboutWindowController.h"
#include "shell/AppDelegate.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/window/MainWindowController.h"

#include "platform/ui/AppWindow.h"

// The controller is made on first use and kept in its field, so later calls bring the same window
// forward.
void AppDelegate::showAbout(const ActionSender &) {
  if (!_aboutWindowController) {
    _aboutWindowController = std::make_unique<AboutWindowController>();
  }
  if (AppWindow *window = _aboutWindowController->window()) {
    window->makeKeyAndOrderFront();
  }
}

void AppDelegate::checkDatabaseIntegrity(const ActionSender &) {
  AppWindow *mainWindow = _mainWindowController ? _mainWindowController->window() : nullptr;
  // Without a window to carry the sheet the action ends here, before the previous controller is
  // touched.
  if (!mainWindow) {
    return;
  }
  if (_databaseValidationWindowController) {
    _databaseValidationWindowController->deleteLater();
  }
  auto *controller =
      new BRVDatabaseValidationWindowController(QStringLiteral("BRVDatabaseValidationWindow"), this);
  _databaseValidationWindowController = controller;
  // The guarded pointer turns null if the delegate is destroyed while the sheet is open, so the
  // handler can test it before it reads the delegate's fields.
  QPointer<AppDelegate> self(this);
  mainWindow->beginSheet(controller->window(), [self, controller](ModalResponse) {
    // The sheet is already ordered out; the controller goes once its own call has returned.
    controller->deleteLater();
    if (!self) {
      return;
    }
    // The field is cleared only while it still holds this sheet's controller; a newer check may
    // have put its own there.
    if (self->_databaseValidationWindowController == controller) {
      self->_databaseValidationWindowController = nullptr;
    }
    // The library is reread whatever the sheet's response was. A controller of another class is
    // asked by selector name instead, and only if it answers to it.
    if (auto *main = qobject_cast<MainWindowController *>(self->_mainWindowController.data())) {
      main->refreshLibraryData();
    } else if (self->_mainWindowController &&
               self->_mainWindowController->respondsToSelector(QStringLiteral("refreshLibraryData"))) {
      self->_mainWindowController->performAction(QStringLiteral("refreshLibraryData"), {});
    }
  });
}
