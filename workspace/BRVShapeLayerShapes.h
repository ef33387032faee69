#pragma once

// The two-point drawings: line (with or without an arrow head), rectangle and oval. Each keeps a start
// and an end point and only builds its path differently; coinciding points draw the dot.

#include "workspace/BRVShapeLayer.h"

#include <QPainterPath>
#include <QTransform>

class BRVShapeLayerLine : public BRVShapeLayer {
public:
  std::shared_ptr<BRVShapeLayer> copyWithZone() const override { return copyAs<BRVShapeLayerLine>(); }
  BRVShapeLayerLine();
  void drawInContext(QPainter *context) override;

  // The head in its own frame: its tip at the origin, pointing along +y, built once for the initial
  // line width of 2 (so always 6 points wide and 9.5 long; a wider line only strokes it wider).
  void drawArrowHead();
  QPainterPath arrowHead() const { return _arrowHead; }
  // Turns by the angle (degrees, counter-clockwise with y up), then moves to the point.
  static QTransform arrowHeadTransformWithAngle(double angle, const QPointF &toPoint);

private:
  QPainterPath _arrowHead;
};

class BRVShapeLayerRectangle : public BRVShapeLayer {
public:
  std::shared_ptr<BRVShapeLayer> copyWithZone() const override { return copyAs<BRVShapeLayerRectangle>(); }
  void drawInContext(QPainter *context) override;
};

class BRVShapeLayerOval : public BRVShapeLayer {
public:
  std::shared_ptr<BRVShapeLayer> copyWithZone() const override { return copyAs<BRVShapeLayerOval>(); }
  void drawInContext(QPainter *context) override;
};
