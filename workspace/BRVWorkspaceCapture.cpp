/*
 * Paints the part of a widget that lies inside its bounds into an opaque image, by letting the
 * widget render itself through a painter at the chosen pixel ratio.
 */
#include "workspace/BRVWorkspaceCapture.h"

#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QWidget>

#include <cmath>

namespace BRVWorkspaceCapture {

QImage renderArea(QWidget *widget, const QRect &area, qreal devicePixelRatio) {
  const QRect clipped = widget ? area.intersected(widget->rect()) : QRect();
  if (clipped.isEmpty()) {
    return {};
  }
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : widget->devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::lround(clipped.width() * ratio)),
                     static_cast<int>(std::lround(clipped.height() * ratio)));
  QImage image(pixels, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(widget->palette().color(QPalette::Window));
  QPainter painter(&image);
  // The region's top-left corner lands on the target offset, so an area starting at (50, 20) still
  // begins at the image's origin.
  widget->render(&painter, QPoint(0, 0), QRegion(clipped),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
  painter.end();
  return image;
}

} // namespace BRVWorkspaceCapture
