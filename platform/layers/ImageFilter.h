#pragma once

#include <QImage>
#include <QMap>
#include <QString>

#include <memory>

class ImageFilter;
using ImageFilterPtr = std::shared_ptr<ImageFilter>;

// An image filter known by name, with numeric inputs set by key. The one filter available is
// "CIColorControls" ("inputSaturation" 1, "inputBrightness" 0, "inputContrast" 1 by default):
// saturation mixes towards the Rec. 709 luminance, then brightness adds and contrast scales about 0.5.
class ImageFilter {
public:
  static inline const QString colorControlsName = QStringLiteral("CIColorControls");

  // A filter with its default inputs, or null for an unknown name.
  static ImageFilterPtr filterWithName(const QString &name);

  QString name() const { return _name; }
  void setValue(double value, const QString &forKey);
  double value(const QString &key) const { return _inputs.value(key); }
  // Bumped by every input change, so that caches of filtered images notice.
  quint64 generation() const { return _generation; }

  // The filtered copy of an image (any format; the result is 32-bit). A `reuse` image of the right
  // size and format that nothing else shares is written into instead of a new one (playback filters
  // every frame).
  QImage apply(const QImage &image, QImage reuse = {}) const;

private:
  explicit ImageFilter(const QString &name);

  QString _name;
  QMap<QString, double> _inputs;
  quint64 _generation = 0;
};
