#pragma once

#include "platform/layers/LayerLayoutManager.h"

#include <memory>

// Places each sublayer by its constraints. Per axis: a size constraint gives the size, two edge or
// middle constraints give it otherwise, and else the sublayer keeps its preferred frame size; then the
// minimum, middle or maximum constraint (in that order of preference) gives the place, else the
// current one. A sibling source is placed before the layers that depend on it.
class ConstraintLayoutManager : public LayerLayoutManager {
public:
  static std::shared_ptr<ConstraintLayoutManager> layoutManager() {
    return std::make_shared<ConstraintLayoutManager>();
  }
  void layoutSublayersOfLayer(Layer *layer) override;
};
