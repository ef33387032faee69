#pragma once

// Pictures of what the user sees in our windows, made by our own painting (the widgets with their
// layer trees and video frames) rather than by the window system: it works the same on X11 and
// Wayland and needs no capture permission. Screenshots, printing, the second-screen mirror and the
// screen recorder all take their pictures here.

#include <QImage>
#include <QRect>

class QWidget;

namespace BRVWorkspaceCapture {

// `area` (in `widget`'s coordinates) of `widget` and every child painted over it, on the window's
// background colour. The image has area.size() × the ratio pixels and carries the ratio; a ratio of
// 0 takes the widget's screen's. Null for an empty area or no widget.
QImage renderArea(QWidget *widget, const QRect &area, qreal devicePixelRatio = 0);

} // namespace BRVWorkspaceCapture
