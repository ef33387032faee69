/*
 * Rotates an image onto a transparent canvas just large enough to hold it; a null image gives a
 * null result.
 */
#include "shell/support/ImageBRVExtensions.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

QImage ImageBRVExtensions::imageRotatedByDegrees(const QImage &image, double degrees) {
  if (image.isNull()) {
    return {};
  }
  QTransform turn;
  turn.rotate(degrees);
  const QRectF box = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(image.size())));
  // Rounds up so no edge is cut, while the tiny subtraction keeps floating-point noise such as
  // 50.0000000001 from adding a pixel.
  QImage out(QSize(int(std::ceil(box.width() - 1e-9)), int(std::ceil(box.height() - 1e-9))),
             QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(out.width() / 2.0, out.height() / 2.0);
  painter.rotate(degrees);
  painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
  return out;
}
