#pragma once

#include "platform/media/MediaTime.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <mutex>

// What a player shows: the current video frame as an image, ready to paint. The player's item writes it
// (from its decoder thread, through the main thread); painters read it on the main thread.
// The image is the decoded picture before the preferred transform, at the natural size or smaller when the
// display size asked for less (scale it to `naturalSize()` when painting).
class VideoOutput : public QObject {
  Q_OBJECT
public:
  explicit VideoOutput(QObject *parent = nullptr);

  // The current frame (a shallow, implicitly shared copy); a null image before the first frame.
  QImage currentImage() const;
  // The current frame in grey (see greyPicture), made by the player's worker while `wantsGreyImage` is
  // set; a null image when it was not made for the current frame.
  QImage currentGreyImage() const;
  // A painter that shows the picture in grey asks for it here, so that the worker makes it once per frame.
  void setWantsGreyImage(bool wants);
  bool wantsGreyImage() const;

  // The presentation time of the current frame; invalid before the first frame.
  MediaTime currentImageTime() const;
  bool hasImage() const;

  // The picture size of the first video track before the transform (0 x 0 without video), and its
  // preferred transform (see AssetTrack).
  QSizeF naturalSize() const;
  QTransform preferredTransform() const;

  // The size in device pixels at which the picture is shown (in either orientation); frames are decoded
  // no larger than needed to fill it turned either way, and never larger than the natural size. An empty
  // size means the natural size.
  void setDisplaySize(const QSize &size);
  QSize displaySize() const;

  // Used by the player item that feeds this output.
  void presentFrame(const QImage &image, const MediaTime &time, const QImage &grey = {});
  void setTrackGeometry(const QSizeF &naturalSize, const QTransform &preferredTransform);
  void clear();

Q_SIGNALS:
  // The current frame changed (main thread).
  void frameChanged();
  // Natural size or preferred transform changed (a new item).
  void geometryChanged();
  // The display size changed (the item re-decodes at the new size).
  void displaySizeChanged(const QSize &size);
  void wantsGreyImageChanged(bool wants);

private:
  mutable std::mutex _mutex;
  QImage _image;
  QImage _greyImage;
  MediaTime _imageTime;
  bool _wantsGrey = false;
  QSizeF _naturalSize;
  QTransform _preferredTransform;
  QSize _displaySize;
};
