#pragma once

// Pixel conversions of decoded frames (not part of the interface): to painting-ready images, and to
// smaller frames for the cache. Keeps its scaler contexts between calls; one converter per thread.

#include "platform/media/LibavSupport.h"

#include <QImage>
#include <QSize>

struct SwsContext;

class FrameConverter {
public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter &) = delete;
  FrameConverter &operator=(const FrameConverter &) = delete;

  // The frame as an RGB32 image of `size` (the frame's own size when empty); null on failure.
  QImage toImage(const AVFrame *frame, const QSize &size = {});
  // A copy of the frame scaled to `size` in a planar YUV format (the frame's own when it can be written).
  libav::FramePtr scaled(const AVFrame *frame, const QSize &size);

  // The largest size with the frame's aspect ratio that fits inside `bounds` and is not larger than
  // `source` (even dimensions, at least 2 x 2); `source` when `bounds` is empty or larger.
  static QSize fittedSize(const QSize &source, const QSize &bounds);

private:
  struct Key {
    int sourceWidth = 0, sourceHeight = 0, sourceFormat = -1, width = 0, height = 0, format = -1,
        colorspace = 0;
    bool fullRange = false;
    bool operator==(const Key &) const = default;
  };
  struct Slot {
    SwsContext *context = nullptr;
    Key key;
  };
  static SwsContext *prepare(Slot &slot, const AVFrame *frame, const QSize &size, int target, int flags);

  Slot _toImage;
  Slot _toScaled;
};
