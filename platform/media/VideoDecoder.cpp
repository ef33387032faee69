/*
 * Opens a file's first decodable video stream and finds the frame shown at a given time. The
 * search either decodes on from the last frame or seeks first, then pulls frames through next,
 * which feeds packets to the decoder whenever it runs dry. Timestamps passed in and out count from
 * the file's time 0: _startPts is added for libav calls and subtracted from what they return. The
 * record of the last output has to match the position of demuxer and decoder, so seek resets both
 * together.
 */
#include "platform/media/VideoDecoder.h"

#include "platform/media/PictureBuffers.h"

#include <QFileInfo>

#include <algorithm>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

// Overflow gives the lowest value, which suits a difference that runs off the bottom, such as a
// target minus a huge tolerance.
int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t result = 0;
  return __builtin_sub_overflow(a, b, &result) ? std::numeric_limits<int64_t>::min() : result;
}

// Overflow gives the highest value, which is also EndOfStream.
int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t result = 0;
  return __builtin_add_overflow(a, b, &result) ? std::numeric_limits<int64_t>::max() : result;
}

} // namespace

bool VideoDecoder::open(const QString &path, Error *error, int threads) {
  _input = libav::openInput(path, error);
  if (!_input) {
    return false;
  }
  const AVCodec *decoder = nullptr;
  int index = -1;
  for (unsigned i = 0; i < _input->nb_streams; ++i) {
    const AVStream *stream = _input->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      continue;
    }
    decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder) {
      index = static_cast<int>(i);
      break;
    }
  }
  const QString name = QFileInfo(path).fileName();
  if (index < 0) {
    libav::makeError(MediaErrorCode::NoDecodableTrack,
                     QStringLiteral("The file “%1” has no video track that can be decoded.").arg(name))
        .assignTo(error);
    _input.reset();
    return false;
  }
  AVStream *stream = _input->streams[index];
  // Set before openCodec, which reads it, and kept for the decoder that releasePictures opens
  // later.
  _threads = threads;
  int opened = 0;
  _codec = openCodec(stream, &opened);
  if (!_codec) {
    libav::makeError(MediaErrorCode::NoDecodableTrack,
                     QStringLiteral("The video of “%1” cannot be decoded.").arg(name), opened)
        .assignTo(error);
    _codec.reset();
    _input.reset();
    return false;
  }
  // Other streams are never needed here: let the demuxer skip their packets cheaply.
  for (unsigned i = 0; i < _input->nb_streams; ++i) {
    if (static_cast<int>(i) != index) {
      _input->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  _streamIndex = index;
  _timeBase = stream->time_base;
  // A time base of 1/12800 gives timescale 12800, so a pts is a time value as it stands. One such
  // as 1001/30000 has no whole number of ticks per second; times then use 90000.
  _timescale = _timeBase.num == 1 && _timeBase.den > 0 ? _timeBase.den : 90000;
  // Times count from the file's timeline, so a stream that starts late (an empty first edit) keeps its
  // offset, the same one the asset and the sound use.
  _startPts = libav::timelineOriginPts(_input.get(), stream);
  // The duration excludes a late start: with the origin at 0, a start of 500 and a duration of
  // 10000, the stream ends at 10500.
  const int64_t streamStart =
      stream->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(stream->start_time - _startPts, 0) : 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    _durationPts = saturatingAdd(streamStart, stream->duration);
  } else if (_input->duration != AV_NOPTS_VALUE && _input->duration > 0) {
    _durationPts = av_rescale_q(_input->duration, AVRational{1, AV_TIME_BASE}, _timeBase);
  }
  _size = QSize(stream->codecpar->width, stream->codecpar->height);
  _packet.reset(av_packet_alloc());
  _atStreamStart = true;
  return true;
}

// With a time base of 1001/30000, pts 30 is 1.001 seconds and becomes 90090 at timescale 90000.
MediaTime VideoDecoder::timeForPts(int64_t pts) const {
  if (_timeBase.num == 1) {
    return MediaTime::make(pts, _timescale);
  }
  return MediaTime::make(av_rescale_q(pts, _timeBase, AVRational{1, _timescale}), _timescale);
}

