/*
 * Joins stretches of media files into one movie by copying their compressed packets. The editing
 * methods change the per-track segment lists and extensions and write nothing; the work happens in
 * exportPassthrough. It checks that the pieces of a track match, prepares a TrackCursor for each
 * track in use and writes the header. Then it keeps asking the cursors for their next packet and
 * writes the earliest one. A cursor opens its segments one after another and moves packet times
 * from the source stream's time base to the output stream's, which is settled once the header is
 * written.
 */
#include "platform/media/MovieComposition.h"

#include "platform/media/LibavSupport.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace {

AVMediaType mediaType(MovieComposition::Track track) {
  return track == MovieComposition::Track::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
}

using libav::firstStream;

// Rounds to the nearest tick: 1001/30000 s in a base of 1/600 is 20.02 and gives 20. The extra
// flag lets INT64_MIN and INT64_MAX through unscaled.
int64_t toPts(const MediaTime &time, AVRational base) {
  return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, base,
                          AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// An output track has one set of codec parameters for its whole length, so packets made with other
// parameters could not be decoded in it. The extradata, which for H.264 in MP4 or MOV holds the
// parameter sets, is compared byte by byte once the sizes agree.
bool sameParameters(const AVCodecParameters *a, const AVCodecParameters *b) {
  if (a->codec_id != b->codec_id || a->width != b->width || a->height != b->height ||
      a->sample_rate != b->sample_rate || a->ch_layout.nb_channels != b->ch_layout.nb_channels ||
      a->extradata_size != b->extradata_size) {
    return false;
  }
  return a->extradata_size == 0 || std::equal(a->extradata, a->extradata + a->extradata_size, b->extradata);
}

// Reads one track's segments in order and hands out their packets retimed to the composition.
struct TrackCursor {
  MovieComposition::Track track;
  QList<MovieComposition::Segment> segments;
  // Must hold the stream's final time base before the first peek, because openSegment converts the
  // segment's place into it.
  AVRational outputBase{1, 1};
  int outputIndex = -1;

  int segmentIndex = -1;
  libav::InputContextPtr input;
  int stream = -1;
  // This and the two range limits are in the source stream's time base; the origin is taken off a
  // packet's time before it is compared with the range.
  int64_t origin = 0;
  int64_t rangeStart = 0;
  int64_t rangeEnd = 0;
  int64_t placeAt = 0; // in the output base
  // Composition duration over source duration: 2 s of source shown for 3 s gives 1.5.
  double scale = 1;
  // Kept from one segment to the next, so decode times go on rising across a join.
  int64_t lastDts = INT64_MIN;
  bool finished = false;
  // The packet that peek offers until the export loop moves it out. The lookahead is the one after
  // it, read when the loop has to know whether this one is the last.
  libav::PacketPtr pending;
  libav::PacketPtr lookahead;
  MediaTime extension = MediaTime::zero(); // added to the last packet's duration

  // Running past the last segment is not a failure: it sets finished and returns true, so the
  // caller has to look at that flag as well.
  bool openSegment(int index, Error *error) {
    segmentIndex = index;
    if (index >= segments.size()) {
      finished = true;
      input.reset();
      return true;
    }
    const MovieComposition::Segment &segment = segments.at(index);
    input = libav::openInput(segment.sourcePath, error);
    if (!input) {
      return false;
    }
    stream = firstStream(input.get(), mediaType(track));
    if (stream < 0) {
      libav::makeError(MediaErrorCode::NoDecodableTrack,
                       QStringLiteral("A piece of the movie has lost its track."))
          .assignTo(error);
      return false;
    }
    const AVStream *s = input->streams[stream];
    origin = libav::timelineOriginPts(input.get(), s);
    rangeStart = toPts(segment.sourceRange.start, s->time_base);
    rangeEnd = toPts(segment.sourceRange.end(), s->time_base);
    placeAt = toPts(segment.at, outputBase);
    const double rangeSeconds = segment.sourceRange.duration.seconds();
    scale =
        rangeSeconds > 0 && segment.duration.isNumeric() ? segment.duration.seconds() / rangeSeconds : 1.0;
    return true;
  }

  // Reads the next packet of this track, retimed, into `slot`; leaves it null when the track is done.
  void readNext(libav::PacketPtr &slot, Error *error) {
    while (!slot && !finished) {
      if (!error->isNull()) {
        return;
      }
      if (!input && !openSegment(segmentIndex + 1, error)) {
        return;
      }
      if (finished) {
        break;
      }
      libav::PacketPtr packet(av_packet_alloc());
      const int read = av_read_frame(input.get(), packet.get());
      if (read < 0) {
        // Dropping the input makes the next turn of the loop open the following segment.
        input.reset();
        continue;
      }
      if (packet->stream_index != stream) {
        continue;
      }
      const AVStream *s = input->streams[stream];
      const int64_t pts = (packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) - origin;
      // The range is half open: a packet exactly at rangeEnd is left out, so two pieces cut at the
      // same time do not both contribute it.
      if (pts < rangeStart || pts >= rangeEnd) {
        if (pts >= rangeEnd &&
            (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || packet->flags & AV_PKT_FLAG_KEY)) {
          // Past the range (no reordered frame can still belong to it after a key frame).
          input.reset();
        }
        continue;
      }
      // With origin 0, rangeStart 600 and scale 2, a time of 900 at 1/600 lies 300 ticks into the
      // range, 600 after stretching, and lands at placeAt + 1200 when the output base is 1/1200.
      const auto retime = [&](int64_t value) {
        const int64_t offset = value - origin - rangeStart;
        return placeAt + av_rescale_q(int64_t(double(offset) * scale), s->time_base, outputBase);
      };
      const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      packet->pts = retime(pts + origin);
      packet->dts = retime(dts);
      if (packet->duration > 0) {
        // At least one tick, since shrinking or a coarser base could bring a short packet down to
        // zero.
        packet->duration = std::max<int64_t>(
            1, av_rescale_q(int64_t(double(packet->duration) * scale), s->time_base, outputBase));
      }
      // A segment may not reach back before what was already written.
      if (packet->dts <= lastDts) {
        // With lastDts at 100, a packet at 98 moves to 101, because the muxer wants rising decode
        // times. The presentation time is lifted along with it, as a frame cannot be shown before
        // it is decoded.
        packet->dts = lastDts + 1;
        packet->pts = std::max(packet->pts, packet->dts);
      }
      lastDts = packet->dts;
      packet->stream_index = outputIndex;
      packet->pos = -1;
      slot = std::move(packet);
    }
  }

  // The next packet of this track; null when the track is done.
  AVPacket *peek(Error *error) {
    if (!pending) {
      if (lookahead) {
        // A packet that was read ahead has to go out before a new one is read, or the order would
        // break.
        pending = std::move(lookahead);
      } else {
        readNext(pending, error);
      }
    }
    return pending.get();
  }

  // Whether the pending packet is the track's last.
  bool pendingIsLast(Error *error) {
    // Reads one packet further, across segment borders if need be, and keeps it for the next peek.
    // After an error the lookahead is empty too, so the export loop checks the error before it
    // writes the packet.
    if (!lookahead) {
      readNext(lookahead, error);
    }
    return !lookahead;
  }
};

} // namespace

