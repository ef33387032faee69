/*
 * Paints a path with an optional fill, stroke and shadow. The setters store a value and ask for a
 * redraw; drawing waits until paintContents runs. That method paints the shadow first, by calling
 * paintShape with shadow colours under a shifted transform, and then the shape itself, so one
 * routine decides the geometry of both.
 */
#include "platform/layers/ShapeLayer.h"

#include <QPainter>

namespace {

// Scales the colour's own alpha instead of replacing it; an invalid colour stays invalid, which
// paintShape takes as nothing to paint.
QColor withOpacity(QColor color, double opacity) {
  if (color.isValid()) {
    color.setAlphaF(color.alphaF() * opacity);
  }
  return color;
}

} // namespace

void ShapeLayer::setPath(const QPainterPath &path) {
  _path = path;
  setNeedsRedraw();
}

void ShapeLayer::setFillColor(const QColor &color) {
  _fillColor = color;
  setNeedsRedraw();
}

void ShapeLayer::setFillRule(Qt::FillRule rule) {
  _fillRule = rule;
  setNeedsRedraw();
}

void ShapeLayer::setStrokeColor(const QColor &color) {
  _strokeColor = color;
  setNeedsRedraw();
}

void ShapeLayer::setLineWidth(double width) {
  _lineWidth = width;
  setNeedsRedraw();
}

void ShapeLayer::setLineJoin(Qt::PenJoinStyle join) {
  // A mitre join bevels past the limit, as the platform's drawing does, not Qt's clipped mitre.
  _lineJoin = join == Qt::MiterJoin ? Qt::SvgMiterJoin : join;
  setNeedsRedraw();
}

void ShapeLayer::setLineCap(Qt::PenCapStyle cap) {
  _lineCap = cap;
  setNeedsRedraw();
}

void ShapeLayer::setMiterLimit(double limit) {
  _miterLimit = limit;
  setNeedsRedraw();
}

void ShapeLayer::setLineDashPattern(const QList<double> &pattern) {
  _lineDashPattern = pattern;
  setNeedsRedraw();
}

void ShapeLayer::setLineDashPhase(double phase) {
  _lineDashPhase = phase;
  setNeedsRedraw();
}

void ShapeLayer::paintShape(QPainter &painter, const QColor &fill, const QColor &stroke,
                            double extraWidth) const {
  QPainterPath path = _path;
  path.setFillRule(_fillRule);
  if (fill.isValid() && fill.alpha() > 0) {
    painter.fillPath(path, fill);
  }
  const double width = _lineWidth + extraWidth;
  if (stroke.isValid() && stroke.alpha() > 0 && width > 0) {
    QPen pen(stroke, width, Qt::SolidLine, _lineCap, _lineJoin);
    pen.setMiterLimit(_miterLimit);
    if (!_lineDashPattern.isEmpty() && _lineWidth > 0) {
      // Qt measures dashes in pen widths; ours are in points.
      QList<qreal> dashes;
      for (double d : _lineDashPattern) {
        // Dividing by the widened width keeps dash lengths fixed: a 6-point dash is 3 widths of a
        // 2-point pen, and 1 width of the 6-point pen that a shadow radius of 4 gives.
        dashes << d / width;
      }
      if (dashes.size() % 2 == 1) {
        dashes << dashes; // an odd list repeats to pair up dashes and gaps
      }
      pen.setDashPattern(dashes);
      pen.setDashOffset(_lineDashPhase / width);
    }
    painter.strokePath(path, pen);
  }
}

void ShapeLayer::paintContents(QPainter &painter, double opacity) const {
  if (_path.isEmpty()) {
    return;
  }
  if (shadowOpacity() > 0) {
    const QColor shadow = withOpacity(shadowColor(), shadowOpacity() * opacity);
    // The shape's colours only decide whether the fill and the stroke cast a shadow; their alpha
    // does not weaken it.
    const QColor fill = _fillColor.isValid() && _fillColor.alpha() > 0 ? shadow : QColor();
    const QColor stroke = _strokeColor.isValid() && _strokeColor.alpha() > 0 ? shadow : QColor();
    const QTransform saved = painter.worldTransform();
    // The offset multiplies from the left, so it applies in layer coordinates, before any scaling
    // or rotation in the saved transform.
    painter.setWorldTransform(QTransform::fromTranslate(shadowOffset().x(), shadowOffset().y()) * saved);
    if (shadowRadius() > 0) {
      // A wider, fainter copy stands in for the blur.
      paintShape(painter, withOpacity(fill, 0.5), withOpacity(stroke, 0.5), shadowRadius());
    }
    paintShape(painter, fill, stroke, 0);
    painter.setWorldTransform(saved);
  }
  paintShape(painter, withOpacity(_fillColor, opacity), withOpacity(_strokeColor, opacity), 0);
}
