/*
 * Turns a label number into gradient stops by looking it up in one of two constant tables, one for
 * swatches and one for rows. Both lookups use the label minus one as the index, so the order of
 * the table entries must follow the label numbers.
 */
#include "library/LabelGradients.h"

#include <QColor>

#include <array>
#include <cmath>

namespace {

struct Rgb {
  int r, g, b;
};

QColor color(const Rgb &c) {
  return QColor::fromRgbF(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0));
}

// Components rounded to six decimal places, as the row colours were first written down.
QColor roundedColor(const Rgb &c) {
  // For example, 163 / 255 = 0.6392156... becomes 0.639216 before it is narrowed to float.
  const auto six = [](int n) { return float(std::round(n / 255.0 * 1e6) / 1e6); };
  return QColor::fromRgbF(six(c.r), six(c.g), six(c.b));
}

constexpr std::array<std::array<Rgb, 3>, 7> kSwatches{{
    {{{241, 152, 139}, {228, 116, 102}, {192, 86, 73}}},
    {{{248, 201, 148}, {237, 174, 107}, {210, 143, 77}}},
    {{{240, 229, 164}, {227, 213, 119}, {201, 188, 92}}},
    {{{209, 236, 156}, {175, 215, 119}, {142, 182, 102}}},
    {{{165, 216, 249}, {118, 185, 232}, {90, 152, 201}}},
    {{{232, 191, 248}, {202, 152, 224}, {163, 121, 186}}},
    {{{212, 212, 212}, {182, 182, 182}, {151, 151, 151}}},
}};

constexpr std::array<std::array<Rgb, 2>, 7> kRows{{
    {{{249, 163, 159}, {246, 94, 92}}},
    {{{248, 207, 149}, {243, 169, 73}}},
    {{{248, 244, 158}, {236, 220, 78}}},
    {{{213, 236, 158}, {178, 217, 77}}},
    {{{173, 209, 254}, {94, 160, 252}}},
    {{{220, 191, 234}, {191, 137, 214}}},
    {{{207, 207, 207}, {168, 168, 168}}},
}};

} // namespace

namespace LabelGradients {

QGradientStops swatchGradient(qint64 label) {
  // This check must precede the table access: label 0 would give index -1, which size_t turns into
  // a huge value.
  if (label < 1 || label > 7) {
    return {};
  }
  const auto &stops = kSwatches[size_t(label - 1)];
  return {{0.0, color(stops[0])}, {0.5, color(stops[1])}, {1.0, color(stops[2])}};
}

QGradientStops rowGradient(qint64 label) {
  if (label < 1 || label > 7) {
    return {};
  }
  // Label 3 reads entry 2, so its band runs from 248, 244, 158 to 236, 220, 78.
  const auto &stops = kRows[size_t(label - 1)];
  return {{0.0, roundedColor(stops[0])}, {1.0, roundedColor(stops[1])}};
}

} // namespace LabelGradients
