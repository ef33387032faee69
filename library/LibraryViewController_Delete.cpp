// Deleting library items: the confirmation, then the records with everything below them; movies go
// to the Trash, the library's posters and empty folders are removed, and whatever else a container's
// folder holds goes to the Trash with it. Every path is checked to lie strictly inside the data
// bundle, and nothing a remaining record still uses is removed.
#include "library/BRVSourceList.h"
#include "library/LibraryFolderPaths.h"
#include "library/LibraryViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathGuard.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Alert.h"
#include "platform/ui/DesktopServices.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Deletion runs in two steps. The action turns rows into items and asks the user, then
// deleteLibraryItems lists those items with everything below them in _libraryItemIDs. That list
// drives two passes: the first schedules file work in a journal and collects the folders, the
// second marks the records as deleted. Folders are judged only after the second pass, because the
// answer depends on which records remain. The journal's commit then saves the records and carries
// out the file work, so nothing on disk changes before it.
const QString kRemoveMovieFromPlayerNotification = QStringLiteral("RemoveMovieFromPlayerNotification");

// Looks one level down only, which is enough to choose the wording of the alert: a student with
// one empty lesson already counts as holding something. A video, or an item of another type, gives
// false.
bool holdsSomething(BRVCDSourceListItem *item) {
  if (auto *student = qobject_cast<BRVCDStudent *>(item)) {
    return !student->lessons().isEmpty();
  }
  if (auto *lesson = qobject_cast<BRVCDLesson *>(item)) {
    return !lesson->videos().isEmpty();
  }
  if (auto *model = qobject_cast<BRVCDModel *>(item)) {
    return !model->videos().isEmpty();
  }
  if (auto *other = qobject_cast<BRVCDOtherFolder *>(item)) {
    return !other->videos().isEmpty();
  }
  return false;
}

// The added slash keeps a sibling with a longer name out: "/B/Ann2/a.mov" is not under "/B/Ann". A
// folder is not under itself, so callers compare for equality separately. The folder must come
// without a trailing slash, as QDir::cleanPath leaves it.
bool isUnder(const QString &path, const QString &folder) {
  return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QList<int> LibraryViewController::contextRows() const {
  return labelRows();
}

// Groups are the rows at level 0. An empty row list gives true even when there is no list view,
// while a missing list view gives false as soon as there is a row to check.
bool LibraryViewController::rowsHoldNoGroup(const QList<int> &rows) const {
  BRVSourceList *list = libraryList();
  for (int row : rows) {
    if (!list || list->levelForRow(row) == 0) {
      return false;
    }
  }
  return true;
}

// The string stands in for a real sender: deleteItemsFromLibrary recognizes it and takes the
// context menu's rows instead of the selection.
void LibraryViewController::deleteItemViaContextMenu(const ActionSender &) {
  deleteItemsFromLibrary(QStringLiteral("ContextMenu"));
}

void LibraryViewController::deleteItemsFromLibrary(const ActionSender &sender) {
  BRVSourceList *list = libraryList();
  if (!list) {
    return;
  }
  const bool fromContextMenu = sender.typeId() == QMetaType::QString && sender.toString() == "ContextMenu";
  const QList<int> rows = fromContextMenu ? contextRows() : list->selectedRowIndexes();
  QList<BRVCDSourceListItem *> items;
  for (int row : rows) {
    auto *item = qobject_cast<BRVCDSourceListItem *>(list->itemAtRow(row));
    // Groups are dropped silently, so a mixed selection still deletes its other items.
    if (item && !qobject_cast<BRVCDVideoGroup *>(item)) {
      items.append(item);
    }
  }
  if (items.isEmpty()) {
    return;
  }
  const bool singular = items.size() == 1 && !holdsSomething(items.first());
  Alert alert;
  alert.setMessageText(localizedString(
      singular
          ? QStringLiteral("Are you sure you want to delete the selected item from your Zembrix Library?")
          : QStringLiteral("Are you sure you want to delete the selected items from your Zembrix Library?")));
  alert.setInformativeText(localizedString(QStringLiteral("Any deleted videos will be moved to the trash.")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Delete")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Cancel")));
  // Delete is the first button only because it was added first; swapping the two
  // addButtonWithTitle calls would turn Cancel into the confirmation.
  if (alert.runModal() != AlertFirstButtonReturn) {
    return;
  }
  deleteLibraryItems(items);
  list->selectRowIndexes({}, false);
}

