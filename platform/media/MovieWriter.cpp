/*
 * Turns a series of images into a one-track movie: each image is scaled and converted to the
 * encoder's pixel format, encoded, and its packets are muxed into a new file. The calls build on
 * each other: create, addVideoInput and startWriting (or open for all three), then the frames,
 * then finish. The working data sits in one State object, and a null _state means the writer is
 * closed. Packets pass through drain, which keeps the newest one back so that finish can still
 * lengthen it. Until finish succeeds the file is provisional: failed set-up, cancel and the
 * destructor delete it.
 */
#include "platform/media/MovieWriter.h"

#include "platform/media/LibavSupport.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

struct MovieWriter::State {
  QString path;
  QByteArray fileUrl;
  Settings settings;
  int timescale = 0;
  AVFormatContext *output = nullptr;
  libav::CodecContextPtr encoder;
  AVStream *stream = nullptr;
  SwsContext *scaler = nullptr;
  libav::FramePtr frame;
  libav::PacketPtr held; // the newest packet, written when the next one arrives (its duration may change)
  // The lowest frame index the next append may use; gaps above it are allowed.
  qint64 nextFrame = 0;
  qint64 framesWritten = 0;
  // The latest presentation time seen, in frames (encoder time base), while `held` is already in
  // stream units.
  int64_t maxPts = -1;
  bool headerWritten = false;
  bool fileOpen = false;
  bool ownsFile = false; // the file was created by this writer (removed again unless finished)
  bool finished = false;

  // The file handle has to be closed first, because avformat_free_context does not close it and
  // the context holds the only pointer to it.
  ~State() {
    sws_freeContext(scaler);
    if (output) {
      if (fileOpen) {
        avio_closep(&output->pb);
      }
      avformat_free_context(output);
    }
  }

  // av_interleaved_write_frame takes over the packet's data reference, so the packet is blank
  // afterwards and must not be written again.
  bool writePacket(AVPacket *packet, Error *error) {
    const int result = av_interleaved_write_frame(output, packet);
    if (result < 0) {
      libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie couldn’t be written."), result)
          .assignTo(error);
      return false;
    }
    return true;
  }

  // Moves every packet the encoder has ready into the file.
  bool drain(Error *error) {
    for (;;) {
      libav::PacketPtr packet(av_packet_alloc());
      const int received = avcodec_receive_packet(encoder.get(), packet.get());
      // EAGAIN means the encoder wants more frames, EOF that the flush begun by finish is
      // complete; both are normal ends.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        return true;
      }
      if (received < 0) {
        libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie couldn’t be encoded."),
                         received)
            .assignTo(error);
        return false;
      }
      // Encoders such as libx264 leave the duration at 0; the container needs it to count the frames.
      if (packet->duration <= 0) {
        // One tick of the encoder's time base is one frame.
        packet->duration = 1;
      }
      // Must come before the rescale, while pts still counts frames. At 30 fps with a track
      // timescale of 3000, frame 5 then becomes 500 and its duration of 1 becomes 100.
      maxPts = std::max<int64_t>(maxPts, packet->pts);
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (held && !writePacket(held.get(), error)) {
        return false;
      }
      held = std::move(packet);
    }
  }
};

MovieWriter::MovieWriter() = default;

MovieWriter::~MovieWriter() {
  if (_state && !_state->finished) {
    cancel();
  }
}

bool MovieWriter::open(const QString &path, const Settings &settings, Error *error) {
  return create(path, error) && addVideoInput(settings, error) && startWriting(error);
}

// Reports the error and closes the writer. The path is copied out before the state that owns it
// goes, and the reset closes the file before it is removed. Only a file that was opened here is
// deleted, so the "already exists" failure in create leaves the existing file alone.
bool MovieWriter::failSetUp(const QString &text, Error *error, int averror) {
  libav::makeError(MediaErrorCode::WriteFailed, text, averror).assignTo(error);
  const bool created = _state && _state->fileOpen;
  const QString path = _state ? _state->path : QString();
  _state.reset();
  if (created) {
    QFile::remove(path);
  }
  return false;
}

