/*
 * Implements the geometry and the tree of layers. Setters that find a real change store it first,
 * then mark layout, display or redraw as pending instead of doing that work themselves. A layer
 * owns its sublayers through shared pointers, while the link to the superlayer is a plain pointer
 * that must be kept in step on every insertion, removal and destruction. Coordinate conversion and
 * hit testing both build on transformToSuperlayer.
 */
#include "platform/layers/Layer.h"

#include "platform/layers/LayerLayoutManager.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/layers/ScrollLayer.h"

#include <QElapsedTimer>
#include <QMatrix4x4>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Compares exactly, whereas QSizeF's own operator treats nearly equal sizes as equal.
bool sameSize(const QSizeF &a, const QSizeF &b) {
  return a.width() == b.width() && a.height() == b.height();
}

} // namespace

QRectF rectForGravity(const QSizeF &contentSize, const QRectF &bounds, ContentsGravity gravity) {
  const double cw = contentSize.width();
  const double ch = contentSize.height();
  const double bw = bounds.width();
  const double bh = bounds.height();
  switch (gravity) {
  case ContentsGravity::Resize:
    return bounds;
  case ContentsGravity::ResizeAspect:
  case ContentsGravity::ResizeAspectFill: {
    if (cw <= 0 || ch <= 0) {
      return bounds;
    }
    const double sx = bw / cw;
    const double sy = bh / ch;
    // The smaller ratio fits the content inside, the larger covers the bounds. Content of 200 by
    // 100 in bounds of 100 by 100 becomes 100 by 50 when fitted, and stays 200 by 100, overhanging
    // 50 on the left and right, when filling.
    const double s = gravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(cw * s, ch * s);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
  }
  default:
    break;
  }
  // The remaining gravities keep the content's size. It starts centred on both axes, and the two
  // switches below each move one axis, so Top stays centred in x and a corner changes both.
  double x = bounds.center().x() - cw / 2;
  double y = bounds.center().y() - ch / 2;
  switch (gravity) {
  case ContentsGravity::Left:
  case ContentsGravity::TopLeft:
  case ContentsGravity::BottomLeft:
    x = bounds.left();
    break;
  case ContentsGravity::Right:
  case ContentsGravity::TopRight:
  case ContentsGravity::BottomRight:
    x = bounds.right() - cw;
    break;
  default:
    break;
  }
  switch (gravity) {
  case ContentsGravity::Top:
  case ContentsGravity::TopLeft:
  case ContentsGravity::TopRight:
    y = bounds.bottom() - ch; // y-up: the top edge has the larger y
    break;
  case ContentsGravity::Bottom:
  case ContentsGravity::BottomLeft:
  case ContentsGravity::BottomRight:
    y = bounds.top();
    break;
  default:
    break;
  }
  return QRectF(x, y, cw, ch);
}

QSizeF LayerLayoutManager::preferredSizeOfLayer(const Layer *layer) const {
  return layer->bounds().size();
}

void LayerLayoutManager::invalidateLayoutOfLayer(Layer *layer) {
  (void)layer;
}

Layer::Layer() = default;

// Sublayers may outlive this layer when others hold them, so their plain back pointers must be
// cleared here.
Layer::~Layer() {
  for (const LayerPtr &sub : _sublayers) {
    sub->_superlayer = nullptr;
  }
}

