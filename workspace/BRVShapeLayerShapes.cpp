/*
 * Builds the paths of the two-point drawings from their start and end in display coordinates. The
 * line also looks after its angle label, which it rebuilds, moves or removes before it sets the
 * path, and appends a ready-made arrow head turned into the line's direction.
 */
#include "workspace/BRVShapeLayerShapes.h"

BRVShapeLayerLine::BRVShapeLayerLine() {
  drawArrowHead();
}

void BRVShapeLayerLine::drawArrowHead() {
  const double w = lineWidth();
  _arrowHead = QPainterPath();
  _arrowHead.moveTo(0, 0);
  _arrowHead.lineTo(-1.5 * w, -7.5 - w);
  _arrowHead.lineTo(1.5 * w, -7.5 - w);
  _arrowHead.closeSubpath();
}

QTransform BRVShapeLayerLine::arrowHeadTransformWithAngle(double angle, const QPointF &point) {
  QTransform rotation;
  rotation.rotate(angle);
  // Qt applies the left factor first: turn, then move.
  return rotation * QTransform::fromTranslate(point.x(), point.y());
}

void BRVShapeLayerLine::drawInContext(QPainter *) {
  if (drawsNothingOrADot()) {
    return;
  }
  const auto [p1, p2] = displayStartAndEnd();
  // During drawing the label is rebuilt each time with the current user settings. Later its text
  // is kept and only its position follows the line; stale text is rebuilt with labelSettings(), so
  // a changed user setting does not alter a finished line's label.
  if (lineIsDrawing()) {
    showLineAngleLabelForLineBetweenPoint1(p1, p2);
  } else if (displayAngle()) {
    const auto label = labelLayer();
    if (!label) {
      showLineAngleLabelForLineBetweenPoint1(p1, p2);
    } else if (labelTextIsStale()) {
      showLineAngleLabelWithSettings(p1, p2, labelSettings());
    } else {
      label->setPosition(optimalLabelPositionForLineBetweenPoint1(p1, p2, label->bounds().size(), bounds()));
    }
  } else {
    removeLabel();
  }
  setLabelTextIsStale(false);

  QPainterPath path;
  path.moveTo(p1);
  path.lineTo(p2);
  if (drawArrow()) {
    setLineJoin(Qt::MiterJoin);
    setLineCap(Qt::FlatCap);
    const double b = lineAngleBetweenPoint1(p1, p2);
    // The bearing grows clockwise while the transform turns counter-clockwise, hence the minus. A
    // line to the right has bearing 90; turning the head's +y direction by -90 makes it point
    // along +x, with the tip on p2.
    path.addPath(arrowHeadTransformWithAngle(-b, p2).map(_arrowHead));
  }
  setPath(QPainterPath());
  setPath(path);
}

void BRVShapeLayerRectangle::drawInContext(QPainter *) {
  if (drawsNothingOrADot()) {
    return;
  }
  const auto [p1, p2] = displayStartAndEnd();
  QPainterPath path;
  // Going round by the two mixed corners works whichever of the points is the upper or the left
  // one.
  path.moveTo(p1);
  path.lineTo(p1.x(), p2.y());
  path.lineTo(p2);
  path.lineTo(p2.x(), p1.y());
  path.closeSubpath();
  setPath(path);
}

void BRVShapeLayerOval::drawInContext(QPainter *) {
  if (drawsNothingOrADot()) {
    return;
  }
  const auto [p1, p2] = displayStartAndEnd();
  QPainterPath path;
  // Either corner may be the larger one; the inscribed ellipse is the same.
  path.addEllipse(QRectF(p1, p2).normalized());
  setPath(path);
}
