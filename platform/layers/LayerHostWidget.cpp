/*
 * Shows a layer tree inside a QWidget and keeps the root layer's frame equal to the widget's size.
 * A change in the tree reaches the root's redraw handler, which asks for a paint; the paint lays
 * out, displays and draws the tree, and books another while a fade runs. The passes that change
 * the tree themselves run with _painting set, so their changes are noted in _changedWhilePainting
 * instead of asking for a paint each.
 */
#include "platform/layers/LayerHostWidget.h"

#include <QPainter>
#include <QResizeEvent>

LayerHostWidget::LayerHostWidget(QWidget *parent) : QWidget(parent) {
  _animationTimer.setSingleShot(true);
  _animationTimer.setInterval(16);
  connect(&_animationTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// The handler captures this widget, and the shared layer may outlive it, so the handler has to go
// first.
LayerHostWidget::~LayerHostWidget() {
  if (_layer) {
    _layer->setRedrawHandler({});
  }
}

// The old root loses its handler before it is replaced, or its changes would still update this
// widget. Null leaves the widget without a tree.
void LayerHostWidget::setLayer(const LayerPtr &layer) {
  if (_layer) {
    _layer->setRedrawHandler({});
  }
  _layer = layer;
  if (_layer) {
    _layer->setRedrawHandler([this] { layerNeedsRedraw(); });
    updateRootFrame();
  }
  update();
}

void LayerHostWidget::setWantsLayer(bool wants) {
  _wantsLayer = wants;
  update();
}

void LayerHostWidget::layerNeedsRedraw() {
  // Layout and display run inside the paint and change the tree; that must not ask for another paint.
  if (_painting) {
    _changedWhilePainting = true;
  } else {
    update();
  }
}

void LayerHostWidget::updateRootFrame() {
  if (_layer) {
    _layer->setFrame(QRectF(0, 0, width(), height()));
  }
}

void LayerHostWidget::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  updateRootFrame();
}

// The flip is its own inverse, so both directions use the same formula: in a widget 100 high, y 30
// becomes 70 and 70 becomes 30.
QPointF LayerHostWidget::viewPointFromWidgetPoint(const QPointF &widgetPoint) const {
  return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QPointF LayerHostWidget::widgetPointFromViewPoint(const QPointF &viewPoint) const {
  return QPointF(viewPoint.x(), height() - viewPoint.y());
}

QPointF LayerHostWidget::convertPointToLayer(const QPointF &viewPoint, const Layer *layer) const {
  if (!_layer || !layer) {
    return viewPoint;
  }
  // View coordinates are the root's superlayer space, so the point first goes back through the
  // root's own transform and then down the tree. convertPointFromLayer takes the same two steps in
  // reverse.
  const QPointF inRoot = _layer->transformToSuperlayer().inverted().map(viewPoint);
  return _layer->convertPointToLayer(inRoot, layer);
}

QPointF LayerHostWidget::convertPointFromLayer(const QPointF &layerPoint, const Layer *layer) const {
  if (!_layer || !layer) {
    return layerPoint;
  }
  const QPointF inRoot = _layer->convertPointFromLayer(layerPoint, layer);
  return _layer->transformToSuperlayer().map(inRoot);
}

Layer *LayerHostWidget::hitTestLayer(const QPointF &viewPoint) const {
  return _layer ? _layer->hitTest(viewPoint) : nullptr;
}

void LayerHostWidget::layoutAndDisplayIfNeeded() {
  if (!_layer) {
    return;
  }
  _painting = true;
  updateRootFrame(); // a hidden widget gets its resize event only when shown
  _layer->prepareForRendering();
  // The flag must drop before updateIfChanged, which turns however many changes the passes made
  // into one update.
  _painting = false;
  updateIfChanged();
}

void LayerHostWidget::updateIfChanged() {
  // Layout or display outside a paint changed what the widget shows.
  if (_changedWhilePainting) {
    _changedWhilePainting = false;
    update();
  }
}

QImage LayerHostWidget::renderImage(double scale) {
  if (!_layer) {
    return {};
  }
  // Layer::renderImage runs layout and display itself, so it needs the same guard as a paint.
  // _wantsLayer is not consulted: an image can be made while painting is switched off.
  _painting = true;
  updateRootFrame();
  QImage image = _layer->renderImage(scale);
  _painting = false;
  updateIfChanged();
  return image;
}

void LayerHostWidget::paintEvent(QPaintEvent *event) {
  (void)event;
  if (!_layer || !_wantsLayer) {
    return;
  }
  _painting = true;
  updateRootFrame();
  _layer->prepareForRendering();
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
  // Moves the origin to the bottom edge and turns y upwards.
  painter.translate(0, height());
  painter.scale(1, -1);
  // Qt applies the left factor first: root coordinates to view coordinates, then the flip.
  painter.setWorldTransform(_layer->transformToSuperlayer() * painter.worldTransform());
  _layer->renderInContext(painter);
  _painting = false;
  // Display reports a redraw of its own; passing it on here would ask for a second paint of what
  // was just drawn.
  _changedWhilePainting = false;
  if (_layer->hasRunningAnimation()) {
    _animationTimer.start();
  }
}