bool MovieComposition::insertTimeRange(Track track, const QString &sourcePath, const MediaTimeRange &range,
                                       const MediaTime &atTime, Error *error) {
  if (!range.isValid() || !atTime.isNumeric() || range.duration <= MediaTime::zero()) {
    libav::makeError(MediaErrorCode::NoFrameAtTime, QStringLiteral("The time range is not valid."))
        .assignTo(error);
    return false;
  }
  // Opens the source to make sure that it has such a track before anything is stored, so a refused
  // range leaves the composition as it was.
  if (!trackDuration(sourcePath, track, error).isValid()) {
    return false;
  }
  _segments[int(track)].append(Segment{sourcePath, range, atTime, range.duration});
  // The cursor plays segments in list order, so the list is kept sorted by place; segments at the
  // same place stay in the order they were inserted.
  std::stable_sort(_segments[int(track)].begin(), _segments[int(track)].end(),
                   [](const Segment &a, const Segment &b) { return a.at < b.at; });
  return true;
}

bool MovieComposition::scaleTimeRange(Track track, const MediaTimeRange &range, const MediaTime &toDuration) {
  for (Segment &segment : _segments[int(track)]) {
    // The segment is found by its present place and duration. After a stretch from 2 s to 3 s, a
    // further call has to name the 3 s.
    if (segment.at == range.start && segment.duration == range.duration && toDuration.isNumeric() &&
        toDuration > MediaTime::zero()) {
      segment.duration = toDuration;
      return true;
    }
  }
  return false;
}

