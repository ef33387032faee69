/*
 * Resolves a marker's video and converts media times to whole milliseconds; the
 * value-and-timescale overload goes through the MediaTime one.
 */
#include "shell/model/BRVCDVideoMarker.h"

#include "shell/model/BRVCDVideo.h"
#include "shell/media/BRVMillisecondsForTime.h"

BRVCDVideo *BRVCDVideoMarker::video() const {
  return dynamic_cast<BRVCDVideo *>(objectForKey("video"));
}

void BRVCDVideoMarker::setVideo(BRVCDVideo *video) {
  setObjectForKey(video, "video");
}

qint64 BRVMillisecondsForTime(const MediaTime &time) {
  if (!time.isNumeric()) {
    return 0;
  }
  // Halves round away from zero: 1/16 s is 62.5 ms and gives 63.
  return time.convertScale(1000, MediaTimeRoundingMethod::RoundHalfAwayFromZero).value;
}

qint64 BRVMillisecondsForTime(qint64 value, qint32 timescale) {
  return BRVMillisecondsForTime(MediaTime::make(value, timescale));
}
