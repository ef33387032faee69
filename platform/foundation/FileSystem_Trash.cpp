/*
 * Moves an item to the user's Trash through Qt, then checks on disk where it really went before
 * reporting success. An item that landed elsewhere is moved back to its old path when that path is
 * free, and the call fails. The "trashed" step is reported last, so observers hear only of moves
 * that passed the check.
 */
#include "FileSystem.h"

#include "Error.h"
#include "FileSystemSteps.h"
#include "StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

// A path directly in the "files" folder of a freedesktop trash: $XDG_DATA_HOME/Trash,
// $topdir/.Trash-$uid or $topdir/.Trash/$uid.
bool isInsideTrash(const QString &trashedPath) {
  // A relative path would be completed from the current folder below and could pass by accident.
  if (!QDir::isAbsolutePath(trashedPath)) {
    return false;
  }
  const QFileInfo item(trashedPath);
  const QDir files(item.absolutePath());
  if (files.dirName() != QLatin1String("files")) {
    return false;
  }
  QDir trash = files;
  trash.cdUp();
  const QString trashName = trash.dirName();
  const QString uid = QString::number(::getuid());
  if (trashName == QLatin1String("Trash") || trashName == QStringLiteral(".Trash-") + uid) {
    return true;
  }
  // In the .Trash/$uid layout the trash folder is named after the user id alone, so its parent
  // must be checked too.
  QDir parent = trash;
  parent.cdUp();
  return trashName == uid && parent.dirName() == QLatin1String(".Trash");
}

} // namespace

bool FileSystem::moveToTrash(const QString &path, QString *trashedPath, Error *error) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  if (!itemExists(absolute)) {
    Error::posix(ENOENT, path).assignTo(error);
    return false;
  }
  // Qt 6.4 moves the item into ./files/ of the current folder when the data folder is missing.
  Error ignored;
  // A failure here is ignored because the check after the move decides the outcome.
  createDirectory(StandardPaths::applicationSupportDirectory(), true, &ignored, 0700);
  QString where;
  if (!QFile::moveToTrash(absolute, &where)) {
    Error::withDescription(
        ErrorCocoaDomain, 513,
        QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(QFileInfo(path).fileName()))
        .assignTo(error);
    return false;
  }
  if (!isInsideTrash(where) || !itemExists(where) || itemExists(absolute)) {
    // Put a misplaced item back where it was.
    if (!where.isEmpty() && itemExists(where) && !itemExists(absolute)) {
      const QFileInfo misplaced(where);
      // The no-replace move keeps anything that has since appeared at the old path.
      if (moveItemNoReplace(misplaced.absoluteFilePath(), absolute)) {
        const QString base = misplaced.absolutePath() + QStringLiteral("/..");
        QFile::remove(base + QStringLiteral("/info/") + misplaced.fileName() + QStringLiteral(".trashinfo"));
        // rmdir refuses a folder with content, so other items there survive.
        QDir(base).rmdir(QStringLiteral("info")); // only when empty
        QDir(base).rmdir(QStringLiteral("files"));
      }
    }
    Error::withDescription(
        ErrorCocoaDomain, 513,
        QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(QFileInfo(path).fileName()))
        .assignTo(error);
    return false;
  }
  if (trashedPath) {
    *trashedPath = where;
  }
  FileSystemSteps::taken("trashed");
  return true;
}
