// The movie view's drawing input: the palette's tool, colour and thickness, the mouse turned into
// drawings over the video, the hand tool's pan of a zoomed movie, and the canvas as an image.
#include "workspace/BRVMovieView.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/window/MainWindowController.h"
#include "workspace/BRVDrawingPalette.h"
#include "workspace/BRVShapeLayerAngle.h"
#include "workspace/BRVShapeLayerScribble.h"
#include "workspace/BRVShapeLayerShapes.h"
#include "workspace/ColorBRVExtensions.h"

#include <QColorSpace>
#include <QCursor>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// changeDrawingTool() casts a position in BRVDrawingPalette::toolNames straight to these values,
// so the two orders have to stay the same.
enum Tool : int { Hand = 0, Line = 1, Arrow = 2, Rectangle = 3, Oval = 4, Angle = 5, Scribble = 6 };

const QString kShadowTriggerValue = QStringLiteral("ShadowTriggerValueUserDefault");

// Line and arrow share one class and differ only in the arrow flag. Hand and unknown values give
// null, on which mouseDownAt() starts no drawing.
BRVShapeLayerPtr makeDrawingForTool(int tool) {
  switch (tool) {
  case Line:
  case Arrow: {
    auto line = std::make_shared<BRVShapeLayerLine>();
    line->setDrawArrow(tool == Arrow);
    return line;
  }
  case Rectangle:
    return std::make_shared<BRVShapeLayerRectangle>();
  case Oval:
    return std::make_shared<BRVShapeLayerOval>();
  case Angle:
    return std::make_shared<BRVShapeLayerAngle>();
  case Scribble:
    return std::make_shared<BRVShapeLayerScribble>();
  default:
    return nullptr;
  }
}

// The area is a square with its edges included: against (10, 10), the point (11, 9) is within,
// (11.5, 10) is not.
bool withinOnePixel(const QPointF &point, const QPointF &reference) {
  return point.x() >= reference.x() - 1 && point.x() <= reference.x() + 1 && point.y() >= reference.y() - 1 &&
         point.y() <= reference.y() + 1;
}

} // namespace

void BRVMovieView::setUpDrawingInput() {
  NotificationCenter *center = NotificationCenter::defaultCenter();
  // The handlers capture this, so the registrations must not outlive the view.
  _paletteObservers.push_back(
      center->addScopedObserver(this, DrawingToolChangedNotification, nullptr,
                                [this](const Notification &n) { changeDrawingTool(n); }));
  _paletteObservers.push_back(center->addScopedObserver(
      this, LineColorChangedNotification, nullptr, [this](const Notification &n) { changeLineColor(n); }));
  _paletteObservers.push_back(
      center->addScopedObserver(this, LineThicknessChangedNotification, nullptr,
                                [this](const Notification &n) { changeLineThickness(n); }));
  // Gives the view the cursor of its initial tool, before the palette has sent anything.
  resetCursorRects();
}

void BRVMovieView::changeDrawingTool(const Notification &notification) {
  const QString name = notification.userInfo().value(ToolIdentifier).toString();
  const qsizetype index = BRVDrawingPalette::toolNames.indexOf(name);
  // A name missing from the palette's list gives -1 and leaves the current tool as it is.
  if (index >= 0) {
    setActiveTool(static_cast<int>(index));
  }
}

// Only stores the two colours. mouseDownAt() copies them into a drawing when it puts it on the
// canvas, so a drawing begun earlier is not recoloured here.
void BRVMovieView::changeLineColor(const Notification &notification) {
  const qint64 id = notification.userInfo().value(LineColorID).toLongLong();
  const QColor line = id == 0 ? BRVDrawingPalette::customColor() : BRVDrawingPalette::lineColorForColorId(id);
  const float trigger = UserDefaults::standardUserDefaults()->floatForKey(kShadowTriggerValue);
  _drawingLineColor = line.isValid() ? line.toRgb() : QColor();
  _shadowColor = ColorBRVExtensions::contrastingShadowColorUsingTrigger(line, trigger).toRgb();
}

void BRVMovieView::changeLineThickness(const Notification &notification) {
  _drawingLineThickness = notification.userInfo().value(LineThickness).toFloat();
}

