/*
 * Paints a colour gradient over the layer's bounds. The setters store their value and request a
 * redraw; paintContents then builds the stops and the brush afresh from the stored values on each
 * call.
 */
#include "platform/layers/GradientLayer.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

void GradientLayer::setColors(const QList<QColor> &colors) {
  _colors = colors;
  setNeedsRedraw();
}

void GradientLayer::setLocations(const QList<double> &locations) {
  _locations = locations;
  setNeedsRedraw();
}

void GradientLayer::setStartPoint(const QPointF &point) {
  _startPoint = point;
  setNeedsRedraw();
}

void GradientLayer::setEndPoint(const QPointF &point) {
  _endPoint = point;
  setNeedsRedraw();
}

void GradientLayer::setType(GradientType type) {
  _type = type;
  setNeedsRedraw();
}

void GradientLayer::paintContents(QPainter &painter, double opacity) const {
  if (_colors.isEmpty() || bounds().isEmpty()) {
    return;
  }
  const QRectF b = bounds();
  auto toBounds = [&b](const QPointF &unit) {
    return QPointF(b.x() + unit.x() * b.width(), b.y() + unit.y() * b.height());
  };
  QGradientStops stops;
  const qsizetype n = _colors.size();
  for (qsizetype i = 0; i < n; ++i) {
    // Three colours land at 0, 0.5 and 1; a single colour takes 0, which avoids dividing by zero.
    double at = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
    // Locations count only when there is one per colour; otherwise the even spread stands.
    if (_locations.size() == n) {
      at = std::clamp(_locations[i], 0.0, 1.0);
    }
    QColor color = _colors[i];
    color.setAlphaF(color.alphaF() * opacity);
    stops.append({at, color});
  }
  const QPointF start = toBounds(_startPoint);
  const QPointF end = toBounds(_endPoint);
  QBrush brush;
  if (_type == GradientType::Radial) {
    // The radius is measured after mapping to the bounds, so the gradient stays circular: in 200
    // by 100 bounds, (0.5, 0.5) to (1, 0.5) gives radius 100.
    QRadialGradient gradient(start, QLineF(start, end).length());
    gradient.setStops(stops);
    brush = QBrush(gradient);
  } else {
    QLinearGradient gradient(start, end);
    gradient.setStops(stops);
    brush = QBrush(gradient);
  }
  if (cornerRadius() > 0) {
    QPainterPath path;
    path.addRoundedRect(b, cornerRadius(), cornerRadius());
    painter.fillPath(path, brush);
  } else {
    painter.fillRect(b, brush);
  }
}
