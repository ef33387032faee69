/*
 * Resolves the application's cache, support and documents folders through the standard paths, and
 * builds unique temporary file names on top of the cache folder. Failure shows as a null string,
 * so callers must test the path before using it.
 */
#include "shell/support/FileManagerNLTExtensions.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"

namespace NLTExtensions {

// Any value other than CachesDirectory yields the support folder, so a new enumerator would need
// its own branch here.
QString _nltAppFolderInsideSystemSearchPath(SearchPathDirectory directory) {
  // The per-application folders are made on demand by StandardPaths, which ignores a failed creation.
  const QString path = directory == SearchPathDirectory::CachesDirectory
                           ? StandardPaths::perApplicationCacheDirectory()
                           : StandardPaths::perApplicationSupportDirectory();
  // Turns an empty path into a null one.
  return path.isEmpty() ? QString() : path;
}

QString nlt_cacheDirectory() {
  return _nltAppFolderInsideSystemSearchPath(SearchPathDirectory::CachesDirectory);
}

QString nlt_appSupportDirectory() {
  return _nltAppFolderInsideSystemSearchPath(SearchPathDirectory::ApplicationSupportDirectory);
}

QString nlt_documentsDirectory() {
  return StandardPaths::documentsDirectory();
}

QString nlt_temporaryFilenameWithExtension(const QString &extension) {
  return nlt_temporaryFilenameWithBaseName(QStringLiteral("ScreenRecording"), extension);
}

QString nlt_temporaryFilenameWithBaseName(const QString &baseName, const QString &extension) {
  QString folder = nlt_cacheDirectory();
  if (folder.isEmpty()) {
    folder = StandardPaths::privateTemporaryDirectory();
  }
  // With no folder at all the name search is skipped, so that case and a failed search both reach
  // the log line and the null return below.
  const QString path =
      folder.isEmpty() ? QString() : FileSystem::uniqueTemporaryPath(folder, baseName, extension, false);
  if (path.isEmpty()) {
    SystemLog::write(QStringLiteral("Error while creating tmp file"), SystemLog::Level::Error);
    return QString();
  }
  return path;
}

} // namespace NLTExtensions