void BRVMovieView::setActiveTool(int tool) {
  // A drawing still being dragged ends where the pointer last took it, as its release would end it;
  // an angle stays as it shows (its release would only begin its second arm).
  if (_activeTool != Angle && drawingLayer()) {
    // This has to come before _activeTool changes, because mouseUpAt() and the Shift rule go by
    // the tool that began the drawing.
    mouseUpAt(_lastDrawingViewPoint, _lastDrawingModifiers);
  }
  _activeTool = tool;
  // An unfinished angle is let go of here and its tracking ends, so the next press with the angle
  // tool begins a new one.
  resetDrawingInProgress();
  resetCursorRects();
  if (tool == Hand) {
    // A tool change can come from the palette while the pointer is elsewhere, so the overlay views
    // are shown only if the pointer is over this view.
    if (rect().contains(mapFromGlobal(QCursor::pos())) && _delegate) {
      _delegate->overlayViewsDidBecomeVisible(true);
    }
  } else {
    if (_delegate) {
      _delegate->overlayViewsDidBecomeVisible(false);
    }
    setOverlayTimer(nullptr);
  }
}

void BRVMovieView::resetCursorRects() {
  switch (_activeTool) {
  case Hand:
    setCursor(Qt::OpenHandCursor);
    break;
  case Line:
  case Arrow:
  case Rectangle:
  case Oval:
  case Angle:
    setCursor(Qt::CrossCursor);
    break;
  default:
    setCursor(Qt::ArrowCursor);
    break;
  }
}

// Not a plain getter: if the layer in progress is no longer on the canvas, it is forgotten and
// null comes back. Code that goes on with a drawing should ask here and not read _drawingLayer, or
// it would extend a drawing that has been taken away.
BRVShapeLayerPtr BRVMovieView::drawingLayer() {
  if (_drawingLayer && _drawingLayer->superlayer() != _drawingCanvasLayer.get()) {
    resetDrawingInProgress();
  }
  return _drawingLayer;
}

// Drops only the view's own reference. The layer is not taken off the canvas, so a finished
// drawing stays visible.
void BRVMovieView::resetDrawingInProgress() {
  _drawingLayer.reset();
  setTrackingArea(false);
}

void BRVMovieView::setTrackingArea(bool tracking) {
  // Without this return a second call with true would save the view's temporary tracking as its
  // own, and tracking would stay on after the drawing ends.
  if (tracking == _trackingArea) {
    return;
  }
  // Plain moves reach the view only while it tracks the mouse; whatever tracking the view had of its
  // own comes back afterwards.
  if (tracking) {
    _trackingBefore = hasMouseTracking();
  }
  _trackingArea = tracking;
  setMouseTracking(tracking || _trackingBefore);
}

// The longer side wins and the direction from b is kept: b (10, 10) and p (40, 25) give m = 30 and
// the corner (40, 40). A difference of 0 counts as towards the smaller coordinate, so p (10, 40)
// gives (-20, 40).
QPointF BRVMovieView::makeSquareShapeFromBasePoint(const QPointF &b, const QPointF &p) {
  const double dx = b.x() - p.x();
  const double dy = b.y() - p.y();
  const double m = std::max(std::fabs(dx), std::fabs(dy));
  return {dx < 0 ? b.x() + m : b.x() - m, dy < 0 ? b.y() + m : b.y() - m};
}

QPointF BRVMovieView::drawingPointForViewPoint(const QPointF &p) const {
  // The container's origin as seen in the view: its place in the scroll layer less the scrolled
  // distance. With a frame at (-200, -100) and a visible origin of (50, 0), o is (-250, -100), and
  // the view point (100, 100) becomes (350, 200).
  const QPointF o = _movieAndDrawingContainerLayer->frame().topLeft() - _scrollLayer->visibleRect().topLeft();
  return {BRVShapeLayer::roundCoordinate(p.x() - o.x()), BRVShapeLayer::roundCoordinate(p.y() - o.y())};
}

