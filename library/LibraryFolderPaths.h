#pragma once

// Library folders on disk: the name a record's folder gets, and moving a student, lesson, model or
// other folder inside the data bundle with the stored paths below it following ("re-rooting": every
// stored path keeps its last component and takes the folder's new path in front). All paths here are
// relative to the data bundle unless named "full".

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class BRVCDVideo;
class BRVFileJournal;

namespace LibraryFolderPaths {

QString lastComponent(const QString &path);
// "a/b/c" -> "a/b"; "c" -> "".
QString parentOf(const QString &path);
QString joined(const QString &folder, const QString &component);
// `path` re-rooted onto `folder`: the folder joined with the path's last component; empty stays empty.
QString rerooted(const QString &folder, const QString &path);

// The folder name for a record named `name`: "/" and ":" become "_", surrounding blanks and leading
// dots go; empty when nothing usable is left (the caller refuses such a name). The same rule names
// the library's video files.
QString folderComponent(const QString &name);

// The full path of a stored path; empty without a data bundle or for a path that leaves the bundle.
QString fullPath(const QString &relativePath);

// Writes "Error: <description>" to the diagnostic log (the form every failed folder move takes).
void logMoveFailure(const QString &description);

// The folders (as stored, relative to the data bundle) that the students, lessons, models and other
// folders of the store name; nullopt when the store could not be read.
std::optional<QStringList> containerFolders();

// The moves of one library operation, each taken through the operation's journal (see
// BRVFileJournal), with what a folder move took along found again at its new place.
class FolderMoves {
public:
  explicit FolderMoves(BRVFileJournal &journal);
  BRVFileJournal &journal() { return _journal; }

  // Moves the folder (or file) `fromRelative` to `toRelative` in one move that never replaces anything
  // there. Equal paths move nothing and succeed. Paths that leave the data bundle, or a missing bundle,
  // refuse. A failure is logged; true when the item now stands at `toRelative`.
  bool move(const QString &fromRelative, const QString &toRelative);
  // Where an item that lay at `path` when the operation began is now.
  QString currentPath(const QString &path) const;
  // A record's item (a lesson's folder, a movie, a poster) follows its container to `newFolder`, and
  // the record's new stored path comes back. An item that a folder move took along is where that move
  // put it. One that lies elsewhere (a case variant of the folder, which the re-creation merged into
  // the same record) is moved into `newFolder` under its own name, never replacing a file; where that
  // fails it stays, and so does its path. A missing item's path is re-rooted onto `newFolder`.
  QString follow(const QString &path, const QString &newFolder);
  // After the save, removes the folders that items were moved out of one by one, when empty.
  void removeLeftFoldersAfterSave();

private:
  BRVFileJournal &_journal;
  QList<QPair<QString, QString>> _moved;
  QStringList _leftFolders;
};

// Each video's movie and poster follow their folder to `folder` (FolderMoves::follow); a still that is
// its own poster follows its movie path; an empty poster name stays empty.
void followVideos(FolderMoves &moves, const QList<BRVCDVideo *> &videos, const QString &folder);

// Commits the operation's journal with the application's context (logged on failure).
bool commit(BRVFileJournal &journal);
// Saves an operation's changes: by committing its journal when a step began it, with the library's
// plain save when nothing on disk was touched.
void commitOrSave(BRVFileJournal &journal);

} // namespace LibraryFolderPaths
