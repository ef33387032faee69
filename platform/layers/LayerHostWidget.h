#pragma once

#include "platform/layers/Layer.h"

#include <QTimer>
#include <QWidget>

// A widget that hosts a tree of layers: its root layer fills the widget, is laid out and displayed
// before each paint and painted with QPainter, y flipped once. "View coordinates" are the widget's
// own with y upwards from its bottom edge, the space of the root layer's frame.
class LayerHostWidget : public QWidget {
  Q_OBJECT
public:
  explicit LayerHostWidget(QWidget *parent = nullptr);
  ~LayerHostWidget() override;

  LayerPtr layer() const { return _layer; }
  // The root layer; its frame follows the widget's size from now on.
  void setLayer(const LayerPtr &layer);
  // Painting of the layer is switched on (set after the layer, as a layer-hosting view does).
  bool wantsLayer() const { return _wantsLayer; }
  void setWantsLayer(bool wants);

  QPointF viewPointFromWidgetPoint(const QPointF &widgetPoint) const;
  QPointF widgetPointFromViewPoint(const QPointF &viewPoint) const;
  // Between view coordinates and the coordinates of any layer of the tree.
  QPointF convertPointToLayer(const QPointF &viewPoint, const Layer *layer) const;
  QPointF convertPointFromLayer(const QPointF &layerPoint, const Layer *layer) const;
  // The deepest visible layer under a view point, or null.
  Layer *hitTestLayer(const QPointF &viewPoint) const;

  // Brings the root to the widget's size and runs layout and display now (painting does it too).
  void layoutAndDisplayIfNeeded();

  // The whole tree as an image of the widget's size times scale (screenshots, mirror, recording).
  QImage renderImage(double scale = 1.0);

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void layerNeedsRedraw();
  void updateRootFrame();
  void updateIfChanged();

  LayerPtr _layer;
  bool _wantsLayer = false;
  bool _painting = false;
  bool _changedWhilePainting = false;
  QTimer _animationTimer;
};