bool MovieWriter::create(const QString &path, Error *error) {
  libav::initialize();
  _state = std::make_unique<State>();
  State &state = *_state;
  if (QFileInfo::exists(path)) {
    return failSetUp(QStringLiteral("The file “%1” already exists.").arg(QFileInfo(path).fileName()), error);
  }
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Any other extension, or none, gives a QuickTime movie.
  const char *formatName = (suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v")) ? "mp4" : "mov";
  state.fileUrl = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
  if (avformat_alloc_output_context2(&state.output, nullptr, formatName, state.fileUrl.constData()) < 0 ||
      !state.output) {
    return failSetUp(QStringLiteral("The movie container couldn’t be created."), error);
  }
  state.path = path;
  return true;
}

bool MovieWriter::addVideoInput(const Settings &settings, Error *error) {
  // A call out of order only reports an error and keeps the state; the failures further down go
  // through failSetUp and close the writer.
  if (!_state || !_state->output || _state->stream) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie has no room for a video track."))
        .assignTo(error);
    return false;
  }
  State &state = *_state;
  state.settings = settings;
  const auto fail = [&](const QString &text, int averror = 0) { return failSetUp(text, error, averror); };
  if (settings.size.isEmpty() || settings.frameRateNumerator <= 0 || settings.frameRateDenominator <= 0) {
    return fail(QStringLiteral("The movie size or frame rate is not valid."));
  }
  // 4:2:0 pictures store colour at half the width and height, so 1920 x 1080 passes and 1921 x
  // 1080 does not. MJPEG is exempt.
  if (settings.codec != Codec::MJPEG && (settings.size.width() % 2 || settings.size.height() % 2)) {
    return fail(QStringLiteral("The movie size must be even for this codec."));
  }
  const AVCodec *codec = nullptr;
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
  switch (settings.codec) {
  case Codec::H264:
    // libx264 is asked for by name because the preset, tune and crf options below are set for it
    // alone; another H.264 encoder runs with its own defaults.
    codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
      codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    }
    break;
  case Codec::MJPEG:
    codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    pixelFormat = AV_PIX_FMT_YUVJ420P;
    break;
  case Codec::MPEG4:
    codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    break;
  }
  if (!codec) {
    return fail(QStringLiteral("No encoder is available for the movie."));
  }
  state.encoder.reset(avcodec_alloc_context3(codec));
  AVCodecContext *encoder = state.encoder.get();
  encoder->width = settings.size.width();
  encoder->height = settings.size.height();
  encoder->pix_fmt = pixelFormat;
  // The inverse of the frame rate, so that a frame's pts is simply its index. At 30000/1001 one
  // tick lasts 1001/30000 s, which puts frame 30 at 1.001 s.
  encoder->time_base = AVRational{settings.frameRateDenominator, settings.frameRateNumerator};
  encoder->framerate = AVRational{settings.frameRateNumerator, settings.frameRateDenominator};
  encoder->gop_size = std::max(settings.keyFrameInterval, 1);
  encoder->max_b_frames = settings.codec == Codec::H264 && settings.bFrames ? 2 : 0;
  encoder->thread_count = 0;
  // Such containers keep the codec's parameter sets in the file header, so the encoder must
  // deliver them up front instead of in the stream. The flag has to be set before the encoder is
  // opened.
  if (state.output->oformat->flags & AVFMT_GLOBALHEADER) {
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (settings.codec == Codec::MJPEG) {
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    // The quantiser scale is passed in lambda units, and a setting of 0 falls back to qscale 2.
    encoder->global_quality = FF_QP2LAMBDA * (settings.quality > 0 ? settings.quality : 2);
    encoder->color_range = AVCOL_RANGE_JPEG;
  } else if (settings.codec == Codec::H264 && QByteArray(codec->name) == "libx264") {
    av_opt_set(encoder->priv_data, "preset", settings.realTime ? "ultrafast" : "veryfast", 0);
    if (settings.realTime) {
      av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    }
    // Key frames exactly at the interval, none inserted at scene cuts.
    av_opt_set(encoder->priv_data, "x264-params", "scenecut=0", 0);
    if (settings.quality > 0) {
      av_opt_set_int(encoder->priv_data, "crf", settings.quality, 0);
    }
  }
  const int opened = avcodec_open2(encoder, codec, nullptr);
  if (opened < 0) {
    return fail(QStringLiteral("The movie encoder couldn’t be opened."), opened);
  }
  state.stream = avformat_new_stream(state.output, nullptr);
  if (!state.stream) {
    return fail(QStringLiteral("The movie track couldn’t be created."));
  }
  // Copied only after avcodec_open2, since opening the encoder fills in the extra data that the
  // container header needs.
  avcodec_parameters_from_context(state.stream->codecpar, encoder);
  // Chosen so that a frame lasts a whole number of units: 30/1 gives 3000 and 100 units a frame,
  // 30000/1001 gives 30000 and 1001 units a frame. A timescale in the settings overrides this.
  const int timescale = settings.timescale > 0               ? settings.timescale
                        : settings.frameRateDenominator == 1 ? settings.frameRateNumerator * 100
                                                             : settings.frameRateNumerator;
  state.stream->time_base = AVRational{1, timescale};
  // The rotation is only an instruction to the player; the pixels and the coded size stay as they
  // are.
  if (settings.rotationDegrees != 0) {
    auto *matrix = reinterpret_cast<int32_t *>(
        av_stream_new_side_data(state.stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
    if (matrix) {
      av_display_rotation_set(matrix, settings.rotationDegrees); // clockwise, as the setting
    }
  }
  state.timescale = timescale;
  return true;
}

bool MovieWriter::startWriting(Error *error) {
  if (!_state || !_state->stream || _state->headerWritten) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie has no video track to write."))
        .assignTo(error);
    return false;
  }
  State &state = *_state;
  const auto fail = [&](const QString &text, int averror = 0) { return failSetUp(text, error, averror); };
  // The file exists from here on; every failure below removes it again.
  const int ioResult = avio_open(&state.output->pb, state.fileUrl.constData(), AVIO_FLAG_WRITE);
  if (ioResult < 0) {
    return fail(QStringLiteral("The file “%1” couldn’t be created.").arg(QFileInfo(state.path).fileName()),
                ioResult);
  }
  // fileOpen follows the open handle and is cleared by finish, while ownsFile stays set so that
  // cancel knows the file may be deleted.
  state.fileOpen = true;
  state.ownsFile = true;
  AVDictionary *options = nullptr;
  // The timescale has to reach the muxer before the header is written. drain reads the stream's
  // time base afresh for each packet, so it follows whatever the header call settled on.
  av_dict_set_int(&options, "video_track_timescale", state.timescale, 0);
  const int header = avformat_write_header(state.output, &options);
  // avformat_write_header hands back the options it did not use, so the dictionary needs freeing
  // on success and failure alike.
  av_dict_free(&options);
  if (header < 0) {
    return fail(QStringLiteral("The movie header couldn’t be written."), header);
  }
  state.headerWritten = true;
  state.frame = libav::makeFrame();
  state.frame->format = state.encoder->pix_fmt;
  state.frame->width = state.encoder->width;
  state.frame->height = state.encoder->height;
  if (av_frame_get_buffer(state.frame.get(), 0) < 0) {
    return fail(QStringLiteral("Out of memory for the movie frame."));
  }
  return true;
}

bool MovieWriter::appendImage(const QImage &image, Error *error) {
  return appendImageAtFrame(image, _state ? _state->nextFrame : 0, error);
}

bool MovieWriter::appendImageAtFrame(const QImage &image, qint64 frameIndex, Error *error) {
  if (!_state || !_state->headerWritten) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie is not open for writing."))
        .assignTo(error);
    return false;
  }
  State &state = *_state;
  if (image.isNull()) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The frame has no picture."))
        .assignTo(error);
    return false;
  }
  if (frameIndex < state.nextFrame) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("Frames must be appended in time order."))
        .assignTo(error);
    return false;
  }
  const QImage source = image.convertToFormat(QImage::Format_RGB32);
  // Reuses the scaler while the image size stays the same and replaces it when it changes. The old
  // context may be freed by the call, so the result must always be stored back.
  state.scaler = sws_getCachedContext(state.scaler, source.width(), source.height(), AV_PIX_FMT_RGB32,
                                      state.frame->width, state.frame->height,
                                      static_cast<AVPixelFormat>(state.frame->format), SWS_BICUBIC, nullptr,
                                      nullptr, nullptr);
  // The encoder may still hold a reference to the previous picture in this frame; making it
  // writable copies the buffer then, so that a picture waiting to be encoded is not overwritten.
  if (!state.scaler || av_frame_make_writable(state.frame.get()) < 0) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The frame couldn’t be converted."))
        .assignTo(error);
    return false;
  }
  const uint8_t *planes[4] = {source.constBits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(source.bytesPerLine()), 0, 0, 0};
  sws_scale(state.scaler, planes, strides, 0, source.height(), state.frame->data, state.frame->linesize);
  state.frame->pts = frameIndex;
  const int sent = avcodec_send_frame(state.encoder.get(), state.frame.get());
  if (sent < 0) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The frame couldn’t be encoded."), sent)
        .assignTo(error);
    return false;
  }
  // Emptying the encoder after each frame keeps it ready to accept the next one.
  if (!state.drain(error)) {
    return false;
  }
  // Advanced only once the frame has gone through. After an append at frame 10, appendImage
  // continues at 11 and index 10 is refused.
  state.nextFrame = frameIndex + 1;
  ++state.framesWritten;
  return true;
}

