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

// Bytes held by a frame's buffers.
qint64 frameBytes(const AVFrame *frame);

} // namespace libav
