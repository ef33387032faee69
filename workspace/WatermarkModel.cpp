/*
 * Holds the watermark's settings and image, loading them in the constructor and saving them on
 * change. Each settings setter updates its field, writes and synchronizes the defaults and posts
 * last, so that an observer reading the model finds the new value. A new image is scaled down,
 * encoded as TIFF in memory and written to disk, and only then made current and announced. Files
 * and raw bytes are decoded through one helper with a common allocation limit.
 */
#include "workspace/WatermarkModel.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/support/StringBRVExtensions.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr double kMinimumPercent = 10;
constexpr double kMaximumPercent = 100;
constexpr double kPointsPerInch = 72;
constexpr double kMetersPerInch = 0.0254;

UserDefaults *defaults() {
  return UserDefaults::standardUserDefaults();
}

// The image's size in points (72 to the inch); zero along an axis whose resolution is unknown.
QSizeF pointSize(const QImage &image) {
  // At 300 dots per inch, which is 11811 per metre, 3000 pixels give 3000 * 72 / (11811 * 0.0254),
  // about 720 points.
  auto points = [](int pixels, int dotsPerMeter) {
    return dotsPerMeter > 0 ? double(pixels) * kPointsPerInch / (double(dotsPerMeter) * kMetersPerInch) : 0.0;
  };
  return {points(image.width(), image.dotsPerMeterX()), points(image.height(), image.dotsPerMeterY())};
}

QImage readWithLimit(QImageReader &reader) {
  // The limit is a static setting in Qt, so it stays in force for other image readers in the
  // process too. A 10000 by 10000 image at 4 bytes a pixel needs about 381 MB and is refused.
  reader.setAllocationLimit(WatermarkModel::imageAllocationLimitMB);
  // Applies the orientation stored in the file, so width and height below are those of the upright
  // picture.
  reader.setAutoTransform(true);
  QImage image;
  // A failed read gives a null image, which is what callers test for, rather than whatever was
  // decoded so far.
  if (!reader.read(&image)) {
    return {};
  }
  return image;
}

} // namespace

WatermarkModel *WatermarkModel::sharedWatermarkModel() {
  static WatermarkModel *shared = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { shared = new WatermarkModel(); });
  return shared;
}

WatermarkModel::WatermarkModel(QObject *parent) : QObject(parent) {
  _showWatermark = defaults()->boolForKey(WatermarkUserDefaults::showWatermark());
  _watermarkOpacityPercent = defaults()->floatForKey(WatermarkUserDefaults::opacityPercent());
  _watermarkVerticalScalePercent =
      double(defaults()->floatForKey(WatermarkUserDefaults::verticalScalePercent()));
  const qint64 location = defaults()->integerForKey(WatermarkUserDefaults::location());
  // A stored value outside 0 to 3, say 7, falls back to the bottom right corner.
  _watermarkLocation = location >= 0 && location <= 3 ? location : qint64(WatermarkLocation::bottomRight);
  // The data bundle has to be known at construction. Without it, or without a readable file, the
  // image stays null until one is stored or set.
  if (const std::optional<QUrl> url = watermarkImageURL()) {
    _currentWatermarkImage = readImage(url->toLocalFile());
  }
}

WatermarkModel::~WatermarkModel() = default;

void WatermarkModel::postSettingsChanged() {
  NotificationCenter::defaultCenter()->post(WatermarkSettingsChangedNotification, this);
}

void WatermarkModel::setShowWatermark(bool show) {
  _showWatermark = show;
  defaults()->setBool(show, WatermarkUserDefaults::showWatermark());
  defaults()->synchronize();
  postSettingsChanged();
}

void WatermarkModel::setWatermarkOpacityPercent(float percent) {
  // The clamped value is also the one saved: 5 becomes 10 and 130 becomes 100.
  _watermarkOpacityPercent = std::clamp(percent, float(kMinimumPercent), float(kMaximumPercent));
  defaults()->setFloat(_watermarkOpacityPercent, WatermarkUserDefaults::opacityPercent());
  defaults()->synchronize();
  postSettingsChanged();
}

void WatermarkModel::setWatermarkVerticalScalePercent(double percent) {
  _watermarkVerticalScalePercent = std::clamp(percent, kMinimumPercent, kMaximumPercent);
  defaults()->setDouble(_watermarkVerticalScalePercent, WatermarkUserDefaults::verticalScalePercent());
  defaults()->synchronize();
  postSettingsChanged();
}

