#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class Error;

// File operations the platform's file manager offers and Qt does not, in the forms the design needs.
// Every operation reports failure through its result and an optional Error (POSIX domain, with the
// path in ErrorFilePathKey); none throws.
class FileSystem {
public:
  // Whether `name` is one of the hidden temporary names the atomic write, the no-replace copy and the
  // cross-device move use beside their targets ("." + name + ".tmp-", ".copying-" or ".moving-" + a
  // random part). What a killed process left under such a name is no file of anyone's.
  static bool isHiddenTemporaryName(const QString &name);
  // A new hidden temporary name beside `path` of that kind (".<name>.tmp-<random>"), within the
  // longest name the file system takes: for a file written first and renamed into place when whole.
  static QString hiddenTemporaryPath(const QString &path);
  // The hidden temporaries that were made for `path` (a copy or write a killed process left unfinished).
  static QStringList hiddenTemporariesOf(const QString &path);

  // Existence without following a final symbolic link (a dangling link exists).
  static bool itemExists(const QString &path);
  // Existence following links; *isDirectory tells whether it is a folder.
  static bool fileExists(const QString &path, bool *isDirectory = nullptr);
  static bool isSymbolicLink(const QString &path);

  // Creates a folder (and the missing parents when asked). An existing folder is success.
  static bool createDirectory(const QString &path, bool withIntermediates = true, Error *error = nullptr,
                              int mode = 0777);

  // Moves `from` to `to` and never replaces: fails with EEXIST when anything exists at `to` (both stay).
  // Same file system: renameat2(RENAME_NOREPLACE). Across file systems: a no-replace copy, then the
  // source is removed. A failed copy, or a source that cannot be taken from its folder, leaves the source
  // and removes what was copied. A source that cannot be deleted in full keeps the copy at `to` (it may
  // be the only whole one), puts what is left of the source back at `from` and fails with the error.
  static bool moveItemNoReplace(const QString &from, const QString &to, Error *error = nullptr);
  // Renames `from` over `to` (same file system), replacing it atomically: for "write a temp file, then
  // rename it into place".
  static bool renameReplacing(const QString &from, const QString &to, Error *error = nullptr);
  // Copies a file, a folder (recursively) or a link (as a link), never replacing: EEXIST when `to`
  // exists. Keeps permissions and modification times. A file is written under a hidden temporary name
  // beside `to` and renamed into place when whole, so nothing half copied ever lies under its final
  // name. A failed copy removes what it made.
  static bool copyItemNoReplace(const QString &from, const QString &to, Error *error = nullptr);

  // Writes `data` to `path` atomically (temporary file in the same folder, flushed, renamed over).
  static bool writeFileAtomically(const QString &path, const QByteArray &data, Error *error = nullptr);
  static std::optional<QByteArray> readFile(const QString &path, Error *error = nullptr);
  // Appends `data` to `path` (created when missing), preceded by `separator` unless the file is empty,
  // under an exclusive lock on the file so that concurrent writers never interleave or lose records.
  // Earlier bytes are never rewritten; a failed write is cut back to the old end.
  static bool appendRecord(const QString &path, const QByteArray &separator, const QByteArray &data,
                           Error *error = nullptr);

  // Removes a file, link (not its target) or folder with everything in it. A missing item is an error
  // (ENOENT). Callers that delete on behalf of the user check the target with PathGuard first.
  static bool removeItem(const QString &path, Error *error = nullptr);
  // removeItem, but only when `path` lies strictly inside `folder` (PathGuard::isStrictlyInside);
  // otherwise EPERM and nothing is touched.
  static bool removeItemInside(const QString &path, const QString &folder, Error *error = nullptr);

  // Names in a folder, hidden ones included ("." and ".." excluded), sorted. nullopt on error.
  static std::optional<QStringList> contentsOfDirectory(const QString &path, Error *error = nullptr);

  // Birth (creation) time from statx; nullopt where the file system does not keep one.
  static std::optional<QDateTime> birthTime(const QString &path);
  static std::optional<QDateTime> modificationTime(const QString &path);
  static qint64 fileSize(const QString &path); // -1 when unknown

  // Moves to the freedesktop Trash of the user. On success *trashedPath is the item's new path inside
  // the Trash. Makes sure the data folder exists first and checks that the item really went into the
  // Trash (Qt 6.4 otherwise moves it into ./files/ of the current folder).
  static bool moveToTrash(const QString &path, QString *trashedPath = nullptr, Error *error = nullptr);

  // A unique name `<folder>/<base>-XXXXXX.<extension>` (the X replaced; no dot when `extension` is
  // empty) made with mkstemps. With keepFile the empty file stays (the name is then held, the safe
  // form); without it the file is removed again and the name is only free at the moment of return.
  // Empty on failure.
  static QString uniqueTemporaryPath(const QString &folder, const QString &baseName, const QString &extension,
                                     bool keepFile = false, Error *error = nullptr);

  // One level of a symbolic link: its target made absolute (a relative target is taken from the link's
  // folder and cleaned); empty when `path` is not a link.
  static QString symbolicLinkTarget(const QString &path);
  // Follows a chain of links at the last component until a non-link; empty on a missing target or a
  // cycle (more than `maxLinks` hops).
  static QString resolveSymbolicLinkChain(const QString &path, int maxLinks = 40);
  // Every component's links resolved (realpath); empty when a component is missing or on a cycle.
  static QString resolveAllSymbolicLinks(const QString &path);
};
