#include "platform/media/LibavSupport.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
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
  av_dict_free(&options);
  if (result < 0) {
    makeError(MediaErrorCode::CannotOpen,
              QStringLiteral("The file “%1” couldn’t be opened as a movie.").arg(info.fileName()), result)
        .assignTo(error);
    return {};
  }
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

qint64 frameBytes(const AVFrame *frame) {
  qint64 bytes = 0;
  for (const AVBufferRef *buffer : frame->buf) {
    if (buffer) {
      bytes += static_cast<qint64>(buffer->size);
    }
  }
  return bytes + static_cast<qint64>(sizeof(AVFrame));
}

} // namespace libav
