#pragma once

#include "platform/layers/Layer.h"

enum class ScrollMode { None = 0, Horizontally = 1, Vertically = 2, Both = 3 };

// A window onto its sublayers: scrolling moves the origin of its bounds, so the sublayers shift
// the other way. Its visible rectangle is its bounds.
class ScrollLayer : public Layer {
public:
  ScrollMode scrollMode() const { return _scrollMode; }
  void setScrollMode(ScrollMode mode) { _scrollMode = mode; }

  // Puts the point at the bounds origin (along the axes the mode allows).
  void scrollToPoint(const QPointF &point);
  // Scrolls as little as it takes to show the rectangle (its origin wins when it does not fit).
  void scrollToRect(const QRectF &rect);
  QRectF visibleRect() const override { return bounds(); }

private:
  ScrollMode _scrollMode = ScrollMode::Both;
};
