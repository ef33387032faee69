/*
 * Turns constraints into sublayer frames. Each usable constraint yields one number, read from the
 * superlayer's bounds or a sibling's frame, and fills one slot of an x or y Axis; solveAxis then
 * reduces each Axis to an origin and a size. A Solver serves one layout pass and places a sibling
 * before its frame is read, except where constraints form a cycle.
 */
#include "platform/layers/ConstraintLayoutManager.h"

#include "platform/layers/Layer.h"

#include <optional>
#include <set>

namespace {

using Attr = LayerConstraintAttribute;

double valueOf(const QRectF &r, Attr attribute) {
  switch (attribute) {
  case Attr::MinX:
    return r.left();
  case Attr::MidX:
    return r.center().x();
  case Attr::MaxX:
    return r.right();
  case Attr::Width:
    return r.width();
  case Attr::MinY:
    return r.top(); // y-up: the smaller y is the bottom edge
  case Attr::MidY:
    return r.center().y();
  case Attr::MaxY:
    return r.bottom();
  case Attr::Height:
    return r.height();
  }
  return 0;
}

struct Axis {
  std::optional<double> min, mid, max, size;
};

// Size first (explicit, else from two edges, else the preferred size), then the place.
std::pair<double, double> solveAxis(const Axis &a, double currentOrigin, double preferredSize) {
  // An explicit size wins over the edges: size 50, min 10 and max 100 give 10 to 60, and max goes
  // unused.
  double size = preferredSize;
  if (a.size) {
    size = *a.size;
  } else if (a.min && a.max) {
    size = *a.max - *a.min;
  } else if (a.min && a.mid) {
    // The middle lies half a size from either edge: min 40 and mid 100 give 2 * 60 = 120.
    size = 2 * (*a.mid - *a.min);
  } else if (a.mid && a.max) {
    size = 2 * (*a.max - *a.mid);
  }
  double origin = currentOrigin;
  if (a.min) {
    origin = *a.min;
  } else if (a.mid) {
    origin = *a.mid - size / 2;
  } else if (a.max) {
    origin = *a.max - size;
  }
  return {origin, size};
}

class Solver {
public:
  explicit Solver(Layer *super) : _super(super) {}

  void place(Layer *layer) {
    // Layers without constraints keep their frame, and meeting a layer that is still active ends
    // the recursion of a cycle.
    if (_done.count(layer) || _active.count(layer) || layer->constraints().empty()) {
      return;
    }
    _active.insert(layer);
    Axis x;
    Axis y;
    for (const LayerConstraint &c : layer->constraints()) {
      std::optional<QRectF> source;
      if (c.sourceName == LayerConstraint::superlayerName) {
        // Sublayer frames live in the superlayer's bounds space, so its bounds, not its frame,
        // match a sibling's frame.
        source = _super->bounds();
      } else if (LayerPtr sibling = _super->sublayerNamed(c.sourceName); sibling && sibling.get() != layer) {
        place(sibling.get()); // a cycle leaves the sibling where it is
        source = sibling->frame();
      }
      if (!source) {
        continue; // no such source: the constraint is ignored
      }
      // Scale applies before offset: a source value of 200 with scale 0.5 and offset -10 gives 90.
      const double v = valueOf(*source, c.sourceAttribute) * c.scale + c.offset;
      switch (c.attribute) {
      case Attr::MinX:
        x.min = v;
        break;
      case Attr::MidX:
        x.mid = v;
        break;
      case Attr::MaxX:
        x.max = v;
        break;
      case Attr::Width:
        x.size = v;
        break;
      case Attr::MinY:
        y.min = v;
        break;
      case Attr::MidY:
        y.mid = v;
        break;
      case Attr::MaxY:
        y.max = v;
        break;
      case Attr::Height:
        y.size = v;
        break;
      }
    }
    const QRectF current = layer->frame();
    const QSizeF preferred = layer->preferredFrameSize();
    const auto [fx, fw] = solveAxis(x, current.x(), preferred.width());
    const auto [fy, fh] = solveAxis(y, current.y(), preferred.height());
    const QRectF target(fx, fy, fw, fh);
    if (target != current) {
      layer->setFrame(target);
    }
    _active.erase(layer);
    _done.insert(layer);
  }

private:
  Layer *_super;
  std::set<const Layer *> _done;
  std::set<const Layer *> _active;
};

} // namespace

void ConstraintLayoutManager::layoutSublayersOfLayer(Layer *layer) {
  Solver solver(layer);
  // The copy keeps the sublayers alive and the loop valid even if the layer's own list changes
  // during placement.
  const std::vector<LayerPtr> subs = layer->sublayers();
  for (const LayerPtr &sub : subs) {
    solver.place(sub.get());
  }
}
