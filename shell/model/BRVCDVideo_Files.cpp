// Where a video's file and poster are, whether it is a still image, and how its layer is turned.
#include "shell/model/BRVCDVideo.h"

#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/URLZembrix.h"

#include <QDir>
#include <QtMath>

namespace {

QString inDataBundle(const QString &relativePath) {
  // Without a data bundle there is nothing to join: never a path relative to the working directory.
  const QString bundle = BRVCoreDataStack::applicationDataBundlePath();
  // A stored value that leaves the bundle ("../../x", "/etc/x") names no file of the library: callers
  // that move or delete what these paths name can trust them.
  if (bundle.isEmpty() || !BRVAppWorkspace::isPathInsideDataBundle(relativePath)) {
    return {};
  }
  return bundle + '/' + QDir::cleanPath(relativePath);
}

} // namespace

QString BRVCDVideo::fullPathToPosterFrame() const {
  return inDataBundle(posterImageFileName());
}

bool BRVCDVideo::isOwnPoster(const QString &bundlePath, const QString &posterImageFileName) {
  return !bundlePath.isEmpty() && !posterImageFileName.isEmpty() &&
         QDir::cleanPath(bundlePath) == QDir::cleanPath(posterImageFileName);
}

QUrl BRVCDVideo::fullFileLocation() const {
  const QString relative = bundlePath();
  if (!relative.isEmpty()) {
    const QString full = inDataBundle(relative);
    return full.isEmpty() ? QUrl() : QUrl::fromLocalFile(full);
  }
  if (!_externalFilePath.isEmpty()) {
    return QUrl::fromLocalFile(_externalFilePath);
  }
  return {};
}

bool BRVCDVideo::isImage() const {
  if (!cachedIsImage) {
    const QUrl location = fullFileLocation();
    cachedIsImage = location.isValid() && Zembrix::isImageFile(location);
  }
  return *cachedIsImage;
}

QMatrix4x4 BRVCDVideo::layerTransform() const {
  // Each rotation is applied before the transform so far: the content is mirrored, then turned.
  QMatrix4x4 transform;
  transform.rotate(float(playbackRotationAngle()), 0, 0, 1);
  if (playbackFlippedHorizontally()) {
    transform.rotate(180, 0, 1, 0);
  } else if (playbackFlippedVertically()) {
    transform.rotate(180, 1, 0, 0);
  }
  return transform;
}