// Adds what lies below the parent but not the parent itself, which the caller has already listed.
// A student with one lesson of two videos adds three entries: the lesson, then its videos.
void LibraryViewController::storeChildManagedObjectIDsForParentObject(BRVCDSourceListItem *parent) {
  const auto add = [this](BRVCDSourceListItem *item) {
    // A student and one of its lessons can both be selected; without this test the lesson and its
    // videos would be handled twice.
    if (!_libraryItemIDs.contains(item)) {
      _libraryItemIDs.append(item);
    }
  };
  if (auto *student = qobject_cast<BRVCDStudent *>(parent)) {
    for (BRVCDLesson *lesson : student->lessons()) {
      add(lesson);
      storeChildManagedObjectIDsForParentObject(lesson);
    }
    return;
  }
  QList<BRVCDVideo *> videos;
  if (auto *lesson = qobject_cast<BRVCDLesson *>(parent)) {
    videos = lesson->videos();
  } else if (auto *model = qobject_cast<BRVCDModel *>(parent)) {
    videos = model->videos();
  } else if (auto *other = qobject_cast<BRVCDOtherFolder *>(parent)) {
    videos = other->videos();
  }
  for (BRVCDVideo *video : videos) {
    add(video);
  }
}

bool LibraryViewController::isSafeToDeleteFileWithPath(const QString &path) const {
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  // A path that does not exist is refused here, which also matters further down: canonicalFilePath
  // returns an empty string for a missing file, and the comparisons would then mean nothing.
  if (path.isEmpty() || bundle.isEmpty() || !QFileInfo::exists(path)) {
    return false;
  }
  const QString clean = QDir::cleanPath(path);
  if (!PathGuard::isStrictlyInside(clean, bundle)) {
    return false;
  }
  // What holds the library itself is never deleted: the group folders, the staging folder, the store.
  const QString canonical = QFileInfo(clean).canonicalFilePath();
  const QString canonicalBundle = QFileInfo(bundle).canonicalFilePath();
  // Both sides are canonical, so a symbolic link to a group folder is caught too. Only direct
  // children of the bundle match; a deeper folder that happens to be called the same is not
  // protected by this loop.
  for (const QString &name :
       {Bundle::mainBundle().localizedString("STUDENTS"), Bundle::mainBundle().localizedString("MODELS"),
        Bundle::mainBundle().localizedString("OTHER"), BRVImportFolderName}) {
    if (canonical == QDir(canonicalBundle).filePath(name)) {
      return false;
    }
  }
  const QFileInfo info(canonical);
  // The prefix covers every file at the top of the bundle whose name continues from it, for
  // example "Zembrix Data.sqlite-wal".
  return !(info.path() == canonicalBundle && info.fileName().startsWith(QStringLiteral("Zembrix Data.sql")));
}

