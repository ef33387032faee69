/*
 * Brings the application up, opens and closes its main window, keeps menu check marks in step with
 * stored defaults and palette notifications, and gives access to the library's store stack. The
 * constructor publishes the delegate and its stack before any start-up step runs. awakeFromNib
 * then registers the defaults, opens the store and makes the window; applicationDidFinishLaunching
 * replays the stored palette choices through that window. The menu outlets must be connected
 * beforehand, because unconnected items are skipped silently. An empty _mainWindowController
 * stands for a closed main window, and toggling, reopening and closing all steer by it.
 */
#include "shell/AppDelegate.h"

#include "platform/contacts/ContactStore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DoNotDisturb.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WindowController.h"
#include "shell/maintenance/AboutWindowController.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/window/MainWindowController.h"

#include <QPointer>

#include <cstdlib>

namespace {

// Does not own the delegate. The constructor overwrites it, so the newest delegate wins, and
// QPointer turns null by itself once that object is destroyed.
QPointer<AppDelegate> sharedDelegate;

// These three names are local to this file, so whoever posts the notifications must spell exactly
// the same text for the observers below to hear them.
const QString DrawingToolChangedNotification = QStringLiteral("DrawingToolChangedNotification");
const QString LineThicknessChangedNotification = QStringLiteral("LineThicknessChangedNotification");
const QString LineColorChangedNotification = QStringLiteral("LineColorChangedNotification");

// A null item is accepted because the outlets are QPointers: they are empty until
// connectMenuOutlets fills them and become empty again when a menu item is destroyed.
void setChecked(MenuItem *item, bool on) {
  if (item) {
    item->setState(on ? ControlState::On : ControlState::Off);
  }
}

} // namespace

// With empty hooks every std::function tests false, so openMainWindow and exitProcess take their
// built-in branches and the Contacts-link check is skipped.
AppDelegate::AppDelegate() : AppDelegate(Hooks{}) {}

AppDelegate::AppDelegate(Hooks hooks) : _hooks(std::move(hooks)) {
  sharedDelegate = this;
  BRVCoreDataStack::Hooks stackHooks;
  // The stack ends the process through the delegate's own exitProcess, so a replaced exit hook
  // covers store failures too. Capturing this is sound while the stack stays a member of the
  // delegate.
  stackHooks.exitProcess = [this](int status) { exitProcess(status); };
  _stack = std::make_unique<BRVCoreDataStack>(stackHooks);
  // Only a raw pointer is published; _stack keeps ownership, which is why the destructor has to
  // withdraw the pointer again.
  BRVCoreDataStack::setApplicationStack(_stack.get());

  // Actions are looked up by these selector strings, trailing colon included, so renaming one here
  // also means renaming it wherever a menu item or sender refers to it.
  registerAction(QStringLiteral("terminateApplication:"), this, &AppDelegate::terminateApplication);
  registerAction(QStringLiteral("toggleMainWindowOpen:"), this, &AppDelegate::toggleMainWindowOpen);
  registerAction(QStringLiteral("mirrorDisplay:"), this, &AppDelegate::mirrorDisplay);
  registerAction(QStringLiteral("showAbout:"), this, &AppDelegate::showAbout);
  registerAction(QStringLiteral("checkDatabaseIntegrity:"), this, &AppDelegate::checkDatabaseIntegrity);
  registerDegreeActions();
  registerMenuActions();
}

AppDelegate::~AppDelegate() {
  // Observers go first: their lambdas capture this, and deleting the window controller further
  // down must not call back into a half-destroyed delegate.
  NotificationCenter::defaultCenter()->removeObserver(_mainWindowWillCloseObserver);
  NotificationCenter::defaultCenter()->removeObserver(this);
  // Withdraws the published stack only if it is still this delegate's. If a second delegate was
  // built meanwhile, the pointer already names that one's stack and has to stay.
  if (BRVCoreDataStack::applicationStack() == _stack.get()) {
    BRVCoreDataStack::setApplicationStack(nullptr);
  }
  // Done in the destructor body so that the controller and its window go while _stack is still
  // alive; members are destroyed only after the body ends. Deleting an empty pointer does nothing.
  delete _mainWindowController;
}

