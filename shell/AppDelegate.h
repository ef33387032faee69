#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Responder.h"
#include "platform/ui/WindowController.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/MirrorDisplay.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class AboutWindowController;
class Application;
class BRVCoreDataStack;
class ManagedObjectContext;
class ManagedObjectModel;
class Menu;
class Notification;
class PersistentStoreCoordinator;

// A recording that must not be interrupted began / ended (object: the posting window controller).
inline const QString BeginningTerminationSensitiveProcessNotification =
    QStringLiteral("BeginningTerminationSensitiveProcessNotification");
inline const QString EndedTerminationSensitiveProcessNotification =
    QStringLiteral("EndedTerminationSensitiveProcessNotification");

// The user defaults registered at every start.
inline const QString ShowLineDegreesUserDefault = QStringLiteral("ShowLineDegreesUserDefault");
inline const QString ShowDegreesToNearestAxisUserDefault =
    QStringLiteral("ShowDegreesToNearestAxisUserDefault");
inline const QString ShowDegreeNegativeAmountsUserDefault =
    QStringLiteral("ShowDegreeNegativeAmountsUserDefault");
inline const QString SelectedToolboxToolUserDefault = QStringLiteral("SelectedToolboxToolUserDefault");
inline const QString SelectedLineWidthUserDefault = QStringLiteral("SelectedLineWidthUserDefault");
inline const QString SelectedLineColorUserDefault = QStringLiteral("SelectedLineColorUserDefault");
inline const QString SelectedSearchFilterUserDefault = QStringLiteral("SelectedSearchFilterUserDefault");
inline const QString PMPrintingExpandedStateForPrint = QStringLiteral("PMPrintingExpandedStateForPrint");
inline const QString ShowTimecodesOnVideosUserDefault = QStringLiteral("ShowTimecodesOnVideosUserDefault");
inline const QString ShowVideosInBlackAndWhite = QStringLiteral("ShowVideosInBlackAndWhite");
inline const QString ShowTempoOnVideosUserDefault = QStringLiteral("ShowTempoOnVideosUserDefault");

// The application delegate: start-up (awakeFromNib, then applicationDidFinishLaunching), the main
// window's opening and closing, the quit lock and the quit rules. It owns the library's store stack.
//
// Everything the machine or the user supplies can be replaced for tests: the process exit, the main
// window's controller, the Contacts-link check; alerts go through the ui layer's presenter.
class AppDelegate : public QObject, public ApplicationDelegate {
  Q_OBJECT
public:
  struct Hooks {
    // Ends the process at once (the data bundle could not be moved; the store could not be opened).
    std::function<void(int status)> exitProcess;
    // Makes the main window's controller (layout "MainWindow"). Default: the application's main window.
    std::function<WindowController *()> makeMainWindowController;
    // The launch-time Contacts-link check of the library (it is the first use of the store). The store
    // is opened afterwards in any case.
    std::function<void()> verifyAddressBookLinks;
  };

  AppDelegate();
  explicit AppDelegate(Hooks hooks);
  ~AppDelegate() override;

  // The delegate of the running application, or nullptr.
  static AppDelegate *shared();

  // Finds the menu-item outlets in the main menu by their names ("toolsLineMenuItem", ...).
  void connectMenuOutlets(Menu *mainMenu);

  // ---- Lifecycle ----
  void awakeFromNib() override;
  void applicationDidFinishLaunching(const Notification &notification) override;
  TerminateReply applicationShouldTerminate(Application *sender) override;
  bool applicationShouldTerminateAfterLastWindowClosed(Application *sender) override;
  bool applicationOpenFile(Application *sender, const QString &filename) override;
  bool applicationShouldHandleReopen(Application *sender, bool hasVisibleWindows) override;
  void applicationWillUnhide(const Notification &notification) override;
  void applicationDidUnhide(const Notification &notification) override;

  // ---- Actions ("terminateApplication:", "toggleMainWindowOpen:") ----
  void terminateApplication(const ActionSender &sender);
  void toggleMainWindowOpen(const ActionSender &sender);

  // ---- Menus (AppDelegate_Menus.cpp) ----
  // Enabled: About, the library check (with the main window and the store), Help, Logs, the three
  // degree options, reopening the main window; the mirror with a second screen; Quit unless a
  // recording holds the quit lock. Other actions of other items are not the delegate's.
  bool validateMenuItem(MenuItem *item) override;
  bool validateUserInterfaceItem(UserInterfaceItem *item) override;
  // "showHelp:": the help page in the web browser, or an alert when none can be started.
  void showHelp(const ActionSender &sender);
  static QUrl helpPageURL();
  // "showLogFiles:": the folder of the daily logs in the file browser.
  void showLogFiles(const ActionSender &sender);
  // Titles of the Control, Sync and Play items from the workspace's active pane.
  void updatePlaybackMenuItemTitles();
  // The flip items are checked while the pane's video (sender: the video, or none) is mirrored.
  void setFlipLeftVideoMenuItemStatusForVideoMO(const ActionSender &video);
  void setFlipRightVideoMenuItemStatusForVideoMO(const ActionSender &video);
  // "showAbout:": the About window, made once per run and brought to the front.
  void showAbout(const ActionSender &sender);
  // "checkDatabaseIntegrity:": a new check-and-repair sheet on the main window; when it ends, the
  // library sidebar reloads.
  void checkDatabaseIntegrity(const ActionSender &sender);
  AboutWindowController *aboutWindowController() const { return _aboutWindowController.get(); }
  BRVDatabaseValidationWindowController *databaseValidationWindowController() const {
    return _databaseValidationWindowController;
  }

