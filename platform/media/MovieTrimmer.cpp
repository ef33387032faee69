/*
 * Cuts a time range out of a movie by copying its compressed packets, so nothing is decoded or
 * encoded again. The cut first settles one start time from the first video track, converts it to
 * each copied track's time base, then seeks back and reads the source a second time, shifting
 * packet times so that the start becomes 0. Header, packets and trailer must be written in that
 * order. When reading, writing or cancellation ends the work early, the output is closed and its
 * partial file removed.
 */
#include "platform/media/MovieTrimmer.h"

#include "platform/media/LibavSupport.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The output's file is opened separately with avio_open, and avformat_free_context does not close
// it, so it is closed here first.
struct OutputContextDeleter {
  void operator()(AVFormatContext *context) const {
    if (context) {
      if (context->pb) {
        avio_closep(&context->pb);
      }
      avformat_free_context(context);
    }
  }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

// A media time in a stream's time base, rounded down.
int64_t toPts(const MediaTime &time, AVRational timeBase) {
  // For example, 900/600 s in a 1/90000 time base gives 900 * 90000 / 600 = 135000.
  return av_rescale_rnd(time.value, timeBase.den, int64_t(time.timescale) * timeBase.num, AV_ROUND_DOWN);
}

// The presentation time of the video frame that shows at `target`: the last at or before it (the first
// frame when none is), read from the key frame before it. AV_NOPTS_VALUE when the track has no packet.
int64_t shownFramePts(AVFormatContext *input, int stream, int64_t target) {
  // This moves the input's read position, so the caller has to seek again before copying.
  av_seek_frame(input, stream, target, AVSEEK_FLAG_BACKWARD);
  libav::PacketPtr packet(av_packet_alloc());
  int64_t best = AV_NOPTS_VALUE;
  int64_t first = AV_NOPTS_VALUE;
  int afterTarget = 0;
  // Reordered frames can follow one past the target: read a few more before deciding.
  while (afterTarget < 16 && av_read_frame(input, packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts != AV_NOPTS_VALUE) {
        if (first == AV_NOPTS_VALUE || pts < first) {
          first = pts;
        }
        if (pts <= target && (best == AV_NOPTS_VALUE || pts > best)) {
          best = pts;
        }
        // Packets come in decode order. With target 3 and times 0, 4, 2, the frame at 4 arrives
        // before the one at 2, which is the right answer; stopping at the first later frame would
        // return 0.
        afterTarget += pts > target ? 1 : 0;
      }
    }
    av_packet_unref(packet.get());
  }
  return best != AV_NOPTS_VALUE ? best : first;
}

// One copied track. startPts and endPts are in the input stream's time base, lastDts in the output
// stream's.
struct StreamCopy {
  int input = -1;
  int output = -1;
  bool video = false;
  bool started = false; // the video's first key frame was written
  bool done = false;
  int64_t startPts = 0;
  int64_t endPts = 0;
  // The lowest value lets the first packet keep its own time, even a negative one.
  int64_t lastDts = std::numeric_limits<int64_t>::min();
};

} // namespace

