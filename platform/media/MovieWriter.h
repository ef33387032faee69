#pragma once

#include "platform/foundation/Error.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// Writes a movie file (QuickTime or MPEG-4) with one video track from images, encoded by libavcodec.
// Used for the one-frame movies of still images and by tests and benchmarks that need real clips.
class MovieWriter {
public:
  enum class Codec { H264, MJPEG, MPEG4 };

  struct Settings {
    QSize size; // must be positive; H.264 and MPEG-4 need even dimensions
    Codec codec = Codec::H264;
    int frameRateNumerator = 30; // frames per second = numerator / denominator
    int frameRateDenominator = 1;
    int timescale = 0;          // the track timescale; 0: the frame rate's numerator times 100 or more
    int keyFrameInterval = 30;  // frames from one key frame to the next
    bool bFrames = false;       // H.264 only: allow frames that reorder
    double rotationDegrees = 0; // clockwise display rotation written into the track's display matrix
    int quality = 0;            // 0: the codec's default; MJPEG: qscale 2..31 (lower is better)
    bool realTime = false;      // H.264: the fastest encoding, no look-ahead (live capture)
  };

  MovieWriter();
  ~MovieWriter();
  MovieWriter(const MovieWriter &) = delete;
  MovieWriter &operator=(const MovieWriter &) = delete;

  // Creates the file (which must not exist yet) and the encoder. The container follows the extension
  // ("mov" QuickTime, "mp4"/"m4v" MPEG-4). The same as `create`, `addVideoInput` and `startWriting`.
  bool open(const QString &path, const Settings &settings, Error *error);

  // The steps of `open` one by one. `create` prepares the container for `path` (nothing is written yet),
  // `addVideoInput` makes the encoder and the track (fails when the encoder refuses the settings, such as
  // a size the codec cannot hold), `startWriting` creates the file and writes its header. A failure of
  // any step leaves no file behind and the writer closed.
  bool create(const QString &path, Error *error);
  bool addVideoInput(const Settings &settings, Error *error);
  bool startWriting(Error *error);
  // Appends one frame, scaled to the movie's size when it differs. Frames are spaced by the frame rate.
  bool appendImage(const QImage &image, Error *error);
  // Appends one frame at an explicit presentation time in frames of the frame rate (for gaps).
  bool appendImageAtFrame(const QImage &image, qint64 frameIndex, Error *error);
  // Flushes the encoder, writes the trailer and closes the file. The movie ends at the end of the last
  // frame, or at `endFrame` frames when that is later. Fails when no frame was written.
  bool finish(Error *error, qint64 endFrame = -1);
  // Stops and deletes the partial file.
  void cancel();

  QString path() const;
  qint64 framesWritten() const;

private:
  bool failSetUp(const QString &text, Error *error, int averror = 0);

  struct State;
  std::unique_ptr<State> _state;
};
