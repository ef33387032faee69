#pragma once

#include "platform/media/Asset.h"

#include <QImage>
#include <QSizeF>
#include <QUrl>

#include <memory>

// The asset of a still image: a one-frame QuickTime movie of the picture in the temporary folder, which
// the asset owns and deletes when it goes away. One process-wide cache hands the same asset to every
// caller asking for the same image while someone holds it. Safe to use from any thread.
class ImageAsset : public Asset {
public:
  ~ImageAsset() override;

  // The cached movie of the image, converting it on a miss; null for a file that is not a reachable image
  // or cannot be converted.
  static std::shared_ptr<ImageAsset> movieAssetForImage(const QUrl &imageUrl);
  // Writes a new temporary movie of the image and opens it; null on failure (nothing is left behind).
  static std::shared_ptr<ImageAsset> convertImageToMovie(const QUrl &imageUrl);
  // The image scaled to `size` (whole pixels) on a premultiplied ARGB canvas; null for an empty size.
  static QImage pixelBufferFromImage(const QImage &image, const QSizeF &size);

  // The image's size in points: pixels at its stored density (72 dots per inch when it states none).
  static QSizeF pointSizeOfImage(const QImage &image);

  QUrl tempUrl() const { return _tempUrl; }

private:
  explicit ImageAsset(const QUrl &tempUrl);

  QUrl _tempUrl;
};
