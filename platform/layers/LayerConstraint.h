#pragma once

#include <QString>

// An edge, middle or size of a layer's frame.
enum class LayerConstraintAttribute {
  MinX = 0,
  MidX = 1,
  MaxX = 2,
  Width = 3,
  MinY = 4,
  MidY = 5,
  MaxY = 6,
  Height = 7,
};

// attribute = source's sourceAttribute × scale + offset, where the source is the superlayer (its
// bounds) or a sibling named `sourceName` (its frame). Applied by a ConstraintLayoutManager.
struct LayerConstraint {
  LayerConstraintAttribute attribute = LayerConstraintAttribute::MinX;
  QString sourceName;
  LayerConstraintAttribute sourceAttribute = LayerConstraintAttribute::MinX;
  double scale = 1.0;
  double offset = 0.0;

  static inline const QString superlayerName = QStringLiteral("superlayer");

  static LayerConstraint make(LayerConstraintAttribute attribute, const QString &relativeTo,
                              LayerConstraintAttribute sourceAttribute, double scale = 1.0,
                              double offset = 0.0) {
    return {attribute, relativeTo, sourceAttribute, scale, offset};
  }
  // The same attribute of the source, plus an offset.
  static LayerConstraint make(LayerConstraintAttribute attribute, const QString &relativeTo,
                              double offset = 0.0) {
    return {attribute, relativeTo, attribute, 1.0, offset};
  }
};