void WatermarkModel::setWatermarkLocation(qint64 location) {
  _watermarkLocation = location;
  defaults()->setInteger(location, WatermarkUserDefaults::location());
  defaults()->synchronize();
  postSettingsChanged();
}

std::optional<QUrl> WatermarkModel::watermarkImageURL() const {
  const QString bundle = BRVAppWorkspace::sharedInstance()
                             ? BRVAppWorkspace::sharedInstance()->fullPathForDataBundle()
                             : QString();
  if (bundle.isEmpty()) {
    return std::nullopt;
  }
  // Only builds the path; whether the file exists is not checked.
  return QUrl::fromLocalFile(QDir(bundle).filePath(WatermarkImageFileName));
}

QImage WatermarkModel::downscaledWatermarkImage(const QImage &image) const {
  if (image.isNull()) {
    return image;
  }
  const double longEdge = std::max(image.width(), image.height());
  // The limit is compared in pixels. An image within it is returned untouched, including its
  // stated resolution.
  if (longEdge <= maximumWatermarkLongEdgeSize) {
    return image;
  }
  // The ratio comes from the size in points; an image that states no resolution has its pixel size.
  QSizeF points = pointSize(image);
  // Points matter when pixels are not square: 4000 by 2000 pixels at 200 by 100 dots per inch is
  // 1440 by 1440 points, so the result is square.
  if (!(points.width() > 0) || !(points.height() > 0)) {
    points = QSizeF(image.size());
  }
  const double w = points.width();
  const double h = points.height();
  // The long edge becomes 1920 and the other follows the ratio, rounded down: 4000 by 2000 without
  // a resolution gives 1920 by 960.
  const QSize size =
      w <= h
          ? QSize(int(std::floor(maximumWatermarkLongEdgeSize / (h / w))), int(maximumWatermarkLongEdgeSize))
          : QSize(int(maximumWatermarkLongEdgeSize), int(std::floor(maximumWatermarkLongEdgeSize / (w / h))));
  QImage bitmap(size, QImage::Format_ARGB32);
  // Besides a failed allocation, a very thin image ends here: for 4000 by 2 the short side is
  // floor(1920 / 2000) = 0, the bitmap is null and the original is kept.
  if (bitmap.isNull()) {
    return image;
  }
  // One point per pixel.
  const int dotsPerMeter = int(std::lround(kPointsPerInch / kMetersPerInch));
  bitmap.setDotsPerMeterX(dotsPerMeter);
  bitmap.setDotsPerMeterY(dotsPerMeter);
  // A new QImage has uninitialized pixels, so it is cleared before painting.
  bitmap.fill(Qt::transparent);
  QPainter painter(&bitmap);
  if (!painter.isActive()) {
    return image;
  }
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
  painter.end();
  return bitmap;
}

bool WatermarkModel::storeWatermarkImage(const QImage &image) {
  const std::optional<QUrl> url = watermarkImageURL();
  if (!url || image.isNull()) {
    return false;
  }
  const QImage downscaled = downscaledWatermarkImage(image);
  if (!QImageWriter::supportedImageFormats().contains("tiff")) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to store the watermark: no TIFF image writer (Qt's "
                                                  "image format plug-ins are not installed)"));
    return false;
  }
  // The TIFF is completed in memory first, so an encoding error leaves the stored file untouched.
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  writer.setCompression(1); // LZW
  if (!writer.write(downscaled) || data.isEmpty()) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to make the watermark's TIFF data: %@"),
                                   {writer.errorString()});
    return false;
  }
  Error error;
  if (!FileSystem::writeFileAtomically(url->toLocalFile(), data, &error)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to write the watermark image to %@: %@"),
                                   {url->toLocalFile(), error.localizedDescription()});
    return false;
  }
  // Every step that can fail lies above. The image is set before the switch is turned on, because
  // that posts the settings notification and its observers read the image.
  _currentWatermarkImage = downscaled;
  if (!_showWatermark) {
    setShowWatermark(true);
  }
  NotificationCenter::defaultCenter()->post(WatermarkImageChangedNotification, this);
  return true;
}

QImage WatermarkModel::readImage(const QString &path) {
  QImageReader reader(path);
  return readWithLimit(reader);
}

QImage WatermarkModel::readImageData(const QByteArray &data) {
  // The reader works on this buffer through a pointer, so the buffer is declared first and
  // outlives it.
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return readWithLimit(reader);
}
