#include "workspace/BRVShapeLayer.h"

#include "shell/BRVCDVideo.h"

#include <QPainterPath>

#include <cmath>

BRVShapeLayer::BRVShapeLayer() {
  setStrokeColor(QColor::fromRgbF(1, 1, 1, 1));
  setFillColor(QColor::fromRgbF(1, 1, 1, 0));
  setLineWidth(2.0);
}

bool BRVShapeLayer::actionForKey(const QString &key) const {
  if (key == QLatin1String("bounds") || key == QLatin1String("position") ||
      key == QLatin1String("sublayers") || key == QLatin1String("constraints")) {
    return false;
  }
  return ShapeLayer::actionForKey(key);
}

void BRVShapeLayer::copyFieldsInto(BRVShapeLayer &copy) const {
  copy._startPoint = _startPoint;
  copy._midPoint = _midPoint;
  copy._endPoint = _endPoint;
  copy._drawArrow = _drawArrow;
  copy._pointCount = _pointCount;
  copy._invertAngleDisplaySetting = _invertAngleDisplaySetting;
  copy._movieSize = _movieSize;
  copy._dotRadius = _dotRadius;
  copy._layerFlippedHorizontal = _layerFlippedHorizontal;
  copy._layerFlippedVertical = _layerFlippedVertical;
  copy._displayAngle = _displayAngle;
  copy._labelSettings = _labelSettings;
}

std::shared_ptr<BRVShapeLayer> BRVShapeLayer::copyWithZone() const {
  return copyAs<BRVShapeLayer>();
}

double BRVShapeLayer::roundCoordinate(double value) {
  const float single = static_cast<float>(value);
  if (!std::isfinite(single)) {
    return 0;
  }
  return std::round(single);
}

bool BRVShapeLayer::hasDrawableGeometry() const {
  const QRectF b = bounds();
  const auto usable = [](double v) { return std::isfinite(v) && v > 0; };
  return usable(_movieSize.width()) && usable(_movieSize.height()) && usable(b.width()) && usable(b.height());
}

QPointF BRVShapeLayer::scalePoint(const QPointF &point, const QSizeF &from, const QSizeF &to) const {
  if (!hasDrawableGeometry()) {
    return {};
  }
  return {roundCoordinate(point.x() * to.width() / from.width()),
          roundCoordinate(point.y() * to.height() / from.height())};
}

QPointF BRVShapeLayer::scaleFromDisplayPointToMoviePoint(const QPointF &point) const {
  return scalePoint(point, bounds().size(), _movieSize);
}

QPointF BRVShapeLayer::scaleFromMoviePointToDisplayPoint(const QPointF &point) const {
  return scalePoint(point, _movieSize, bounds().size());
}

void BRVShapeLayer::startDrawingAtPoint(const QPointF &point) {
  _lineIsDrawing = true;
  _startPoint = scaleFromDisplayPointToMoviePoint(point);
  _midPoint = _startPoint;
  _endPoint = _startPoint;
}

void BRVShapeLayer::startDrawingAtCenterPoint(const QPointF &point) {
  startDrawingAtPoint(point);
}

void BRVShapeLayer::extendDrawingToPoint(const QPointF &point) {
  _lineIsDrawing = true;
  _endPoint = scaleFromDisplayPointToMoviePoint(point);
  redraw();
}

void BRVShapeLayer::extendDrawingFromCenterToPoint(const QPointF &point) {
  _lineIsDrawing = true;
  _endPoint = scaleFromDisplayPointToMoviePoint(point);
  _startPoint = _midPoint - (_endPoint - _midPoint);
  redraw();
}

void BRVShapeLayer::endDrawingAtPoint(const QPointF &point) {
  _lineIsDrawing = false;
  _endPoint = scaleFromDisplayPointToMoviePoint(point);
  _displayAngle = DegreeSettings::showLineDegrees() != _invertAngleDisplaySetting;
  redraw();
}

void BRVShapeLayer::endDrawingFromCenterAtPoint(const QPointF &point) {
  _lineIsDrawing = false;
  _endPoint = scaleFromDisplayPointToMoviePoint(point);
  _startPoint = _midPoint - (_endPoint - _midPoint);
  _displayAngle = DegreeSettings::showLineDegrees() != _invertAngleDisplaySetting;
  redraw();
}

void BRVShapeLayer::drawDotAtPoint(const QPointF &) {
  _dotRadius = lineWidth();
  setLineWidth(1);
  setFillColor(strokeColor());
  setEndPoint(startPoint());
  redraw();
}

bool BRVShapeLayer::pointsCoincide() const {
  const QPointF s = startPoint();
  const QPointF e = endPoint();
  return roundCoordinate(s.x()) == roundCoordinate(e.x()) && roundCoordinate(s.y()) == roundCoordinate(e.y());
}

void BRVShapeLayer::drawDot() {
  const QPointF c = scaleFromMoviePointToDisplayPoint(endPoint());
  const double d = _dotRadius;
  QPainterPath path;
  path.addEllipse(QRectF(roundCoordinate(c.x() - d / 2), roundCoordinate(c.y() - d / 2), roundCoordinate(d),
                         roundCoordinate(d)));
  setPath(path);
  removeLabel();
}

bool BRVShapeLayer::drawsNothingOrADot() {
  if (!hasDrawableGeometry()) {
    return true;
  }
  if (pointsCoincide()) {
    drawDot();
    return true;
  }
  return false;
}

void BRVShapeLayer::drawInContext(QPainter *) {
  if (!hasDrawableGeometry()) {
    return;
  }
  drawDot();
}

void BRVShapeLayer::mirrorDefiningPoints() {
  const double width = _movieSize.width();
  _startPoint.setX(width - _startPoint.x());
  _midPoint.setX(width - _midPoint.x());
  _endPoint.setX(width - _endPoint.x());
}

void BRVShapeLayer::layoutDrawingForVideoMO(const BRVCDVideo *video) {
  setTransform(QTransform());
  // Every flip the user makes mirrors the picture left to right on screen, whichever flag it sets.
  mirrorDefiningPoints();
  const bool horizontal = video && video->playbackFlippedHorizontally();
  const bool vertical = video && video->playbackFlippedVertically();
  if (horizontal != _layerFlippedHorizontal) {
    _layerFlippedHorizontal = !_layerFlippedHorizontal;
  } else if (vertical != _layerFlippedVertical) {
    _layerFlippedVertical = !_layerFlippedVertical;
  }
  // A mirrored line's number changes sign: its label is written anew, with the settings it was made with.
  _labelTextIsStale = true;
  redraw();
}