int64_t VideoDecoder::ptsAtOrBefore(const MediaTime &time) const {
  if (time.isPositiveInfinity() || !time.isValid() || time.isIndefinite()) {
    return EndOfStream;
  }
  if (time.isNegativeInfinity()) {
    return 0;
  }
  // Both conversions round down, so the result is never later than the time asked for: 1/30 s at
  // timescale 12800 is 426.67 and becomes 426.
  const MediaTime scaled =
      time.convertScale(_timescale, MediaTimeRoundingMethod::RoundTowardNegativeInfinity);
  if (!scaled.isNumeric()) {
    return scaled.isNegativeInfinity() ? 0 : EndOfStream;
  }
  const int64_t pts = _timeBase.num == 1 ? scaled.value
                                         : av_rescale_q_rnd(scaled.value, AVRational{1, _timescale},
                                                            _timeBase, AV_ROUND_DOWN);
  // An unknown duration is 0 and skips this test, so such a time stays an ordinary pts.
  if (_durationPts > 0 && pts >= _durationPts) {
    return EndOfStream;
  }
  return std::max<int64_t>(pts, 0);
}

bool VideoDecoder::seek(int64_t pts) {
  if (!isOpen()) {
    return false;
  }
  const int64_t target = saturatingAdd(std::max<int64_t>(pts, 0), _startPts);
  int result = av_seek_frame(_input.get(), _streamIndex, target, AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    result = avformat_seek_file(_input.get(), _streamIndex, std::numeric_limits<int64_t>::min(), target,
                                target, 0);
  }
  if (result < 0) {
    // Last resort: go back to the first byte and decode forward from there.
    result = av_seek_frame(_input.get(), -1, 0, AVSEEK_FLAG_BYTE);
  }
  // The decoder still holds pictures from the old position and, after the end of the file, is in
  // its draining state. Without the flush it would give stale frames or refuse new packets.
  avcodec_flush_buffers(_codec.get());
  _eof = false;
  _sentEndFlush = false;
  _lastOutputPts = -1;
  _lastOutput = {};
  // Only a run that begins at the start of the stream may tell next which frame is the first one.
  _atStreamStart = pts <= 0 || (_firstFramePts >= 0 && pts <= _firstFramePts);
  return result >= 0;
}

libav::CodecContextPtr VideoDecoder::openCodec(const AVStream *stream, int *result) const {
  const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  libav::CodecContextPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
  if (!codec) {
    *result = AVERROR(ENOMEM);
    return {};
  }
  avcodec_parameters_to_context(codec.get(), stream->codecpar);
  // Threading and buffer settings have to be in place before avcodec_open2, which sets up the
  // threads.
  codec->thread_count = _threads;
  codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  codec->pkt_timebase = stream->time_base;
  codec->get_buffer2 = libav::getPictureBuffer; // pictures in memory used before, not fresh pages
  *result = avcodec_open2(codec.get(), decoder, nullptr);
  return *result < 0 ? libav::CodecContextPtr() : std::move(codec);
}

void VideoDecoder::releasePictures() {
  if (!isOpen()) {
    return;
  }
  // A flush gives back only part of what frame threads hold (each keeps pictures of its own): a new
  // decoder holds nothing until it decodes. Should it not open, the old one is flushed instead.
  int opened = 0;
  // The new decoder is opened before the old one is let go, so a failure leaves this object open
  // and usable.
  if (libav::CodecContextPtr fresh = openCodec(_input->streams[_streamIndex], &opened)) {
    _codec = std::move(fresh);
  }
  // A new decoder has to start at a key frame, and the seek also lets go of the picture in
  // _lastOutput.
  seek(0);
}

bool VideoDecoder::keyFrameBetween(int64_t fromPts, int64_t toPts) const {
  // A few frames on are cheaper than a seek, which also refills the decoder's threads.
  if (toPts - fromPts <= static_cast<int64_t>(_timescale) / 20) {
    return false;
  }
  AVStream *stream = _input->streams[_streamIndex];
  const AVIndexEntry *key =
      avformat_index_get_entry_from_timestamp(stream, saturatingAdd(toPts, _startPts), AVSEEK_FLAG_BACKWARD);
  if (!key || !(key->flags & AVINDEX_KEYFRAME) || key->timestamp == AV_NOPTS_VALUE) {
    return false; // no index: decode on as before
  }
  // Index times are decode times, at or before the key frame's presentation time.
  return saturatingSub(key->timestamp, _startPts) > fromPts;
}

bool VideoDecoder::continuesTo(int64_t targetPts) const {
  // Two seconds' worth of ticks when the time base is 1/timescale. A target at or behind the last
  // output always needs a seek, as decoding only moves forward.
  const int64_t continueWindow = static_cast<int64_t>(_timescale) * 2;
  return !_eof && _lastOutputPts >= 0 && _lastOutputPts < targetPts &&
         targetPts - _lastOutputPts <= continueWindow && !keyFrameBetween(_lastOutputPts, targetPts);
}

