#include "shell/media/ImageAsset.h"

#include "platform/media/MovieWriter.h"
#include "shell/support/URLZembrix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// Diagnostic lines of the conversion go to standard output, not to the log.
void printLine(const QString &line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct ImageCache {
  // Conversions may be asked for from the main thread and from export threads at once; one lock keeps
  // the map and each image's single conversion consistent.
  std::mutex mutex;
  std::map<QUrl, std::weak_ptr<ImageAsset>> assets;
};

ImageCache &imageCache() {
  static ImageCache cache;
  return cache;
}

// kCVReturnInvalidArgument: the code the pixel buffer creation reports for an empty size.
constexpr int kInvalidArgument = -6661;

} // namespace

ImageAsset::ImageAsset(const QUrl &tempUrl) : Asset(tempUrl, Options()), _tempUrl(tempUrl) {}

ImageAsset::~ImageAsset() {
  printLine(QStringLiteral("Removing temporary image asset URL"));
  QFile::remove(_tempUrl.toLocalFile());
}

std::shared_ptr<ImageAsset> ImageAsset::movieAssetForImage(const QUrl &imageUrl) {
  if (!Zembrix::isImageFile(imageUrl)) {
    return nullptr;
  }
  const QFileInfo info(imageUrl.toLocalFile());
  if (!info.exists() || !info.isReadable()) {
    return nullptr;
  }
  ImageCache &cache = imageCache();
  std::lock_guard lock(cache.mutex);
  auto found = cache.assets.find(imageUrl);
  if (found != cache.assets.end()) {
    if (std::shared_ptr<ImageAsset> living = found->second.lock()) {
      printLine(QStringLiteral("Got cached asset for image URL"));
      return living;
    }
  }
  std::shared_ptr<ImageAsset> converted = convertImageToMovie(imageUrl);
  if (converted) {
    cache.assets[imageUrl] = converted;
  }
  return converted;
}

QSizeF ImageAsset::pointSizeOfImage(const QImage &image) {
  // A file without density information reads with Qt's default density: count it as 72 dots per inch.
  const int defaultDensity = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
  const auto pointsFor = [defaultDensity](int pixels, int dotsPerMeter) {
    if (dotsPerMeter <= 0 || dotsPerMeter == defaultDensity) {
      return static_cast<double>(pixels);
    }
    // Files store the density in whole dots per metre; 72 dpi reads as 72.009. Whole dpi is what was meant.
    const double dotsPerInch = std::max(1.0, std::round(dotsPerMeter * 0.0254));
    return pixels * 72.0 / dotsPerInch;
  };
  return {pointsFor(image.width(), image.dotsPerMeterX()), pointsFor(image.height(), image.dotsPerMeterY())};
}

std::shared_ptr<ImageAsset> ImageAsset::convertImageToMovie(const QUrl &imageUrl) {
  const QString output =
      QDir(QDir::tempPath())
          .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mov"));
  // The writer comes first; its file is created only once writing starts, so every failure before that
  // leaves nothing behind, and every one after it removes the file.
  MovieWriter writer;
  Error error;
  if (!writer.create(output, &error)) {
    return nullptr;
  }
  QImageReader reader(imageUrl.toLocalFile());
  reader.setAutoTransform(false);
  const QImage image = reader.read();
  if (image.isNull()) {
    return nullptr;
  }
  const QSizeF points = pointSizeOfImage(image);
  const qint64 width = static_cast<qint64>(std::floor(points.width()));
  const qint64 height = static_cast<qint64>(std::floor(points.height()));
  const qint64 width16 = width - width % 16;
  const qint64 height16 = height - height % 16;
  const QImage frame = pixelBufferFromImage(image, QSizeF(width16, height16));
  if (frame.isNull()) {
    return nullptr;
  }
  MovieWriter::Settings settings;
  settings.size = frame.size();
  settings.codec = MovieWriter::Codec::MJPEG;
  settings.frameRateNumerator = 30;
  settings.timescale = 30;
  settings.keyFrameInterval = 1;
  if (!writer.addVideoInput(settings, &error)) {
    printLine(QStringLiteral("Video writer cannot accept our input. Bailing."));
    return nullptr;
  }
  if (!writer.startWriting(&error)) {
    printLine(QStringLiteral("Writer failed to start writing: ") + error.description());
    return nullptr;
  }
  QElapsedTimer timer;
  timer.start();
  // A frame that cannot be written fails the conversion: a movie without its picture is no success.
  const bool written = writer.appendImageAtFrame(frame, 0, &error) && writer.finish(&error, 1);
  printLine(
      QStringLiteral("Converting to AVAsset took %1s").arg(static_cast<double>(timer.nsecsElapsed()) / 1e9));
  if (!written) {
    writer.cancel();
    QFile::remove(output);
    return nullptr;
  }
  return std::shared_ptr<ImageAsset>(new ImageAsset(QUrl::fromLocalFile(output)));
}

QImage ImageAsset::pixelBufferFromImage(const QImage &image, const QSizeF &size) {
  const int width = static_cast<int>(size.width());
  const int height = static_cast<int>(size.height());
  if (width <= 0 || height <= 0 || image.isNull()) {
    printLine(QStringLiteral("Failed to create buffer (CV return code %1)").arg(kInvalidArgument));
    return {};
  }
  QImage buffer(width, height, QImage::Format_ARGB32_Premultiplied);
  if (buffer.isNull()) {
    printLine(QStringLiteral("Failed to create buffer (CV return code %1)").arg(kInvalidArgument));
    return {};
  }
  buffer.fill(Qt::transparent);
  QPainter painter(&buffer);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The whole picture is scaled into the frame, not cropped.
  painter.drawImage(QRectF(0, 0, width, height), image);
  painter.end();
  return buffer;
}
