/*
 * Stores an angle's points as the user drags and builds its path and degree label from them. The
 * drag handlers convert display points to movie points, store them and call redraw; drawInContext
 * converts the stored points back to display points. Drawing from the centre is treated as
 * ordinary drawing.
 */
#include "workspace/BRVShapeLayerAngle.h"

#include "platform/foundation/Format.h"

#include <QPainterPath>

void BRVShapeLayerAngle::extendDrawingToPoint(const QPointF &point) {
  const QPointF p = scaleFromDisplayPointToMoviePoint(point);
  // While the first arm is drawn, the vertex follows the mouse together with the end point, so the
  // second arm has no length yet; afterwards the vertex stays put.
  if (pointCount() == 1) {
    setMidPoint(p);
  }
  setEndPoint(p);
  redraw();
}

void BRVShapeLayerAngle::extendDrawingFromCenterToPoint(const QPointF &point) {
  extendDrawingToPoint(point);
}

void BRVShapeLayerAngle::endDrawingFromCenterAtPoint(const QPointF &point) {
  endDrawingAtPoint(point);
}

void BRVShapeLayerAngle::showLineAngleLabelForLineBetweenPoint1(const QPointF &point1, const QPointF &vertex,
                                                                const QPointF &point3) {
  const qint64 number = formattedLineAngleBetweenPoint1(point1, vertex, point3);
  makeLabel(formatString(QStringLiteral("%ld°"), {number}), [&](const QSizeF &size) {
    return optimalLabelPositionForLineBetweenPoint1(point1, vertex, point3, size, bounds());
  });
}

void BRVShapeLayerAngle::drawInContext(QPainter *) {
  if (drawsNothingOrADot()) {
    return;
  }
  const QPointF p1 = scaleFromMoviePointToDisplayPoint(startPoint());
  const QPointF p2 = scaleFromMoviePointToDisplayPoint(midPoint());
  const QPointF p3 = scaleFromMoviePointToDisplayPoint(endPoint());
  // An angle always shows its number, whatever the line settings say.
  if (pointCount() == 1) {
    showLineAngleLabelForLineBetweenPoint1(p1, p2);
  } else {
    showLineAngleLabelForLineBetweenPoint1(p1, p2, p3);
  }
  QPainterPath path;
  path.moveTo(p1);
  // With a count of 1 the path is a single line to the end point; a count of 0 or 2 draws both
  // arms.
  if (pointCount() != 1) {
    path.lineTo(p2);
  }
  path.lineTo(p3);
  setPath(path);
}
