#pragma once

#include <QColor>

// Colour helpers of the workspace.
namespace ColorBRVExtensions {

// The shadow that keeps a drawing of this colour readable over any picture: black (with the colour's
// alpha) for a colour whose luminance 0.3 R + 0.59 G + 0.11 B reaches the trigger, else white at half
// opacity. A colour that cannot be read as RGB gets black.
QColor contrastingShadowColorUsingTrigger(const QColor &color, double trigger);

} // namespace ColorBRVExtensions
