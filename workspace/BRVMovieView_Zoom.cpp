// The movie view's layout pass, zoom gestures, scroll-wheel pan and grey display.
#include "workspace/BRVMovieView.h"

#include "platform/layers/LayerTransaction.h"
#include "workspace/BRVMovieViewLayout.h"

#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QtMath>

#include <ctime>

namespace {

// A wheel notch (120 units) with Ctrl held counts as a pinch a little over one zoom step.
constexpr double kCtrlWheelStepsPerNotch = 1.2;
// Pixels a classic wheel notch pans, for wheels that report no pixel deltas.
constexpr double kPixelsPerWheelNotch = 40.0;

} // namespace

bool BRVMovieView::drawLayer(Layer *layer, QPainter *inContext) {
  (void)inContext;
  if (layer != _scrollLayer.get()) {
    return false;
  }
  layoutMovieLayers();
  return true;
}

void BRVMovieView::markScrollLayerForDisplay() {
  _scrollLayer->setNeedsDisplay();
}

QSizeF BRVMovieView::layoutBaseSize() const {
  const QSizeF rootSize = layer()->bounds().size();
  if (!_asset) {
    return rootSize;
  }
  // A movie without a picture (audio only, or a zero natural size) is laid out like an empty view
  // rather than through a division by zero.
  const QSizeF natural = movieNaturalSize();
  return natural.width() > 0 && natural.height() > 0 ? natural : rootSize;
}

QPointF BRVMovieView::clampedScrollOrigin(const QPointF &origin) const {
  return BRVMovieViewLayout::clampScrollOrigin(origin, _movieAndDrawingContainerLayer->bounds().size(),
                                               _scrollLayer->bounds().size());
}

void BRVMovieView::layoutMovieLayers() {
  const QRectF viewBounds = layer()->bounds();
  const BRVMovieViewLayout layout = BRVMovieViewLayout::compute(layoutBaseSize(), viewBounds, videoIsTurned(),
                                                                _zoomLevels, _zoomLevelIndex);

  BRVContainerLayer &container = *_movieAndDrawingContainerLayer;
  container.setOffsetX(0);
  container.setOffsetY(0);
  container.setBounds(QRectF(0, 0, layout.containerSize.width() + container.offsetX(),
                             layout.containerSize.height() + container.offsetY()));
  container.setAnchorPoint(QPointF(0.5, 0.5));
  const QRectF rootBounds = layer()->bounds();
  container.setPosition(QPointF(rootBounds.width() / 2, rootBounds.height() / 2));
  const QRectF containerBounds = container.bounds();
  const QPointF middle(containerBounds.width() / 2, containerBounds.height() / 2);

  _playerLayer->setBounds(layout.fitted);
  _playerLayer->setAnchorPoint(QPointF(0.5, 0.5));
  _playerLayer->setPosition(middle);
  // Frames need not be decoded larger than they are shown.
  const double ratio = devicePixelRatioF();
  _playerLayer->setPreferredDisplaySize(
      QSize(qCeil(layout.fitted.width() * ratio), qCeil(layout.fitted.height() * ratio)));

  _drawingCanvasLayer->setBounds(containerBounds);
  _drawingCanvasLayer->setAnchorPoint(QPointF(0.5, 0.5));
  _drawingCanvasLayer->setPosition(middle);
  for (const LayerPtr &drawing : _drawingCanvasLayer->sublayers()) {
    drawing->setBounds(containerBounds);
    drawing->setAnchorPoint(QPointF(0.5, 0.5));
    drawing->setPosition(middle);
  }

  const QRectF visible = _scrollLayer->visibleRect();
  _scrollLayer->scrollToRect(QRectF(clampedScrollOrigin(visible.topLeft()), visible.size()));
}

void BRVMovieView::magnifyWithEvent(QNativeGestureEvent *event) {
  magnifyBy(event->value());
}

