#pragma once

// Cuts a stretch out of a movie without re-encoding. A stream copy can only begin on a key frame, so
// the video is copied from the key frame at or before the start, and the movie's edit list makes
// playback begin on the chosen frame itself (the frames before it decode but never show). The
// rotation of the source (its display matrix) is kept. The output is a QuickTime movie.

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <atomic>
#include <functional>

class MovieTrimmer {
public:
  // Writes `range` of `sourcePath` to `outputPath` (replacing nothing: an existing file fails the
  // trim). `cancelled` may stop it; `progress` gets the share done (any thread). A failed or cancelled
  // trim removes its partial file. Any thread.
  static bool trimPassthrough(const QString &sourcePath, const MediaTimeRange &range,
                              const QString &outputPath, const std::atomic<bool> *cancelled,
                              const std::function<void(double)> &progress, Error *error);
};
