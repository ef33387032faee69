#pragma once

#include <QColor>

#include <utility>

// Colour helpers of the workspace.
namespace ColorBRVExtensions {

// The shadow that keeps a drawing of this colour readable over any picture: black (with the colour's
// alpha) for a colour whose luminance 0.3 R + 0.59 G + 0.11 B reaches the trigger, else white at half
// opacity. A colour that cannot be read as RGB gets black.
QColor contrastingShadowColorUsingTrigger(const QColor &color, double trigger);

// The workspace toolbar's colours (the pane toolbars and the Video B | Video A divider), made once.
const QColor &movieAreaToolbarTopColor();
const QColor &movieAreaToolbarBottomColor();
const QColor &movieAreaToolbarTopColorDarkMode();
const QColor &movieAreaToolbarBottomColorDarkMode();
const QColor &movieAreaToolbarInactiveColor();
const QColor &movieAreaToolbarInactiveColorDarkMode();

// The toolbar's gradient colours (top, bottom) for a look: active or not, dark or not.
std::pair<QColor, QColor> movieAreaToolbarColors(bool active, bool dark);

} // namespace ColorBRVExtensions
