/*
 * Scrolls by moving the bounds origin: scrollToRect works out the nearest suitable origin for each
 * axis, and scrollToPoint applies it where the mode allows.
 */
#include "platform/layers/ScrollLayer.h"

void ScrollLayer::scrollToPoint(const QPointF &point) {
  QRectF b = bounds();
  if (_scrollMode == ScrollMode::Horizontally || _scrollMode == ScrollMode::Both) {
    b.moveLeft(point.x());
  }
  if (_scrollMode == ScrollMode::Vertically || _scrollMode == ScrollMode::Both) {
    b.moveTop(point.y());
  }
  setBounds(b);
}

void ScrollLayer::scrollToRect(const QRectF &rect) {
  const QRectF b = bounds();
  auto axis = [](double visibleMin, double visibleLength, double min, double length) {
    if (min < visibleMin || length >= visibleLength) {
      return min;
    }
    // With 100 visible from 0, a span at 90 of length 30 gives 90 + 30 - 100 = 20.
    if (min + length > visibleMin + visibleLength) {
      return min + length - visibleLength;
    }
    return visibleMin;
  };
  scrollToPoint(QPointF(axis(b.x(), b.width(), rect.x(), rect.width()),
                        axis(b.y(), b.height(), rect.y(), rect.height())));
}