AppDelegate *AppDelegate::shared() {
  return sharedDelegate.data();
}

void AppDelegate::connectMenuOutlets(Menu *mainMenu) {
  if (!mainMenu) {
    return;
  }
  // Pairs each item name with the address of the outlet it fills. A new outlet needs a row here as
  // well as the member in the header, otherwise it stays null and its check mark never changes.
  const std::initializer_list<std::pair<const char *, QPointer<MenuItem> *>> outlets = {
      {"toolsGrabberMenuItem", &toolsGrabberMenuItem},
      {"toolsLineMenuItem", &toolsLineMenuItem},
      {"toolsArrowMenuItem", &toolsArrowMenuItem},
      {"toolsRectangleMenuItem", &toolsRectangleMenuItem},
      {"toolsOvalMenuItem", &toolsOvalMenuItem},
      {"toolsAngleMenuItem", &toolsAngleMenuItem},
      {"toolsScribbleMenuItem", &toolsScribbleMenuItem},
      {"lineThicknessThinMenuItem", &lineThicknessThinMenuItem},
      {"lineThicknessMediumMenuItem", &lineThicknessMediumMenuItem},
      {"lineThicknessThickMenuItem", &lineThicknessThickMenuItem},
      {"lineColorCustomMenuItem", &lineColorCustomMenuItem},
      {"lineColorWhiteMenuItem", &lineColorWhiteMenuItem},
      {"lineColorRedMenuItem", &lineColorRedMenuItem},
      {"lineColorOrangeMenuItem", &lineColorOrangeMenuItem},
      {"lineColorYellowMenuItem", &lineColorYellowMenuItem},
      {"lineColorGreenMenuItem", &lineColorGreenMenuItem},
      {"lineColorBlueMenuItem", &lineColorBlueMenuItem},
      {"lineColorPurpleMenuItem", &lineColorPurpleMenuItem},
      {"lineColorBlackMenuItem", &lineColorBlackMenuItem},
      {"degreesShowLinesMenuItem", &degreesShowLinesMenuItem},
      {"degreesShowToNearestAxisMenuItem", &degreesShowToNearestAxisMenuItem},
      {"degreesShowNegativeMenuItem", &degreesShowNegativeMenuItem},
      {"showTimecodesMenuItem", &showTimecodesMenuItem},
      {"tempoMenuItem", &tempoMenuItem},
      {"flipLeftVideoMenuItem", &flipLeftVideoMenuItem},
      {"flipRightVideoMenuItem", &flipRightVideoMenuItem},
      {"playbackControlsSelectVideo", &playbackControlsSelectVideo},
      {"playbackControlsSyncViewers", &playbackControlsSyncViewers},
      {"playbackControlsPlayPause", &playbackControlsPlayPause},
      {"mirrorDisplayMenuItem", &mirrorDisplayMenuItem},
  };
  // Every outlet is overwritten with its lookup result, so a second call with another menu rebinds
  // them all.
  for (const auto &[name, outlet] : outlets) {
    *outlet = mainMenu->findItem(QString::fromLatin1(name));
  }
}

// ---- Start-up ----

