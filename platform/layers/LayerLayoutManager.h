#pragma once

#include <QSizeF>

class Layer;

// Lays out the sublayers of the layers it is set on.
class LayerLayoutManager {
public:
  virtual ~LayerLayoutManager() = default;
  virtual void layoutSublayersOfLayer(Layer *layer) = 0;
  // The size the manager wants for a layer; the layer's bounds size unless a manager knows better.
  virtual QSizeF preferredSizeOfLayer(const Layer *layer) const;
  // A sublayer's geometry or the set of sublayers changed.
  virtual void invalidateLayoutOfLayer(Layer *layer);
};