MediaTime MovieComposition::duration(Track track) const {
  MediaTime end = MediaTime::zero();
  for (const Segment &segment : _segments[int(track)]) {
    // The list is sorted by start and overlaps are not refused, so the latest end need not belong
    // to the last segment.
    end = MediaTime::maximum(end, segment.at + segment.duration);
  }
  return _segments[int(track)].isEmpty() ? end : end + _extensions[int(track)];
}

void MovieComposition::extendLastSample(Track track, const MediaTime &by) {
  if (by.isNumeric() && by > MediaTime::zero()) {
    // Repeated calls add up.
    _extensions[int(track)] = _extensions[int(track)] + by;
  }
}

MediaTime MovieComposition::trackDuration(const QString &path, Track track, Error *error) {
  libav::initialize();
  libav::InputContextPtr input = libav::openInput(path, error);
  if (!input) {
    return MediaTime::invalid();
  }
  const int index = firstStream(input.get(), mediaType(track));
  if (index < 0) {
    libav::makeError(MediaErrorCode::NoDecodableTrack, track == Track::Video
                                                           ? QStringLiteral("The file has no video track.")
                                                           : QStringLiteral("The file has no sound track."))
        .assignTo(error);
    return MediaTime::invalid();
  }
  const AVStream *stream = input->streams[index];
  int64_t duration = stream->duration;
  if (duration == AV_NOPTS_VALUE || duration <= 0) {
    // Measure it: the end of the last packet.
    int64_t end = 0;
    const int64_t origin = libav::timelineOriginPts(input.get(), stream);
    libav::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
        // Packets come in decode order, so the last one read need not be the one that ends last.
        end = std::max(end, packet->pts - origin + std::max<int64_t>(packet->duration, 0));
      }
      av_packet_unref(packet.get());
    }
    duration = end;
  }
  return MediaTime::make(duration, stream->time_base.den / std::max(1, stream->time_base.num));
}

