#pragma once

// A movie put together from stretches of other files: one video track and one audio track, each a list
// of segments (a time range of a source file's first track of that kind, placed at a time of the
// composition, optionally stretched to another duration). Exporting copies the compressed samples into
// a new file without re-encoding, so every segment of a track must use the same codec with the same
// parameters (the recorder's clips do); a mismatch is reported, never papered over.

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class MovieComposition {
public:
  enum class Track { Video = 0, Audio = 1 };

  struct Segment {
    QString sourcePath;
    MediaTimeRange sourceRange;
    MediaTime at;
    MediaTime duration; // on the composition's timeline: the source range's, unless stretched
  };

  // Places `range` of the source's first track of that kind at `atTime`. False (with `error`) when the
  // file has no such track or the range is not valid.
  bool insertTimeRange(Track track, const QString &sourcePath, const MediaTimeRange &range,
                       const MediaTime &atTime, Error *error);
  // Stretches the segment that starts at `range.start` and lasts `range.duration` to `toDuration`.
  bool scaleTimeRange(Track track, const MediaTimeRange &range, const MediaTime &toDuration);
  // Lets the track's last sample stand `by` longer: its picture stays on screen (no sample is copied twice,
  // which a decoder would take as two frames).
  void extendLastSample(Track track, const MediaTime &by);
  QList<Segment> segments(Track track) const { return _segments[int(track)]; }
  // The end of the track's last segment and its extension (zero when it has none).
  MediaTime duration(Track track) const;

  // The duration of the first track of that kind in a file (invalid when there is none).
  static MediaTime trackDuration(const QString &path, Track track, Error *error = nullptr);

  // Writes the composition to `outputPath` (container by extension: "mov", "mp4", "m4v"), reporting the
  // share done to `progress` (any thread). `cancelled` may stop it; a failed or cancelled export removes
  // its partial file.
  bool exportPassthrough(const QString &outputPath, const std::atomic<bool> *cancelled,
                         const std::function<void(double)> &progress, Error *error) const;

private:
  QList<Segment> _segments[2];
  MediaTime _extensions[2] = {MediaTime::zero(), MediaTime::zero()};
};
