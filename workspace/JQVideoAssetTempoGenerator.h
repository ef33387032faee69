#pragma once

#include <QString>

class BRVCDVideo;

// The swing tempo of a video: the stretch from marker 1 to marker 4 and the one from marker 4 to
// marker 7, as whole frame counts and the ratio of the first to the second, in the text
// "TempoDisplayFormat" of the strings table. A new generator is made for every request.
class JQVideoAssetTempoGenerator {
public:
  // The tempo text, or a null string when there is none to show (a marker of the three missing, no
  // picture, a segment shorter than one frame). Opens the video's file only when the three markers are
  // there.
  QString tempoDescriptionForVideo(const BRVCDVideo *video) const;

  // The same for the three marker times (milliseconds) at a frame rate; 0 (unknown) counts hundredths
  // of a second instead and says so in the log.
  static QString tempoDescriptionForMarkerTimes(qint64 t1Ms, qint64 t4Ms, qint64 t7Ms,
                                                double framesPerSecond);

  // The whole frames in a stretch of time. The rate times the seconds lands just under a whole number
  // on exact multiples (0.29 s at 100 fps is 28.999...), so the floor allows for that much rounding.
  static double wholeFramesInMilliseconds(qint64 milliseconds, double framesPerSecond);
};