void LibraryViewController::deleteLibraryItems(const QList<BRVCDSourceListItem *> &items) {
  BRVSourceList *list = libraryList();
  if (list) {
    // Rows are counted now, while every record is whole.
    list->selectRowIndexes({}, false);
    list->numberOfRows();
  }
  _libraryItemIDs.clear();
  for (BRVCDSourceListItem *item : items) {
    if (!_libraryItemIDs.contains(item)) {
      _libraryItemIDs.append(item);
    }
    if (!qobject_cast<BRVCDVideo *>(item)) {
      storeChildManagedObjectIDsForParentObject(item);
    }
  }
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  const QDir bundleDir(bundle);
  // The records go with one save; the files go after it, through the journal, so that a kill at any
  // moment leaves either everything or nothing deleted after the next start.
  BRVFileJournal journal(QStringLiteral("Delete"), bundle);
  QStringList folders;
  for (BRVCDSourceListItem *object : std::as_const(_libraryItemIDs)) {
    // Only the file work is skipped for such an item; its record is still deleted in the second
    // pass.
    if (object->bundlePath().isEmpty() || bundle.isEmpty()) {
      BRVExtensions::logStringToFile(
          QStringLiteral("Attempting to delete library item with invalid bundle path: %@"),
          {object->title()});
      continue;
    }
    // Cleaned in the same way as in pathsStillInUse, since the two sets of paths are later
    // compared as plain strings.
    const QString path = QDir::cleanPath(bundleDir.filePath(object->bundlePath()));
    if (auto *video = qobject_cast<BRVCDVideo *>(object)) {
      NotificationCenter::defaultCenter()->post(kRemoveMovieFromPlayerNotification, path);
      BRVExtensions::logStringToFile(QStringLiteral("Moving library file to trash: %@"), {path});
      // A movie already missing from disk does not stop the deletion of its record.
      if (QFileInfo(path).isFile() && isSafeToDeleteFileWithPath(path)) {
        journal.trashAfterSave(bundleDir.relativeFilePath(path));
      }
      // The poster is the library's own; a still image is its own poster and goes with the movie.
      const QString poster = video->posterImageFileName().isEmpty()
                                 ? QString()
                                 : QDir::cleanPath(bundleDir.filePath(video->posterImageFileName()));
      // Without the isOwnPoster test a still image would be scheduled twice, once for the Trash
      // and once for removal.
      if (!poster.isEmpty() && !video->isOwnPoster() && QFileInfo(poster).isFile() &&
          isSafeToDeleteFileWithPath(poster)) {
        BRVExtensions::logStringToFile(QStringLiteral("Deleting library file: %@"), {poster});
        journal.removeAfterSave(bundleDir.relativeFilePath(poster));
      }
    } else if (QFileInfo(path).isDir()) {
      folders.append(path);
    }
  }

  ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
  for (BRVCDSourceListItem *object : std::as_const(_libraryItemIDs)) {
    if (context && object->managedObjectContext() == context) {
      context->deleteObject(object);
    }
  }
  // A folder goes, with what the user put there going to the Trash, only when no remaining record
  // keeps a file or its own folder in it.
  if (const std::optional<QStringList> inUse = pathsStillInUse(bundleDir)) {
    // Outermost first: a student's folder goes to the Trash as one item, its lessons' inside it.
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.count('/') < b.count('/'); });
    for (const QString &folder : std::as_const(folders)) {
      BRVExtensions::logStringToFile(QStringLiteral("Deleting Library Folder: %@"), {folder});
      // One kept file holds every folder above it: a remaining "/B/Ann/L1/a.mov" keeps both
      // "/B/Ann/L1" and "/B/Ann". Equality covers a remaining container that shares this very
      // folder.
      const bool holdsKept = std::any_of(inUse->begin(), inUse->end(),
                                         [&](const QString &p) { return p == folder || isUnder(p, folder); });
      if (!holdsKept && isSafeToDeleteFileWithPath(folder)) {
        journal.clearFolderAfterSave(bundleDir.relativeFilePath(folder));
      }
    }
  }
  if (context) {
    Error error;
    if (!journal.commit(context, &error)) {
      BRVExtensions::logStringToFile(QStringLiteral("Unable to delete Library items: %@"),
                                     {error.localizedDescription()});
    }
  }
  refreshLibrary();
  if (list) {
    list->setCurrentRow(-1);
    list->selectRowIndexes({}, false);
  }
  // These are bare pointers to records that have just been deleted, so they must not outlive this
  // call.
  _libraryItemIDs.clear();
}

// Returns full, cleaned paths. An empty list and no value mean opposite things to the caller: with
// an empty list no record holds any folder back, with no value every folder stays.
std::optional<QStringList> LibraryViewController::pathsStillInUse(const QDir &bundleDir) const {
  QStringList inUse;
  Error error;
  const auto videos =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideo>("Video", nullptr, &error);
  if (!videos) {
    return std::nullopt; // without knowing what stays, no folder is removed
  }
  for (BRVCDVideo *video : *videos) {
    // The poster counts separately because it can lie in another folder than its movie:
    // moveVideoIntoContainer leaves it behind when its move fails.
    for (const QString &relative : {video->bundlePath(), video->posterImageFileName()}) {
      if (!relative.isEmpty()) {
        inUse.append(QDir::cleanPath(bundleDir.filePath(relative)));
      }
    }
  }
  const std::optional<QStringList> containers = LibraryFolderPaths::containerFolders();
  if (!containers) {
    return std::nullopt;
  }
  // Containers are added as well as videos, so that a remaining lesson or model without videos
  // still keeps its folder.
  for (const QString &container : *containers) {
    inUse.append(QDir::cleanPath(bundleDir.filePath(container)));
  }
  return inUse;
}