void BRVMovieView::magnifyBy(double magnification) {
  _magnificationTotal += magnification;
  const qint64 lastIndex = _zoomLevels.size() - 1;
  qint64 newIndex = _zoomLevelIndex;
  if (_magnificationTotal > _magnificationDelta && _zoomLevelIndex < lastIndex) {
    newIndex = _zoomLevelIndex + 1;
  } else if (_magnificationTotal < -_magnificationDelta && _zoomLevelIndex >= 1) {
    newIndex = _zoomLevelIndex - 1;
  } else {
    return; // the total keeps growing, also against the first or last level
  }
  _magnificationTotal = 0;
  if (_delegate) {
    _delegate->setZoomLevelIndex(newIndex, false);
    markScrollLayerForDisplay();
  }
}

void BRVMovieView::smartMagnifyWithEvent(QNativeGestureEvent *event) {
  (void)event;
  const qint64 newIndex = _zoomLevelIndex >= _zoomLevels.size() - 1 ? 0 : _zoomLevelIndex + 1;
  if (_delegate) {
    _delegate->setZoomLevelIndex(newIndex, false);
    markScrollLayerForDisplay();
  }
}

void BRVMovieView::scrollWheel(QWheelEvent *event) {
  QPointF delta = event->pixelDelta();
  if (delta.isNull()) {
    delta = QPointF(event->angleDelta()) / 120.0 * kPixelsPerWheelNotch;
  }
  if (!hasContent() || _scrollLayer->frame().contains(_movieAndDrawingContainerLayer->bounds())) {
    event->ignore(); // the base view's handling: the event travels on
    return;
  }
  scrollBy(delta);
  event->accept();
}

void BRVMovieView::scrollBy(const QPointF &scrollingDelta) {
  // Content follows the fingers: a positive x delta moves the window left, a positive y delta up.
  const QRectF visible = _scrollLayer->visibleRect();
  const QPointF origin(visible.x() - scrollingDelta.x(), visible.y() + scrollingDelta.y());
  _scrollLayer->scrollToRect(QRectF(clampedScrollOrigin(origin), visible.size()));
}

bool BRVMovieView::event(QEvent *event) {
  if (event->type() == QEvent::NativeGesture) {
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    switch (gesture->gestureType()) {
    case Qt::ZoomNativeGesture:
      magnifyWithEvent(gesture);
      return true;
    case Qt::SmartZoomNativeGesture:
      smartMagnifyWithEvent(gesture);
      return true;
    case Qt::RotateNativeGesture:
      // The pane turns the video. Event times have no common base across platforms: the moment of
      // handling on the monotonic clock (seconds since system start) stands for it.
      if (_delegate) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        _delegate->rotateWithEvent(gesture->value(),
                                   static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
      }
      return true;
    default:
      break;
    }
  }
  return LayerHostWidget::event(event);
}

void BRVMovieView::wheelEvent(QWheelEvent *event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // Ctrl and the wheel pinch where the desktop sends no pinch gestures.
    magnifyBy(event->angleDelta().y() / 120.0 * kCtrlWheelStepsPerNotch * _magnificationDelta);
    event->accept();
    return;
  }
  scrollWheel(event);
}

void BRVMovieView::prepareBlackAndWhiteFilter() {
  if (_blackAndWhiteFilter) {
    return;
  }
  _blackAndWhiteFilter = ImageFilter::filterWithName(QStringLiteral("CIColorControls"));
  _blackAndWhiteFilter->setValue(0.0, QStringLiteral("inputBrightness"));
  _blackAndWhiteFilter->setValue(1.0, QStringLiteral("inputContrast"));
  _blackAndWhiteFilter->setValue(0.0, QStringLiteral("inputSaturation"));
}

void BRVMovieView::setBlackAndWhiteModeEnabled(bool enabled) {
  LayerTransaction::Scope transaction(0.5);
  if (enabled) {
    _playerLayer->setFilters({_blackAndWhiteFilter});
  } else {
    _playerLayer->setFilters({});
  }
}

bool BRVMovieView::blackAndWhiteModeIsEnabled() const {
  return !_playerLayer->filters().empty();
}
