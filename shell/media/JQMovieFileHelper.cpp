/*
 * Makes, recognises and removes temporary ".m4v" copies of movies. Each copy sits alone in a
 * freshly named folder directly under the staging folder, and that fixed depth is how the other
 * methods recognise a copy and find the folder to delete. Removal goes through removeItemInside
 * with the enclosing folder named, and failures are logged rather than returned.
 */
#include "shell/media/JQMovieFileHelper.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

QString parentOf(const QString &path) {
  return QFileInfo(path).path();
}

void logRemovalError(const Error &error) {
  BRVExtensions::logStringToFile("Error removing temporary import files in directory: %@",
                                 {QVariant::fromValue(error)});
}

} // namespace

QString JQMovieFileHelper::temporaryImportFolderPath() {
  return BRVAppWorkspace::temporaryImportFolderPathInBundle(BRVCoreDataStack::applicationDataBundlePath());
}

bool JQMovieFileHelper::fileRequiresDifferentExtensionForPlayback(const QString &) {
  return false;
}

QString JQMovieFileHelper::renameFileInTemporaryFolderToFixPlaybackWithPath(const QString &path) {
  const QString import = temporaryImportFolderPath();
  if (import.isEmpty() || !QDir::isAbsolutePath(path)) {
    return {};
  }
  // A new UUID folder for each copy lets two movies with the same name coexist.
  const QString folder = import + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  Error error;
  if (!FileSystem::createDirectory(folder, false, &error)) {
    BRVExtensions::logStringToFile("Error creating folder for temporary video: %@",
                                   {QVariant::fromValue(error)});
    return {};
  }
  const QFileInfo source(path);
  // Only the last suffix is replaced: "a.b.mov" becomes "a.b.m4v", and "clip" becomes "clip.m4v".
  const QString name = source.suffix().isEmpty() ? source.fileName() : source.completeBaseName();
  const QString copy = folder + '/' + name + ".m4v";
  if (!FileSystem::copyItemNoReplace(path, copy, &error)) {
    BRVExtensions::logStringToFile("Error renaming extension of video: %@", {QVariant::fromValue(error)});
    return {};
  }
  return copy;
}

bool JQMovieFileHelper::fileIsInTemporaryFolderWithPath(const QString &path) {
  if (!QDir::isAbsolutePath(path)) {
    return false;
  }
  // Asking for the staging folder also creates it when missing, even for this query.
  const QString import = temporaryImportFolderPath();
  // Cleaned first, so that ".." cannot make the bundle itself look like a copy's folder.
  return !import.isEmpty() && parentOf(parentOf(QDir::cleanPath(path))) == import;
}

void JQMovieFileHelper::removeTemporaryFileAtPath(const QString &path) {
  if (!fileIsInTemporaryFolderWithPath(path)) {
    return;
  }
  Error error;
  // The path is cleaned just as in the check above, so the folder removed is the one that was
  // checked. For IMPORT/U/clip.m4v that is IMPORT/U.
  if (!FileSystem::removeItemInside(parentOf(QDir::cleanPath(path)), temporaryImportFolderPath(), &error)) {
    logRemovalError(error);
  }
}

void JQMovieFileHelper::removeAllTemporaryVideoFiles() {
  const QString bundle = BRVCoreDataStack::applicationDataBundlePath();
  if (bundle.isEmpty()) {
    return;
  }
  // The path is put together here because temporaryImportFolderPath() would create the very folder
  // about to be removed.
  const QString import = bundle + '/' + BRVImportFolderName;
  if (!FileSystem::itemExists(import)) {
    return;
  }
  Error error;
  if (!FileSystem::removeItemInside(import, bundle, &error)) {
    logRemovalError(error);
  }
}
