#include "workspace/ColorBRVExtensions.h"

namespace ColorBRVExtensions {

QColor contrastingShadowColorUsingTrigger(const QColor &color, double trigger) {
  if (!color.isValid()) {
    return QColor::fromRgbF(0, 0, 0, 1);
  }
  const QColor rgb = color.toRgb();
  const auto luminance = static_cast<float>(0.3 * rgb.redF() + 0.59 * rgb.greenF() + 0.11 * rgb.blueF());
  if (luminance >= static_cast<float>(trigger)) {
    return QColor::fromRgbF(0, 0, 0, rgb.alphaF());
  }
  return QColor::fromRgbF(1, 1, 1, 0.5F);
}

} // namespace ColorBRVExtensions
