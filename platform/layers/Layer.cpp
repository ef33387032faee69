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
    const double s = gravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(cw * s, ch * s);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
  }
  default:
    break;
  }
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

Layer::~Layer() {
  for (const LayerPtr &sub : _sublayers) {
    sub->_superlayer = nullptr;
  }
}

double Layer::clockSeconds() {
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

void Layer::geometryChanged() {
  if (_superlayer && _superlayer->_layoutManager) {
    _superlayer->_layoutManager->invalidateLayoutOfLayer(_superlayer);
    _superlayer->setNeedsLayout();
  }
  setNeedsRedraw();
}

QTransform Layer::transformToSuperlayer() const {
  const QPointF anchor(_bounds.x() + _anchorPoint.x() * _bounds.width(),
                       _bounds.y() + _anchorPoint.y() * _bounds.height());
  return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * _transform *
         QTransform::fromTranslate(_position.x(), _position.y());
}

QRectF Layer::frame() const {
  return transformToSuperlayer().mapRect(_bounds);
}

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
  return (a * b.inverted()).mapRect(rect);
}

QRectF Layer::convertRectFromLayer(const QRectF &rect, const Layer *layer) const {
  return layer ? layer->convertRectToLayer(rect, this) : rect;
}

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
  if (!invertible || !_bounds.contains(local)) {
    return nullptr;
  }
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
  const int index = std::clamp(atIndex, 0, static_cast<int>(_sublayers.size()));
  _sublayers.insert(_sublayers.begin() + index, layer);
  layer->_superlayer = this;
  setNeedsLayout();
  setNeedsRedraw();
}

void Layer::addSublayer(const LayerPtr &layer) {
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
  insertSublayer(layer, index < 0 ? static_cast<int>(_sublayers.size()) : index + 1);
}

void Layer::replaceSublayer(const Layer *oldLayer, const LayerPtr &withLayer) {
  const int index = indexOfSublayer(oldLayer);
  if (index < 0 || !withLayer) {
    return;
  }
  const LayerPtr keep = _sublayers[static_cast<size_t>(index)];
  detachSublayer(oldLayer);
  insertSublayer(withLayer, index);
}

void Layer::setSublayers(const std::vector<LayerPtr> &sublayers) {
  const std::vector<LayerPtr> old = _sublayers;
  for (const LayerPtr &sub : old) {
    sub->removeFromSuperlayer();
  }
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
  for (const LayerPtr &sub : _sublayers) {
    if (LayerPtr found = sub->descendantNamed(name)) {
      return found;
    }
  }
  return nullptr;
}

Layer *Layer::rootLayer() {
  Layer *layer = this;
  while (layer->_superlayer) {
    layer = layer->_superlayer;
  }
  return layer;
}

// --- appearance -------------------------------------------------------------------------------

void Layer::setNeedsRedraw() {
  const Layer *layer = this;
  while (layer->_superlayer) {
    layer = layer->_superlayer;
  }
  if (layer->_redrawHandler) {
    layer->_redrawHandler();
  }
}

void Layer::setHidden(bool hidden) {
  if (hidden != _hidden) {
    _hidden = hidden;
    setNeedsRedraw();
  }
}

void Layer::setOpacity(float opacity) {
  opacity = std::clamp(opacity, 0.0F, 1.0F);
  if (opacity == _opacity && !_fade) {
    return;
  }
  const double duration = LayerTransaction::animationDuration();
  if (duration > 0 && !LayerTransaction::disableActions() && actionForKey(QStringLiteral("opacity"))) {
    const double now = clockSeconds();
    _fade = Fade{presentationOpacityAt(now), opacity, now, duration};
  } else {
    _fade.reset();
  }
  _opacity = opacity;
  setNeedsRedraw();
}

float Layer::presentationOpacityAt(double clockSeconds) const {
  if (!_fade || clockSeconds >= _fade->startSeconds + _fade->durationSeconds) {
    return _opacity;
  }
  const double t = std::max(0.0, (clockSeconds - _fade->startSeconds) / _fade->durationSeconds);
  return static_cast<float>(_fade->from + (_fade->to - _fade->from) * t);
}

float Layer::presentationOpacity() const {
  return presentationOpacityAt(clockSeconds());
}

