#pragma once

// The video decoding engine under the image generator and the player item (not part of the interface).

#include "platform/foundation/Error.h"
#include "platform/media/LibavSupport.h"
#include "platform/media/MediaTime.h"

#include <QSize>
#include <QString>

#include <functional>
#include <limits>

// One decoded frame: times in the stream's time base, counted from the file's time 0 (never negative).
struct DecodedFrame {
  libav::FramePtr frame;
  int64_t pts = 0;
  int64_t duration = 0; // 0 when the container gives none
  explicit operator bool() const { return frame != nullptr; }
};

class VideoDecoder {
public:
  static constexpr int64_t EndOfStream = std::numeric_limits<int64_t>::max();

  VideoDecoder() = default;
  VideoDecoder(const VideoDecoder &) = delete;
  VideoDecoder &operator=(const VideoDecoder &) = delete;

  // Opens the first decodable video stream of the file. `threads` 0 lets libavcodec choose.
  bool open(const QString &path, Error *error, int threads = 0);
  bool isOpen() const { return _codec != nullptr; }

  int32_t timescale() const { return _timescale; }
  AVRational timeBase() const { return _timeBase; }
  // The end of the stream on the file's timeline, in its time base; 0 when unknown.
  int64_t durationPts() const { return _durationPts; }
  QSize codedSize() const { return _size; }

  MediaTime timeForPts(int64_t pts) const;
  // The largest pts whose time is at or before `time` (times at or past the end give EndOfStream
  // when `clampToEnd`).
  int64_t ptsAtOrBefore(const MediaTime &time) const;

  // Positions the demuxer on the key frame at or before `pts` and flushes the decoder.
  bool seek(int64_t pts);
  // Gives back the pictures and tables the decoder and its threads hold (megabytes each at 4K) while it
  // has nothing to do; the next locate seeks, as after any seek.
  void releasePictures();
  // The next frame in presentation order; an empty frame at the end of the stream (`*atEnd` true) or on a
  // decode error (`*error` set).
  DecodedFrame next(Error *error, bool *atEnd);
  // The pts of the frame `next` returned last since the last seek; -1 right after a seek.
  int64_t lastOutputPts() const { return _lastOutputPts; }
  bool isAtEnd() const { return _eof; }

  // Called for every frame decoded while locating, in presentation order; `contiguous` says the frame
  // directly follows the one before it in the same call (or, for the first one, the frame the decoder gave
  // before the call). `isFirst`: the stream's first frame.
  class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void frameDecoded(const DecodedFrame &frame, bool contiguous, bool isFirst) = 0;
    // The stream ended after the frame at `lastPts`.
    virtual void reachedEnd(int64_t lastPts) = 0;
  };
  // Tells the locating loop to give up (a newer request arrived).
  using AbortCheck = std::function<bool()>;

  // The frame for `targetPts` (EndOfStream: the last frame): with zero tolerances the last frame whose pts
  // is at or before the target (the first frame for a target before it); with a tolerance window any
  // frame inside [target - before, target + after] that comes first. Decodes forward from the current
  // position when that is close behind the target, else seeks.
  DecodedFrame locate(int64_t targetPts, int64_t toleranceBefore, int64_t toleranceAfter, FrameSink *sink,
                      const AbortCheck &abort, Error *error);
  // How far (in pts) `locate` would decode to reach `targetPts` from where the decoder stands: from its
  // position when it would decode on, else from the key frame a seek lands on (`*seeks` true then).
  int64_t decodeDistance(int64_t targetPts, bool *seeks) const;

  // The first frame whose pts is after `pts` (a step forwards); empty at the end.
  DecodedFrame locateAfter(int64_t pts, FrameSink *sink, const AbortCheck &abort, Error *error);

private:
  // A decoder for the stream with this decoder's settings; null (with the libav result) when it fails.
  libav::CodecContextPtr openCodec(const AVStream *stream, int *result) const;
  bool readAndSend(Error *error);
  // Whether the index has a key frame after `fromPts` at or before `toPts` (a seek would skip ahead).
  bool keyFrameBetween(int64_t fromPts, int64_t toPts) const;
  // Whether `locate` decodes on from the current position to reach `targetPts` instead of seeking.
  bool continuesTo(int64_t targetPts) const;

  libav::InputContextPtr _input;
  libav::CodecContextPtr _codec;
  libav::PacketPtr _packet;
  int _streamIndex = -1;
  int _threads = 0;
  AVRational _timeBase{1, 1};
  int32_t _timescale = 1;
  int64_t _startPts = 0; // the stream's timestamp of the file's time 0
  int64_t _durationPts = 0;
  QSize _size;
  bool _eof = false;
  bool _sentEndFlush = false;
  bool _atStreamStart = true; // no frame has been output since a seek to the very start
  int64_t _lastOutputPts = -1;
  int64_t _firstFramePts = -1; // the stream's first frame, once seen
  DecodedFrame _lastOutput;
};
