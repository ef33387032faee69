// Start-up steps of the application delegate that look at the disk: the data-bundle move from
// Documents to the videos folder, the registered defaults and the codec warning.
#include "shell/AppDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/DesktopServices.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>

// Fallback values, which count only where the user has stored none. The bundle path entry is never
// empty in normal use, so registering these before moveDataFileFromDocumentsIfNeeded() would make
// that step return at its first test.
QVariantMap AppDelegate::registeredDefaults() {
  return {
      {BundlePathUserDefault, StandardPaths::moviesDirectory()},
      {ShowLineDegreesUserDefault, false},
      {ShowDegreesToNearestAxisUserDefault, false},
      {ShowDegreeNegativeAmountsUserDefault, false},
      {SelectedToolboxToolUserDefault, 2},
      {SelectedLineWidthUserDefault, 2},
      {SelectedLineColorUserDefault, 2},
      {SelectedSearchFilterUserDefault, QVariantList{true, true, true}},
      {PMPrintingExpandedStateForPrint, true},
      {ShowTimecodesOnVideosUserDefault, false},
      {ShowVideosInBlackAndWhite, false},
      {ShowTempoOnVideosUserDefault, false},
      {QStringLiteral("WatermarkOpacity"), 80},
      {QStringLiteral("WatermarkScale"), 20},
      {QStringLiteral("WatermarkLocation"), 3},
  };
}

// Gives true whenever start-up may go on, which includes having nothing to move; false comes only
// from a failed move, after the user was told and exitProcess() was called.
bool AppDelegate::moveDataFileFromDocumentsIfNeeded() {
  // Read before the defaults are registered: on the first run of the start-up only a folder the user
  // stored counts; later runs see the registered folder and never move anything.
  if (!UserDefaults::standardUserDefaults()->stringForKey(BundlePathUserDefault).isEmpty()) {
    return true;
  }
  auto *workspace = BRVAppWorkspace::sharedInstance();
  const QString documents = StandardPaths::documentsDirectory();
  const QString movies = StandardPaths::moviesDirectory();
  const QString documentsBundle = workspace->fullPathForDataBundleInFolder(documents, false, false);
  const QString moviesBundle = workspace->fullPathForDataBundleInFolder(movies, false, false);
  // An empty path means no bundle name could be worked out for that folder, so there is nothing to
  // compare or move.
  if (documentsBundle.isEmpty() || moviesBundle.isEmpty()) {
    return true;
  }
  // The data can stand on disk in two forms, with the extension and without. For a bundle path
  // "/Movies/Data.ext" the plain form is "/Movies/Data", and both have to be looked for.
  const QString documentsPlain = BRVExtensions::stringByDeletingPathExtension(documentsBundle);
  const QString moviesPlain = BRVExtensions::stringByDeletingPathExtension(moviesBundle);
  // Data of either form in the videos folder ends the step: it is kept, and whatever lies in
  // Documents stays there.
  if (FileSystem::itemExists(moviesBundle) || FileSystem::itemExists(moviesPlain)) {
    return true;
  }
  // If Documents holds both forms, the plain one is chosen and the other is left behind.
  const bool plainExists = FileSystem::itemExists(documentsPlain);
  if (!plainExists && !FileSystem::itemExists(documentsBundle)) {
    return true;
  }

  // Source and destination are taken in the same form, so the move changes the folder but not the
  // name.
  const QString source = plainExists ? documentsPlain : documentsBundle;
  const QString destination = plainExists ? moviesPlain : moviesBundle;
  Error error;
  // A fresh account may have no videos folder yet; the move never replaces what stands there.
  const bool moved = FileSystem::createDirectory(movies, true, &error) &&
                     FileSystem::moveItemNoReplace(source, destination, &error);
  // The && above skips the move when the folder cannot be made, so the error belongs to the step
  // that failed.
  if (moved) {
    Alert alert;
    alert.setMessageText(
        localizedString(QStringLiteral("Your Zembrix Data file has been moved to your Movies folder")));
    alert.setInformativeText(localizedString(QStringLiteral(
        "From now on, you will find your Zembrix Data file in the Movies folder in your home folder.")));
    alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
    alert.runModal();
    return true;
  }

  // Logged before the alert is shown, so the record exists whatever the user does next.
  BRVExtensions::logStringToFile(QStringLiteral("Move data file from %@ to %@ failed: %@"),
                                 {source, destination, error.description()});
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Failed to move Zembrix Data file")));
  alert.setInformativeText(
      Format::string(localizedString(QStringLiteral(
                         "Zembrix was not able to move your Zembrix Data file to the Movies folder from the "
                         "Documents folder. Please move it manually and re-launch Zembrix.\n\nThe error "
                         "was: %@")),
                     {error.localizedDescription()}));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Quit")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Show Zembrix Data File")));
  // Both buttons lead to the exit below. The second one first shows the source, which is still in
  // Documents, so that the user can move it by hand as the text asks.
  if (alert.runModal() == AlertSecondButtonReturn) {
    DesktopServices::shared()->activateFileViewerSelecting({source});
  }
  exitProcess(-1);
  return false;
}

// Only warns: nothing is removed, and start-up goes on after either button.
void AppDelegate::checkForDivXCodec() {
  auto *workspace = BRVAppWorkspace::sharedInstance();
  // The library folder is kept beside the component because selectFile() is given both.
  struct Candidate {
    QString component;
    QString libraryFolder;
  };
  QList<Candidate> found;
  for (const QString &library : {workspace->libraryFolderUser(), workspace->libraryFolderLocal()}) {
    // An empty folder must be skipped: QDir would take it as the current directory, and the test
    // would look for the component in an unrelated place.
    if (library.isEmpty()) {
      continue;
    }
    const QString component = QDir(library).filePath(QStringLiteral("QuickTime/3ivxVideoCodec.component"));
    if (FileSystem::itemExists(component)) {
      found.append({component, library});
    }
  }
  // The alert waits until both libraries are searched, so two installed copies still give one
  // warning.
  if (found.isEmpty()) {
    return;
  }
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Uh oh! Incompatible QuickTime Plugin Found!")));
  alert.setInformativeText(
      localizedString(QStringLiteral("Zembrix has detected the presence of the 3ivx QuickTime plugin, "
                                     "commonly installed by Flip cameras. This "
                                     "software is incompatible with Lion (Mac OS X 10.7) and will prevent "
                                     "videos from loading properly in Zembrix. "
                                     "Please remove the plugin before using Zembrix. Thanks!")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Show in Finder")));
  // Every response but the first button, OK, counts as "Show in Finder". Each copy is then shown,
  // so one in the user's library and one in the local library give two calls.
  if (alert.runModal() != AlertFirstButtonReturn) {
    for (const Candidate &candidate : found) {
      DesktopServices::shared()->selectFile(candidate.component, candidate.libraryFolder);
    }
  }
}