bool Layer::hasRunningAnimation() const {
  if (_fade && clockSeconds() < _fade->startSeconds + _fade->durationSeconds) {
    return true;
  }
  return std::any_of(_sublayers.begin(), _sublayers.end(),
                     [](const LayerPtr &sub) { return !sub->_hidden && sub->hasRunningAnimation(); });
}

bool Layer::actionForKey(const QString &key) const {
  return key == QLatin1String("opacity");
}

void Layer::setBackgroundColor(const QColor &color) {
  if (color != _backgroundColor) {
    _backgroundColor = color;
    setNeedsRedraw();
  }
}

void Layer::setBorderColor(const QColor &color) {
  if (color != _borderColor) {
    _borderColor = color;
    setNeedsRedraw();
  }
}

void Layer::setBorderWidth(double width) {
  if (width != _borderWidth) {
    _borderWidth = width;
    setNeedsRedraw();
  }
}

void Layer::setCornerRadius(double radius) {
  if (radius != _cornerRadius) {
    _cornerRadius = radius;
    setNeedsRedraw();
  }
}

void Layer::setMasksToBounds(bool masks) {
  if (masks != _masksToBounds) {
    _masksToBounds = masks;
    setNeedsRedraw();
  }
}

void Layer::setShadowColor(const QColor &color) {
  _shadowColor = color;
  setNeedsRedraw();
}

void Layer::setShadowOpacity(float opacity) {
  _shadowOpacity = std::clamp(opacity, 0.0F, 1.0F);
  setNeedsRedraw();
}

void Layer::setShadowOffset(const QPointF &offset) {
  _shadowOffset = offset;
  setNeedsRedraw();
}

void Layer::setShadowRadius(double radius) {
  _shadowRadius = radius;
  setNeedsRedraw();
}

void Layer::setContents(const QImage &image) {
  _contents = image;
  setNeedsRedraw();
}

void Layer::setContentsGravity(ContentsGravity gravity) {
  _contentsGravity = gravity;
  setNeedsRedraw();
}

void Layer::setContentsScale(double scale) {
  _contentsScale = scale > 0 ? scale : 1.0;
  setNeedsRedraw();
}

void Layer::setFilters(const std::vector<ImageFilterPtr> &filters) {
  _filters.clear();
  for (const ImageFilterPtr &filter : filters) {
    if (filter) {
      _filters.push_back(filter);
    }
  }
  _filterCache = {};
  setNeedsRedraw();
}

QImage Layer::filteredImage(const QImage &image) const {
  if (_filters.empty() || image.isNull()) {
    return image;
  }
  // The key folds in each filter's generation so that changed inputs refilter.
  qint64 key = image.cacheKey();
  for (const ImageFilterPtr &filter : _filters) {
    key = key * 31 + static_cast<qint64>(filter->generation()) + reinterpret_cast<qintptr>(filter.get());
  }
  if (_filterCache.imageKey != key || _filterCache.result.isNull()) {
    // The previous result's pixels take the new frame, when nothing else holds them.
    QImage result = _filters.front()->apply(image, std::move(_filterCache.result));
    for (size_t i = 1; i < _filters.size(); ++i) {
      result = _filters[i]->apply(result);
    }
    _filterCache = {key, result};
  }
  return _filterCache.result;
}

// --- display ----------------------------------------------------------------------------------

void Layer::setNeedsDisplay() {
  if (!_needsDisplay) {
    _needsDisplay = true;
    setNeedsRedraw();
  }
}

void Layer::displayIfNeeded() {
  if (_needsDisplay) {
    _needsDisplay = false;
    display();
  }
}

void Layer::display() {
  QPicture picture;
  {
    QPainter painter(&picture);
    if (!_delegate || !_delegate->drawLayer(this, &painter)) {
      drawInContext(&painter);
    }
  }
  // An empty recording (the usual case: the hook only lays out or builds a path) costs nothing later.
  _hasDrawing = picture.size() > 0 && !picture.boundingRect().isEmpty();
  _drawing = _hasDrawing ? picture : QPicture();
  setNeedsRedraw();
}

void Layer::drawInContext(QPainter *context) {
  (void)context;
}

// --- layout -----------------------------------------------------------------------------------

void Layer::setLayoutManager(std::shared_ptr<LayerLayoutManager> manager) {
  _layoutManager = std::move(manager);
  setNeedsLayout();
}