int64_t VideoDecoder::decodeDistance(int64_t targetPts, bool *seeks) const {
  if (targetPts == EndOfStream) {
    targetPts = std::max<int64_t>(_durationPts - 1, 0);
  }
  *seeks = !continuesTo(targetPts);
  if (!*seeks) {
    return targetPts - _lastOutputPts;
  }
  AVStream *stream = _input->streams[_streamIndex];
  const AVIndexEntry *key = avformat_index_get_entry_from_timestamp(
      stream, saturatingAdd(targetPts, _startPts), AVSEEK_FLAG_BACKWARD);
  if (!key || key->timestamp == AV_NOPTS_VALUE) {
    return targetPts; // no index: as far as from the start
  }
  // With a target of 5000 and a key frame at 3840, a seek leaves 1160 to decode.
  return std::max<int64_t>(targetPts - saturatingSub(key->timestamp, _startPts), 0);
}

// Feeds the decoder one step and returns true when it is worth asking for a frame again. False
// with no error means that the end was already signalled; false with an error means that decoding
// failed.
bool VideoDecoder::readAndSend(Error *error) {
  for (;;) {
    if (_sentEndFlush) {
      return false;
    }
    const int read = av_read_frame(_input.get(), _packet.get());
    if (read < 0) {
      // End of file (or an unreadable tail): drain the decoder.
      avcodec_send_packet(_codec.get(), nullptr);
      _sentEndFlush = true;
      return true;
    }
    if (_packet->stream_index != _streamIndex) {
      av_packet_unref(_packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(_codec.get(), _packet.get());
    av_packet_unref(_packet.get());
    if (sent == AVERROR(EAGAIN)) {
      return true; // cannot happen after receive returned EAGAIN, but harmless
    }
    if (sent < 0 && sent != AVERROR_INVALIDDATA) {
      libav::makeError(MediaErrorCode::DecodeFailed, QStringLiteral("The video couldn’t be decoded."), sent)
          .assignTo(error);
      return false;
    }
    // A damaged packet is skipped; the decoder resynchronises on the next one.
    return true;
  }
}

DecodedFrame VideoDecoder::next(Error *error, bool *atEnd) {
  *atEnd = false;
  if (!isOpen() || _eof) {
    *atEnd = true;
    return {};
  }
  // A new frame for each call, because it is moved into the result and may outlive the next call.
  libav::FramePtr frame = libav::makeFrame();
  // Asks for a frame first and reads a packet only on EAGAIN: one packet may yield several frames
  // or, with reordering and frame threads, none yet.
  for (;;) {
    const int received = avcodec_receive_frame(_codec.get(), frame.get());
    if (received == 0) {
      break;
    }
    if (received == AVERROR_EOF) {
      _eof = true;
      *atEnd = true;
      return {};
    }
    if (received != AVERROR(EAGAIN)) {
      // Damaged data costs only the affected picture; the loop asks again.
      if (received == AVERROR_INVALIDDATA) {
        continue;
      }
      libav::makeError(MediaErrorCode::DecodeFailed, QStringLiteral("The video couldn’t be decoded."),
                       received)
          .assignTo(error);
      return {};
    }
    Error readError;
    if (!readAndSend(&readError)) {
      if (readError) {
        readError.assignTo(error);
        return {};
      }
      _eof = true;
      *atEnd = true;
      return {};
    }
  }
  DecodedFrame decoded;
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) {
    pts = frame->pts;
  }
  decoded.duration = std::max<int64_t>(frame->pkt_duration, 0);
  if (pts == AV_NOPTS_VALUE) {
    // A frame without a timestamp goes one frame duration, or at least one tick, after the last:
    // 1000 with duration 512 gives 1512. _startPts is added here because it is subtracted again
    // below.
    pts = _lastOutputPts >= 0
              ? saturatingAdd(_lastOutputPts + _startPts, std::max<int64_t>(decoded.duration, 1))
              : _startPts;
  }
  decoded.pts = std::max<int64_t>(saturatingSub(pts, _startPts), 0);
  // Timestamps must grow within one run; a repeated one would break the frame order of the cache.
  if (_lastOutputPts >= 0 && decoded.pts <= _lastOutputPts) {
    decoded.pts = _lastOutputPts + 1;
  }
  decoded.frame = std::move(frame);
  if (_atStreamStart) {
    _firstFramePts = decoded.pts;
    _atStreamStart = false;
  }
  _lastOutputPts = decoded.pts;
  // Kept so that a locate decoding on can still return this frame, when the next one is already
  // past its target.
  _lastOutput = decoded;
  return decoded;
}

DecodedFrame VideoDecoder::locate(int64_t targetPts, int64_t toleranceBefore, int64_t toleranceAfter,
                                  FrameSink *sink, const AbortCheck &abort, Error *error) {
  if (!isOpen()) {
    return {};
  }
  const bool toEnd = targetPts == EndOfStream;
  const bool exact = toleranceBefore == 0 && toleranceAfter == 0;
  const int64_t low = toEnd ? EndOfStream : saturatingSub(targetPts, std::max<int64_t>(toleranceBefore, 0));
  const int64_t high = toEnd ? EndOfStream : saturatingAdd(targetPts, std::max<int64_t>(toleranceAfter, 0));

  // Decoding on from where the decoder stands beats a seek when the target is close ahead, unless a key
  // frame lies in between: then the seek decodes less.
  bool continuing = !toEnd && continuesTo(targetPts);
  // The end is found by seeking near it and decoding until the stream runs out. With an unknown
  // duration this starts at 0 and decodes the whole stream.
  int64_t seekTarget = toEnd ? std::max<int64_t>(_durationPts - 1, 0) : targetPts;
  int64_t backoff = _timescale;

  for (;;) {
    DecodedFrame previous;
    if (continuing) {
      // The frame already output may be the answer: standing at 1000 with a target of 1400, a next
      // frame at 1512 makes it so.
      previous = _lastOutput;
    } else {
      seek(seekTarget);
    }
    bool firstOfRun = true;
    bool restart = false;
    for (;;) {
      // Checked before each frame. Giving up returns an empty frame and sets no error.
      if (abort && abort()) {
        return {};
      }
      bool atEnd = false;
      DecodedFrame frame = next(error, &atEnd);
      if (!frame) {
        if (!atEnd) {
          return {};
        }
        // The stream ended, so the last frame seen is the answer, both for EndOfStream and for a
        // target beyond the last frame.
        if (previous && sink) {
          sink->reachedEnd(previous.pts);
        }
        if (!previous) {
          libav::makeError(MediaErrorCode::NoFrameAtTime, QStringLiteral("No video frame could be decoded."))
              .assignTo(error);
        }
        return previous;
      }
      const bool isFirst = frame.pts == _firstFramePts;
      // Applies only to the first frame after a seek. With timescale 1000 and target 5000, the
      // tries go to 5000, 4000, 2000 and 0 as the step doubles; a seek target of 0 or the stream's
      // first frame ends them.
      if (firstOfRun && !continuing && !toEnd && frame.pts > targetPts &&
          !(frame.pts >= low && frame.pts <= high) && seekTarget > 0 && !isFirst) {
        // The demuxer landed after the target (an inexact index): start further back.
        if (sink) {
          sink->frameDecoded(frame, false, isFirst);
        }
        seekTarget = std::max<int64_t>(saturatingSub(seekTarget, backoff), 0);
        backoff *= 2;
        restart = true;
        break;
      }
      if (sink) {
        sink->frameDecoded(frame, continuing || !firstOfRun, isFirst);
      }
      firstOfRun = false;
      if (toEnd) {
        previous = frame;
        continue;
      }
      // Frames arrive in rising order, so the first one inside the window is returned without
      // decoding closer to the target.
      if (!exact && frame.pts >= low && frame.pts <= high) {
        return frame;
      }
      if (frame.pts <= targetPts) {
        previous = frame;
        // A known duration proves the match without decoding one frame more: 1000 with duration
        // 512 covers 1400. Otherwise only a frame past the target shows that the one before it was
        // the last.
        if (exact && frame.duration > 0 && targetPts < saturatingAdd(frame.pts, frame.duration)) {
          return frame;
        }
        continue;
      }
      // This frame is past the target, so the one before it is the answer. With none before it,
      // the target lies ahead of the first frame, which is returned instead.
      return previous ? previous : frame;
    }
    if (!restart) {
      return {};
    }
    continuing = false;
  }
}

DecodedFrame VideoDecoder::locateAfter(int64_t pts, FrameSink *sink, const AbortCheck &abort, Error *error) {
  // When the decoder stands exactly at this pts, the next frame is the answer and no search is
  // needed.
  if (_lastOutputPts != pts || _eof) {
    const DecodedFrame at = locate(pts, 0, 0, sink, abort, error);
    if (!at) {
      return {};
    }
    // To prove its match, locate may have decoded one frame too many. That frame is the one wanted
    // here, and the sink has already been told of it; calling next would skip it.
    if (_lastOutputPts > pts) {
      return _lastOutput;
    }
  }
  bool atEnd = false;
  DecodedFrame frame = next(error, &atEnd);
  if (frame && sink) {
    sink->frameDecoded(frame, true, false);
  } else if (atEnd && sink) {
    // Also reached when locate has already run into the end, since next then returns at once with
    // atEnd set.
    sink->reachedEnd(pts);
  }
  return frame;
}
