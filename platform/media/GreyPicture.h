#pragma once

#include <QImage>

// The picture in grey: each pixel's Rec. 709 luminance (weights in 16.16 fixed point) in all three
// colour channels, alpha kept; a 32-bit image. The same values as the colour-controls filter gives at
// saturation 0 with neutral brightness and contrast, so a player can make it once per frame on its worker
// and painters can show it instead of filtering on every new frame. A `reuse` image of the right size and
// format that nothing else shares is written into.
QImage greyPicture(const QImage &image, QImage reuse = {});

// What a per-pixel filter of `image` reads and writes: the image in 32-bit form (premultiplied when it
// has alpha) in `*source`, and the image to write into (`reuse` when it has that size and format and
// nothing else shares its pixels, else a new one).
QImage filterTarget(const QImage &image, QImage reuse, QImage *source);
