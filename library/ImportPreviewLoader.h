#pragma once

// Prepares the import sheet's previews off the main thread: the file's kind, its asset (a still
// image becomes its one-frame movie) and whether it plays, and the thumbnail (the frame at half the
// duration, as TIFF data). A few files at a time, in the order asked, so that staging hundreds of clips
// keeps the sheet responsive and tiles fill in as their results arrive.

#include "platform/media/Asset.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ImportPreviewLoader {
public:
  enum class Outcome { InvalidFile, Unplayable, Playable };
  struct Result {
    Outcome outcome = Outcome::InvalidFile;
    AssetPtr asset;
    // TIFF data of the frame at half the duration; empty when none could be made.
    QByteArray thumbnailTIFF;
  };

  // Loads `path`; `done` runs on the main thread, and only while `token` lives (the asker holds it and
  // drops it, on the main thread, when it goes away). Work whose token has expired is skipped.
  static void load(const QString &path, const std::weak_ptr<void> &token,
                   std::function<void(const Result &)> done);

  // The thumbnail's largest side in pixels: enough for a poster, small enough to stage many rows.
  static constexpr int kThumbnailMaximumSide = 960;
  // TIFF data of `image` scaled down to the thumbnail size (LZW-compressed); empty for a null image.
  static QByteArray thumbnailTIFFData(const QImage &image);
};
