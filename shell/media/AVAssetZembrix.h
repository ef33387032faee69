#pragma once

#include "platform/media/Asset.h"
#include "platform/media/AssetTrack.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QUrl>

// The application's questions to an asset: how library files become assets, poster frames, and the
// frame-rate rules for files that state no frame rate.
namespace Zembrix {

// A still image becomes its one-frame movie (ImageAsset); anything else, or an image that cannot be
// converted, a plain asset with precise timing. Never null; nothing is read here.
AssetPtr assetConvertingImagesAtURL(const QUrl &url);

// The frame at `fraction` (clamped to 0..1) of the duration; null without a visual track or on failure
// (logged).
QImage posterFrameAtNormalizedTime(const AssetPtr &asset, float fraction);
QImage posterFrameAtTime(const AssetPtr &asset, const MediaTime &time);

// The natural size (before the preferred transform) of the first visual track that has one; 0 x 0 when
// none has.
QSizeF naturalSizeOfFirstVisualTrack(const Asset &asset);
// The first nominal frame rate among the visual tracks, else a rate read from the first visual track's
// timescale (1000..6000 gives timescale / 100), else 0.
float frameRateOfFirstVisualTrack(const Asset &asset);
// Milliseconds per frame rounded up; 0 when the frame rate is unknown.
qint64 maximumFrameTimeOfFirstVisualTrack(const Asset &asset);
// 30 / fps above 60 fps (slow motion at 30 frames a second), else 1.
float suggestedPlaybackRate(const Asset &asset);

// The same rules on a track list and a frame rate (the building blocks of the above).
float frameRateOfVisualTracks(const QList<AssetTrack> &tracks);
qint64 maximumFrameTimeForFrameRate(float framesPerSecond);
float suggestedPlaybackRateForFrameRate(float framesPerSecond);

} // namespace Zembrix