void AppDelegate::awakeFromNib() {
  // Cleared before the store is opened, since opening decides the flag anew. This method also runs
  // when a closed main window is toggled open, so a value from the earlier run must not linger.
  setDatabaseMigrationNeeded(false);
  BRVExtensions::logStringToFile(QStringLiteral("Application was launched and XIB loaded."));
  // Moving the program into an Applications folder and loading the screen-capture plug-in have no
  // Linux form: the program runs from where it is installed and the plug-in has nothing to load.
  if (!moveDataFileFromDocumentsIfNeeded()) {
    // Reached when the exit hook returns instead of ending the process. Start-up stops here,
    // before the store is opened or a window is made.
    return;
  }
  // Has to come before setMenuCheckMarksFromDefaults, which reads several of these keys.
  UserDefaults::standardUserDefaults()->registerDefaults(registeredDefaults());
  // A recording interrupted by a crash may have left the desktop's notification banners switched off.
  DoNotDisturb::restoreAfterInterruptedRecording();
  // Which address book serves the students' cards (Evolution Data Server or the vCard folder) is
  // decided once, here, and said in the log.
  BRVExtensions::logStringToFile(QStringLiteral("%@"), {ContactStore::chosenBackendDescription()});
  // The Contacts-link check is the first use of the store, which is opened (and the migration decided)
  // here, before applicationDidFinishLaunching reads the flag.
  if (_hooks.verifyAddressBookLinks) {
    _hooks.verifyAddressBookLinks();
  }
  // The result is ignored on purpose: the call is made so that the store gets opened even when no
  // link check is set.
  managedObjectContext();
  openMainWindow();
  setMenuCheckMarksFromDefaults();
  observePaletteNotifications();
  checkForDivXCodec();
}

void AppDelegate::openMainWindow() {
  if (!_mainWindowController) {
    _mainWindowController = _hooks.makeMainWindowController
                                ? _hooks.makeMainWindowController()
                                : new MainWindowController(QStringLiteral("MainWindow"));
  }
  // A hook may return no controller, and a controller may have no window; either way nothing is
  // shown and no close observer is added.
  AppWindow *window = _mainWindowController ? _mainWindowController->window() : nullptr;
  if (!window) {
    return;
  }
  window->setShowsMainMenu(true);
  window->makeMainWindow();
  window->makeKeyAndOrderFront();

  // One observer for the window of this run; a window made by an earlier run has closed already.
  auto *center = NotificationCenter::defaultCenter();
  center->removeObserver(_mainWindowWillCloseObserver);
  // The window is given as the notification's object so that the closing of other windows, such as
  // About, does not drop the main window's controller.
  _mainWindowWillCloseObserver = center->addObserver(
      this, WindowWillCloseNotification, NotificationObject(window),
      [this](const Notification &notification) { handleMainWindowWillClose(&notification); });
}

// Covers only the on/off options. The tool, thickness and colour marks are set by the select
// methods when palette notifications arrive.
void AppDelegate::setMenuCheckMarksFromDefaults() {
  auto *defaults = UserDefaults::standardUserDefaults();
  setChecked(degreesShowLinesMenuItem, defaults->boolForKey(ShowLineDegreesUserDefault));
  setChecked(degreesShowToNearestAxisMenuItem, defaults->boolForKey(ShowDegreesToNearestAxisUserDefault));
  setChecked(degreesShowNegativeMenuItem, defaults->boolForKey(ShowDegreeNegativeAmountsUserDefault));
  setChecked(showTimecodesMenuItem, defaults->boolForKey(ShowTimecodesOnVideosUserDefault));
  setChecked(tempoMenuItem, defaults->boolForKey(ShowTempoOnVideosUserDefault));
}

void AppDelegate::observePaletteNotifications() {
  // The menu follows the palette for the whole process; reopening the main window runs the start-up
  // again, and a second set of observers would only repeat the same work.
  if (_paletteObserversRegistered) {
    return;
  }
  _paletteObserversRegistered = true;
  auto *center = NotificationCenter::defaultCenter();
  center->addObserver(
      this, DrawingToolChangedNotification, {},
      [this](const Notification &n) {
        // If the key is missing, the QVariant is invalid and toString gives an empty string, which
        // matches no tool and so unchecks them all.
        selectToolMenuItem(n.userInfo().value(QStringLiteral("ToolIdentifier")).toString());
      },
      NotificationDelivery::Main);
  center->addObserver(
      this, LineThicknessChangedNotification, {},
      [this](const Notification &n) {
        selectLineThicknessMenuItem(n.userInfo().value(QStringLiteral("LineThicknessName")).toString());
      },
      NotificationDelivery::Main);
  center->addObserver(
      this, LineColorChangedNotification, {},
      [this](const Notification &n) {
        selectLineColorMenuItem(n.userInfo().value(QStringLiteral("LineColorName")).toString());
      },
      NotificationDelivery::Main);
}

