// The application delegate's menu commands (help, logs), the playback and flip items the workspace
// keeps current through it, and which of its own items are enabled.
#include "shell/AppDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/Alert.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/MenuItem.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/DesktopOpening.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "shell/window/MainWindowController.h"
#include "shell/window/MainWindowPanes.h"
#include "shell/MirrorDisplay.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>

namespace {

// The Info.plist key of the help page's address.
const QString kHelpURLInfoKey = QStringLiteral("ZembrixHelpURL");

// The comparison is exact and case-sensitive, and the trailing colon counts: "showHelp" does not
// match "showHelp:".
bool isOneOf(const QString &action, std::initializer_list<const char *> actions) {
  for (const char *candidate : actions) {
    if (action == QLatin1String(candidate)) {
      return true;
    }
  }
  return false;
}

// The sender carries the video itself, not the clicked item. One flip, horizontal or vertical, is
// enough for the check mark; a sender that holds no BRVCDVideo clears it.
void setFlipCheckMark(MenuItem *item, const ActionSender &sender) {
  if (!item) {
    return;
  }
  const auto *video = qobject_cast<const BRVCDVideo *>(sender.value<QObject *>());
  const bool flipped = video && (video->playbackFlippedHorizontally() || video->playbackFlippedVertically());
  item->setState(flipped ? ControlState::On : ControlState::Off);
}

} // namespace

void AppDelegate::registerMenuActions() {
  registerAction(QStringLiteral("showHelp:"), this, &AppDelegate::showHelp);
  registerAction(QStringLiteral("showLogFiles:"), this, &AppDelegate::showLogFiles);
  // This selector has no colon because the method takes no sender; the lambda drops the one that
  // registerAction's handlers receive.
  registerAction(QStringLiteral("updatePlaybackMenuItemTitles"),
                 [this](const ActionSender &) { updatePlaybackMenuItemTitles(); });
  registerAction(QStringLiteral("setFlipLeftVideoMenuItemStatusForVideoMO:"), this,
                 &AppDelegate::setFlipLeftVideoMenuItemStatusForVideoMO);
  registerAction(QStringLiteral("setFlipRightVideoMenuItemStatusForVideoMO:"), this,
                 &AppDelegate::setFlipRightVideoMenuItemStatusForVideoMO);
}

// A value that does not convert to text gives an empty QUrl, so showHelp() must cope with an
// address that cannot be opened; it has the alert ready for that.
QUrl AppDelegate::helpPageURL() {
  return QUrl(Bundle::mainBundle().objectForInfoDictionaryKey(kHelpURLInfoKey).toString());
}

void AppDelegate::showHelp(const ActionSender &) {
  const QUrl address = helpPageURL();
  DesktopOpening::openOrAlert(address, DesktopOpening::unableToVisitAlert(address));
}

void AppDelegate::showLogFiles(const ActionSender &) {
  // Before the first line of the day the folder may not be there yet: the browser shows it empty.
  const QString folder = NLTExtensions::nlt_appSupportDirectory() + QStringLiteral("/Logs");
  // mkpath() also makes missing parent folders and leaves an existing folder as it is.
  QDir().mkpath(folder);
  const Alert failure = DesktopOpening::folderNotShownAlert(
      localizedString(QStringLiteral("The log folder could not be opened.")), folder);
  // The result comes through a callback, so the folder and the prepared alert are captured by
  // value and do not depend on this function's locals. The failure is logged before the modal
  // alert holds things up.
  DesktopServices::shared()->openURL(
      QUrl::fromLocalFile(folder), [folder, failure](bool opened, const Error &) {
        if (!opened) {
          BRVExtensions::logStringToFile(QStringLiteral("Unable to open the log folder %@"), {folder});
          Alert alert = failure;
          alert.runModal();
        }
      });
}

// Reads the state from the movie area and writes it into those menu items that exist. With no main
// window, or with an area that does not offer MainWindowMovieArea, the titles stay as they were.
void AppDelegate::updatePlaybackMenuItemTitles() {
  auto *windowController = qobject_cast<MainWindowController *>(_mainWindowController.data());
  const auto *movieArea =
      windowController
          ? dynamic_cast<const MainWindowMovieArea *>(windowController->movieAreaViewController())
          : nullptr;
  if (!movieArea) {
    return;
  }
  const qint32 active = movieArea->activePlayer();
  // The select item names the video that Control gives the commands to next.
  if (playbackControlsSelectVideo) {
    QString title;
    if (active == 1) {
      title = QStringLiteral("Control Video A");
    } else if (active == 2) {
      title = QStringLiteral("Control Video B");
    } else {
      title = movieArea->preLockPlayer() == 1 ? QStringLiteral("Control Video B")
                                              : QStringLiteral("Control Video A");
    }
    playbackControlsSelectVideo->setTitle(localizedString(title));
  }
  // Player 0 stands for both viewers running in step, so the item then offers to undo that; every
  // other value offers to sync them.
  if (playbackControlsSyncViewers) {
    playbackControlsSyncViewers->setTitle(
        localizedString(active == 0 ? QStringLiteral("Unsync Viewers") : QStringLiteral("Sync Viewers")));
  }
  // Only a single active player decides this title; with 0 the last title stays. The argument
  // picks the pane: true for player 1, false for player 2.
  if (playbackControlsPlayPause && (active == 1 || active == 2)) {
    playbackControlsPlayPause->setTitle(localizedString(
        movieArea->paneMovieIsPlaying(active == 1) ? QStringLiteral("Pause") : QStringLiteral("Play")));
  }
}

void AppDelegate::setFlipLeftVideoMenuItemStatusForVideoMO(const ActionSender &video) {
  setFlipCheckMark(flipLeftVideoMenuItem, video);
}

void AppDelegate::setFlipRightVideoMenuItemStatusForVideoMO(const ActionSender &video) {
  setFlipCheckMark(flipRightVideoMenuItem, video);
}

// Items are told apart by their action selector, not by title or tag. The three actions with a
// condition are settled first, the rest go through a fixed list, and an action in neither is
// disabled. A new action of the delegate therefore needs an entry here as well as its
// registration.
bool AppDelegate::validateMenuItem(MenuItem *item) {
  const QString action = item->action();
  // The same flag makes terminateApplication() return early and applicationShouldTerminate()
  // cancel, so the item is greyed out exactly while quitting would be refused by the lock.
  if (action == QLatin1String("terminateApplication:")) {
    return !_terminationDisabled;
  }
  // Screens are counted at each validation, so plugging one in or out needs no bookkeeping here.
  if (action == QLatin1String("mirrorDisplay:")) {
    return MirrorDisplay::hasSecondScreen();
  }
  if (action == QLatin1String("checkDatabaseIntegrity:")) {
    // The sheet needs its window and the store.
    return _mainWindowController && _stack->hasManagedObjectContext();
  }
  // Reopening the main window must stay possible while it is closed.
  return isOneOf(action, {"showAbout:", "showHelp:", "showLogFiles:", "showLineDegrees:",
                          "showDegreestoNearestAxis:", "showDegreesNegative:", "toggleMainWindowOpen:"});
}

// Interface items other than menu items can reach just the three degree toggles; for every other
// action the answer is false.
bool AppDelegate::validateUserInterfaceItem(UserInterfaceItem *item) {
  return isOneOf(item->action(), {"showLineDegrees:", "showDegreestoNearestAxis:", "showDegreesNegative:"});
}
