/*
 * Turns a point list into quadratic pieces in one pass, with no state kept between calls.
 */
#include "workspace/LineSmoother.h"

namespace {

QPointF midpoint(const QPointF &a, const QPointF &b) {
  return (a + b) / 2;
}

} // namespace

QPainterPath QuadCurveLineSmoother::smoothedPath(const QList<QPointF> &points) const {
  QPainterPath path;
  if (points.isEmpty()) {
    return path;
  }
  path.moveTo(points[0]);
  if (points.size() > 1) {
    // With its control point on its start, this first piece is a straight half segment.
    path.quadTo(points[0], midpoint(points[0], points[1]));
  }
  for (qsizetype i = 2; i < points.size(); ++i) {
    path.moveTo(midpoint(points[i - 2], points[i - 1]));
    path.quadTo(points[i - 1], midpoint(points[i - 1], points[i]));
  }
  return path;
}