// Works as a radio group: every item is set on each call, so the previous choice is cleared
// without being remembered. "DrawingToolTypeOval" turns the oval item on and the other six off; an
// unknown name turns all seven off.
void AppDelegate::selectToolMenuItem(const QString &toolName) {
  setChecked(toolsGrabberMenuItem, toolName == QLatin1String("DrawingToolTypeHand"));
  setChecked(toolsLineMenuItem, toolName == QLatin1String("DrawingToolTypeLine"));
  setChecked(toolsArrowMenuItem, toolName == QLatin1String("DrawingToolTypeLineArrow"));
  setChecked(toolsRectangleMenuItem, toolName == QLatin1String("DrawingToolTypeRectangle"));
  setChecked(toolsOvalMenuItem, toolName == QLatin1String("DrawingToolTypeOval"));
  setChecked(toolsAngleMenuItem, toolName == QLatin1String("DrawingToolTypeAngle"));
  setChecked(toolsScribbleMenuItem, toolName == QLatin1String("DrawingToolTypeScribble"));
}

void AppDelegate::selectLineThicknessMenuItem(const QString &thicknessName) {
  setChecked(lineThicknessThinMenuItem, thicknessName == QLatin1String("DrawingToolLineThicknessThin"));
  setChecked(lineThicknessMediumMenuItem, thicknessName == QLatin1String("DrawingToolLineThicknessMedium"));
  setChecked(lineThicknessThickMenuItem, thicknessName == QLatin1String("DrawingToolLineThicknessThick"));
}

// Same scheme as selectToolMenuItem, over nine colours: at most one item ends up checked.
void AppDelegate::selectLineColorMenuItem(const QString &colorName) {
  setChecked(lineColorCustomMenuItem, colorName == QLatin1String("DrawingToolLineColorCustom"));
  setChecked(lineColorWhiteMenuItem, colorName == QLatin1String("DrawingToolLineColorWhite"));
  setChecked(lineColorRedMenuItem, colorName == QLatin1String("DrawingToolLineColorRed"));
  setChecked(lineColorOrangeMenuItem, colorName == QLatin1String("DrawingToolLineColorOrange"));
  setChecked(lineColorYellowMenuItem, colorName == QLatin1String("DrawingToolLineColorYellow"));
  setChecked(lineColorGreenMenuItem, colorName == QLatin1String("DrawingToolLineColorGreen"));
  setChecked(lineColorBlueMenuItem, colorName == QLatin1String("DrawingToolLineColorBlue"));
  setChecked(lineColorPurpleMenuItem, colorName == QLatin1String("DrawingToolLineColorPurple"));
  setChecked(lineColorBlackMenuItem, colorName == QLatin1String("DrawingToolLineColorBlack"));
}

// ---- After launching ----

void AppDelegate::applicationDidFinishLaunching(const Notification &) {
  // Relies on awakeFromNib having made the main window; without one, the stored palette choices
  // are not sent.
  restorePaletteSelection();
  showDatabaseUpgradeAlertIfNeeded();
  if (!_quitLockObserversRegistered) {
    // Guards against a second pair of observers, which would handle each begin and end
    // notification twice.
    _quitLockObserversRegistered = true;
    auto *center = NotificationCenter::defaultCenter();
    center->addObserver(this, BeginningTerminationSensitiveProcessNotification, {},
                        [this](const Notification &n) { terminationSensitiveProcessBegan(n); });
    center->addObserver(this, EndedTerminationSensitiveProcessNotification, {},
                        [this](const Notification &n) { terminationSensitiveProcessEnded(n); });
  }
}

