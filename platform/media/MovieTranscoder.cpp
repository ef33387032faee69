/*
 * Re-encodes a movie to H.264 pictures and AAC sound in an MP4 or QuickTime file. MovieTranscoder
 * is a handle: its setters fill a Shared block until exportAsynchronously freezes it, and a worker
 * then runs one Job that reports back through the same block. Inside the Job, packets go from the
 * demuxer to a decoder, frames through a scaler or a resampler to an encoder, and the encoded
 * packets to the muxer. The worker keeps Shared alive, so the handle may go away during an export,
 * which also cancels it.
 */
#include "platform/media/MovieTranscoder.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/LibavSupport.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Held by the handle and by the worker's closure. The mutex guards the settings until started is
// set; from then on the setters leave them alone and the worker reads them without a lock. Status,
// cancelled and progress are atomics, so they can be polled while the export runs.
struct MovieTranscoder::Shared {
  mutable std::mutex mutex;
  FileType fileType = FileType::MPEG4;
  QUrl outputURL;
  std::optional<VideoSettings> video;
  std::optional<AudioSettings> audio;
  // Written under the mutex before status takes its final value, so a caller that sees Failed
  // finds the reason here.
  Error error;
  bool started = false;
  std::atomic<Status> status{Status::Unknown};
  std::atomic<bool> cancelled{false};
  std::atomic<float> progress{0};
};

namespace {

Error failure(const QString &text, int averror = 0) {
  return libav::makeError(MediaErrorCode::WriteFailed, text, averror);
}

using libav::firstStream;

// The largest bit rate and coded-picture buffer (kbit/s, kbit) of an H.264 level for the Main profile;
// High allows a quarter more. Zero for a level not in the table.
std::pair<int, int> levelLimits(int level) {
  switch (level) {
  case 30:
    return {10000, 10000};
  case 31:
    return {14000, 14000};
  case 32:
    return {20000, 20000};
  case 40:
    return {20000, 25000};
  case 41:
    return {50000, 62500};
  case 42:
    return {50000, 62500};
  case 50:
    return {135000, 135000};
  case 51:
    return {240000, 240000};
  case 52:
    return {240000, 240000};
  default:
    return {0, 0};
  }
}

const char *profileName(MovieTranscoder::H264Profile profile) {
  switch (profile) {
  case MovieTranscoder::H264Profile::Baseline:
    return "baseline";
  case MovieTranscoder::H264Profile::Main:
    return "main";
  case MovieTranscoder::H264Profile::High:
    return "high";
  }
  // Reached when the value is none of the enumerators, as a cast from an integer could make it.
  return "high";
}

// One export, run on the worker thread from start to end.
class Job {
public:
  // The cancel flag and the progress are kept as references, so the block they live in must
  // outlive the Job; the worker's closure sees to that by holding Shared.
  Job(QString inputPath, QString outputPath, MovieTranscoder::FileType type,
      std::optional<MovieTranscoder::VideoSettings> video,
      std::optional<MovieTranscoder::AudioSettings> audio, const std::atomic<bool> &cancelled,
      std::atomic<float> &progress)
      : _inputPath(std::move(inputPath)), _outputPath(std::move(outputPath)), _type(type),
        _videoSettings(std::move(video)), _audioSettings(std::move(audio)), _cancelled(cancelled),
        _progress(progress) {}

  // Also cleans up after a setup that stopped halfway, so the pointers may still be null. The file
  // is closed before it is removed, and it is removed only if this Job made it and run did not
  // reach its end.
  ~Job() {
    sws_freeContext(_video.scaler);
    swr_free(&_audio.resampler);
    av_channel_layout_uninit(&_audio.resamplerInput);
    if (_audio.fifo) {
      av_audio_fifo_free(_audio.fifo);
    }
    if (_output) {
      if (_output->pb) {
        avio_closep(&_output->pb);
      }
      avformat_free_context(_output);
    }
    if (_fileCreated && !_finished) {
      QFile::remove(_outputPath);
    }
  }

