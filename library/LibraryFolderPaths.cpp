/*
 * Moves library folders and files inside the data bundle through a file journal and keeps stored
 * paths in step with the disk. An operation builds a FolderMoves on its journal, moves a container
 * with move(), then passes the paths below it through follow() or followVideos(), which consult
 * the list of moves made so far. The container has to move first: a path followed earlier would be
 * carried into the new folder by a move of its own. Only a move between two different paths begins
 * the journal, and commitOrSave() picks its way of saving by that.
 */
#include "library/LibraryFolderPaths.h"

#include "library/LibraryImportPipeline.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace LibraryFolderPaths {

QString lastComponent(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

QString parentOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash);
}

QString joined(const QString &folder, const QString &component) {
  return folder.isEmpty() ? component : folder + QLatin1Char('/') + component;
}

// Just the last component survives, so levels in between are dropped: "a/new" with
// "a/old/sub/x.mov" gives "a/new/x.mov".
QString rerooted(const QString &folder, const QString &path) {
  return path.isEmpty() ? path : joined(folder, lastComponent(path));
}

QString folderComponent(const QString &name) {
  return LibraryImportPipeline::sanitizedBaseName(name);
}

QString fullPath(const QString &relativePath) {
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  // Folder moves write on both ends: never through a link that leads out of the data bundle.
  if (!BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, relativePath)) {
    // The empty string is the refusal that move() and follow() test for, so it must not be joined
    // to another path.
    return {};
  }
  return bundle + QLatin1Char('/') + QDir::cleanPath(relativePath);
}

void logMoveFailure(const QString &description) {
  BRVExtensions::logStringToFile(QStringLiteral("%@: %@"),
                                 {localizedString(QStringLiteral("Error")), description});
}

std::optional<QStringList> containerFolders() {
  QStringList folders;
  for (const char *entity : {"Student", "Lesson", "Model", "OtherFolder"}) {
    const auto records = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDSourceListItem>(
        QString::fromLatin1(entity), nullptr, nullptr);
    // One unreadable entity voids the whole answer: with a partial list,
    // removeLeftFoldersAfterSave() would take a folder that a record names for one that nobody
    // needs.
    if (!records) {
      return std::nullopt;
    }
    for (BRVCDSourceListItem *record : *records) {
      if (!record->bundlePath().isEmpty()) {
        folders.append(record->bundlePath());
      }
    }
  }
  return folders;
}

FolderMoves::FolderMoves(BRVFileJournal &journal) : _journal(journal) {}

bool FolderMoves::move(const QString &fromRelative, const QString &toRelative) {
  const QString from = fullPath(fromRelative);
  const QString to = fullPath(toRelative);
  if (from.isEmpty() || to.isEmpty()) {
    logMoveFailure(QStringLiteral("Refused to move \"%1\" to \"%2\": not inside the data bundle")
                       .arg(fromRelative, toRelative));
    return false;
  }
  // Returning before the journal is begun keeps an operation that moves nothing on the plain-save
  // path of commitOrSave().
  if (from == to) {
    return true;
  }
  Error error;
  if (!_journal.begin(&error) || !_journal.move(fromRelative, toRelative, &error)) {
    logMoveFailure(error.description());
    return false;
  }
  // Recorded only after the move succeeded, and cleaned on both sides because currentPath()
  // compares paths as text.
  _moved.append({QDir::cleanPath(fromRelative), QDir::cleanPath(toRelative)});
  return true;
}

QString FolderMoves::currentPath(const QString &path) const {
  QString current = QDir::cleanPath(path);
  // Replays the moves in the order they were made, each on the result of the one before. With A to
  // B and then B/x to B/y, "A/x/m.mov" becomes "B/x/m.mov" and then "B/y/m.mov". The slash in the
  // prefix test keeps a move of "A/1" from catching "A/10".
  for (const auto &[from, to] : _moved) {
    if (current == from) {
      current = to;
    } else if (current.startsWith(from + QLatin1Char('/'))) {
      current = to + current.mid(from.size());
    }
  }
  return current;
}

QString FolderMoves::follow(const QString &path, const QString &newFolder) {
  if (path.isEmpty()) {
    return path;
  }
  const QString current = currentPath(path);
  if (current != QDir::cleanPath(path)) {
    return current; // taken along by a folder move
  }
  const QString folder = QDir::cleanPath(newFolder);
  // Already somewhere below the new folder, at whatever depth, so it is not flattened into the
  // folder's top level.
  if (current.startsWith(folder + QLatin1Char('/'))) {
    return current;
  }
  const QString full = fullPath(current);
  // There is nothing on disk to move, or the path is refused, so only the stored path changes.
  if (full.isEmpty() || !FileSystem::itemExists(full)) {
    return rerooted(newFolder, path);
  }
  const QString target = rerooted(folder, current);
  if (!move(current, target)) {
    return current; // it stays where it is, and so does its record
  }
  if (!_leftFolders.contains(parentOf(current))) {
    _leftFolders.append(parentOf(current));
  }
  return target;
}

void FolderMoves::removeLeftFoldersAfterSave() {
  if (_leftFolders.isEmpty()) {
    return; // nothing was moved out of a folder one by one: no need to read the records
  }
  // The folders items left, and the folders above them up to a student's or folder's own (a group's
  // folder always stays), deepest first; a folder a record still names stays too.
  QStringList folders;
  for (const QString &left : std::as_const(_leftFolders)) {
    // "S/Ann/2024-01-05" adds itself and "S/Ann"; "S" has no slash and ends the loop.
    for (QString folder = left; folder.count(QLatin1Char('/')) >= 1; folder = parentOf(folder)) {
      if (!folders.contains(folder)) {
        folders.append(folder);
      }
    }
  }
  // A child has to go before its parent, which is not empty until then.
  std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
    return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
  });
  const std::optional<QStringList> containers = containerFolders();
  if (!containers) {
    return; // without knowing which folders records name, every folder stays
  }
  QSet<QString> named;
  for (const QString &container : *containers) {
    named.insert(QDir::cleanPath(container));
  }
  for (const QString &folder : std::as_const(folders)) {
    // A folder that a recorded move took elsewhere is skipped, since its old path no longer stands
    // for it.
    if (currentPath(folder) == folder && !named.contains(folder)) {
      _journal.removeFolderIfEmptyAfterSave(folder);
    }
  }
}

void followVideos(FolderMoves &moves, const QList<BRVCDVideo *> &videos, const QString &folder) {
  for (BRVCDVideo *video : videos) {
    // Asked before the movie path changes; the answer decides whether the poster copies the new
    // movie path or is followed as a file of its own.
    const bool ownPoster = video->isOwnPoster();
    video->setBundlePath(moves.follow(video->bundlePath(), folder));
    if (video->posterImageFileName().isEmpty()) {
      continue;
    }
    // A poster is optional: one that cannot follow keeps its place and its name.
    video->setPosterImageFileName(ownPoster ? video->bundlePath()
                                            : moves.follow(video->posterImageFileName(), folder));
  }
}

bool commit(BRVFileJournal &journal) {
  Error error;
  if (!journal.commit(BRVCoreDataStack::applicationContext(), &error)) {
    BRVExtensions::logStringToFile(QStringLiteral("Error saving context: %@"),
                                   {error.localizedDescription()});
    return false;
  }
  return true;
}

void commitOrSave(BRVFileJournal &journal) {
  if (journal.isBegun()) {
    // The result is dropped here, so a failed commit shows only in the log that commit() writes.
    commit(journal);
  } else {
    BRVCoreDataManager::sharedInstance()->saveCoreData();
  }
}

} // namespace LibraryFolderPaths