void AppDelegate::restorePaletteSelection() {
  AppWindow *window = _mainWindowController ? _mainWindowController->window() : nullptr;
  if (!window) {
    return;
  }
  // Sends the action with the menu item as its sender, just as if the user had picked that item,
  // so the restored choice takes the same path as a click.
  auto send = [window](const QString &selector, MenuItem *item) {
    // The workspace takes the id from the item's tag; without the item there is nothing to send.
    if (item) {
      // The item is stored in the QVariant as a QObject pointer, so the receiver has to extract
      // that type and cast it, not ask for a MenuItem pointer.
      window->tryToPerform(selector, QVariant::fromValue(static_cast<QObject *>(item)));
    }
  };
  auto *defaults = UserDefaults::standardUserDefaults();
  // The order is tied to the stored number, which counts from 1: a stored 3 gives tools.at(2), the
  // arrow. Reordering the list would change what existing settings mean.
  const QList<MenuItem *> tools = {toolsGrabberMenuItem,   toolsLineMenuItem, toolsArrowMenuItem,
                                   toolsRectangleMenuItem, toolsOvalMenuItem, toolsAngleMenuItem,
                                   toolsScribbleMenuItem};
  const qint64 tool = defaults->integerForKey(SelectedToolboxToolUserDefault);
  // Anything outside 1 to 7, including 0, sends nothing and also keeps at() within the list.
  if (tool >= 1 && tool <= 7) {
    send(QStringLiteral("setDrawingTool:"), tools.at(tool - 1));
  }
  const QList<MenuItem *> thicknesses = {lineThicknessThinMenuItem, lineThicknessMediumMenuItem,
                                         lineThicknessThickMenuItem};
  // Also counts from 1: a stored 2 gives index 1, the medium line.
  const qint64 thickness = defaults->integerForKey(SelectedLineWidthUserDefault);
  if (thickness >= 1 && thickness <= 3) {
    send(QStringLiteral("setLineThickness:"), thicknesses.at(thickness - 1));
  }
  const QList<MenuItem *> colors = {lineColorCustomMenuItem, lineColorWhiteMenuItem,  lineColorRedMenuItem,
                                    lineColorOrangeMenuItem, lineColorYellowMenuItem, lineColorGreenMenuItem,
                                    lineColorBlueMenuItem,   lineColorPurpleMenuItem, lineColorBlackMenuItem};
  const qint64 color = defaults->integerForKey(SelectedLineColorUserDefault);
  // Colours count from 0, unlike tools and thicknesses, so no 1 is subtracted: 0 is custom, 2 is
  // red, 8 is black. Here a stored 0 is a real choice and is sent.
  if (color >= 0 && color <= 8) {
    send(QStringLiteral("setLineColor:"), colors.at(color));
  }
}

void AppDelegate::showDatabaseUpgradeAlertIfNeeded() {
  if (!databaseMigrationNeeded()) {
    return;
  }
  QString text = localizedString(QStringLiteral(
      "Your database has been upgraded to support Zembrix [VER_NO]. Using this database with an older "
      "version will "
      "result in errors and may result in corruption. Please use this database only with Zembrix [VER_NO] or "
      "later."));
  // The version is filled in after localization, so translations must keep the [VER_NO] marker.
  // replace changes every occurrence, and the text holds two.
  text.replace(QStringLiteral("[VER_NO]"),
               Bundle::mainBundle().objectForInfoDictionaryKey(BundleVersionKey).toString());
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Database Upgraded")));
  alert.setInformativeText(text);
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.runModal();
}

// ---- Files, reopening, hiding ----

