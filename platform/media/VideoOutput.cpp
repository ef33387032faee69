/*
 * Holds the current picture, its grey version, its time and the track geometry, with what painters
 * ask for in return. One mutex guards all of it, so each getter returns a consistent copy. Setters
 * change state under the lock and emit after releasing it: the mutex is not recursive, and a
 * directly connected slot that called a getter would deadlock.
 */
#include "platform/media/VideoOutput.h"

VideoOutput::VideoOutput(QObject *parent) : QObject(parent) {}

QImage VideoOutput::currentImage() const {
  std::lock_guard lock(_mutex);
  return _image;
}

MediaTime VideoOutput::currentImageTime() const {
  std::lock_guard lock(_mutex);
  return _imageTime;
}

bool VideoOutput::hasImage() const {
  std::lock_guard lock(_mutex);
  return !_image.isNull();
}

QSizeF VideoOutput::naturalSize() const {
  std::lock_guard lock(_mutex);
  return _naturalSize;
}

QTransform VideoOutput::preferredTransform() const {
  std::lock_guard lock(_mutex);
  return _preferredTransform;
}

void VideoOutput::setDisplaySize(const QSize &size) {
  {
    std::lock_guard lock(_mutex);
    // An unchanged size emits nothing, so repeated layout passes cause no work.
    if (_displaySize == size) {
      return;
    }
    _displaySize = size;
  }
  Q_EMIT displaySizeChanged(size);
}

QSize VideoOutput::displaySize() const {
  std::lock_guard lock(_mutex);
  return _displaySize;
}

void VideoOutput::presentFrame(const QImage &image, const MediaTime &time, const QImage &grey) {
  {
    std::lock_guard lock(_mutex);
    _image = image;
    // Replaced together with the image, even by a null one, so a grey picture never belongs to an
    // earlier frame.
    _greyImage = grey;
    _imageTime = time;
  }
  Q_EMIT frameChanged();
}

QImage VideoOutput::currentGreyImage() const {
  std::lock_guard lock(_mutex);
  return _greyImage;
}

void VideoOutput::setWantsGreyImage(bool wants) {
  {
    std::lock_guard lock(_mutex);
    if (_wantsGrey == wants) {
      return;
    }
    _wantsGrey = wants;
  }
  Q_EMIT wantsGreyImageChanged(wants);
}

bool VideoOutput::wantsGreyImage() const {
  std::lock_guard lock(_mutex);
  return _wantsGrey;
}

void VideoOutput::setTrackGeometry(const QSizeF &naturalSize, const QTransform &preferredTransform) {
  {
    std::lock_guard lock(_mutex);
    if (_naturalSize == naturalSize && _preferredTransform == preferredTransform) {
      return;
    }
    _naturalSize = naturalSize;
    _preferredTransform = preferredTransform;
  }
  Q_EMIT geometryChanged();
}

void VideoOutput::clear() {
  {
    std::lock_guard lock(_mutex);
    _image = QImage();
    _greyImage = QImage();
    _imageTime = MediaTime::invalid();
  }
  // Called outside the lock because it takes the same mutex itself.
  setTrackGeometry(QSizeF(), QTransform());
  Q_EMIT frameChanged();
}
