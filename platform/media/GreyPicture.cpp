/*
 * Greys a picture by settling on a 32-bit source and a matching destination, then weighting each
 * pixel's channels in integer arithmetic.
 */
#include "platform/media/GreyPicture.h"

#include <cmath>

QImage filterTarget(const QImage &image, QImage reuse, QImage *source) {
  const QImage::Format format =
      image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  *source = image.format() == format ? image : image.convertToFormat(format);
  // A caller that keeps its own copy of the reused image makes isDetached() false, so moving the
  // image in is what lets its memory be used again.
  const bool reusable = reuse.size() == source->size() && reuse.format() == format && reuse.isDetached() &&
                        reuse.constBits() != source->constBits();
  return reusable ? std::move(reuse) : QImage(source->size(), format);
}

QImage greyPicture(const QImage &image, QImage reuse) {
  if (image.isNull()) {
    return image;
  }
  QImage source;
  QImage out = filterTarget(image, std::move(reuse), &source);
  const quint32 wr = static_cast<quint32>(std::lround(0.2125 * 65536));
  const quint32 wg = static_cast<quint32>(std::lround(0.7154 * 65536));
  // Blue takes the remainder so that the weights 13926, 46884 and 4726 sum to exactly 65536; white
  // then gives 255 * 65536 >> 16 = 255.
  const quint32 wb = 65536 - wr - wg;
  const int width = source.width();
  for (int row = 0; row < source.height(); ++row) {
    const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(row));
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(row));
    for (int i = 0; i < width; ++i) {
      const QRgb pixel = in[i];
      const quint32 luma = (wr * qRed(pixel) + wg * qGreen(pixel) + wb * qBlue(pixel)) >> 16;
      line[i] = (pixel & 0xff000000U) | (luma << 16) | (luma << 8) | luma;
    }
  }
  return out;
}
