#pragma once

// The layer classes of the movie view. None of them animates a change of its size or place, so a
// resize, zoom step or pan shows at once.

#include "platform/layers/PlayerLayer.h"
#include "platform/layers/ScrollLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QString>

// No action for "bounds" and "position"; the base class decides every other key.
template <class Base> class BRVNoGeometryActions : public Base {
public:
  bool actionForKey(const QString &key) const override {
    return key != QLatin1String("bounds") && key != QLatin1String("position") && Base::actionForKey(key);
  }
};

// The root layer, the hint layer and the drawing canvas.
class BRVLayer : public BRVNoGeometryActions<Layer> {};

class BRVScrollLayer : public BRVNoGeometryActions<ScrollLayer> {};

// Holds the player layer and the drawing canvas; the offsets widen its bounds beyond the picture.
class BRVContainerLayer : public BRVLayer {
public:
  double offsetX() const { return _offsetX; }
  void setOffsetX(double offset) { _offsetX = offset; }
  double offsetY() const { return _offsetY; }
  void setOffsetY(double offset) { _offsetY = offset; }

private:
  double _offsetX = 0;
  double _offsetY = 0;
};

class BRVAVPlayerLayer : public BRVNoGeometryActions<PlayerLayer> {};

// The badge and the letter holder of the hint.
class BRVHintLayer : public BRVNoGeometryActions<Layer> {};

// A copy of the hint letter.
class BRVHintTextLayer : public BRVNoGeometryActions<TextLayer> {};

// A copy of the hint frame.
class BRVHintShapeLayer : public BRVNoGeometryActions<ShapeLayer> {};

// The degree label of a drawing.
class BRVTextLayer : public BRVNoGeometryActions<TextLayer> {};