  // The null error on success. Any failure, a cancel included, leaves no file at the output path.
  Error run() {
    Error error;
    // Each stage needs the one before it. The first failure skips the rest and leaves the cleaning
    // up to the destructor.
    if (!setUp(&error) || !transcode(&error) || !finish(&error)) {
      return error;
    }
    // Without this the destructor would delete the finished movie.
    _finished = true;
    _progress.store(1.0F);
    return {};
  }

private:
  struct VideoLane {
    // Stays -1 while the lane is unused. No packet carries that stream index, so transcode passes
    // such a lane by.
    int index = -1;
    AVStream *input = nullptr;
    AVStream *output = nullptr;
    libav::CodecContextPtr decoder;
    libav::CodecContextPtr encoder;
    SwsContext *scaler = nullptr;
    // One picture buffer, refilled for each converted frame.
    libav::FramePtr scaled;
    int64_t origin = 0;
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t nominalDuration = 1;          // one frame at the nominal rate, in the input's time base
    std::map<int64_t, int64_t> durations; // pts -> duration of the frames inside the encoder
    qint64 framesEncoded = 0;
  };
  struct AudioLane {
    int index = -1;
    AVStream *input = nullptr;
    AVStream *output = nullptr;
    libav::CodecContextPtr decoder;
    libav::CodecContextPtr encoder;
    SwrContext *resampler = nullptr;
    // With the rate and format below, the input the present resampler was built for;
    // configureResampler compares each new frame with it.
    AVChannelLayout resamplerInput{};
    int resamplerInputRate = 0;
    int resamplerInputFormat = -1;
    // Evens out block sizes: decoded blocks may have other lengths than the fixed one the AAC
    // encoder takes.
    AVAudioFifo *fifo = nullptr;
    int64_t origin = 0;
    int64_t nextPts = AV_NOPTS_VALUE; // in samples of the output rate
  };

  // Returns false so that a caller can store the error and leave in one statement.
  bool fail(const Error &cause, Error *error) {
    cause.assignTo(error);
    return false;
  }

  bool cancelledCheck(Error *error) {
    if (_cancelled.load()) {
      libav::makeError(MediaErrorCode::Cancelled, QStringLiteral("The export was cancelled."))
          .assignTo(error);
      return true;
    }
    return false;
  }

