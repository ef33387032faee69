#pragma once

// The colour labels of videos (metadataLabelColor) and their two gradient tables: the swatches of the
// label picker and the row bands of the library list. Label 0 and anything outside 1 to 7 have none.

#include <QGradient>

enum class LabelColor : qint64 {
  LabelColorNone = 0,
  LabelColorRed = 1,
  LabelColorOrange = 2,
  LabelColorYellow = 3,
  LabelColorGreen = 4,
  LabelColorBlue = 5,
  LabelColorPurple = 6,
  LabelColorGray = 7,
};

namespace LabelGradients {

inline bool isValidLabel(qint64 label) {
  return label >= 0 && label <= 7;
}
// Three stops (0, 0.5, 1) for the picker's swatch of `label`; empty for none.
QGradientStops swatchGradient(qint64 label);
// Two stops (0, 1) for the library row of a video with `label`; empty for none.
QGradientStops rowGradient(qint64 label);

} // namespace LabelGradients
