#pragma once

#include <QColor>
#include <QImage>

#include <cmath>

// Pixels of a rendered layer image addressed in the layers' y-up coordinates (scale 1).
inline QColor layerPixel(const QImage &image, double x, double yUp) {
  const int column = static_cast<int>(std::floor(x));
  const int row = image.height() - 1 - static_cast<int>(std::floor(yUp));
  return image.pixelColor(column, row);
}

inline bool isColor(const QColor &c, const QColor &expected, int tolerance = 40) {
  return std::abs(c.red() - expected.red()) <= tolerance &&
         std::abs(c.green() - expected.green()) <= tolerance &&
         std::abs(c.blue() - expected.blue()) <= tolerance &&
         std::abs(c.alpha() - expected.alpha()) <= tolerance;
}
