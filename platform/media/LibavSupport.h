#pragma once

// Small helpers shared by the libav-based classes of the media layer (not part of its interface).

#include "platform/foundation/Error.h"
#include "platform/media/Asset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QByteArray>
#include <QString>

#include <memory>

namespace libav {

// Quietens libav's logging once per process (libx264 and the demuxers are chatty).
void initialize();

QString errorString(int averror);
Error makeError(MediaErrorCode code, const QString &description, int averror = 0);

struct FrameDeleter {
  void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct InputContextDeleter {
  void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

using FramePtr = std::shared_ptr<AVFrame>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

FramePtr makeFrame();

// Opens a local file for reading. Only the file protocol is allowed, so that a crafted container cannot
// make the demuxer reach the network or other protocols. Fails cleanly for missing files.
InputContextPtr openInput(const QString &path, Error *error);

// Where a stream's time 0 lies, in the stream's time base. Files with a timeline of their own (QuickTime,
// MPEG-4, Matroska) count from the container's zero, so a start offset (an empty first edit) stays a
// stretch before the first frame; streams that carry a running clock (MPEG transport and program
// streams) count from the container's first timestamp. No stream gets negative times.
int64_t timelineOriginPts(const AVFormatContext *context, const AVStream *stream);

// The index of the first stream of that kind that is not an attached picture (a cover image); -1 when none.
int firstStream(const AVFormatContext *context, AVMediaType type);

// Still-image demuxers (image2 and the "_pipe" readers): such a file is a picture, not a movie.
bool isStillImageFormat(const AVFormatContext *context);

// Bytes held by a frame's buffers.
qint64 frameBytes(const AVFrame *frame);

} // namespace libav