  libav::CodecContextPtr openDecoder(const AVStream *stream, Error *error) {
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
      libav::makeError(MediaErrorCode::NoDecodableTrack,
                       QStringLiteral("No decoder can read the movie’s %1.")
                           .arg(stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                                    ? QStringLiteral("pictures")
                                    : QStringLiteral("sound")))
          .assignTo(error);
      return {};
    }
    libav::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    // Tells the decoder what unit the packet times are in.
    decoder->pkt_timebase = stream->time_base;
    // Zero lets libav choose the number of threads.
    decoder->thread_count = 0;
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
      libav::makeError(MediaErrorCode::DecodeFailed,
                       QStringLiteral("The movie’s decoder couldn’t be opened."), opened)
          .assignTo(error);
      return {};
    }
    return decoder;
  }

  // Does what can fail without touching the disk first: the input, the decoders, the encoders and
  // the output streams. Then it claims the output name, opens the file and writes the header,
  // which needs the streams to be complete.
  bool setUp(Error *error) {
    _input = libav::openInput(_inputPath, error);
    if (!_input) {
      return false;
    }
    // A stream is looked for when settings for its kind were given. If both kinds are wanted and
    // the movie has one of them, that one is exported alone.
    if (_videoSettings) {
      _video.index = firstStream(_input.get(), AVMEDIA_TYPE_VIDEO);
    }
    if (_audioSettings) {
      _audio.index = firstStream(_input.get(), AVMEDIA_TYPE_AUDIO);
    }
    if (_video.index < 0 && _audio.index < 0) {
      return fail(libav::makeError(MediaErrorCode::NoDecodableTrack,
                                   QStringLiteral("The movie has no pictures or sound to export.")),
                  error);
    }
    const char *formatName = _type == MovieTranscoder::FileType::MPEG4 ? "mp4" : "mov";
    // The explicit protocol keeps a colon in the path from being read as the end of a protocol
    // name.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(_outputPath).absoluteFilePath());
    if (avformat_alloc_output_context2(&_output, nullptr, formatName, url.constData()) < 0 || !_output) {
      return fail(failure(QStringLiteral("The movie container couldn’t be created.")), error);
    }
    if ((_video.index >= 0 && !setUpVideo(error)) || (_audio.index >= 0 && !setUpAudio(error))) {
      return false;
    }
    // The muxer takes this tag up when it writes the header, so it has to be set before that.
    if (const AVDictionaryEntry *created = av_dict_get(_input->metadata, "creation_time", nullptr, 0)) {
      av_dict_set(&_output->metadata, "creation_time", created->value, 0);
    }
    // Hold the name first: an existing file is never written over.
    QFile file(_outputPath);
    // NewOnly fails when the name is taken. The avio_open below would empty an existing file, so
    // it comes after this test and reopens the empty file made here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      return fail(failure(QStringLiteral("The file “%1” couldn’t be created: %2")
                              .arg(QFileInfo(_outputPath).fileName(), file.errorString())),
                  error);
    }
    file.close();
    // Set before avio_open, so that the empty file is removed again if a later step fails.
    _fileCreated = true;
    if (const int opened = avio_open(&_output->pb, url.constData(), AVIO_FLAG_WRITE); opened < 0) {
      return fail(
          failure(QStringLiteral("The file “%1” couldn’t be created.").arg(QFileInfo(_outputPath).fileName()),
                  opened),
          error);
    }
    if (const int header = avformat_write_header(_output, nullptr); header < 0) {
      return fail(failure(QStringLiteral("The movie header couldn’t be written."), header), error);
    }
    // The container's duration counts microseconds: 12,500,000 gives 12.5 s. Without a duration
    // the total is 0, and the progress stands still until run sets it to 1.
    _totalSeconds = _input->duration > 0 ? double(_input->duration) / AV_TIME_BASE : 0;
    return true;
  }

  bool setUpVideo(Error *error) {
    _video.input = _input->streams[_video.index];
    _video.decoder = openDecoder(_video.input, error);
    if (!_video.decoder) {
      return false;
    }
    // A side that encodedSize refuses comes back as 0, which makes the size empty.
    const QSize size = MovieTranscoder::encodedSize(*_videoSettings);
    if (size.isEmpty()) {
      return fail(failure(QStringLiteral("The movie size is not valid.")), error);
    }
    // The preset and profile options further down are set for libx264; another H.264 encoder keeps
    // its own defaults for them.
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
      codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    }
    if (!codec) {
      return fail(failure(QStringLiteral("No H.264 encoder is available.")), error);
    }
    _video.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext *encoder = _video.encoder.get();
    const AVCodecContext *decoder = _video.decoder.get();
    encoder->width = size.width();
    encoder->height = size.height();
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->sample_aspect_ratio = _video.input->sample_aspect_ratio.num > 0
                                       ? _video.input->sample_aspect_ratio
                                       : decoder->sample_aspect_ratio;
    // The pictures keep the source's clock, so times and durations reach the encoder without
    // rescaling and uneven frame spacing survives.
    encoder->time_base = _video.input->time_base;
    AVRational rate = _video.input->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
      rate = _video.input->r_frame_rate;
    }
    if (rate.num > 0 && rate.den > 0) {
      encoder->framerate = rate;
      // At 30 frames a second and a time base of 1/600 this is 20 ticks. Without a known rate it
      // stays 1.
      _video.nominalDuration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), encoder->time_base));
    }
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->color_primaries = decoder->color_primaries;
    encoder->color_trc = decoder->color_trc;
    encoder->colorspace = decoder->colorspace;
    encoder->bit_rate = _videoSettings->averageBitRate;
    const auto [maxRate, buffer] = levelLimits(_videoSettings->level);
    // The table counts in thousands of bits. The factor turns that into bits and adds High's
    // quarter: level 31 gives 14,000,000 for Main and 17,500,000 for High. A level missing from
    // the table gives 0, and then no cap is set.
    const int64_t scale = _videoSettings->profile == MovieTranscoder::H264Profile::High ? 1250 : 1000;
    if (maxRate > 0 && int64_t(maxRate) * scale > encoder->bit_rate) {
      // Keep the stream inside what its level promises to a decoder.
      encoder->rc_max_rate = int64_t(maxRate) * scale;
      encoder->rc_buffer_size = int(std::min<int64_t>(int64_t(buffer) * scale, INT32_MAX));
    }
    encoder->level = _videoSettings->level;
    encoder->thread_count = 0;
    // Has to be set before avcodec_open2. MP4 and MOV keep the parameter sets in the track's
    // header; with this flag the encoder puts them into its extradata on opening, and they are
    // copied to the stream from there.
    if (_output->oformat->flags & AVFMT_GLOBALHEADER) {
      encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (QByteArray(codec->name) == "libx264") {
      av_opt_set(encoder->priv_data, "preset", "fast", 0);
      av_opt_set(encoder->priv_data, "profile", profileName(_videoSettings->profile), 0);
    }
    if (const int opened = avcodec_open2(encoder, codec, nullptr); opened < 0) {
      return fail(failure(QStringLiteral("The H.264 encoder refused the settings."), opened), error);
    }
    _video.output = avformat_new_stream(_output, nullptr);
    if (!_video.output) {
      return fail(failure(QStringLiteral("The movie’s video track couldn’t be created.")), error);
    }
    avcodec_parameters_from_context(_video.output->codecpar, encoder);
    _video.output->time_base = encoder->time_base;
    _video.output->avg_frame_rate = encoder->framerate;
    _video.output->sample_aspect_ratio = encoder->sample_aspect_ratio;
    size_t matrixSize = 0;
    // Pictures are scaled as stored, without turning them, so the display matrix has to travel
    // along or a clip filmed upright would lie on its side.
    if (const uint8_t *matrix =
            av_stream_get_side_data(_video.input, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize)) {
      if (uint8_t *copy = av_stream_new_side_data(_video.output, AV_PKT_DATA_DISPLAYMATRIX, matrixSize)) {
        std::memcpy(copy, matrix, matrixSize);
      }
    }
    _video.origin = libav::timelineOriginPts(_input.get(), _video.input);
    _video.scaled = libav::makeFrame();
    _video.scaled->format = encoder->pix_fmt;
    _video.scaled->width = encoder->width;
    _video.scaled->height = encoder->height;
    // Sizes the buffer from the format, width and height set just above.
    if (av_frame_get_buffer(_video.scaled.get(), 0) < 0) {
      return fail(failure(QStringLiteral("Out of memory for the movie’s pictures.")), error);
    }
    return true;
  }

  bool setUpAudio(Error *error) {
    _audio.input = _input->streams[_audio.index];
    _audio.decoder = openDecoder(_audio.input, error);
    if (!_audio.decoder) {
      return false;
    }
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
      return fail(failure(QStringLiteral("No AAC encoder is available.")), error);
    }
    // At most two channels are written: 6 become 2, and 0 becomes 1.
    const int channels = std::clamp(_audioSettings->channels, 1, 2);
    const int sampleRate = _audioSettings->sampleRate > 0 ? _audioSettings->sampleRate : 44100;
    _audio.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext *encoder = _audio.encoder.get();
    // The first format in the encoder's list is one it accepts; planar float, used when there is
    // no list, is what libav's own AAC encoder takes.
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = sampleRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = _audioSettings->bitRate;
    // One tick for each sample, so nextPts can advance by sample counts.
    encoder->time_base = AVRational{1, sampleRate};
    if (_output->oformat->flags & AVFMT_GLOBALHEADER) {
      encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int opened = avcodec_open2(encoder, codec, nullptr); opened < 0) {
      return fail(failure(QStringLiteral("The AAC encoder refused the settings."), opened), error);
    }
    _audio.output = avformat_new_stream(_output, nullptr);
    if (!_audio.output) {
      return fail(failure(QStringLiteral("The movie’s sound track couldn’t be created.")), error);
    }
    avcodec_parameters_from_context(_audio.output->codecpar, encoder);
    _audio.output->time_base = encoder->time_base;
    // Starts with room for four encoder frames, 4096 samples when a frame has 1024.
    // av_audio_fifo_write enlarges the queue when a block needs more.
    _audio.fifo = av_audio_fifo_alloc(encoder->sample_fmt, channels, std::max(encoder->frame_size, 1024) * 4);
    if (!_audio.fifo) {
      return fail(failure(QStringLiteral("Out of memory for the movie’s sound.")), error);
    }
    _audio.origin = libav::timelineOriginPts(_input.get(), _audio.input);
    return true;
  }

  // Pushes each packet as far through decoder, encoder and muxer as it will go before the next one
  // is read, and looks at the cancel flag before each read.
  bool transcode(Error *error) {
    libav::PacketPtr packet(av_packet_alloc());
    for (;;) {
      if (cancelledCheck(error)) {
        return false;
      }
      const int read = av_read_frame(_input.get(), packet.get());
      if (read == AVERROR_EOF) {
        break;
      }
      if (read < 0) {
        return fail(libav::makeError(MediaErrorCode::DecodeFailed,
                                     QStringLiteral("The movie couldn’t be read."), read),
                    error);
      }
      bool ok = true;
      if (packet->stream_index == _video.index) {
        ok = decode(_video.decoder.get(), packet.get(), true, error);
      } else if (packet->stream_index == _audio.index) {
        ok = decode(_audio.decoder.get(), packet.get(), false, error);
      }
      // The next read fills the same packet object, so its old data is let go first.
      av_packet_unref(packet.get());
      if (!ok) {
        return false;
      }
    }
    // The null packet makes the decoder give up the frames it still holds. They must reach the
    // encoder before it is flushed, because it takes no more frames after that.
    if (_video.index >= 0 && (!decode(_video.decoder.get(), nullptr, true, error) || !flushVideo(error))) {
      return false;
    }
    if (_audio.index >= 0 && (!decode(_audio.decoder.get(), nullptr, false, error) || !flushAudio(error))) {
      return false;
    }
    // Damaged packets are skipped without an error, so without this test a movie with no readable
    // picture would count as a success.
    if (_video.index >= 0 && _video.framesEncoded == 0) {
      return fail(libav::makeError(MediaErrorCode::DecodeFailed,
                                   QStringLiteral("The movie’s pictures couldn’t be decoded.")),
                  error);
    }
    return true;
  }

  // Sends one packet (nullptr: the end) and handles every frame the decoder gives back. A packet the
  // decoder cannot read is skipped, as a player would; the export fails only when no picture at all
  // could be decoded.
  bool decode(AVCodecContext *decoder, const AVPacket *packet, bool video, Error *error) {
    const int sent = avcodec_send_packet(decoder, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF && sent != AVERROR_INVALIDDATA) {
      return fail(libav::makeError(MediaErrorCode::DecodeFailed,
                                   QStringLiteral("The movie couldn’t be decoded."), sent),
                  error);
    }
    libav::FramePtr frame = libav::makeFrame();
    for (;;) {
      const int received = avcodec_receive_frame(decoder, frame.get());
      // EAGAIN means that the decoder wants another packet, AVERROR_EOF that it has been emptied
      // after the null packet. Both are the normal way out.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        return true;
      }
      if (received == AVERROR_INVALIDDATA) {
        return true; // a damaged picture or block: skipped
      }
      if (received < 0) {
        return fail(libav::makeError(MediaErrorCode::DecodeFailed,
                                     QStringLiteral("The movie couldn’t be decoded."), received),
                    error);
      }
      // One packet may yield no frame or several, so each frame is handled as it comes.
      const bool ok = video ? encodeVideoFrame(frame.get(), error) : addAudioFrame(frame.get(), error);
      av_frame_unref(frame.get());
      if (!ok) {
        return false;
      }
    }
  }

  // Turns ticks into a share of the whole: 3000 at 1/600 is 5 s, and of a 20 s movie that is 0.25.
  // A lower share than the stored one is ignored, so the value does not run backwards. During the
  // export the worker alone writes it, so a plain load and store are enough.
  void reportProgress(int64_t pts, AVRational base) {
    if (_totalSeconds > 0) {
      const float share = float(std::clamp(double(pts) * av_q2d(base) / _totalSeconds, 0.0, 1.0));
      if (share > _progress.load()) {
        _progress.store(share);
      }
    }
  }

  bool encodeVideoFrame(const AVFrame *frame, Error *error) {
    int64_t pts = frame->best_effort_timestamp;
    // A frame without a time follows the last one by a nominal frame, or starts at 0. The last
    // time is already relative to the origin, so the origin comes off real timestamps alone.
    if (pts == AV_NOPTS_VALUE) {
      pts = _video.lastPts == AV_NOPTS_VALUE ? 0 : _video.lastPts + _video.nominalDuration;
    } else {
      pts -= _video.origin;
    }
    // The encoder needs rising times; a file that repeats one is written a tick later.
    if (_video.lastPts != AV_NOPTS_VALUE && pts <= _video.lastPts) {
      // With lastPts at 40, a second 40 becomes 41.
      pts = _video.lastPts + 1;
    }
    _video.lastPts = pts;
    // Hands back the same scaler while the frame's size and format stay the same and builds
    // another when they change, so a source may change size midway while the output size stays
    // put.
    _video.scaler = sws_getCachedContext(
        _video.scaler, frame->width, frame->height, AVPixelFormat(frame->format), _video.scaled->width,
        _video.scaled->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // The encoder may still hold a reference to the last picture's buffer. Making the frame
    // writable then gives it a buffer of its own, so the picture inside the encoder is not painted
    // over.
    if (!_video.scaler || av_frame_make_writable(_video.scaled.get()) < 0) {
      return fail(failure(QStringLiteral("The movie’s pictures couldn’t be converted.")), error);
    }
    sws_scale(_video.scaler, frame->data, frame->linesize, 0, frame->height, _video.scaled->data,
              _video.scaled->linesize);
    _video.scaled->pts = pts;
    // Keyed by the time given to the encoder, because packets can come out in another order than
    // the pictures went in.
    _video.durations[pts] = frame->pkt_duration > 0 ? frame->pkt_duration : _video.nominalDuration;
    reportProgress(pts, _video.input->time_base);
    if (const int sent = avcodec_send_frame(_video.encoder.get(), _video.scaled.get()); sent < 0) {
      return fail(failure(QStringLiteral("The movie’s pictures couldn’t be encoded."), sent), error);
    }
    ++_video.framesEncoded;
    // Emptying the encoder after each picture keeps room in it for the next one.
    return drain(_video.encoder.get(), _video.output, true, error);
  }

  bool flushVideo(Error *error) {
    // The null frame announces the end. The encoder then gives out the pictures it held back for
    // reordering and looking ahead, which would otherwise be missing from the end of the movie.
    avcodec_send_frame(_video.encoder.get(), nullptr);
    return drain(_video.encoder.get(), _video.output, true, error);
  }

  // Moves every packet the encoder has ready into the file.
  bool drain(AVCodecContext *encoder, AVStream *stream, bool video, Error *error) {
    libav::PacketPtr packet(av_packet_alloc());
    for (;;) {
      const int received = avcodec_receive_packet(encoder, packet.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        return true;
      }
      if (received < 0) {
        return fail(failure(QStringLiteral("The movie couldn’t be encoded."), received), error);
      }
      // Has to come before the rescaling below, since the map's keys and durations are in the
      // encoder's time base.
      if (video) {
        // libx264 leaves the duration at 0; the last picture keeps the length it had in the source.
        if (const auto found = _video.durations.find(packet->pts); found != _video.durations.end()) {
          packet->duration = found->second;
          _video.durations.erase(found);
        }
        if (packet->duration <= 0) {
          packet->duration = _video.nominalDuration;
        }
      }
      // Writing the header may have given the stream another time base than the encoder's.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes the data and leaves the packet blank for the next receive. It may hold
      // packets back so that the two tracks are interleaved by decode time.
      if (const int written = av_interleaved_write_frame(_output, packet.get()); written < 0) {
        return fail(failure(QStringLiteral("The movie couldn’t be written."), written), error);
      }
    }
  }

  bool configureResampler(const AVFrame *frame, Error *error) {
    AVChannelLayout layout{};
    // A source may give a channel count without saying which channels they are. The usual layout
    // for that count is taken then, stereo for two; a count of 0 is treated as mono.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
      av_channel_layout_default(&layout, std::max(frame->ch_layout.nb_channels, 1));
    } else {
      av_channel_layout_copy(&layout, &frame->ch_layout);
    }
    // The resampler is kept while the input stays the same, because it carries samples over from
    // one block to the next.
    if (_audio.resampler && av_channel_layout_compare(&layout, &_audio.resamplerInput) == 0 &&
        frame->sample_rate == _audio.resamplerInputRate && frame->format == _audio.resamplerInputFormat) {
      av_channel_layout_uninit(&layout);
      return true;
    }
    swr_free(&_audio.resampler);
    av_channel_layout_uninit(&_audio.resamplerInput);
    av_channel_layout_copy(&_audio.resamplerInput, &layout);
    _audio.resamplerInputRate = frame->sample_rate;
    _audio.resamplerInputFormat = frame->format;
    AVCodecContext *encoder = _audio.encoder.get();
    int result =
        swr_alloc_set_opts2(&_audio.resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                            &layout, AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    if (result >= 0 && layout.nb_channels == 1 && encoder->ch_layout.nb_channels == 2) {
      // A mono voice goes to both sides at its own level (the default mix lowers it by 3 dB).
      const double matrix[2] = {1.0, 1.0};
      // The matrix has a row for each output channel and a column for each input channel, hence
      // the stride of 1. It has to be set between allocating the resampler and swr_init.
      result = swr_set_matrix(_audio.resampler, matrix, 1);
    }
    if (result >= 0) {
      result = swr_init(_audio.resampler);
    }
    av_channel_layout_uninit(&layout);
    if (result < 0) {
      return fail(failure(QStringLiteral("The movie’s sound couldn’t be converted."), result), error);
    }
    return true;
  }

  bool addAudioFrame(const AVFrame *frame, Error *error) {
    if (!configureResampler(frame, error)) {
      return false;
    }
    // The first frame anchors the sound track, and from there encodeAudio counts samples. At 44100
    // Hz a first frame 0.5 s after the origin starts at 22050; one before the origin starts at 0.
    if (_audio.nextPts == AV_NOPTS_VALUE) {
      const int64_t pts =
          frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp - _audio.origin;
      _audio.nextPts =
          std::max<int64_t>(0, av_rescale_q(pts, _audio.input->time_base, _audio.encoder->time_base));
    }
    // Pictures drive the progress when there is a video lane; sound does so when it is exported
    // alone.
    if (_video.index < 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
      reportProgress(frame->best_effort_timestamp - _audio.origin, _audio.input->time_base);
    }
    return resample(frame->extended_data, frame->nb_samples, error) && encodeAudio(false, error);
  }

  // Converts samples into the queue in front of the encoder (no input: what the resampler holds back).
  bool resample(uint8_t *const *input, int samples, Error *error) {
    // An upper bound that includes what the resampler already holds. swr_convert may give fewer
    // samples, and its own count is what goes into the queue.
    const int room = swr_get_out_samples(_audio.resampler, samples);
    if (room <= 0) {
      return true;
    }
    uint8_t **buffers = nullptr;
    const AVCodecContext *encoder = _audio.encoder.get();
    if (av_samples_alloc_array_and_samples(&buffers, nullptr, encoder->ch_layout.nb_channels, room,
                                           encoder->sample_fmt, 0) < 0) {
      return fail(failure(QStringLiteral("Out of memory for the movie’s sound.")), error);
    }
    const int converted =
        swr_convert(_audio.resampler, buffers, room, const_cast<const uint8_t **>(input), samples);
    // No samples at all is a normal result, since the resampler may keep a short block for the
    // next call.
    const bool stored = converted <= 0 || av_audio_fifo_write(_audio.fifo, reinterpret_cast<void **>(buffers),
                                                              converted) == converted;
    // The first pointer is the single block behind all channels, so it is freed before the array
    // that holds it.
    av_freep(&buffers[0]);
    av_freep(&buffers);
    if (converted < 0 || !stored) {
      return fail(
          failure(QStringLiteral("The movie’s sound couldn’t be converted."), converted < 0 ? converted : 0),
          error);
    }
    return true;
  }

  // Encodes whole encoder frames from the queue; at the end also the last, shorter one.
  bool encodeAudio(bool atEnd, Error *error) {
    AVCodecContext *encoder = _audio.encoder.get();
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    // With 2500 samples queued and frames of 1024, two frames go out and 452 samples wait for the
    // next call. At the end those 452 make a short frame, which is allowed as the last one.
    while (av_audio_fifo_size(_audio.fifo) >= frameSize || (atEnd && av_audio_fifo_size(_audio.fifo) > 0)) {
      libav::FramePtr frame = libav::makeFrame();
      frame->nb_samples = std::min(frameSize, av_audio_fifo_size(_audio.fifo));
      frame->format = encoder->sample_fmt;
      frame->sample_rate = encoder->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
      if (av_frame_get_buffer(frame.get(), 0) < 0 ||
          av_audio_fifo_read(_audio.fifo, reinterpret_cast<void **>(frame->data), frame->nb_samples) !=
              frame->nb_samples) {
        return fail(failure(QStringLiteral("Out of memory for the movie’s sound.")), error);
      }
      frame->pts = _audio.nextPts;
      // Times come from the running sample count, so each frame starts exactly where the one
      // before it ended.
      _audio.nextPts += frame->nb_samples;
      if (const int sent = avcodec_send_frame(encoder, frame.get()); sent < 0) {
        return fail(failure(QStringLiteral("The movie’s sound couldn’t be encoded."), sent), error);
      }
      if (!drain(encoder, _audio.output, false, error)) {
        return false;
      }
    }
    return true;
  }

  bool flushAudio(Error *error) {
    // Empties the stages in the order the sound flows: resampler, queue, encoder. Without a
    // resampler no sound was decoded, and there is nothing to fetch from it.
    if (_audio.resampler && !resample(nullptr, 0, error)) {
      return false;
    }
    if (!encodeAudio(true, error)) {
      return false;
    }
    avcodec_send_frame(_audio.encoder.get(), nullptr);
    return drain(_audio.encoder.get(), _audio.output, false, error);
  }

  bool finish(Error *error) {
    // A cancel that comes after this check no longer changes the result.
    if (cancelledCheck(error)) {
      return false;
    }
    // Writes out the packets the muxer still holds and completes the file's index; without it the
    // movie could not be played.
    const int trailer = av_write_trailer(_output);
    // Read before closing, because avio_closep frees the context. It catches a failed write that
    // an earlier buffered call did not report. Closing also sets the pointer to null, so the
    // destructor does not close the file again.
    const int ioError = _output->pb->error;
    const int closed = avio_closep(&_output->pb);
    if (trailer < 0 || ioError < 0 || closed < 0) {
      return fail(failure(QStringLiteral("The movie couldn’t be completed."), trailer < 0   ? trailer
                                                                              : ioError < 0 ? ioError
                                                                                            : closed),
                  error);
    }
    return true;
  }

  const QString _inputPath;
  const QString _outputPath;
  const MovieTranscoder::FileType _type;
  const std::optional<MovieTranscoder::VideoSettings> _videoSettings;
  const std::optional<MovieTranscoder::AudioSettings> _audioSettings;
  const std::atomic<bool> &_cancelled;
  std::atomic<float> &_progress;
  libav::InputContextPtr _input;
  AVFormatContext *_output = nullptr;
  VideoLane _video;
  AudioLane _audio;
  double _totalSeconds = 0;
  bool _fileCreated = false;
  bool _finished = false;
};

} // namespace

