#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QList>
#include <QSize>

#include <functional>
#include <memory>

enum class ImageGeneratorResult { Succeeded = 0, Failed = 1, Cancelled = 2 };

// Still frames of an asset's first video track.
// Zero tolerances give the exact frame: the last frame whose presentation time is at or before the
// requested time, and the last frame for any time at or after the end. Wider tolerances (the default is
// unlimited on both sides) allow the nearest key frame and are faster.
class ImageGenerator {
public:
  explicit ImageGenerator(const AssetPtr &asset);
  ~ImageGenerator();

  ImageGenerator(const ImageGenerator &) = delete;
  ImageGenerator &operator=(const ImageGenerator &) = delete;

  AssetPtr asset() const { return _asset; }

  MediaTime requestedTimeToleranceBefore() const { return _toleranceBefore; }
  void setRequestedTimeToleranceBefore(const MediaTime &tolerance) { _toleranceBefore = tolerance; }
  MediaTime requestedTimeToleranceAfter() const { return _toleranceAfter; }
  void setRequestedTimeToleranceAfter(const MediaTime &tolerance) { _toleranceAfter = tolerance; }

  // Whether images are turned and mirrored by the track's preferred transform (default no).
  bool appliesPreferredTrackTransform() const { return _appliesTransform; }
  void setAppliesPreferredTrackTransform(bool applies) { _appliesTransform = applies; }

  // The largest image size; the picture is scaled down to fit inside it keeping its aspect ratio.
  // An empty size (the default) means no limit.
  QSize maximumSize() const { return _maximumSize; }
  void setMaximumSize(const QSize &size) { _maximumSize = size; }

  // The image at `requestedTime`, decoded synchronously on the calling thread; a null image with `error`
  // set on failure. `actualTime` (optional) gets the frame's own time.
  QImage copyImageAtTime(const MediaTime &requestedTime, MediaTime *actualTime, Error *error);

  using CompletionHandler =
      std::function<void(const MediaTime &requestedTime, const QImage &image, const MediaTime &actualTime,
                         ImageGeneratorResult result, const Error &error)>;
  // Decodes the images of `requestedTimes` one by one on a worker thread of the generator and calls
  // `handler` there once per time, in order. Requests made later queue behind earlier ones.
  void generateImagesAsynchronouslyForTimes(const QList<MediaTime> &requestedTimes,
                                            CompletionHandler handler);
  // Every outstanding request of this generator is answered with Cancelled.
  void cancelAllImageGeneration();

private:
  struct Worker;

  AssetPtr _asset;
  MediaTime _toleranceBefore = MediaTime::positiveInfinity();
  MediaTime _toleranceAfter = MediaTime::positiveInfinity();
  bool _appliesTransform = false;
  QSize _maximumSize;
  std::shared_ptr<Worker> _worker;
};
