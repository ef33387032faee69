/*
 * Opens media and image URLs as assets, draws still frames from them and derives timing values
 * from their visual tracks. A poster request by fraction is turned into a time and passed on to
 * the request by time, which does the drawing. The rate functions build on each other: tracks give
 * a frame rate, and that gives the longest frame time or a playback rate. Where nothing usable is
 * found, the results are an empty image, zero or normal speed.
 */
#include "shell/media/AVAssetZembrix.h"

#include "platform/media/ImageGenerator.h"
#include "shell/media/ImageAsset.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"

#include <algorithm>
#include <cmath>

namespace Zembrix {

AssetPtr assetConvertingImagesAtURL(const QUrl &url) {
  if (isImageFile(url)) {
    // If no movie can be made from the image, the URL is opened like any other below.
    if (AssetPtr movie = ImageAsset::movieAssetForImage(url)) {
      return movie;
    }
  }
  Asset::Options options;
  options.preferPreciseDurationAndTiming = true;
  return Asset::assetWithURL(url, options);
}

QImage posterFrameAtNormalizedTime(const AssetPtr &asset, float fraction) {
  if (!asset) {
    return {};
  }
  // NaN is replaced first because std::clamp would let it through.
  const float clamped = std::clamp(std::isnan(fraction) ? 0.0F : fraction, 0.0F, 1.0F);
  // Only the value is scaled and the timescale stays: half of a duration value of 601 gives 300.
  MediaTime time = asset->duration();
  // Single precision and truncation, as the time has always been computed.
  const float value = clamped * static_cast<float>(time.value);
  // The bound lies just below the int64_t limit, as casting a larger float would be undefined.
  time.value = std::isfinite(value) && std::abs(value) < 9.2e18F ? static_cast<int64_t>(value) : 0;
  return posterFrameAtTime(asset, time);
}

QImage posterFrameAtTime(const AssetPtr &asset, const MediaTime &time) {
  if (!asset || asset->tracksWithMediaCharacteristic(MediaCharacteristic::Visual).isEmpty()) {
    return {};
  }
  ImageGenerator generator(asset);
  Error error;
  QImage image = generator.copyImageAtTime(time, nullptr, &error);
  if (image.isNull()) {
    BRVExtensions::logToFile(QStringLiteral("Creating poster frame failed with error: ") +
                             error.description());
    return {};
  }
  image.setDevicePixelRatio(1.0);
  return image;
}

QSizeF naturalSizeOfFirstVisualTrack(const Asset &asset) {
  for (const AssetTrack &track : asset.tracksWithMediaCharacteristic(MediaCharacteristic::Visual)) {
    const QSizeF size = track.naturalSize;
    if (!(size.width() == 0 && size.height() == 0) && std::isfinite(size.width()) &&
        std::isfinite(size.height())) {
      return size;
    }
  }
  return QSizeF(0, 0);
}

float frameRateOfVisualTracks(const QList<AssetTrack> &tracks) {
  QList<AssetTrack> visual;
  for (const AssetTrack &track : tracks) {
    if (track.hasMediaCharacteristic(MediaCharacteristic::Visual)) {
      visual.append(track);
    }
  }
  for (const AssetTrack &track : visual) {
    if (track.nominalFrameRate != 0 && std::isfinite(track.nominalFrameRate)) {
      return track.nominalFrameRate;
    }
  }
  if (visual.isEmpty()) {
    return 0;
  }
  const int32_t timescale = visual.first().naturalTimeScale;
  // Without a nominal rate, such a timescale is read as hundredths of a frame: 2997 gives 29.97,
  // while 600 gives 0.
  if (timescale >= 1000 && timescale <= 6000) {
    return static_cast<float>(timescale) / 100.0F;
  }
  return 0;
}

float frameRateOfFirstVisualTrack(const Asset &asset) {
  return frameRateOfVisualTracks(asset.tracks());
}

qint64 maximumFrameTimeForFrameRate(float framesPerSecond) {
  // The negated comparison also catches NaN.
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) {
    return 0;
  }
  const float milliseconds = (1.0F / framesPerSecond) * 1000.0F;
  // Rounded up so that the result is not shorter than a frame: 30 frames per second give 34 ms.
  return static_cast<qint64>(std::ceil(milliseconds));
}

qint64 maximumFrameTimeOfFirstVisualTrack(const Asset &asset) {
  return maximumFrameTimeForFrameRate(frameRateOfFirstVisualTrack(asset));
}

float suggestedPlaybackRateForFrameRate(float framesPerSecond) {
  // Above 60, playback is slowed to show 30 frames per second: 120 gives 0.25, while exactly 60
  // stays at 1.
  if (framesPerSecond > 60.0F && std::isfinite(framesPerSecond)) {
    return 30.0F / framesPerSecond;
  }
  return 1.0F;
}

float suggestedPlaybackRate(const Asset &asset) {
  return suggestedPlaybackRateForFrameRate(frameRateOfFirstVisualTrack(asset));
}

} // namespace Zembrix