  // ---- Degree labels of the drawings (AppDelegate_Degrees.cpp) ----
  // Each toggles its default when the sender is a menu item: on unless the item is on, stored and
  // shown as the item's state. Other senders change nothing.
  void showLineDegrees(const ActionSender &sender);
  void showDegreestoNearestAxis(const ActionSender &sender);
  void showDegreesNegative(const ActionSender &sender);

  // ---- Mirror display ("mirrorDisplay:", AppDelegate_Mirror.cpp) ----
  // Switches the mirror on a second screen on or off.
  void mirrorDisplay(const ActionSender &sender);
  // Off, whatever the state: unchecks the item and closes and drops the mirror (nothing when none).
  void switchMirrorOff();

  // ---- Observers ----
  void handleMainWindowWillClose(const Notification *notification);
  void terminationSensitiveProcessBegan(const Notification &notification);
  void terminationSensitiveProcessEnded(const Notification &notification);
  void selectToolMenuItem(const QString &toolName);
  void selectLineThicknessMenuItem(const QString &thicknessName);
  void selectLineColorMenuItem(const QString &colorName);

  // The codec warning: alerts when the incompatible QuickTime component is installed.
  void checkForDivXCodec();

  // The fifteen defaults registered at every start.
  static QVariantMap registeredDefaults();

  // ---- Store stack ----
  ManagedObjectModel *managedObjectModel();
  PersistentStoreCoordinator *persistentStoreCoordinator();
  ManagedObjectContext *managedObjectContext();
  BRVCoreDataStack *coreDataStack() const { return _stack.get(); }

  // ---- Properties ----
  bool databaseMigrationNeeded() const;
  void setDatabaseMigrationNeeded(bool needed);
  bool terminationDisabled() const { return _terminationDisabled; }
  void setTerminationDisabled(bool disabled) { _terminationDisabled = disabled; }
  WindowController *mainWindowController() const { return _mainWindowController; }

  // ---- Menu-item outlets ----
  QPointer<MenuItem> toolsGrabberMenuItem, toolsLineMenuItem, toolsArrowMenuItem, toolsRectangleMenuItem,
      toolsOvalMenuItem, toolsAngleMenuItem, toolsScribbleMenuItem;
  QPointer<MenuItem> lineThicknessThinMenuItem, lineThicknessMediumMenuItem, lineThicknessThickMenuItem;
  QPointer<MenuItem> lineColorCustomMenuItem, lineColorWhiteMenuItem, lineColorRedMenuItem,
      lineColorOrangeMenuItem, lineColorYellowMenuItem, lineColorGreenMenuItem, lineColorBlueMenuItem,
      lineColorPurpleMenuItem, lineColorBlackMenuItem;
  QPointer<MenuItem> degreesShowLinesMenuItem, degreesShowToNearestAxisMenuItem, degreesShowNegativeMenuItem;
  QPointer<MenuItem> showTimecodesMenuItem, tempoMenuItem;
  QPointer<MenuItem> flipLeftVideoMenuItem, flipRightVideoMenuItem;
  QPointer<MenuItem> playbackControlsSelectVideo, playbackControlsSyncViewers, playbackControlsPlayPause;
  QPointer<MenuItem> mirrorDisplayMenuItem;
  // The mirror while it is on.
  QPointer<MirrorDisplay> mirrorWindow;

private:
  void registerDegreeActions();
  void registerMenuActions();
  void toggleDegreeDefault(const ActionSender &sender, const QString &key);
  // Start-up steps.
  // Moves a data bundle left in Documents to the videos folder; false when the move failed and the
  // process was ended.
  bool moveDataFileFromDocumentsIfNeeded();
  void openMainWindow();                // and observes its closing
  void setMenuCheckMarksFromDefaults(); // the angle, time-code and tempo items
  void observePaletteNotifications();   // once per process
  void restorePaletteSelection();       // tool, thickness and colour through the main window's chain
  void showDatabaseUpgradeAlertIfNeeded();
  // Quit clean-up once quitting is certain: the staging rows and the "IMPORT" folder.
  void removeStagingData();
  void exitProcess(int status);

  Hooks _hooks;
  std::unique_ptr<BRVCoreDataStack> _stack;
  QPointer<WindowController> _mainWindowController;
  ObserverToken _mainWindowWillCloseObserver;
  bool _paletteObserversRegistered = false;
  bool _quitLockObserversRegistered = false;
  bool _terminationDisabled = false;
  std::unique_ptr<AboutWindowController> _aboutWindowController;
  QPointer<BRVDatabaseValidationWindowController> _databaseValidationWindowController;
};
