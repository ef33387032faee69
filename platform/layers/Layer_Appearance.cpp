// Appearance of a layer: visibility, opacity and its fades, colours, contents and filters.
#include "platform/layers/Layer.h"

#include "platform/layers/LayerLayoutManager.h"
#include "platform/layers/LayerTransaction.h"

#include <QPainter>

#include <algorithm>

// --- appearance -------------------------------------------------------------------------------

void Layer::setNeedsRedraw() {
  // Climbs to the root, as only its handler is called; in a tree whose root has no handler this
  // does nothing.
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
  // A fade lets an equal value through: setting 0 again without a duration, while fading to 0,
  // ends the fade at once.
  if (opacity == _opacity && !_fade) {
    return;
  }
  const double duration = LayerTransaction::animationDuration();
  if (duration > 0 && !LayerTransaction::disableActions() && actionForKey(QStringLiteral("opacity"))) {
    const double now = clockSeconds();
    // Starts from the opacity now shown, so a reversed fade does not jump: 1 to 0 over one second,
    // turned back after 0.25 seconds, starts at 0.75. It must be read before _fade and _opacity
    // are overwritten.
    _fade = Fade{presentationOpacityAt(now), opacity, now, duration};
  } else {
    _fade.reset();
  }
  // The stored value takes the target at once; only the presentation opacity lags behind.
  _opacity = opacity;
  setNeedsRedraw();
}

// Linear between the ends: from 1 to 0.5 over 2 seconds gives 0.875 after 0.5 seconds. A finished
// fade may remain in _fade, so its end time is checked and the stored opacity returned.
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
  // Hidden sublayers are left out with their subtrees, as they are not painted and need no further
  // frames.
  return std::any_of(_sublayers.begin(), _sublayers.end(),
                     [](const LayerPtr &sub) { return !sub->_hidden && sub->hasRunningAnimation(); });
}

// setOpacity asks this before it starts a fade; a false answer makes the change apply at once.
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
  // Painting divides the image size by this scale, so zero and negative values become 1.
  _contentsScale = scale > 0 ? scale : 1.0;
  setNeedsRedraw();
}

void Layer::setFilters(const std::vector<ImageFilterPtr> &filters) {
  _filters.clear();
  for (const ImageFilterPtr &filter : filters) {
    // Nulls are dropped here because filteredImage calls each filter without a check.
    if (filter) {
      _filters.push_back(filter);
    }
  }
  _filterCache = {};
  setNeedsRedraw();
}

// Runs the image through the filters in order and keeps the last result, so repaints with the same
// image and unchanged filters reuse it. Multiplying by 31 between filters makes their order count
// in the key.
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
    // The old result was given away above, so the cache is filled anew with its key and image
    // together.
    _filterCache = {key, result};
  }
  return _filterCache.result;
}