QPointF BRVMovieView::shiftConstrainedPoint(BRVShapeLayer &drawing, const QPointF &q, bool dragForm,
                                            bool option) const {
  // The fixed point is the start, except for an Option drag, which grows around the middle, and
  // the second arm of an angle, which turns about the middle point.
  const bool baseAtMiddle = (dragForm && option) || (_activeTool == Angle && drawing.pointCount() == 2);
  // The drawing keeps its points in movie coordinates while q is in display coordinates, so the
  // base is converted before the two are compared.
  const QPointF b =
      drawing.scaleFromMoviePointToDisplayPoint(baseAtMiddle ? drawing.midPoint() : drawing.startPoint());
  if (_activeTool == Line || _activeTool == Arrow || _activeTool == Angle) {
    // Directions snap in sectors of 45 degrees. Around 0, 180 and 360 the base's x is kept and the
    // line becomes vertical; around 90 and 270 its y is kept and the line becomes horizontal; the
    // rest become diagonals. So 200 gives a vertical line and 30 a diagonal.
    const double a = BRVShapeLayer::lineAngleBetweenPoint1(b, q);
    if (a <= 22.5 || (a > 157.5 && a <= 202.5) || a > 337.5) {
      return {b.x(), q.y()};
    }
    if ((a > 67.5 && a <= 112.5) || (a > 247.5 && a <= 292.5)) {
      return {q.x(), b.y()};
    }
    // NaN fails every comparison above and arrives here; the point is then returned unconstrained.
    if (std::isnan(a)) {
      return q;
    }
    return makeSquareShapeFromBasePoint(b, q);
  }
  return makeSquareShapeFromBasePoint(b, q);
}

void BRVMovieView::mouseDownAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers) {
  _dragging = false;
  if (!hasContent()) {
    return;
  }
  NotificationCenter::defaultCenter()->post(MovieViewWasActivatedNotification, this);
  if (_activeTool == Hand) {
    // A container that fits into the scroll layer has nothing to pan. _dragging then stays false,
    // and panWithHandTool() ignores the moves that follow.
    if (!_scrollLayer->frame().contains(_movieAndDrawingContainerLayer->bounds())) {
      _dragging = true;
      _dragStartPoint = viewPoint;
    }
    return;
  }
  // Without a picture (or before the canvas has a size) there is nothing to draw over.
  const QSizeF movieSize = Zembrix::naturalSizeOfFirstVisualTrack(*_asset);
  const QRectF canvas = _drawingCanvasLayer->bounds();
  if (!(movieSize.width() > 0 && movieSize.height() > 0 && canvas.width() > 0 && canvas.height() > 0)) {
    return;
  }
  // Only the angle goes on with a drawing over several presses; the other tools begin a new one
  // with each press.
  BRVShapeLayerPtr drawing = _activeTool == Angle ? drawingLayer() : nullptr;
  if (!drawing) {
    drawing = makeDrawingForTool(_activeTool);
    if (!drawing) {
      return;
    }
    // Only a new drawing takes a name: the angle's second press goes on with the one it has.
    auto *appWindow = qobject_cast<AppWindow *>(window());
    if (auto *controller =
            appWindow ? qobject_cast<MainWindowController *>(appWindow->windowController()) : nullptr) {
      drawing->setName(controller->getLayerNameAndAddLayerToStack());
    }
    // The layer is not on the canvas until insertSublayer() below. A call of drawingLayer() in
    // between would find another superlayer and forget the new drawing.
    _drawingLayer = drawing;
  }
  // Size and flips are set on each press, so the second press of an angle takes the current values
  // too.
  drawing->setMovieSize(movieSize);
  drawing->setLayerFlippedHorizontal(_videoMO && _videoMO->playbackFlippedHorizontally());
  drawing->setLayerFlippedVertical(_videoMO && _videoMO->playbackFlippedVertically());
  // Runs once for a new drawing. It gets the canvas's own bounds, anchor and position, so that
  // canvas points can be used in it unchanged, and the palette's present style.
  if (drawing->pointCount() == 0 && drawing->superlayer() != _drawingCanvasLayer.get()) {
    drawing->setBounds(canvas);
    drawing->setAnchorPoint(_drawingCanvasLayer->anchorPoint());
    drawing->setPosition(_drawingCanvasLayer->position());
    drawing->setNeedsDisplayOnBoundsChange(true);
    drawing->setLineWidth(_drawingLineThickness);
    drawing->setStrokeColor(_drawingLineColor);
    drawing->setLineJoin(Qt::RoundJoin);
    drawing->setLineCap(Qt::RoundCap);
    drawing->setShadowColor(_shadowColor);
    drawing->setShadowOffset(QPointF(1.0, -1.0));
    drawing->setShadowRadius(1.0);
    drawing->setShadowOpacity(1.0F);
    // The index equals the number of sublayers, which puts the new drawing after those already
    // there.
    _drawingCanvasLayer->insertSublayer(drawing, static_cast<int>(_drawingCanvasLayer->sublayers().size()));
  }
  // Kept so that setActiveTool() can end the drawing at this point if the tool changes during the
  // drag.
  _lastDrawingViewPoint = viewPoint;
  _lastDrawingModifiers = modifiers;
  const QPointF q = drawingPointForViewPoint(viewPoint);
  // The point count is the angle's stage: the first press sets 1, its release sets 2, and the next
  // release ends the drawing. A press at stage 2 therefore only moves the second arm.
  if (_activeTool == Angle) {
    if (drawing->pointCount() == 0) {
      drawing->startDrawingAtPoint(q);
      drawing->setPointCount(1);
    } else {
      drawing->extendDrawingToPoint(q);
    }
  } else if (modifiers.testFlag(Qt::AltModifier)) {
    drawing->startDrawingAtCenterPoint(q);
  } else {
    drawing->startDrawingAtPoint(q);
  }
}

