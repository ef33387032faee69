#pragma once

#include "platform/layers/Layer.h"

#include <QList>

enum class GradientType { Axial = 0, Radial = 1 };

// Fills its bounds with a gradient. Points are in the unit square of the bounds, y-up: the default
// axial gradient runs from the bottom middle (0.5, 0) to the top middle (0.5, 1). Without locations
// the colours are spread evenly. A radial gradient centres on startPoint and reaches endPoint.
class GradientLayer : public Layer {
public:
  QList<QColor> colors() const { return _colors; }
  void setColors(const QList<QColor> &colors);
  QList<double> locations() const { return _locations; }
  void setLocations(const QList<double> &locations);
  QPointF startPoint() const { return _startPoint; }
  void setStartPoint(const QPointF &point);
  QPointF endPoint() const { return _endPoint; }
  void setEndPoint(const QPointF &point);
  GradientType type() const { return _type; }
  void setType(GradientType type);

protected:
  void paintContents(QPainter &painter, double opacity) const override;

private:
  QList<QColor> _colors;
  QList<double> _locations;
  QPointF _startPoint{0.5, 0.0};
  QPointF _endPoint{0.5, 1.0};
  GradientType _type = GradientType::Axial;
};
