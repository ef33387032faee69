/*
 * Chooses a black or white shadow from a colour's luminance, and hands out the fixed toolbar
 * colours. The colour functions build their values on first use and return references that stay
 * valid afterwards; movieAreaToolbarColors() copies two of them into a pair for the requested
 * look.
 */
#include "workspace/ColorBRVExtensions.h"

namespace ColorBRVExtensions {

namespace {

QColor fromBytes(int red, int green, int blue) {
  return QColor::fromRgbF(red / 255.0F, green / 255.0F, blue / 255.0F, 1.0F);
}

} // namespace

QColor contrastingShadowColorUsingTrigger(const QColor &color, double trigger) {
  if (!color.isValid()) {
    return QColor::fromRgbF(0, 0, 0, 1);
  }
  const QColor rgb = color.toRgb();
  // Pure green gives 0.59 and pure red 0.3, so with a trigger of 0.5 green gets a black shadow and
  // red a white one. Both sides are compared in single precision, so a luminance equal to the
  // trigger counts as reached.
  const auto luminance = static_cast<float>(0.3 * rgb.redF() + 0.59 * rgb.greenF() + 0.11 * rgb.blueF());
  if (luminance >= static_cast<float>(trigger)) {
    return QColor::fromRgbF(0, 0, 0, rgb.alphaF());
  }
  return QColor::fromRgbF(1, 1, 1, 0.5F);
}

const QColor &movieAreaToolbarTopColor() {
  static const QColor color = fromBytes(183, 187, 195);
  return color;
}

const QColor &movieAreaToolbarBottomColor() {
  static const QColor color = fromBytes(183, 187, 195);
  return color;
}

const QColor &movieAreaToolbarTopColorDarkMode() {
  static const QColor color = fromBytes(40, 40, 40);
  return color;
}

const QColor &movieAreaToolbarBottomColorDarkMode() {
  static const QColor color = fromBytes(40, 40, 40);
  return color;
}

const QColor &movieAreaToolbarInactiveColor() {
  static const QColor color = fromBytes(223, 223, 223);
  return color;
}

const QColor &movieAreaToolbarInactiveColorDarkMode() {
  static const QColor color = fromBytes(30, 30, 30);
  return color;
}

std::pair<QColor, QColor> movieAreaToolbarColors(bool active, bool dark) {
  if (dark) {
    return active
               ? std::pair{movieAreaToolbarTopColorDarkMode(), movieAreaToolbarBottomColorDarkMode()}
               : std::pair{movieAreaToolbarInactiveColorDarkMode(), movieAreaToolbarInactiveColorDarkMode()};
  }
  // The inactive look uses one colour for both ends, which makes its gradient flat.
  return active ? std::pair{movieAreaToolbarTopColor(), movieAreaToolbarBottomColor()}
                : std::pair{movieAreaToolbarInactiveColor(), movieAreaToolbarInactiveColor()};
}

} // namespace ColorBRVExtensions
