/*
 * Wraps libav so that its error codes become Error values and its objects get owning pointers.
 * openInput comes first; the context it returns is what the stream and format queries below read.
 * Those queries only inspect the context and take no ownership, so it must outlive the streams
 * passed along with it.
 */
#include "platform/media/LibavSupport.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace libav {

void initialize() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

QString errorString(int averror) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

Error makeError(MediaErrorCode code, const QString &description, int averror) {
  QVariantMap userInfo{{ErrorLocalizedDescriptionKey, description}};
  // 0 stands for a failure that libav did not report, so no failure reason is added.
  if (averror != 0) {
    userInfo.insert(ErrorLocalizedFailureReasonKey, errorString(averror));
  }
  return Error(MediaErrorDomain, static_cast<qint64>(code), userInfo);
}

FramePtr makeFrame() {
  return FramePtr(av_frame_alloc(), FrameDeleter());
}

InputContextPtr openInput(const QString &path, Error *error) {
  initialize();
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists() || !info.isFile()) {
    makeError(MediaErrorCode::FileNotFound,
              QStringLiteral("The file “%1” couldn’t be found.").arg(info.fileName()))
        .assignTo(error);
    return {};
  }
  // "file:" keeps names that look like a protocol ("http:clip.mov") from being taken as one.
  const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
  AVDictionary *options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext *context = nullptr;
  const int result = avformat_open_input(&context, url.constData(), nullptr, &options);
  // libav leaves the options it did not use in the dictionary, so it has to be freed after success
  // and failure alike.
  av_dict_free(&options);
  // avformat_open_input frees the context itself when it fails, so nothing is left to close here.
  if (result < 0) {
    makeError(MediaErrorCode::CannotOpen,
              QStringLiteral("The file “%1” couldn’t be opened as a movie.").arg(info.fileName()), result)
        .assignTo(error);
    return {};
  }
  // Ownership is taken before probing, so the failure return below closes the file too.
  InputContextPtr input(context);
  const int probe = avformat_find_stream_info(context, nullptr);
  if (probe < 0) {
    makeError(MediaErrorCode::CannotOpen,
              QStringLiteral("The file “%1” couldn’t be opened as a movie.").arg(info.fileName()), probe)
        .assignTo(error);
    return {};
  }
  return input;
}

int64_t timelineOriginPts(const AVFormatContext *context, const AVStream *stream) {
  int64_t origin = 0; // in AV_TIME_BASE units
  // A negative start is taken as the origin in every format. For a transport stream starting at
  // 1400000 microseconds with a time base of 1/90000, the origin is 126000.
  if (context->start_time != AV_NOPTS_VALUE &&
      ((context->iformat && (context->iformat->flags & AVFMT_TS_DISCONT)) || context->start_time < 0)) {
    origin = context->start_time;
  }
  return av_rescale_q(origin, AVRational{1, AV_TIME_BASE}, stream->time_base);
}

int firstStream(const AVFormatContext *context, AVMediaType type) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    // Cover art is stored as a video stream, so without the disposition test a music file could
    // seem to have a picture track.
    if (context->streams[i]->codecpar->codec_type == type &&
        !(context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return int(i);
    }
  }
  return -1;
}

bool isStillImageFormat(const AVFormatContext *context) {
  if (!context->iformat || !context->iformat->name) {
    return false;
  }
  const QByteArray name(context->iformat->name);
  // "png_pipe" matches by its ending, while "image2" has to match whole.
  return name == "image2" || name.endsWith("_pipe");
}

qint64 frameBytes(const AVFrame *frame) {
  qint64 bytes = 0;
  // Whole buffers are counted, including padding and alignment, so the sum can exceed the visible
  // pixels.
  for (const AVBufferRef *buffer : frame->buf) {
    if (buffer) {
      bytes += static_cast<qint64>(buffer->size);
    }
  }
  return bytes + static_cast<qint64>(sizeof(AVFrame));
}

} // namespace libav
