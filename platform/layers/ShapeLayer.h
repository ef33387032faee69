#pragma once

#include "platform/layers/Layer.h"

#include <QList>
#include <QPainterPath>

// Fills and strokes one path, given in the layer's y-up coordinates. Defaults: fill opaque black,
// no stroke, line width 1, mitre joins with limit 10, butt caps, no dashes. A shadow (shadowOpacity
// above 0) is painted under the shape, offset and softened by shadowRadius.
class ShapeLayer : public Layer {
public:
  QPainterPath path() const { return _path; }
  void setPath(const QPainterPath &path);
  QColor fillColor() const { return _fillColor; }
  void setFillColor(const QColor &color);
  Qt::FillRule fillRule() const { return _fillRule; }
  void setFillRule(Qt::FillRule rule);
  QColor strokeColor() const { return _strokeColor; }
  void setStrokeColor(const QColor &color);
  double lineWidth() const { return _lineWidth; }
  void setLineWidth(double width);
  Qt::PenJoinStyle lineJoin() const { return _lineJoin; }
  void setLineJoin(Qt::PenJoinStyle join);
  Qt::PenCapStyle lineCap() const { return _lineCap; }
  void setLineCap(Qt::PenCapStyle cap);
  double miterLimit() const { return _miterLimit; }
  void setMiterLimit(double limit);
  // Dash and gap lengths in points, alternating; empty for a solid line.
  QList<double> lineDashPattern() const { return _lineDashPattern; }
  void setLineDashPattern(const QList<double> &pattern);
  double lineDashPhase() const { return _lineDashPhase; }
  void setLineDashPhase(double phase);

protected:
  void paintContents(QPainter &painter, double opacity) const override;

private:
  void paintShape(QPainter &painter, const QColor &fill, const QColor &stroke, double extraWidth) const;

  QPainterPath _path;
  QColor _fillColor{Qt::black};
  Qt::FillRule _fillRule = Qt::WindingFill;
  QColor _strokeColor;
  double _lineWidth = 1.0;
  Qt::PenJoinStyle _lineJoin = Qt::SvgMiterJoin;
  Qt::PenCapStyle _lineCap = Qt::FlatCap;
  double _miterLimit = 10.0;
  QList<double> _lineDashPattern;
  double _lineDashPhase = 0.0;
};
