/*
 * Records a freehand stroke as timed samples and draws them as one smoothed curve. Start and end
 * calls store their point unconditionally, while the calls in between pass through a time and
 * distance filter. Samples are kept in movie coordinates and converted to display points on each
 * draw, so the stroke follows the movie's scale.
 */
#include "workspace/BRVShapeLayerScribble.h"

#include <cmath>

BRVShapeLayerScribble::BRVShapeLayerScribble()
    : _smoother(std::make_shared<QuadCurveLineSmoother>()),
      _clock([] { return std::chrono::system_clock::now(); }) {}

std::shared_ptr<BRVShapeLayer> BRVShapeLayerScribble::copyWithZone() const {
  // The copy keeps the smoother its own constructor made and takes over the samples, the
  // click-or-drag flag and the clock, so a replaced clock stays in use.
  auto copy = std::make_shared<BRVShapeLayerScribble>();
  copyFieldsInto(*copy);
  copy->_pointsInMovieScale = _pointsInMovieScale;
  copy->_hasDragSamples = _hasDragSamples;
  copy->_clock = _clock;
  return copy;
}

QPointF BRVShapeLayerScribble::startPoint() const {
  return _pointsInMovieScale.isEmpty() ? QPointF() : _pointsInMovieScale.front().point;
}

QPointF BRVShapeLayerScribble::endPoint() const {
  return _pointsInMovieScale.isEmpty() ? QPointF() : _pointsInMovieScale.back().point;
}

void BRVShapeLayerScribble::appendSample(const QPointF &displayPoint) {
  _pointsInMovieScale.append({scaleFromDisplayPointToMoviePoint(displayPoint), _clock()});
  redraw();
}

void BRVShapeLayerScribble::appendFilteredSample(const QPointF &displayPoint) {
  const QPointF p = scaleFromDisplayPointToMoviePoint(displayPoint);
  const Date now = _clock();
  if (_pointsInMovieScale.isEmpty()) {
    _pointsInMovieScale.append({p, now});
    redraw();
    return;
  }
  // Time and distance are measured from the last kept sample, so a slow drag adds up until it
  // passes. The distance is tested per axis: a move of (5, 0) passes, while (3, 3) does not,
  // although it is longer than 4. The reference must not be used after the append, which may move
  // the list's storage.
  const Sample &last = _pointsInMovieScale.back();
  const std::chrono::duration<double> since = now - last.date;
  const bool late = since.count() > 1.0 / _samplingFPS;
  const bool moved = std::fabs(p.x() - last.point.x()) > _distanceFilter ||
                     std::fabs(p.y() - last.point.y()) > _distanceFilter;
  if (late && moved) {
    _pointsInMovieScale.append({p, now});
    // Set only for samples that passed the filter, so a click, which stores just its start and
    // end, can still be drawn as a dot.
    _hasDragSamples = true;
    redraw();
  }
}

void BRVShapeLayerScribble::startDrawingAtPoint(const QPointF &point) {
  appendSample(point);
}

void BRVShapeLayerScribble::startDrawingAtCenterPoint(const QPointF &point) {
  appendSample(point);
}

void BRVShapeLayerScribble::extendDrawingToPoint(const QPointF &point) {
  appendFilteredSample(point);
}

void BRVShapeLayerScribble::extendDrawingFromCenterToPoint(const QPointF &point) {
  appendFilteredSample(point);
}

void BRVShapeLayerScribble::endDrawingAtPoint(const QPointF &point) {
  appendSample(point);
}

void BRVShapeLayerScribble::endDrawingFromCenterAtPoint(const QPointF &point) {
  appendSample(point);
}

void BRVShapeLayerScribble::mirrorDefiningPoints() {
  BRVShapeLayer::mirrorDefiningPoints();
  const double width = movieSize().width();
  for (Sample &sample : _pointsInMovieScale) {
    // In a movie 640 wide, x = 100 becomes 540. The samples are flipped here because the start and
    // end setters do nothing in this class.
    sample.point.setX(width - sample.point.x());
  }
}

void BRVShapeLayerScribble::drawInContext(QPainter *) {
  if (_pointsInMovieScale.isEmpty() || !hasDrawableGeometry()) {
    return;
  }
  // A stroke that comes back to its first pixel keeps its path; only a click is a dot.
  if (!_hasDragSamples && pointsCoincide()) {
    drawDot();
    return;
  }
  QList<QPointF> points;
  points.reserve(_pointsInMovieScale.size());
  for (const Sample &sample : _pointsInMovieScale) {
    points.append(scaleFromMoviePointToDisplayPoint(sample.point));
  }
  setPath(_smoother->smoothedPath(points));
}