// Serves both drags and the plain moves of an angle's second arm. Shift first corrects the point,
// then Option decides whether the shape grows from its centre or from its start.
void BRVMovieView::extendDrawing(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers) {
  const BRVShapeLayerPtr drawing = drawingLayer();
  if (!drawing) {
    return;
  }
  _lastDrawingViewPoint = viewPoint;
  _lastDrawingModifiers = modifiers;
  const bool option = modifiers.testFlag(Qt::AltModifier);
  QPointF c = drawingPointForViewPoint(viewPoint);
  if (modifiers.testFlag(Qt::ShiftModifier)) {
    c = shiftConstrainedPoint(*drawing, c, true, option);
  }
  if (option) {
    drawing->extendDrawingFromCenterToPoint(c);
  } else {
    drawing->extendDrawingToPoint(c);
  }
}

void BRVMovieView::mouseDraggedAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers) {
  if (!hasContent()) {
    return;
  }
  if (_activeTool == Hand) {
    panWithHandTool(viewPoint);
    return;
  }
  extendDrawing(viewPoint, modifiers);
}

void BRVMovieView::mouseMovedAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers) {
  if (hasContent() && _activeTool == Hand) {
    mouseMoved(viewPoint); // the overlay bars
    return;
  }
  if (!hasContent() || _activeTool != Angle) {
    return;
  }
  const BRVShapeLayerPtr drawing = drawingLayer();
  // Plain moves matter between the first arm's release and the next press, when mouseUpAt() has
  // turned tracking on. At a count of 0 there is no start point to extend from.
  if (drawing && (drawing->pointCount() == 1 || drawing->pointCount() == 2)) {
    extendDrawing(viewPoint, modifiers);
  }
}

void BRVMovieView::mouseUpAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers) {
  _dragging = false;
  // Tracking goes off for any release and is turned on again below only if an angle still waits
  // for its second arm.
  setTrackingArea(false);
  if (!hasContent() || _activeTool == Hand) {
    return;
  }
  const BRVShapeLayerPtr drawing = drawingLayer();
  if (!drawing) {
    return;
  }
  // q is in display coordinates, while startPoint() is in movie coordinates. The test below
  // converts q, so its one pixel is a pixel of the movie and not of the screen.
  const QPointF q = drawingPointForViewPoint(viewPoint);
  const bool firstArmOfAngle = _activeTool == Angle && drawing->pointCount() == 1;
  if (firstArmOfAngle) {
    setTrackingArea(true);
  }
  // A release within a pixel of the start leaves a dot, also after the mouse went away and came back: a
  // scribble then keeps the samples it took and takes the dot's settings.
  if (withinOnePixel(drawing->scaleFromDisplayPointToMoviePoint(q), drawing->startPoint())) {
    drawing->drawDotAtPoint(q);
    // For a first arm this also ends the tracking turned on just above, so a click without a drag
    // leaves no angle waiting.
    resetDrawingInProgress();
    return;
  }
  QPointF c = q;
  if (modifiers.testFlag(Qt::ShiftModifier)) {
    c = shiftConstrainedPoint(*drawing, c, false, false);
  }
  if (firstArmOfAngle) {
    drawing->extendDrawingToPoint(c);
    // Returns without a reset, so the drawing stays in progress and the next moves and press go on
    // with it.
    drawing->setPointCount(2);
    return;
  }
  // Control counts as it is held at the final release; the first arm of an angle has already
  // returned above.
  drawing->setInvertAngleDisplaySetting(modifiers.testFlag(Qt::ControlModifier));
  if (modifiers.testFlag(Qt::AltModifier)) {
    drawing->endDrawingFromCenterAtPoint(c);
  } else {
    drawing->endDrawingAtPoint(c);
  }
  resetDrawingInProgress();
}

