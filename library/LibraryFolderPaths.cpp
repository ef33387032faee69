#include "library/LibraryFolderPaths.h"

#include "library/LibraryImportPipeline.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>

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
    return {};
  }
  return bundle + QLatin1Char('/') + QDir::cleanPath(relativePath);
}

void logMoveFailure(const QString &description) {
  BRVExtensions::logStringToFile(QStringLiteral("%@: %@"),
                                 {localizedString(QStringLiteral("Error")), description});
}

bool moveItem(const QString &fromRelative, const QString &toRelative) {
  const QString from = fullPath(fromRelative);
  const QString to = fullPath(toRelative);
  if (from.isEmpty() || to.isEmpty()) {
    logMoveFailure(QStringLiteral("Refused to move \"%1\" to \"%2\": not inside the data bundle")
                       .arg(fromRelative, toRelative));
    return false;
  }
  if (from == to) {
    return true;
  }
  Error error;
  if (!FileSystem::moveItemNoReplace(from, to, &error)) {
    logMoveFailure(error.description());
    return false;
  }
  return true;
}

void rerootVideos(const QList<BRVCDVideo *> &videos, const QString &folder) {
  for (BRVCDVideo *video : videos) {
    const bool ownPoster = video->isOwnPoster();
    video->setBundlePath(rerooted(folder, video->bundlePath()));
    const QString oldPoster = video->posterImageFileName();
    if (oldPoster.isEmpty()) {
      continue;
    }
    if (ownPoster) {
      video->setPosterImageFileName(video->bundlePath());
      continue;
    }
    const QString newPoster = rerooted(folder, oldPoster);
    video->setPosterImageFileName(newPoster);
    // A poster that lay beside its movie has moved with the folder; one kept elsewhere follows now.
    const QString from = fullPath(oldPoster);
    const QString to = fullPath(newPoster);
    if (!from.isEmpty() && !to.isEmpty() && from != to && FileSystem::itemExists(from)) {
      FileSystem::moveItemNoReplace(from, to, nullptr);
    }
  }
}

} // namespace LibraryFolderPaths