void Layer::setConstraints(const std::vector<LayerConstraint> &constraints) {
  _constraints = constraints;
  if (_superlayer) {
    _superlayer->setNeedsLayout();
  }
}

void Layer::addConstraint(const LayerConstraint &constraint) {
  _constraints.push_back(constraint);
  if (_superlayer) {
    _superlayer->setNeedsLayout();
  }
}

void Layer::setNeedsLayout() {
  if (_inLayout || _needsLayout) {
    return;
  }
  _needsLayout = true;
  setNeedsRedraw();
}

void Layer::layoutIfNeeded() {
  if (_needsLayout) {
    _needsLayout = false;
    _inLayout = true;
    layoutSublayers();
    _inLayout = false;
  }
}

void Layer::layoutSublayers() {
  if (_layoutManager) {
    _layoutManager->layoutSublayersOfLayer(this);
  }
}

QSizeF Layer::preferredFrameSize() const {
  return _layoutManager ? _layoutManager->preferredSizeOfLayer(this) : _bounds.size();
}

void Layer::resizeSublayersWithOldSize(const QSizeF &oldSize) {
  for (const LayerPtr &sub : _sublayers) {
    sub->resizeWithOldSuperlayerSize(oldSize);
  }
}

void Layer::resizeWithOldSuperlayerSize(const QSizeF &oldSize) {
  if (_autoresizingMask == LayerNotSizable || !_superlayer) {
    return;
  }
  const QSizeF newSize = _superlayer->_bounds.size();
  // Springs and struts: the growth of each axis is shared among its flexible parts.
  auto resizeAxis = [](double origin, double length, double oldSuper, double newSuper, bool minFlexible,
                       bool sizeFlexible, bool maxFlexible) {
    const double delta = newSuper - oldSuper;
    const int parts = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
    if (parts == 0 || delta == 0) {
      return std::pair{origin, length};
    }
    const double maxMargin = oldSuper - origin - length;
    if (parts == 1 || oldSuper <= 0) {
      const double share = delta / parts;
      return std::pair{origin + (minFlexible ? share : 0), length + (sizeFlexible ? share : 0)};
    }
    // Several flexible parts grow in proportion to their current lengths.
    const double total =
        (minFlexible ? origin : 0) + (sizeFlexible ? length : 0) + (maxFlexible ? maxMargin : 0);
    if (total <= 0) {
      const double share = delta / parts;
      return std::pair{origin + (minFlexible ? share : 0), length + (sizeFlexible ? share : 0)};
    }
    const double minShare = minFlexible ? delta * origin / total : 0;
    const double sizeShare = sizeFlexible ? delta * length / total : 0;
    return std::pair{origin + minShare, length + sizeShare};
  };
  const QRectF f = frame();
  const unsigned m = _autoresizingMask;
  const auto [x, w] = resizeAxis(f.x(), f.width(), oldSize.width(), newSize.width(), m & LayerMinXMargin,
                                 m & LayerWidthSizable, m & LayerMaxXMargin);
  const auto [y, h] = resizeAxis(f.y(), f.height(), oldSize.height(), newSize.height(), m & LayerMinYMargin,
                                 m & LayerHeightSizable, m & LayerMaxYMargin);
  setFrame(QRectF(x, y, w, h));
}

bool Layer::layoutSubtree() {
  bool worked = _needsLayout;
  layoutIfNeeded();
  // Copy: a layout hook may rearrange the sublayers.
  const std::vector<LayerPtr> subs = _sublayers;
  for (const LayerPtr &sub : subs) {
    worked = sub->layoutSubtree() || worked;
  }
  return worked;
}

bool Layer::displaySubtree() {
  bool worked = _needsDisplay;
  displayIfNeeded();
  const std::vector<LayerPtr> subs = _sublayers;
  for (const LayerPtr &sub : subs) {
    worked = sub->displaySubtree() || worked;
  }
  return worked;
}

void Layer::prepareForRendering() {
  // A display hook may set geometry (the movie view lays out in one), which asks for layout again;
  // a few rounds settle any real tree.
  for (int round = 0; round < 8; ++round) {
    const bool laidOut = layoutSubtree();
    const bool displayed = displaySubtree();
    if (!laidOut && !displayed) {
      break;
    }
  }
}
