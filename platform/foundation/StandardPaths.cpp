/*
 * Works out the user's folders from the environment on every call and caches nothing, so a changed
 * variable takes effect at once. The base folders come from an XDG variable with a default under
 * the home folder, or directly from Qt, and the per-application folders append an identifier to
 * them and are created on the way out. The private temporary folder is the strict case: it is
 * checked after creation, and an empty path reports failure.
 */
#include "StandardPaths.h"

#include "Bundle.h"
#include "Error.h"
#include "FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unset variable reads as an empty string, which is not absolute, so unset and relative values
// both come back empty and orHome uses its default.
QString envPath(const char *name) {
  const QString value = qEnvironmentVariable(name);
  // Relative values are invalid by the XDG rules and are ignored.
  return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString orHome(const char *variable, const QString &homeRelative) {
  const QString value = envPath(variable);
  return value.isEmpty() ? StandardPaths::homeDirectory() + QLatin1Char('/') + homeRelative : value;
}

// Falls back until a name is found, so a per-application path does not collapse into the shared
// parent folder.
QString bundleIdentifier() {
  const QString identifier = Bundle::mainBundle().bundleIdentifier();
  if (!identifier.isEmpty()) {
    return identifier;
  }
  const QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? QStringLiteral("zembrix") : name;
}

QString created(const QString &path) {
  FileSystem::createDirectory(path);
  return path;
}

} // namespace

QString StandardPaths::homeDirectory() {
  return QDir::homePath();
}

QString StandardPaths::documentsDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString StandardPaths::moviesDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

QString StandardPaths::applicationSupportDirectory() {
  return orHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString StandardPaths::cachesDirectory() {
  return orHome("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString StandardPaths::userLibraryDirectory() {
  return applicationSupportDirectory();
}

QString StandardPaths::localLibraryDirectory() {
  return QStringLiteral("/usr/local/share");
}

QString StandardPaths::temporaryDirectory() {
  return QDir::cleanPath(QDir::tempPath());
}

QString StandardPaths::perApplicationSupportDirectory() {
  return created(applicationSupportDirectory() + QLatin1Char('/') + bundleIdentifier());
}

QString StandardPaths::perApplicationCacheDirectory() {
  return created(cachesDirectory() + QLatin1Char('/') + bundleIdentifier());
}

QString StandardPaths::zembrixSupportDirectory() {
  return applicationSupportDirectory() + QStringLiteral("/Zembrix");
}

QString StandardPaths::privateTemporaryDirectory() {
  // The user id keeps users apart in a shared folder: id 1000 gets /tmp/zembrix-1000 when the
  // temporary folder is /tmp.
  const QString path = temporaryDirectory() + QStringLiteral("/zembrix-") + QString::number(::getuid());
  const QByteArray p = QFile::encodeName(path);
  // An existing entry is no failure yet; the check below decides whether it can be used.
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
    return {};
  }
  // Someone else may have made it first (the temp folder is shared): accept only our own private folder.
  struct stat st;
  // lstat describes a link itself and not its target, so a link fails the directory test. The mask
  // 077 finds any group or other permission: 0750 leaves 050 and is refused, 0700 leaves 0.
  if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return path;
}
