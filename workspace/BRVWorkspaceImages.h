#pragma once

#include <QImage>
#include <QString>

class QWidget;

// The workspace's images, loaded by name from the resources' "images" folder once and kept. A name
// may carry an extension of the original artwork ("SliderTrackFill.tif"): the PNG of the same base
// name is used.
namespace BRVWorkspaceImages {

QImage imageNamed(const QString &name);

// The look of the workspace's custom-drawn views: a window is inactive when it is neither the main
// window nor miniaturised; the appearance is dark when the palette's window colour is.
bool windowHasActiveLook(const QWidget *view);
bool appearanceIsDark();

// The image drawn in one colour wherever it is not transparent.
QImage tintedImage(const QImage &image, const QColor &tint);

} // namespace BRVWorkspaceImages
