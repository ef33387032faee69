// What the layout pass reads from the loaded asset and the video object.
#include "workspace/BRVMovieView.h"

#include "workspace/BRVMovieViewLayout.h"

#include "shell/model/BRVCDVideo.h"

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
  return _videoMO && BRVMovieViewLayout::isTurnedAngle(_videoMO->playbackRotationAngle());
}