bool MovieWriter::finish(Error *error, qint64 endFrame) {
  if (!_state || !_state->headerWritten) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie is not open for writing."))
        .assignTo(error);
    return false;
  }
  State &state = *_state;
  if (state.framesWritten == 0) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie has no frames.")).assignTo(error);
    cancel();
    return false;
  }
  // A null frame starts the flush: the encoder gives out the packets it still holds and takes no
  // further pictures.
  avcodec_send_frame(state.encoder.get(), nullptr);
  if (!state.drain(error)) {
    cancel();
    return false;
  }
  if (state.held) {
    const int64_t heldPts = av_rescale_q(state.held->pts, state.stream->time_base, state.encoder->time_base);
    // The last packet in decoding order is not the last one shown when frames are reordered, so it
    // is lengthened only if it has the latest time. With the last frame at 5 and endFrame 10 it
    // lasts 5 frames, 500 units at 30 fps and timescale 3000.
    if (heldPts == state.maxPts && endFrame > heldPts + 1) {
      state.held->duration =
          av_rescale_q(endFrame - heldPts, state.encoder->time_base, state.stream->time_base);
    }
    if (!state.writePacket(state.held.get(), error)) {
      cancel();
      return false;
    }
    state.held.reset();
  }
  const int trailer = av_write_trailer(state.output);
  // Closing flushes buffered data, so it can fail even when the trailer succeeded; both results
  // are checked.
  const int closed = avio_closep(&state.output->pb);
  state.fileOpen = false;
  if (trailer < 0 || closed < 0) {
    libav::makeError(MediaErrorCode::WriteFailed, QStringLiteral("The movie couldn’t be completed."),
                     trailer < 0 ? trailer : closed)
        .assignTo(error);
    const QString path = state.path;
    _state.reset();
    QFile::remove(path);
    return false;
  }
  // The state is kept, so path and framesWritten still answer, while cancel and the destructor no
  // longer delete the file.
  state.finished = true;
  return true;
}

void MovieWriter::cancel() {
  if (!_state) {
    return;
  }
  // Empty when the movie is finished or startWriting has not created the file; a file at that path
  // is then left in place.
  const QString path = _state->finished || !_state->ownsFile ? QString() : _state->path;
  _state.reset();
  if (!path.isEmpty()) {
    QFile::remove(path);
  }
}

QString MovieWriter::path() const {
  return _state ? _state->path : QString();
}

qint64 MovieWriter::framesWritten() const {
  return _state ? _state->framesWritten : 0;
}
