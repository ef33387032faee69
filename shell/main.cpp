#include "library/LibraryViewController.h"
#include "library/StudentEditorWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/system/DoNotDisturb.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "recording/WorkspaceHandOffs.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/support/StringBRVExtensions.h"
#include "workspace/BRVMirrorWindow.h"
#include "workspace/MovieAreaViewController.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zembrix"));
  const QString displayName = Bundle::mainBundle().objectForInfoDictionaryKey(BundleNameKey).toString();
  QApplication::setApplicationDisplayName(displayName.isEmpty() ? QStringLiteral("Zembrix") : displayName);

  Application application;

  // The two panes of the main window live above the shell; they are registered before the first
  // main window is made.
  LibraryViewController::registerWithMainWindow();
  MovieAreaViewController::registerWithMainWindow();
  // Exports, printing and Record Analysis sit above the workspace and add its hand-off actions.
  WorkspaceHandOffs::registerWithWorkspace();
  // The mirror on a second screen shows the workspace, above the shell too.
  BRVMirrorWindow::registerWithApplication();

  AppDelegate::Hooks hooks;
  // The launch-time Contacts-link check belongs to the library's student editor.
  hooks.verifyAddressBookLinks = [] { StudentEditorWindowController().verifyAddressBookLinks(); };
  AppDelegate delegate(hooks);

  Error error;
  if (Menu *menu = MainMenu::load(&application, &error)) {
    application.setMainMenu(menu);
    delegate.connectMenuOutlets(menu);
  } else {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to load the main menu: %@"), {error.description()});
  }

  application.setDelegate(&delegate);
  const int status = application.run(QApplication::arguments());
  // A banner setting still being put back is finished before the program ends.
  DoNotDisturb::waitUntilIdle();
  return status;
}
