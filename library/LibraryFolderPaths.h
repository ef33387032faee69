#pragma once

// Library folders on disk: the name a record's folder gets, and moving a student, lesson, model or
// other folder inside the data bundle with the stored paths below it following ("re-rooting": every
// stored path keeps its last component and takes the folder's new path in front). All paths here are
// relative to the data bundle unless named "full".

#include <QList>
#include <QString>

class BRVCDVideo;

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

// Moves the folder (or file) `fromRelative` to `toRelative` in one move that never replaces anything
// there. Equal paths move nothing and succeed. Paths that leave the data bundle, or a missing bundle, refuse.
// A failure is logged; true when the item now stands at `toRelative`.
bool moveItem(const QString &fromRelative, const QString &toRelative);

// Re-roots each video's movie and poster paths onto `folder` after the folder that held them moved
// there. A poster kept elsewhere is moved to its new path (a failure is ignored: the poster is
// optional); a still that is its own poster follows its movie path; an empty poster name stays empty.
void rerootVideos(const QList<BRVCDVideo *> &videos, const QString &folder);

} // namespace LibraryFolderPaths
