/*
 * Keeps a drawing's defining points in movie coordinates, turns them into a path in display
 * coordinates and paints that path. The drawing calls store scaled points and request a redraw;
 * drawInContext then rebuilds the path, which in this base class is a dot. Painting goes through
 * paintContents, which reuses a cached picture where it can and otherwise calls paintShape. The
 * cached pictures of all layers are charged to one byte count, g_pictureBytes, so each change of a
 * picture has to adjust it.
 */
#include "workspace/BRVShapeLayer.h"

#include "shell/model/BRVCDVideo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

BRVShapeLayer::BRVShapeLayer() {
  setStrokeColor(QColor::fromRgbF(1, 1, 1, 1));
  // The fill starts with alpha 0, so paintShape skips it until a caller sets a visible colour.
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

// The cached picture is left out: the copy starts without one and so owes nothing to
// g_pictureBytes.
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

// The template argument fixes the class of the copy, so a subclass has to override this with its
// own type to keep its path building.
std::shared_ptr<BRVShapeLayer> BRVShapeLayer::copyWithZone() const {
  return copyAs<BRVShapeLayer>();
}

double BRVShapeLayer::roundCoordinate(double value) {
  // Narrowing comes before rounding and can tip a value over: 2.4999999999 becomes 2.5 as a float
  // and rounds to 3.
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

// With a display 400 wide and a movie 1920 wide, x = 100 becomes 100 * 1920 / 400 = 480. Rounding
// loses detail on a small display: movie x = 481 maps to 100.2, hence 100, which maps back to 480.
QPointF BRVShapeLayer::scalePoint(const QPointF &point, const QSizeF &from, const QSizeF &to) const {
  // Guards the divisions below, since either size can be the divisor.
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

// The movie size and bounds must be set before this, or the point is stored as (0, 0). All three
// points start equal, so a click without a drag counts as coinciding.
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
  // Reflects the end point about the fixed centre: centre (100, 50) and end (130, 70) give start
  // (70, 30). The centre is the one startDrawingAtPoint stored, so that call must come first.
  _startPoint = _midPoint - (_endPoint - _midPoint);
  redraw();
}

void BRVShapeLayer::endDrawingAtPoint(const QPointF &point) {
  _lineIsDrawing = false;
  _endPoint = scaleFromDisplayPointToMoviePoint(point);
  // The layer's flag reverses the user default: the angle shows when exactly one of the two is
  // true.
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
  // The line width must be read before it is set to 1, because it becomes the size of the dot.
  _dotRadius = lineWidth();
  setLineWidth(1);
  setFillColor(strokeColor());
  // Makes the points coincide, which is what sends drawsNothingOrADot down the dot branch.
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
  // The value serves as the full width of the ellipse: 6 around (50, 50) gives a square from 47 to
  // 53.
  const double d = _dotRadius;
  QPainterPath path;
  path.addEllipse(QRectF(roundCoordinate(c.x() - d / 2), roundCoordinate(c.y() - d / 2), roundCoordinate(d),
                         roundCoordinate(d)));
  setPath(path);
  removeLabel();
}

bool BRVShapeLayer::drawsNothingOrADot() {
  // Must come first: without a scale the centre would map to (0, 0) and the dot would land there.
  // The path is left as it was.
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

// In a movie 1920 wide, x = 480 becomes 1440, and a second call brings it back.
void BRVShapeLayer::mirrorDefiningPoints() {
  const double width = _movieSize.width();
  _startPoint.setX(width - _startPoint.x());
  _midPoint.setX(width - _midPoint.x());
  _endPoint.setX(width - _endPoint.x());
}

// Mirrors on every call, whether or not a flag differs, so call it once per flip. A null video
// counts as not flipped.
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

namespace {

QColor withOpacity(QColor color, double opacity) {
  if (color.isValid()) {
    color.setAlphaF(color.alphaF() * opacity);
  }
  return color;
}

bool visible(const QColor &color) {
  return color.isValid() && color.alpha() > 0;
}

QPainterPath strokeOf(const QPainterPath &path, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                      double miterLimit) {
  // The empty path tells paintShape that there is no stroke to fill.
  if (width <= 0) {
    return {};
  }
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(join);
  stroker.setMiterLimit(miterLimit);
  return stroker.createStroke(path);
}

// Pictures of drawings kept for repainting, in bytes, for all drawings together.
constexpr qint64 kPictureBudgetBytes = 384LL * 1024 * 1024;
// A drawing larger than this on the device is painted directly (a zoomed-in oval over the whole movie).
constexpr qint64 kLargestPicturePixels = 3000LL * 3000;
qint64 g_pictureBytes = 0;

double fraction(double v) {
  // Rounding down keeps the result in step with the floor calls in paintContents for negative
  // values too: -2.25 splits into -3 and 0.75.
  return v - std::floor(v);
}

} // namespace

BRVShapeLayer::~BRVShapeLayer() {
  // Returns this layer's share of the common budget; a null image counts 0 bytes.
  g_pictureBytes -= _picture.image.sizeInBytes();
}

void BRVShapeLayer::paintShape(QPainter &painter, double opacity) const {
  const QPainterPath shape = path();
  const double shadow = shadowOpacity() > 0 ? shadowRadius() : 0;
  const QPainterPath stroke = strokeOf(shape, lineWidth(), lineCap(), lineJoin(), miterLimit());
  const QPainterPath shadowStroke =
      shadow > 0 ? strokeOf(shape, lineWidth() + shadow, lineCap(), lineJoin(), miterLimit())
                 : QPainterPath();
  const bool fills = visible(fillColor());
  const bool strokes = visible(strokeColor()) && !stroke.isEmpty();
  QPainterPath fillPath = shape;
  fillPath.setFillRule(fillRule());
  if (shadowOpacity() > 0) {
    const QColor color = withOpacity(shadowColor(), shadowOpacity() * opacity);
    const QTransform saved = painter.worldTransform();
    // The offset is applied before the world transform, so it is in layer units and grows with the
    // zoom.
    painter.setWorldTransform(QTransform::fromTranslate(shadowOffset().x(), shadowOffset().y()) * saved);
    if (shadow > 0) {
      // A wider, fainter copy stands in for the blur.
      const QColor soft = withOpacity(color, 0.5);
      if (fills) {
        painter.fillPath(fillPath, soft);
      }
      if (strokes) {
        painter.fillPath(shadowStroke, soft);
      }
    }
    if (fills) {
      painter.fillPath(fillPath, color);
    }
    if (strokes) {
      painter.fillPath(stroke, color);
    }
    painter.setWorldTransform(saved);
  }
  if (fills) {
    painter.fillPath(fillPath, withOpacity(fillColor(), opacity));
  }
  if (strokes) {
    painter.fillPath(stroke, withOpacity(strokeColor(), opacity));
  }
}

void BRVShapeLayer::paintContents(QPainter &painter, double opacity) const {
  const QPainterPath shape = path();
  if (shape.isEmpty()) {
    return;
  }
  // A drawing is painted at every frame of a playing movie but changes only while it is drawn, and
  // filling its stroked outline (a scribble has hundreds of round-capped pieces) is costly: its
  // picture is kept in device pixels and reused while the path, the style and the scale stay.
  const QTransform world = painter.worldTransform();
  QPaintDevice *device = painter.device();
  // The cache key records only scale and translation, so a rotated or sheared picture could not be
  // told apart and is painted directly.
  if (!device || world.type() > QTransform::TxScale) {
    paintShape(painter, opacity);
    return;
  }
  const double dpr = device->devicePixelRatioF();
  const QTransform toPixels = world * QTransform::fromScale(dpr, dpr);
  // Margin for pen, shadow and smoothing: width 6 with round joins, shadow radius 3 and offset (2,
  // -4) give 3 + 3 + 4 + 2 = 12.
  const double reach =
      std::max(lineWidth() / 2 * (lineJoin() == Qt::SvgMiterJoin ? miterLimit() : 1.0), 1.0) +
      shadowRadius() + std::max(std::fabs(shadowOffset().x()), std::fabs(shadowOffset().y())) + 2;
  const QRect pixels =
      toPixels.mapRect(shape.controlPointRect().adjusted(-reach, -reach, reach, reach)).toAlignedRect();
  // Widened before multiplying, since a strongly zoomed drawing can exceed the range of int.
  const qint64 area = qint64(pixels.width()) * pixels.height();
  Picture key{QImage(),
              shape,
              strokeColor(),
              fillColor(),
              shadowColor(),
              lineWidth(),
              lineJoin(),
              lineCap(),
              miterLimit(),
              fillRule(),
              shadowOpacity(),
              shadowOffset(),
              shadowRadius(),
              opacity,
              toPixels.m11(),
              toPixels.m22(),
              fraction(toPixels.dx()),
              fraction(toPixels.dy()),
              pixels.topLeft() - QPoint(int(std::floor(toPixels.dx())), int(std::floor(toPixels.dy()))),
              painter.renderHints()};
  if (!_picture.image.isNull() && _picture.sameAs(key)) {
    // Scrolling by whole pixels reuses the picture: with a translation of 10.25 and a left edge at
    // 40 the offset is 30, so at 15.25 it is drawn at 45.
    const QPoint at =
        _picture.offset + QPoint(int(std::floor(toPixels.dx())), int(std::floor(toPixels.dy())));
    painter.save();
    // Cancels the device pixel ratio, so the image lands pixel for pixel.
    painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    painter.drawImage(at, _picture.image);
    painter.restore();
    return;
  }
  // The old picture is given back before the budget test, so it does not count against its own
  // replacement.
  g_pictureBytes -= _picture.image.sizeInBytes();
  _picture = Picture();
  // Four bytes per pixel: the largest picture takes 36,000,000 bytes, so eleven of them fit the
  // budget. A drawing refused here keeps no picture and is tried again at the next paint.
  if (area <= 0 || area > kLargestPicturePixels || g_pictureBytes + area * 4 > kPictureBudgetBytes) {
    paintShape(painter, opacity);
    return;
  }
  key.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, which would show around the drawing.
  key.image.fill(Qt::transparent);
  {
    // The block ends this painter before the image is copied into _picture.
    QPainter offscreen(&key.image);
    offscreen.setRenderHints(painter.renderHints());
    // Moves the corner of the pixel rectangle to the image's origin.
    offscreen.setWorldTransform(toPixels * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
    paintShape(offscreen, opacity);
  }
  g_pictureBytes += key.image.sizeInBytes();
  _picture = key;
  painter.save();
  painter.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
  painter.drawImage(pixels.topLeft(), _picture.image);
  painter.restore();
}
