/*
 * Adjusts the saturation, brightness and contrast of an image on the CPU. Inputs are kept in a map
 * by key, and apply reads them once per call, then turns them into a lookup table and fixed-point
 * factors so that the pixel loops use integers only.
 */
#include "platform/layers/ImageFilter.h"

#include "platform/media/GreyPicture.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QString kSaturation = QStringLiteral("inputSaturation");
const QString kBrightness = QStringLiteral("inputBrightness");
const QString kContrast = QStringLiteral("inputContrast");

} // namespace

// These defaults are neutral: full saturation, nothing added, contrast factor one.
ImageFilter::ImageFilter(const QString &name) : _name(name) {
  _inputs.insert(kSaturation, 1.0);
  _inputs.insert(kBrightness, 0.0);
  _inputs.insert(kContrast, 1.0);
}

ImageFilterPtr ImageFilter::filterWithName(const QString &name) {
  if (name != colorControlsName) {
    return nullptr;
  }
  return ImageFilterPtr(new ImageFilter(name));
}

// Any key is stored, but apply reads just the three above. The generation rises even when the
// value is unchanged.
void ImageFilter::setValue(double value, const QString &forKey) {
  _inputs.insert(forKey, value);
  ++_generation;
}

QImage ImageFilter::apply(const QImage &image, QImage reuse) const {
  if (image.isNull()) {
    return image;
  }
  const double saturation = _inputs.value(kSaturation);
  const double brightness = _inputs.value(kBrightness);
  const double contrast = _inputs.value(kContrast);
  QImage source;
  QImage out = filterTarget(image, std::move(reuse), &source);

  // One lookup table for brightness and contrast on 8-bit values; luminance weights in 16.16 fixed
  // point. The grey picture (saturation 0) has a loop of its own: it must keep up with playback.
  std::array<quint8, 256> tone{};
  for (int v = 0; v < 256; ++v) {
    // Contrast pivots on mid-grey: with brightness 0 and contrast 0.5, 0 becomes 64 and 255
    // becomes 191. Results outside 0 to 255 are clamped.
    const double c = ((v / 255.0 + brightness) - 0.5) * contrast + 0.5;
    tone[static_cast<size_t>(v)] = static_cast<quint8>(std::clamp(std::lround(c * 255.0), 0L, 255L));
  }
  const quint32 wr = static_cast<quint32>(std::lround(0.2125 * 65536));
  const quint32 wg = static_cast<quint32>(std::lround(0.7154 * 65536));
  // Blue takes the remainder so that the weights sum to exactly 65536; white then gives a
  // luminance of 255, and no pixel can index past the table.
  const quint32 wb = 65536 - wr - wg;
  const int sat = static_cast<int>(std::lround(saturation * 65536));
  const int w = source.width();
  for (int row = 0; row < source.height(); ++row) {
    const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(row));
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(row));
    if (sat == 0) {
      for (int i = 0; i < w; ++i) {
        const QRgb p = in[i];
        const quint32 luma = (wr * qRed(p) + wg * qGreen(p) + wb * qBlue(p)) >> 16;
        const quint32 v = tone[luma];
        line[i] = (p & 0xff000000U) | (v << 16) | (v << 8) | v;
      }
      continue;
    }
    for (int i = 0; i < w; ++i) {
      const QRgb p = in[i];
      const int r = qRed(p);
      const int g = qGreen(p);
      const int b = qBlue(p);
      const int luma = static_cast<int>((wr * r + wg * g + wb * b) >> 16);
      auto mix = [&](int c) {
        // Moves the channel away from or towards the luminance: at saturation 0.5, luminance 100
        // and channel 200 give 150. The 64-bit product leaves room for large saturations, and the
        // clamp is needed because saturations above 1 can overshoot the table.
        const int v = luma + static_cast<int>((static_cast<qint64>(sat) * (c - luma)) >> 16);
        return tone[static_cast<size_t>(std::clamp(v, 0, 255))];
      };
      line[i] = qRgba(mix(r), mix(g), mix(b), qAlpha(p));
    }
  }
  return out;
}