MovieTranscoder::MovieTranscoder(AssetPtr asset)
    : _asset(std::move(asset)), _shared(std::make_shared<Shared>()) {}

MovieTranscoder::~MovieTranscoder() {
  // Asks a running export to stop but does not wait for it. The worker has its own hold on Shared
  // and may still call the completion afterwards.
  cancelExport();
}

void MovieTranscoder::setOutputFileType(FileType type) {
  std::lock_guard lock(_shared->mutex);
  // Once an export has started the setters do nothing, as the worker reads these fields without
  // the lock.
  if (!_shared->started) {
    _shared->fileType = type;
  }
}

MovieTranscoder::FileType MovieTranscoder::outputFileType() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->fileType;
}

void MovieTranscoder::setOutputURL(const QUrl &url) {
  std::lock_guard lock(_shared->mutex);
  if (!_shared->started) {
    _shared->outputURL = url;
  }
}

QUrl MovieTranscoder::outputURL() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->outputURL;
}

void MovieTranscoder::setVideoSettings(const VideoSettings &settings) {
  std::lock_guard lock(_shared->mutex);
  if (!_shared->started) {
    _shared->video = settings;
  }
}

void MovieTranscoder::setAudioSettings(const AudioSettings &settings) {
  std::lock_guard lock(_shared->mutex);
  if (!_shared->started) {
    _shared->audio = settings;
  }
}

