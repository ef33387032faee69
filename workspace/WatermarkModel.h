#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The user-defaults keys of the watermark. Settable, but nothing in the application changes them.
class WatermarkUserDefaults {
public:
  static QString showWatermark() { return _showWatermark; }
  static void setShowWatermark(const QString &key) { _showWatermark = key; }
  static QString opacityPercent() { return _opacityPercent; }
  static void setOpacityPercent(const QString &key) { _opacityPercent = key; }
  static QString verticalScalePercent() { return _verticalScalePercent; }
  static void setVerticalScalePercent(const QString &key) { _verticalScalePercent = key; }
  static QString location() { return _location; }
  static void setLocation(const QString &key) { _location = key; }

private:
  static inline QString _showWatermark = QStringLiteral("ShowWatermark");
  static inline QString _opacityPercent = QStringLiteral("WatermarkOpacity");
  static inline QString _verticalScalePercent = QStringLiteral("WatermarkScale");
  static inline QString _location = QStringLiteral("WatermarkLocation");
};

// The corner of the two-pane area that shows the watermark.
enum class WatermarkLocation : qint64 {
  topLeft = 0,
  topRight = 1,
  bottomLeft = 2,
  bottomRight = 3,
};

inline const QString WatermarkSettingsChangedNotification = QStringLiteral("WatermarkSettingsChanged");
inline const QString WatermarkImageChangedNotification = QStringLiteral("WatermarkImageChanged");
inline const QString WatermarkImageFileName = QStringLiteral("Custom_Watermark.tiff");

// The watermark's settings and image: loaded at first use, kept, persisted on every change and
// announced with "WatermarkSettingsChanged" and "WatermarkImageChanged" (object: the model). A new
// image is downscaled to a long edge of 1920 pixels and stored as "Custom_Watermark.tiff" (LZW) in the
// data bundle. Main thread only.
class WatermarkModel : public QObject {
  Q_OBJECT
public:
  // The one model of the application, made at first use.
  static WatermarkModel *sharedWatermarkModel();
  // A model read from the user defaults and the data bundle now (the shared one is made this way).
  explicit WatermarkModel(QObject *parent = nullptr);
  ~WatermarkModel() override;

  static constexpr double maximumWatermarkLongEdgeSize = 1920.0;
  // The most an image being read may allocate, in megabytes: a hostile file cannot exhaust memory.
  static constexpr int imageAllocationLimitMB = 256;

  bool showWatermark() const { return _showWatermark; }
  void setShowWatermark(bool show);
  // 10 to 100 after any change (stored values outside are used as they are until then).
  float watermarkOpacityPercent() const { return _watermarkOpacityPercent; }
  void setWatermarkOpacityPercent(float percent);
  double watermarkVerticalScalePercent() const { return _watermarkVerticalScalePercent; }
  void setWatermarkVerticalScalePercent(double percent);
  // Callers pass 0 to 3; the value is stored as it is.
  qint64 watermarkLocation() const { return _watermarkLocation; }
  void setWatermarkLocation(qint64 location);

  // Neither persisted nor announced.
  QImage currentWatermarkImage() const { return _currentWatermarkImage; }
  void setCurrentWatermarkImage(const QImage &image) { _currentWatermarkImage = image; }

  // "Custom_Watermark.tiff" in the data bundle; nothing without a data bundle.
  std::optional<QUrl> watermarkImageURL() const;
  // Makes the image the watermark: downscaled, written atomically, switched on, announced. False (and
  // nothing changed) when there is no data bundle, no TIFF writer or the file cannot be written.
  bool storeWatermarkImage(const QImage &image);
  // The image, or a copy whose longer edge is 1920 pixels.
  QImage downscaledWatermarkImage(const QImage &image) const;

  // An image file read under the allocation limit; null when it is not a readable image.
  static QImage readImage(const QString &path);
  static QImage readImageData(const QByteArray &data);

private:
  void postSettingsChanged();

  bool _showWatermark = false;
  float _watermarkOpacityPercent = 0;
  double _watermarkVerticalScalePercent = 0;
  qint64 _watermarkLocation = qint64(WatermarkLocation::bottomRight);
  QImage _currentWatermarkImage;
};
