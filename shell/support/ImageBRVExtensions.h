#pragma once

#include <QImage>

// Helpers the application keeps beside images.
namespace ImageBRVExtensions {

// A new image the size of the bounding box of the receiver's rectangle turned by `degrees`, with the
// receiver drawn turned about the new image's centre (transparent around it).
QImage imageRotatedByDegrees(const QImage &image, double degrees);

} // namespace ImageBRVExtensions
