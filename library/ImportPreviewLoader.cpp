#include "library/ImportPreviewLoader.h"

#include "shell/media/AVAssetZembrix.h"
#include "shell/support/URLZembrix.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QThreadPool>
#include <QUrl>

namespace {

QThreadPool *previewPool() {
  // Each preparation decodes one frame with the decoder's own threads; two at a time keep the
  // machine free for the sheet and the players of the visible tiles.
  static QThreadPool *pool = [] {
    auto *p = new QThreadPool;
    p->setMaxThreadCount(2);
    p->setExpiryTimeout(5000);
    return p;
  }();
  return pool;
}

} // namespace

QByteArray ImportPreviewLoader::thumbnailTIFFData(const QImage &image) {
  if (image.isNull()) {
    return {};
  }
  QImage scaled = image;
  if (image.width() > kThumbnailMaximumSide || image.height() > kThumbnailMaximumSide) {
    scaled = image.scaled(kThumbnailMaximumSide, kThumbnailMaximumSide, Qt::KeepAspectRatio,
                          Qt::SmoothTransformation);
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  writer.setCompression(1); // LZW
  if (!writer.write(scaled)) {
    return {};
  }
  return data;
}

void ImportPreviewLoader::load(const QString &path, const std::weak_ptr<void> &token,
                               std::function<void(const Result &)> done) {
  previewPool()->start([path, token, done = std::move(done)] {
    if (token.expired()) {
      return;
    }
    Result result;
    const QUrl url = QUrl::fromLocalFile(path);
    if (Zembrix::isAudioVisualFile(url) || Zembrix::isImageFile(url)) {
      result.asset = Zembrix::assetConvertingImagesAtURL(url);
      if (result.asset && result.asset->isPlayable()) {
        result.outcome = Outcome::Playable;
        result.thumbnailTIFF = thumbnailTIFFData(Zembrix::posterFrameAtNormalizedTime(result.asset, 0.5F));
      } else {
        result.outcome = Outcome::Unplayable;
      }
    }
    // The asker's objects are touched on the main thread only, and only while its token lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [token, done, result] {
          if (!token.expired()) {
            done(result);
          }
        },
        Qt::QueuedConnection);
  });
}