bool MovieComposition::exportPassthrough(const QString &outputPath, const std::atomic<bool> *cancelled,
                                         const std::function<void(double)> &progress, Error *error) const {
  libav::initialize();
  const QByteArray path = QFile::encodeName(outputPath);
  AVFormatContext *output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, nullptr, path.constData()) < 0 || !output) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie file could not be made."))
        .assignTo(error);
    return false;
  }
  // Frees the context on return. When fail has already closed the file, avio_closep has set the
  // pointer to null and the close here is skipped.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> outputGuard(output, [](AVFormatContext *c) {
    if (c->pb) {
      avio_closep(&c->pb);
    }
    avformat_free_context(c);
  });
  bool created = false;
  const auto fail = [&](const QString &text, int averror = 0) {
    libav::makeError(MediaErrorCode::WriteFailed, text, averror).assignTo(error);
    if (output->pb) {
      avio_closep(&output->pb);
    }
    if (created) {
      QFile::remove(outputPath);
    }
    return false;
  };

  std::vector<TrackCursor> cursors;
  for (int t = 0; t < 2; ++t) {
    const QList<Segment> &segments = _segments[t];
    if (segments.isEmpty()) {
      continue;
    }
    // Every segment's track must carry the same compressed format.
    AVCodecParameters *parameters = nullptr;
    AVRational base{1, 1};
    // The first segment supplies the track's parameters and time base, and the later ones are
    // compared with it. This runs before the output is opened, so a mismatch touches nothing on
    // disk.
    for (const Segment &segment : segments) {
      Error openError;
      libav::InputContextPtr input = libav::openInput(segment.sourcePath, &openError);
      if (!input) {
        openError.assignTo(error);
        avcodec_parameters_free(&parameters);
        return false;
      }
      const int index = firstStream(input.get(), mediaType(Track(t)));
      if (index < 0) {
        avcodec_parameters_free(&parameters);
        return fail(QStringLiteral("A piece of the movie has lost its track."));
      }
      const AVCodecParameters *these = input->streams[index]->codecpar;
      if (!parameters) {
        parameters = avcodec_parameters_alloc();
        avcodec_parameters_copy(parameters, these);
        base = input->streams[index]->time_base;
      } else if (!sameParameters(parameters, these)) {
        avcodec_parameters_free(&parameters);
        return fail(QStringLiteral("The pieces of the movie were recorded in different formats."));
      }
    }
    AVStream *stream = avformat_new_stream(output, nullptr);
    if (!stream) {
      avcodec_parameters_free(&parameters);
      return fail(QStringLiteral("The movie's track could not be made."));
    }
    avcodec_parameters_copy(stream->codecpar, parameters);
    // Codec tags differ between containers; zero lets the muxer pick the one its own format uses.
    stream->codecpar->codec_tag = 0;
    stream->time_base = base;
    avcodec_parameters_free(&parameters);
    TrackCursor cursor;
    cursor.track = Track(t);
    cursor.segments = segments;
    cursor.outputIndex = stream->index;
    cursor.extension = _extensions[t];
    cursors.push_back(std::move(cursor));
  }
  if (cursors.empty()) {
    return fail(QStringLiteral("The movie has nothing in it."));
  }
  if (const int opened = avio_open(&output->pb, path.constData(), AVIO_FLAG_WRITE); opened < 0) {
    return fail(QStringLiteral("The movie file could not be created."), opened);
  }
  // From here on fail also deletes the file. If avio_open itself failed, whatever stood at the
  // path is not removed.
  created = true;
  if (const int header = avformat_write_header(output, nullptr); header < 0) {
    return fail(QStringLiteral("The movie file could not be started."), header);
  }
  // The header may change the time bases the muxer works in.
  for (TrackCursor &cursor : cursors) {
    cursor.outputBase = output->streams[cursor.outputIndex]->time_base;
  }
  MediaTime total = MediaTime::zero();
  for (const TrackCursor &cursor : cursors) {
    total = MediaTime::maximum(total, duration(cursor.track));
  }
  for (;;) {
    if (cancelled && cancelled->load()) {
      return fail(QStringLiteral("The export was cancelled."));
    }
    // Interleave by time: the track whose next packet comes first.
    TrackCursor *next = nullptr;
    double nextSeconds = 0;
    for (TrackCursor &cursor : cursors) {
      Error readError;
      AVPacket *packet = cursor.peek(&readError);
      if (!readError.isNull()) {
        readError.assignTo(error);
        return fail(readError.localizedDescription());
      }
      if (packet) {
        // The tracks tick differently, so they are compared in seconds: video at 3000 in 1/90000
        // is 0.033 s, audio at 1024 in 1/48000 is 0.021 s, and the audio goes first.
        const double seconds = double(packet->dts) * av_q2d(cursor.outputBase);
        if (!next || seconds < nextSeconds) {
          next = &cursor;
          nextSeconds = seconds;
        }
      }
    }
    if (!next) {
      break;
    }
    // Moving the packet out empties pending, which makes the next peek fetch this track's
    // following packet.
    libav::PacketPtr packet = std::move(next->pending);
    Error lookError;
    if (next->extension > MediaTime::zero() && next->pendingIsLast(&lookError)) {
      // The last sample stands for longer (a picture that stays until the sound ends).
      const int64_t extra = toPts(next->extension, next->outputBase);
      // An extension of 2 s in a base of 1/600 is 1200 ticks, so a last packet of 20 ticks becomes
      // 1220. A packet without a duration counts as 1.
      packet->duration = std::max<int64_t>(packet->duration, 1) + extra;
    }
    if (!lookError.isNull()) {
      lookError.assignTo(error);
      return fail(lookError.localizedDescription());
    }
    // The muxer takes over the packet's data even when the write fails, so the pointer is left to
    // free an empty packet.
    if (const int written = av_interleaved_write_frame(output, packet.get()); written < 0) {
      return fail(QStringLiteral("The movie file could not be written."), written);
    }
    if (progress && total.seconds() > 0) {
      progress(std::clamp(nextSeconds / total.seconds(), 0.0, 1.0));
    }
  }
  if (const int trailer = av_write_trailer(output); trailer < 0) {
    return fail(QStringLiteral("The movie file could not be finished."), trailer);
  }
  avio_closep(&output->pb);
  if (progress) {
    progress(1.0);
  }
  return true;
}
