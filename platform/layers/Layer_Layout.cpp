// Display and layout of a layer tree, and the passes that run before painting.
#include "platform/layers/Layer.h"

#include "platform/layers/LayerLayoutManager.h"
#include "platform/layers/LayerTransaction.h"

#include <QPainter>

#include <algorithm>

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