bool AppDelegate::applicationOpenFile(Application *, const QString &filename) {
  // Opening the data bundle only brings the application forward.
  const qsizetype slash = filename.lastIndexOf(QLatin1Char('/'));
  // The dot must come after the last slash with at least one character between them. In "/a/b.x"
  // the slash is at 2 and the dot at 4, and 4 > 3 passes; in "/a/.x" the dot is at 3 and fails.
  // Without any slash, lastIndexOf gives -1, so "b.x" passes with 1 > 0. The extension comparison
  // is case-sensitive.
  const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
  return dot > slash + 1 && filename.mid(dot + 1) == BRVDataBundleExtension;
}

bool AppDelegate::applicationShouldHandleReopen(Application *, bool) {
  if (_mainWindowController) {
    if (AppWindow *window = _mainWindowController->window()) {
      window->makeKeyAndOrderFront();
    }
  } else {
    // With no controller the toggle can only take its opening branch, which runs the whole
    // start-up again. The empty sender does no harm, as only the closing branch uses it.
    toggleMainWindowOpen({});
  }
  return false;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(Application *) {
  // Keeps the process running without a window, so that the reopen handler or the toggle action
  // can bring the main window back later.
  return false;
}

void AppDelegate::applicationWillUnhide(const Notification &) {
  BRVExtensions::logStringToFile(QStringLiteral("Remove mirror!"));
}

void AppDelegate::applicationDidUnhide(const Notification &) {
  // The cast gives null for an empty pointer and for a controller of another class, which the
  // makeMainWindowController hook may supply; the refresh is then skipped.
  if (auto *controller = qobject_cast<MainWindowController *>(_mainWindowController.data())) {
    controller->refreshLibraryDisplay();
  }
}

// ---- Main window open or closed ----

void AppDelegate::handleMainWindowWillClose(const Notification *) {
  NotificationCenter::defaultCenter()->removeObserver(_mainWindowWillCloseObserver);
  // Resetting the token and the controller pointer makes a second call harmless. That matters
  // because toggleMainWindowOpen calls this directly even when the close notification has already
  // done so.
  _mainWindowWillCloseObserver = ObserverToken();
  if (_mainWindowController) {
    // The window is still closing: the controller (and with it the window) goes once that is done.
    _mainWindowController->deleteLater();
    // Emptied at once although the object lives on until the event loop deletes it, so a toggle or
    // reopen in between already sees the window as closed and makes a new controller.
    _mainWindowController = nullptr;
  }
}

void AppDelegate::toggleMainWindowOpen(const ActionSender &sender) {
  if (!_mainWindowController) {
    // Opening repeats the full start-up, not just the window, so each step in awakeFromNib has to
    // tolerate being run more than once per process.
    awakeFromNib();
    return;
  }
  if (AppWindow *window = _mainWindowController->window()) {
    window->performClose(sender);
  }
  // Needed for a controller without a window, which sends no close notification. If the
  // notification was already handled during performClose, the pointer is empty and nothing more is
  // deleted.
  handleMainWindowWillClose(nullptr);
}

// ---- Store stack ----

ManagedObjectModel *AppDelegate::managedObjectModel() {
  return _stack->managedObjectModel();
}

PersistentStoreCoordinator *AppDelegate::persistentStoreCoordinator() {
  return _stack->persistentStoreCoordinator();
}

ManagedObjectContext *AppDelegate::managedObjectContext() {
  return _stack->managedObjectContext();
}

// The flag is kept in the stack rather than copied here, so the upgrade alert reads the same value
// that opening the store left behind.
bool AppDelegate::databaseMigrationNeeded() const {
  return _stack->databaseMigrationNeeded();
}

void AppDelegate::setDatabaseMigrationNeeded(bool needed) {
  _stack->setDatabaseMigrationNeeded(needed);
}

// May return when a hook is set, so callers must stop their own work afterwards, as awakeFromNib
// does after a failed move.
void AppDelegate::exitProcess(int status) {
  if (_hooks.exitProcess) {
    _hooks.exitProcess(status);
    return;
  }
  // std::exit runs static destructors and atexit handlers but does not unwind the call stack, so
  // local objects of the callers are not destroyed.
  std::exit(status);
}