void MovieTranscoder::exportAsynchronously(Completion completion) {
  const std::shared_ptr<Shared> shared = _shared;
  {
    std::lock_guard lock(shared->mutex);
    // An object exports once. A further call returns here, and its completion is not called.
    if (shared->started) {
      return;
    }
    shared->started = true;
  }
  shared->status = Status::Exporting;
  // Taken on the caller's thread, so the worker does not touch the asset.
  const QString inputPath = _asset ? _asset->filePath() : QString();
  Dispatch::globalAsync(
      QualityOfService::UserInitiated, [shared, inputPath, completion = std::move(completion)] {
        Error error;
        const QUrl url = shared->outputURL; // fixed since the start
        if (!url.isLocalFile()) {
          error = failure(QStringLiteral("The export needs a file to write to."));
        } else {
          // The Job ends with this block, so a failed export's partial file has been dealt with
          // before the status changes and the completion runs.
          Job job(inputPath, url.toLocalFile(), shared->fileType, shared->video, shared->audio,
                  shared->cancelled, shared->progress);
          error = job.run();
        }
        {
          std::lock_guard lock(shared->mutex);
          shared->error = error;
        }
        if (error.isNull()) {
          // The final status is set after the error is stored and before the completion is called,
          // so the completion can read both.
          shared->status = Status::Completed;
        } else if (error.domain() == MediaErrorDomain && error.code() == qint64(MediaErrorCode::Cancelled)) {
          shared->status = Status::Cancelled;
        } else {
          shared->status = Status::Failed;
        }
        if (completion) {
          // Runs on the worker, so a completion that touches the user interface has to change
          // threads itself.
          completion();
        }
      });
}

void MovieTranscoder::cancelExport() {
  // Sets a flag that transcode checks before each packet and finish checks once more. It is not
  // cleared again: set before the start, it stops the export at the first check.
  _shared->cancelled = true;
}

MovieTranscoder::Status MovieTranscoder::status() const {
  return _shared->status.load();
}

Error MovieTranscoder::error() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->error;
}

float MovieTranscoder::progress() const {
  return _shared->progress.load();
}

QSize MovieTranscoder::encodedSize(const VideoSettings &settings) {
  const auto even = [](double value) {
    // Tested before the conversion to int, which is undefined for a value that does not fit or is
    // not a number. The 0 makes setUpVideo refuse the size.
    if (!std::isfinite(value) || value < 2 || value > 16384) {
      return 0;
    }
    // 4:2:0 pictures store one colour sample for two pixels each way, so both sides are made even
    // by clearing the lowest bit: 1079.9 becomes 1079 and then 1078.
    return int(std::floor(value)) & ~1;
  };
  return QSize(even(settings.width), even(settings.height));
}
