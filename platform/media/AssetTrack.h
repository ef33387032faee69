#pragma once

#include "platform/media/MediaTime.h"

#include <QSizeF>
#include <QString>
#include <QTransform>

enum class MediaType { Video = 1, Audio = 2, Other = 3 };
enum class MediaCharacteristic { Visual = 1, Audible = 2 };

// One track of an asset, as the container describes it. A value type: the asset keeps the list.
struct AssetTrack {
  int trackID = 0; // the container's stream index
  MediaType mediaType = MediaType::Other;
  QString codecName; // the decoder's short name ("h264", "aac"), empty when no decoder is available
  bool isDecodable = false;

  // Video: the picture size as stored, before the preferred transform; 0 x 0 when the container gives none.
  QSizeF naturalSize;
  // Video: frames per second the container states; 0 when it states none (never NaN or infinite).
  float nominalFrameRate = 0.0F;
  // Video: the shortest frame duration the container states; invalid when unknown.
  MediaTime minFrameDuration;
  // The timescale of the track's own timestamps; 0 when unknown.
  int32_t naturalTimeScale = 0;
  // Video: how to show the picture (rotation and mirroring from the display matrix), mapping the natural
  // rectangle onto a rectangle whose top-left corner is (0, 0); identity when the file has none.
  QTransform preferredTransform;
  // Video: the clockwise rotation in degrees that the preferred transform applies (0, 90, 180 or 270 for
  // the usual files).
  double preferredRotationDegrees = 0.0;

  // Audio: sample rate and channel count; 0 when unknown.
  int sampleRate = 0;
  int channelCount = 0;

  // The track's time range on the asset's timeline.
  MediaTimeRange timeRange;

  bool hasMediaCharacteristic(MediaCharacteristic characteristic) const {
    return characteristic == MediaCharacteristic::Visual ? mediaType == MediaType::Video
                                                         : mediaType == MediaType::Audio;
  }
};
