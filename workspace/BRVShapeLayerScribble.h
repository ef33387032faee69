#pragma once

// The freehand drawing: timed samples in movie coordinates, thinned while the mouse is dragged (at
// most one per sixtieth of a second, and only after a move of more than 4 movie pixels), drawn as a
// smoothed curve. startPoint and endPoint are the first and last sample's points.

#include "workspace/BRVShapeLayer.h"
#include "workspace/LineSmoother.h"

#include <chrono>
#include <functional>
#include <memory>

class BRVShapeLayerScribble : public BRVShapeLayer {
public:
  using Date = std::chrono::system_clock::time_point;
  using Clock = std::function<Date()>;
  struct Sample {
    QPointF point;
    Date date;
  };

  BRVShapeLayerScribble();
  std::shared_ptr<BRVShapeLayer> copyWithZone() const override;

  // The time source of new samples (the wall clock unless a test replaces it).
  void setClock(Clock clock) { _clock = std::move(clock); }

  const QList<Sample> &pointsInMovieScale() const { return _pointsInMovieScale; }
  double samplingFPS() const { return _samplingFPS; }
  double distanceFilter() const { return _distanceFilter; }
  const LineSmoother &smoother() const { return *_smoother; }
  // Whether a drag added a sample: only a scribble without one counts as a click and shows as a dot.
  bool hasDragSamples() const { return _hasDragSamples; }

  QPointF startPoint() const override;
  void setStartPoint(const QPointF &) override {}
  QPointF endPoint() const override;
  void setEndPoint(const QPointF &) override {}

  void startDrawingAtPoint(const QPointF &point) override;
  void startDrawingAtCenterPoint(const QPointF &point) override;
  void extendDrawingToPoint(const QPointF &point) override;
  void extendDrawingFromCenterToPoint(const QPointF &point) override;
  void endDrawingAtPoint(const QPointF &point) override;
  void endDrawingFromCenterAtPoint(const QPointF &point) override;
  void drawInContext(QPainter *context) override;

protected:
  void mirrorDefiningPoints() override;

private:
  void appendSample(const QPointF &displayPoint);
  void appendFilteredSample(const QPointF &displayPoint);

  QList<Sample> _pointsInMovieScale;
  double _samplingFPS = 60;
  double _distanceFilter = 4.0;
  std::shared_ptr<const LineSmoother> _smoother;
  Clock _clock;
  bool _hasDragSamples = false;
};