void BRVMovieView::panWithHandTool(const QPointF &p) {
  // Moves over the overlay bars do not pan, but _dragStartPoint stays where it was, so the first
  // move outside them covers the whole distance at once.
  if (!_dragging || (_delegate && (_delegate->topOverlayViewRect().contains(p) ||
                                   _delegate->bottomOverlayViewRect().contains(p)))) {
    return;
  }
  BRVContainerLayer &container = *_movieAndDrawingContainerLayer;
  BRVScrollLayer &scroll = *_scrollLayer;
  if (scroll.frame().contains(container.bounds())) {
    return;
  }
  const QSizeF containerSize = container.bounds().size();
  const QSizeF scrollSize = scroll.bounds().size();
  const bool wider = containerSize.width() > scrollSize.width();
  const bool taller = containerSize.height() > scrollSize.height();
  // An axis without overhang is centred again before any scrolling, in case the sizes changed
  // since the last layout or pan.
  QPointF position = container.position();
  if (!wider) {
    position.setX(scrollSize.width() / 2);
  }
  if (!taller) {
    position.setY(scrollSize.height() / 2);
  }
  container.setPosition(position);
  if (!wider && !taller) {
    return;
  }
  const double ex = containerSize.width() - scrollSize.width();
  const double ey = containerSize.height() - scrollSize.height();
  const double dx = ex / 2 > 0 ? _dragStartPoint.x() - p.x() : 0;
  const double dy = ey / 2 > 0 ? _dragStartPoint.y() - p.y() : 0;
  const QRectF r = scroll.visibleRect();
  // Half the overhang is the limit on either side, as in BRVMovieViewLayout::clampScrollOrigin().
  // With ex = 400, a visible x of 150 and a drag from 300 to 200, dx is 100 and the sum 250 is cut
  // to 200.
  const double x = std::max(std::min(r.x() + dx, ex / 2), -ex / 2);
  const double y = std::max(std::min(r.y() + dy, ey / 2), -ey / 2);
  scroll.scrollToRect(QRectF(x, y, r.width(), r.height()));
  // The next move measures from here, so steps do not add up twice, and turning back at the edge
  // pans at once without first undoing the overshoot.
  _dragStartPoint = p;
}

// Gives the canvas in its displayed size, not the movie's. A null image means no video, a canvas
// under one pixel in a direction, or a failed allocation, so callers have to check for it.
QImage BRVMovieView::drawingCanvasImageRepresentation() const {
  if (!_videoMO) {
    return {};
  }
  const QRectF canvas = _drawingCanvasLayer->bounds();
  const int w = static_cast<int>(std::floor(canvas.width()));
  const int h = static_cast<int>(std::floor(canvas.height()));
  if (w <= 0 || h <= 0) {
    return {};
  }
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) {
    return {};
  }
  image.setColorSpace(QColorSpace::SRgb);
  // A new QImage holds uninitialised memory; without the fill, places without a drawing would show
  // garbage.
  image.fill(Qt::transparent);
  _drawingCanvasLayer->renderIntoImage(image, 1.0);
  return image;
}

void BRVMovieView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !hasContent()) {
    LayerHostWidget::mousePressEvent(event);
    return;
  }
  // A zoom or load that has not been painted yet is laid out first, so that every point of a drawing
  // is taken with the geometry it will be shown in.
  layoutAndDisplayIfNeeded();
  mouseDownAt(viewPointFromWidgetPoint(event->position()), event->modifiers());
  event->accept();
}

void BRVMovieView::mouseMoveEvent(QMouseEvent *event) {
  if (!hasContent()) {
    LayerHostWidget::mouseMoveEvent(event);
    return;
  }
  const QPointF point = viewPointFromWidgetPoint(event->position());
  // Move events carry no single button, so the held buttons decide between a drag and a plain
  // move.
  if (event->buttons() & Qt::LeftButton) {
    mouseDraggedAt(point, event->modifiers());
  } else {
    mouseMovedAt(point, event->modifiers());
  }
  event->accept();
}

// Other buttons go to the base class, so releasing one of them during a left drag does not end the
// drawing.
void BRVMovieView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !hasContent()) {
    LayerHostWidget::mouseReleaseEvent(event);
    return;
  }
  mouseUpAt(viewPointFromWidgetPoint(event->position()), event->modifiers());
  event->accept();
}
