// What the layout pass reads from the loaded asset and the video object.
#include "workspace/BRVMovieView.h"

#include "workspace/BRVMovieViewLayout.h"

#if __has_include("shell/BRVCDVideo.h")
#include "shell/BRVCDVideo.h"
#define ZEMBRIX_HAVE_VIDEO_ENTITY 1
#endif

QSizeF BRVMovieView::movieNaturalSize() const {
  if (!_asset) {
    return {};
  }
  // The first visual track with a picture size, as stored (before its preferred transform).
  for (const AssetTrack &track : _asset->tracksWithMediaCharacteristic(MediaCharacteristic::Visual)) {
    if (track.naturalSize.width() != 0 || track.naturalSize.height() != 0) {
      return track.naturalSize;
    }
  }
  return {};
}

bool BRVMovieView::videoIsTurned() const {
#ifdef ZEMBRIX_HAVE_VIDEO_ENTITY
  return _videoMO &&
         BRVMovieViewLayout::isTurnedAngle(_videoMO->integerForKey(QStringLiteral("playbackRotationAngle")));
#else
  return false;
#endif
}