double Layer::clockSeconds() {
  // The timer starts on the first call and is shared by all layers, so the values are useful only
  // relative to each other within one run.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// --- geometry ---------------------------------------------------------------------------------

void Layer::setBounds(const QRectF &bounds) {
  if (bounds == _bounds) {
    return;
  }
  const QSizeF oldSize = _bounds.size();
  _bounds = bounds;
  // Moving only the origin, as scrolling does, skips the layout and resizing work but still
  // redraws.
  if (!sameSize(oldSize, bounds.size())) {
    boundsSizeChanged(oldSize);
  }
  geometryChanged();
}

void Layer::boundsSizeChanged(const QSizeF &oldSize) {
  if (_needsDisplayOnBoundsChange) {
    setNeedsDisplay();
  }
  setNeedsLayout();
  // A layout manager replaces autoresizing; running both would have them compete over the same
  // frames.
  if (!_layoutManager) {
    resizeSublayersWithOldSize(oldSize);
  }
}

void Layer::setPosition(const QPointF &position) {
  if (position == _position) {
    return;
  }
  _position = position;
  geometryChanged();
}

void Layer::setAnchorPoint(const QPointF &anchorPoint) {
  if (anchorPoint == _anchorPoint) {
    return;
  }
  _anchorPoint = anchorPoint;
  geometryChanged();
}

void Layer::setTransform(const QTransform &transform) {
  if (transform == _transform) {
    return;
  }
  _transform = transform;
  geometryChanged();
}

void Layer::setTransform(const QMatrix4x4 &transform) {
  setTransform(transform.toTransform());
}

// A sublayer's geometry can affect its siblings, so a superlayer with a layout manager is told to
// lay out again. Frames set by the manager itself pass through here too.
void Layer::geometryChanged() {
  if (_superlayer && _superlayer->_layoutManager) {
    _superlayer->_layoutManager->invalidateLayoutOfLayer(_superlayer);
    _superlayer->setNeedsLayout();
  }
  setNeedsRedraw();
}

QTransform Layer::transformToSuperlayer() const {
  // QTransform products apply from left to right: the anchor moves to the origin, the transform
  // acts about it, and the result moves to the position. With bounds of 100 by 50 at (0, 0), a
  // centred anchor, no transform and position (200, 100), the corner (0, 0) maps to (150, 75).
  const QPointF anchor(_bounds.x() + _anchorPoint.x() * _bounds.width(),
                       _bounds.y() + _anchorPoint.y() * _bounds.height());
  return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * _transform *
         QTransform::fromTranslate(_position.x(), _position.y());
}

QRectF Layer::frame() const {
  return transformToSuperlayer().mapRect(_bounds);
}

// Works backwards from the frame to bounds and position, keeping the bounds' origin. For a quarter
// turn, a frame of 40 by 100 gives bounds of 100 by 40. A transform without an inverse uses the
// frame's size directly.
void Layer::setFrame(const QRectF &frame) {
  QSizeF size = frame.size();
  if (!_transform.isIdentity()) {
    // A turned layer: the bounds are the frame's size in the layer's own axes.
    bool invertible = false;
    const QTransform inverse = _transform.inverted(&invertible);
    if (invertible) {
      size = inverse.mapRect(QRectF(QPointF(0, 0), size)).size();
    }
  }
  setBounds(QRectF(_bounds.topLeft(), size));
  setPosition(
      QPointF(frame.x() + _anchorPoint.x() * frame.width(), frame.y() + _anchorPoint.y() * frame.height()));
}

// Accumulates the steps up to the root's own coordinate space; the root's transform is not
// included. The root is handed back so that callers can tell whether two layers share a tree.
QTransform Layer::transformToRoot(const Layer **root) const {
  QTransform t;
  const Layer *layer = this;
  while (layer->_superlayer) {
    t = t * layer->transformToSuperlayer();
    layer = layer->_superlayer;
  }
  *root = layer;
  return t;
}

QPointF Layer::convertPointToLayer(const QPointF &point, const Layer *layer) const {
  if (!layer || layer == this) {
    return point;
  }
  const Layer *rootA = nullptr;
  const Layer *rootB = nullptr;
  const QTransform a = transformToRoot(&rootA);
  const QTransform b = layer->transformToRoot(&rootB);
  // Layers in separate trees have no common space, so the point comes back unchanged.
  if (rootA != rootB) {
    return point;
  }
  return b.inverted().map(a.map(point));
}

QPointF Layer::convertPointFromLayer(const QPointF &point, const Layer *layer) const {
  return layer ? layer->convertPointToLayer(point, this) : point;
}

QRectF Layer::convertRectToLayer(const QRectF &rect, const Layer *layer) const {
  if (!layer || layer == this) {
    return rect;
  }
  const Layer *rootA = nullptr;
  const Layer *rootB = nullptr;
  const QTransform a = transformToRoot(&rootA);
  const QTransform b = layer->transformToRoot(&rootB);
  if (rootA != rootB) {
    return rect;
  }
  // Both transforms are combined before mapping because mapRect returns a bounding box; boxing
  // twice could enlarge the result under rotation.
  return (a * b.inverted()).mapRect(rect);
}

QRectF Layer::convertRectFromLayer(const QRectF &rect, const Layer *layer) const {
  return layer ? layer->convertRectToLayer(rect, this) : rect;
}

// The search starts at the superlayer, so a scroll layer does not clip itself. The result is empty
// when the layer is scrolled out of view.
QRectF Layer::visibleRect() const {
  for (const Layer *layer = _superlayer; layer; layer = layer->_superlayer) {
    if (const auto *scroll = dynamic_cast<const ScrollLayer *>(layer)) {
      return convertRectFromLayer(scroll->bounds(), scroll).intersected(_bounds);
    }
  }
  return _bounds;
}

Layer *Layer::hitTest(const QPointF &pointInSuperlayer) {
  if (_hidden) {
    return nullptr;
  }
  bool invertible = false;
  const QPointF local = transformToSuperlayer().inverted(&invertible).map(pointInSuperlayer);
  // A point outside the bounds also rules out the sublayers, even those that extend beyond them. A
  // transform without an inverse cannot be hit.
  if (!invertible || !_bounds.contains(local)) {
    return nullptr;
  }
  // Goes from last to first, so that the later of two overlapping siblings wins.
  for (auto it = _sublayers.rbegin(); it != _sublayers.rend(); ++it) {
    if (Layer *hit = (*it)->hitTest(local)) {
      return hit;
    }
  }
  return this;
}

// --- tree -------------------------------------------------------------------------------------

void Layer::detachSublayer(const Layer *layer) {
  auto it = std::find_if(_sublayers.begin(), _sublayers.end(),
                         [layer](const LayerPtr &sub) { return sub.get() == layer; });
  if (it != _sublayers.end()) {
    (*it)->_superlayer = nullptr;
    // Erasing may release the last reference, so the back pointer is cleared beforehand and the
    // layer is not touched afterwards.
    _sublayers.erase(it);
    setNeedsLayout();
    setNeedsRedraw();
  }
}

void Layer::removeFromSuperlayer() {
  if (_superlayer) {
    // Keep this layer alive while its superlayer lets go of it.
    const LayerPtr keep = shared_from_this();
    _superlayer->detachSublayer(this);
  }
}

void Layer::insertSublayer(const LayerPtr &layer, int atIndex) {
  if (!layer || layer.get() == this) {
    return;
  }
  for (const Layer *ancestor = this; ancestor; ancestor = ancestor->_superlayer) {
    if (ancestor == layer.get()) {
      return; // would make a cycle
    }
  }
  const LayerPtr keep = layer;
  layer->removeFromSuperlayer();
  // Clamped after the removal, since moving a layer within the same parent shortens the list
  // first: with A, B, C, moving A to index 2 gives B, C, A.
  const int index = std::clamp(atIndex, 0, static_cast<int>(_sublayers.size()));
  _sublayers.insert(_sublayers.begin() + index, layer);
  layer->_superlayer = this;
  setNeedsLayout();
  setNeedsRedraw();
}

void Layer::addSublayer(const LayerPtr &layer) {
  // A layer that is already here leaves the list before it is inserted again, so the last index is
  // one lower: 2 rather than 3 with three sublayers.
  insertSublayer(layer, static_cast<int>(_sublayers.size()) - (layer && layer->_superlayer == this ? 1 : 0));
}

int Layer::indexOfSublayer(const Layer *layer) const {
  for (size_t i = 0; i < _sublayers.size(); ++i) {
    if (_sublayers[i].get() == layer) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Layer::insertSublayerBelow(const LayerPtr &layer, const Layer *sibling) {
  if (!layer) {
    return;
  }
  const LayerPtr keep = layer;
  layer->removeFromSuperlayer();
  // Looked up after the removal, which may have shifted the sibling down by one. An unknown
  // sibling puts the layer at the start.
  const int index = indexOfSublayer(sibling);
  insertSublayer(layer, index < 0 ? 0 : index);
}

void Layer::insertSublayerAbove(const LayerPtr &layer, const Layer *sibling) {
  if (!layer) {
    return;
  }
  const LayerPtr keep = layer;
  layer->removeFromSuperlayer();
  const int index = indexOfSublayer(sibling);
  // An unknown sibling puts the layer at the end, the opposite of insertSublayerBelow.
  insertSublayer(layer, index < 0 ? static_cast<int>(_sublayers.size()) : index + 1);
}

void Layer::replaceSublayer(const Layer *oldLayer, const LayerPtr &withLayer) {
  const int index = indexOfSublayer(oldLayer);
  if (index < 0 || !withLayer) {
    return;
  }
  // Holds the old layer through the exchange, so that its plain pointer stays valid even if the
  // tree had the last reference.
  const LayerPtr keep = _sublayers[static_cast<size_t>(index)];
  detachSublayer(oldLayer);
  insertSublayer(withLayer, index);
}

void Layer::setSublayers(const std::vector<LayerPtr> &sublayers) {
  // Iterates over a copy because each removal changes the list. The copy also keeps layers alive
  // that appear in both the old and the new list.
  const std::vector<LayerPtr> old = _sublayers;
  for (const LayerPtr &sub : old) {
    sub->removeFromSuperlayer();
  }
  // Null entries are skipped, and a repeated layer ends up once, at its last place.
  for (const LayerPtr &sub : sublayers) {
    addSublayer(sub);
  }
}

LayerPtr Layer::sublayerNamed(const QString &name) const {
  for (const LayerPtr &sub : _sublayers) {
    if (sub->_name == name) {
      return sub;
    }
  }
  return nullptr;
}

LayerPtr Layer::descendantNamed(const QString &name) const {
  if (LayerPtr direct = sublayerNamed(name)) {
    return direct;
  }
  // A deep match under an earlier sublayer comes before a shallower one under a later sublayer.
  for (const LayerPtr &sub : _sublayers) {
    if (LayerPtr found = sub->descendantNamed(name)) {
      return found;
    }
  }
  return nullptr;
}

Layer *Layer::rootLayer() {
  Layer *layer = this;
  // The walk ends because insertSublayer refuses to put a layer under itself or its own
  // descendants.
  while (layer->_superlayer) {
    layer = layer->_superlayer;
  }
  return layer;
}