bool MovieTrimmer::trimPassthrough(const QString &sourcePath, const MediaTimeRange &range,
                                   const QString &outputPath, const std::atomic<bool> *cancelled,
                                   const std::function<void(double)> &progress, Error *error) {
  libav::initialize();
  if (!range.isValid() || range.duration <= MediaTime::zero()) {
    libav::makeError(MediaErrorCode::NoFrameAtTime, QStringLiteral("The time range is not valid."))
        .assignTo(error);
    return false;
  }
  // Tested before anything is opened, because opening for writing would truncate an existing file
  // and the failure paths delete this path.
  if (QFileInfo::exists(outputPath)) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The trimmed movie's file exists already."))
        .assignTo(error);
    return false;
  }
  libav::InputContextPtr input = libav::openInput(sourcePath, error);
  if (!input) {
    return false;
  }
  AVFormatContext *rawOutput = nullptr;
  int result =
      avformat_alloc_output_context2(&rawOutput, nullptr, "mov", QFile::encodeName(outputPath).constData());
  OutputContextPtr output(rawOutput);
  if (result < 0 || !output) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie could not be written."), result)
        .assignTo(error);
    return false;
  }

  std::vector<StreamCopy> copies;
  int videoInput = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream *in = input->streams[i];
    const AVMediaType type = in->codecpar->codec_type;
    // Cover art is presented as a video stream; taken as one, it could become the track that
    // decides the start.
    if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
        (in->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      continue;
    }
    AVStream *out = avformat_new_stream(output.get(), nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
      libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie could not be written."))
          .assignTo(error);
      return false;
    }
    // Tags belong to the source's container; 0 lets the MOV muxer choose its own for the codec.
    out->codecpar->codec_tag = 0;
    // Only a request: writing the header may change it, so packets are rescaled to the value found
    // afterwards.
    out->time_base = in->time_base;
    // Keep the rotation the source shows with.
    size_t size = 0;
    if (const uint8_t *matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size) {
      if (uint8_t *copy = av_stream_new_side_data(out, AV_PKT_DATA_DISPLAYMATRIX, size)) {
        std::memcpy(copy, matrix, size);
      }
    }
    StreamCopy copy;
    copy.input = int(i);
    copy.output = out->index;
    copy.video = type == AVMEDIA_TYPE_VIDEO;
    if (copy.video && videoInput < 0) {
      videoInput = int(i);
    }
    copies.push_back(copy);
  }
  // Where the cut begins, in microseconds of the source: the frame that shows at the start (so the
  // trimmed movie opens on exactly that frame), else the start itself for a sound-only file.
  int64_t startUs = 0;
  {
    const AVRational us{1, AV_TIME_BASE};
    if (videoInput >= 0) {
      AVStream *v = input->streams[videoInput];
      const int64_t origin = libav::timelineOriginPts(input.get(), v);
      const int64_t shown = shownFramePts(input.get(), videoInput, toPts(range.start, v->time_base) + origin);
      startUs = shown != AV_NOPTS_VALUE
                    ? av_rescale_q(shown, v->time_base, us)
                    : av_rescale_q(toPts(range.start, v->time_base) + origin, v->time_base, us);
    } else {
      startUs = toPts(range.start, us) +
                (input->start_time != AV_NOPTS_VALUE && input->start_time < 0 ? input->start_time : 0);
    }
    // The length counts from the chosen frame: for a start of 1.01 s, a frame at 1.00 s and a
    // length of 2 s, the cut ends at 3.00 s.
    const int64_t durationUs = toPts(range.duration, us);
    for (StreamCopy &copy : copies) {
      const AVRational tb = input->streams[copy.input]->time_base;
      // All tracks share one start in microseconds, which keeps them in step: 1001000 is 90090 at
      // 1/90000 and 48048 at 1/48000.
      copy.startPts = av_rescale_q(startUs, us, tb);
      copy.endPts = av_rescale_q(startUs + durationUs, us, tb);
    }
  }
  if (copies.empty()) {
    libav::makeError(MediaErrorCode::NoDecodableTrack, QStringLiteral("The movie has no track to trim."))
        .assignTo(error);
    return false;
  }

  // The output is closed before its file is removed, as some platforms refuse to delete an open
  // file. The context is gone afterwards, so callers must return at once.
  auto fail = [&](const QString &text, int averror) {
    libav::makeError(MediaErrorCode::WriteFailed, text, averror).assignTo(error);
    output.reset();
    QFile::remove(outputPath);
    return false;
  };

  result = avio_open(&output->pb, QFile::encodeName(outputPath).constData(), AVIO_FLAG_WRITE);
  if (result < 0) {
    return fail(QStringLiteral("The trimmed movie could not be created."), result);
  }
  result = avformat_write_header(output.get(), nullptr);
  if (result < 0) {
    return fail(QStringLiteral("The movie could not be written."), result);
  }

  // From the key frame at or before the start (the sound from a little before it, for its priming).
  if (videoInput >= 0) {
    const StreamCopy &v = *std::find_if(copies.begin(), copies.end(),
                                        [&](const StreamCopy &c) { return c.input == videoInput; });
    // The search for the shown frame has read past this point, so the input is moved back.
    av_seek_frame(input.get(), videoInput, v.startPts, AVSEEK_FLAG_BACKWARD);
  } else {
    // With stream -1 the time is taken in microseconds, the unit of startUs.
    av_seek_frame(input.get(), -1, startUs, AVSEEK_FLAG_BACKWARD);
  }

  libav::PacketPtr packet(av_packet_alloc());
  const double total = range.duration.seconds();
  for (;;) {
    if (cancelled && cancelled->load()) {
      libav::makeError(MediaErrorCode::Cancelled, QStringLiteral("The trim was cancelled.")).assignTo(error);
      output.reset();
      QFile::remove(outputPath);
      return false;
    }
    result = av_read_frame(input.get(), packet.get());
    // A normal end, reached when some track finishes before the range does.
    if (result == AVERROR_EOF) {
      break;
    }
    if (result < 0) {
      return fail(QStringLiteral("The movie could not be read."), result);
    }
    auto it = std::find_if(copies.begin(), copies.end(),
                           [&](const StreamCopy &c) { return c.input == packet->stream_index; });
    if (it == copies.end() || it->done) {
      av_packet_unref(packet.get());
      continue;
    }
    StreamCopy &c = *it;
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : pts;
    bool keep = false;
    if (c.video) {
      // Decoding can only begin on a key frame.
      c.started = c.started || (packet->flags & AV_PKT_FLAG_KEY);
      // Everything decoded before the end is kept (a reordered frame may need a later reference).
      keep = c.started && dts < c.endPts;
      // Decode times rise within a track, so no later packet can belong to the cut.
      if (dts >= c.endPts) {
        c.done = true;
      }
    } else {
      keep = pts >= c.startPts && pts < c.endPts;
      if (pts >= c.endPts) {
        c.done = true;
      }
    }
    if (keep) {
      AVStream *in = input->streams[c.input];
      AVStream *out = output->streams[c.output];
      // The chosen start becomes 0: the frames before it get negative times, which the edit list hides.
      packet->pts = av_rescale_q(pts - c.startPts, in->time_base, out->time_base);
      packet->dts = av_rescale_q(dts - c.startPts, in->time_base, out->time_base);
      // The muxer needs rising decode times, and rescaling can make two equal. After 100, another
      // 100 becomes 101, and the presentation time is raised if it would fall below that.
      if (packet->dts <= c.lastDts) {
        packet->dts = c.lastDts + 1;
        packet->pts = std::max(packet->pts, packet->dts);
      }
      c.lastDts = packet->dts;
      packet->duration = av_rescale_q(packet->duration, in->time_base, out->time_base);
      // Skipped streams shift the numbering: input stream 1 may be output stream 0.
      packet->stream_index = c.output;
      packet->pos = -1;
      if (progress && c.video && total > 0) {
        // Uses the source times, since the packet's own are already rescaled: 45000 ticks at
        // 1/90000 of a 2 s range is 0.25. Lead-in frames before the start clamp to 0.
        progress(std::clamp((pts - c.startPts) * av_q2d(in->time_base) / total, 0.0, 1.0));
      }
      // Takes over the packet's data and may hold it back until the other tracks catch up.
      result = av_interleaved_write_frame(output.get(), packet.get());
      if (result < 0) {
        return fail(QStringLiteral("The movie could not be written."), result);
      }
    }
    // Releases packets that were not kept; a written one is already blank.
    av_packet_unref(packet.get());
    if (std::all_of(copies.begin(), copies.end(), [](const StreamCopy &s) { return s.done; })) {
      break;
    }
  }
  // Flushes packets still held for interleaving and writes the index, without which the file
  // cannot be played.
  result = av_write_trailer(output.get());
  if (result < 0) {
    return fail(QStringLiteral("The movie could not be written."), result);
  }
  // Closes the file before completion is reported.
  output.reset();
  if (progress) {
    progress(1.0);
  }
  return true;
}
