#pragma once

// The angle: a first arm from the first point to the vertex, then a second arm to the third point,
// with the inner angle written beside the vertex. Start point = first point, mid point = vertex,
// end point = third point; pointCount is 1 while the first arm is drawn and 2 afterwards (a copy's 0
// draws like 2).

#include "workspace/BRVShapeLayer.h"

class BRVShapeLayerAngle : public BRVShapeLayer {
public:
  std::shared_ptr<BRVShapeLayer> copyWithZone() const override { return copyAs<BRVShapeLayerAngle>(); }

  void extendDrawingToPoint(const QPointF &point) override;
  void extendDrawingFromCenterToPoint(const QPointF &point) override;
  void endDrawingFromCenterAtPoint(const QPointF &point) override;
  void drawInContext(QPainter *context) override;

  // The label of the angle at the vertex (replaces any label).
  void showLineAngleLabelForLineBetweenPoint1(const QPointF &point1, const QPointF &andPoint2,
                                              const QPointF &andPoint3);
  using BRVShapeLayer::showLineAngleLabelForLineBetweenPoint1;
};
