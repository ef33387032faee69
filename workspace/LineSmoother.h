#pragma once

// Turns an ordered list of points into a smooth path.

#include <QList>
#include <QPainterPath>
#include <QPointF>

class LineSmoother {
public:
  virtual ~LineSmoother() = default;
  virtual QPainterPath smoothedPath(const QList<QPointF> &points) const = 0;
};

// Quadratic pieces between the midpoints of consecutive points, each controlled by the point between
// them, so each piece leaves the previous one in the same direction. Every piece after the first is a
// subpath of its own (the round caps join them); the last half segment is not drawn.
class QuadCurveLineSmoother : public LineSmoother {
public:
  QPainterPath smoothedPath(const QList<QPointF> &points) const override;
};
