/*
 * Reads cameras and test sources and passes on decoded pictures and float sound through callbacks.
 * A CameraReader owns one thread that opens the device through libavdevice, then loops: read a
 * packet, decode it, convert the result and call back on that same thread. Its stop flag is polled
 * by the loop and by libav's interrupt hook, so destroying the reader ends a blocked read and
 * joins the thread. Sound inputs come from a factory that returns either a generated tone or the
 * recorder's source.
 */
#include "platform/capture/CaptureSources.h"

#include "platform/media/LibavSupport.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFile>

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Several readers can start at once on their own threads, so the registration is guarded to run
// once per process.
void registerDevices() {
  static std::once_flag once;
  std::call_once(once, [] {
    libav::initialize();
    avdevice_register_all();
  });
}

// libav polls this during blocking calls and gives up when it returns 1. `opaque` must point to
// the reader's stop flag, which outlives the format context because the destructor joins the
// thread.
int interruptRequested(void *opaque) {
  return static_cast<std::atomic<bool> *>(opaque)->load() ? 1 : 0;
}

// Picks the largest listed size that fits inside the wanted one. For 1280x720 with 640x480,
// 800x600 and 1920x1080 on offer, 800x600 wins with 480000 pixels against 307200. If nothing fits,
// the first listed size is used; without a list, the wanted size is passed on as it is.
QSize chooseFrameSize(const CaptureDevice &device, QSize wanted) {
  const QList<QSize> sizes = device.frameSizes();
  if (sizes.isEmpty() || sizes.contains(wanted)) {
    return wanted;
  }
  QSize best;
  for (const QSize &size : sizes) {
    if (size.width() <= wanted.width() && size.height() <= wanted.height() &&
        size.width() * size.height() > best.width() * best.height()) {
      best = size;
    }
  }
  return best.isValid() ? best : sizes.first();
}

struct Decoder {
  libav::CodecContextPtr context;
  int stream = -1;

  // On failure `context` is null and `stream` stays -1, which matches no packet. The stream's
  // parameters are copied in before opening because raw formats carry their size and pixel format
  // only there.
  bool open(AVFormatContext *format, int index) {
    const AVCodecParameters *parameters = format->streams[index]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
      return false;
    }
    context.reset(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0) {
      context.reset();
      return false;
    }
    stream = index;
    return true;
  }
};

} // namespace

CameraReader::CameraReader(CaptureDevicePtr device, QSize preferredSize, Callbacks callbacks)
    : _device(std::move(device)), _preferredSize(preferredSize), _callbacks(std::move(callbacks)) {
  // The thread starts after the members above are set. Callbacks can come before the constructor
  // has returned to its caller.
  _thread = std::thread([this] { run(); });
}

// Once this returns, no callback is running or will come. It must not run on the reader's own
// thread, so a callback may not destroy the reader: the thread would be joining itself.
CameraReader::~CameraReader() {
  _stop = true;
  if (_thread.joinable()) {
    _thread.join();
  }
}

// The whole life of the device happens here: open, find the streams, read until stopped or failed,
// release. Each failure is reported once and ends the thread.
void CameraReader::run() {
  registerDevices();
  const bool testGraph = _device->kind() == CaptureDevice::Kind::TestFilterGraph;
  const auto fail = [this](CaptureErrorCode code, const QString &text, int averror = 0) {
    if (_stop) {
      return; // stopped on purpose: nothing to report
    }
    Error error = makeCaptureError(code, text);
    if (averror != 0) {
      QVariantMap info = error.userInfo();
      info.insert(ErrorLocalizedFailureReasonKey, libav::errorString(averror));
      error = Error(error.domain(), error.code(), info);
    }
    if (_callbacks.failed) {
      _callbacks.failed(error);
    }
  };

  AVFormatContext *format = avformat_alloc_context();
  // Set before opening, since opening a device can already block and has to be interruptible.
  format->interrupt_callback.callback = interruptRequested;
  format->interrupt_callback.opaque = &_stop;
  // Asks reads to return EAGAIN when nothing is ready, so the loop below gets back to its stop
  // check.
  format->flags |= AVFMT_FLAG_NONBLOCK;
  AVDictionary *options = nullptr;
  const AVInputFormat *inputFormat = nullptr;
  QByteArray url;
  if (testGraph) {
    inputFormat = av_find_input_format("lavfi");
    // For lavfi the “file name” is the text of the filter graph, not a path, hence UTF-8 instead
    // of the file system's encoding.
    url = _device->sourcePath().toUtf8();
  } else {
    inputFormat = av_find_input_format("video4linux2");
    url = QFile::encodeName(_device->sourcePath());
    const QSize size = chooseFrameSize(*_device, _preferredSize);
    if (size.isValid()) {
      av_dict_set(&options, "video_size",
                  QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toUtf8(), 0);
      // Large uncompressed pictures exceed what USB 2 carries at 30 frames a second.
      if (_device->supportsCompressedPictures() && size.width() * size.height() > 640 * 480) {
        av_dict_set(&options, "input_format", "mjpeg", 0);
      }
    }
    av_dict_set(&options, "framerate", "30", 0);
  }
  const int opened = avformat_open_input(&format, url.constData(), inputFormat, &options);
  // The dictionary still holds the options the device didn't take, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (opened < 0) {
    fail(opened == AVERROR(EBUSY) ? CaptureErrorCode::DeviceAlreadyUsedByAnotherSession
                                  : CaptureErrorCode::DeviceNotConnected,
         QStringLiteral("“%1” couldn’t be started.").arg(_device->localizedName()), opened);
    return;
  }
  // Ownership starts only here: avformat_open_input frees the context itself when it fails, and an
  // earlier owner would free it again.
  libav::InputContextPtr input(format);

  Decoder video;
  Decoder audio;
  const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex < 0 || !video.open(format, videoIndex)) {
    fail(CaptureErrorCode::NoDataCaptured,
         QStringLiteral("“%1” delivers no pictures that can be read.").arg(_device->localizedName()));
    return;
  }
  if (_device->mediaType() == CaptureMediaType::Muxed) {
    const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex >= 0) {
      // Sound is optional. If its decoder can't be opened the context stays null, and the loop
      // skips the sound packets while pictures go on.
      audio.open(format, audioIndex);
    }
  }

  SwsContext *scaler = nullptr;
  SwrContext *resampler = nullptr;
  int resamplerRate = 0;
  int resamplerChannels = 0;
  std::vector<float> samples;
  libav::PacketPtr packet(av_packet_alloc());
  libav::FramePtr frame = libav::makeFrame();
  // Test graphs produce as fast as they can: they are paced to real time from their timestamps.
  double paceBase = -1;

  const auto decodeVideo = [&] {
    while (avcodec_receive_frame(video.context.get(), frame.get()) == 0) {
      // A new image for each frame, as the outputs and the preview may still share the pixels of
      // the last one.
      QImage image(frame->width, frame->height, QImage::Format_RGB32);
      // Returns the same scaler while size and format stay the same and replaces it when they
      // change, so a change in mid-stream is handled. The size is kept; only the pixel format is
      // converted.
      scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                    frame->width, frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                    nullptr, nullptr);
      if (scaler && !image.isNull()) {
        uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        if (_callbacks.video) {
          _callbacks.video({image, CaptureSession::hostTime()});
        }
      }
      av_frame_unref(frame.get());
    }
  };
  const auto decodeAudio = [&] {
    while (avcodec_receive_frame(audio.context.get(), frame.get()) == 0) {
      const int channels = frame->ch_layout.nb_channels;
      // Rebuilt when rate or channel count changes. The rate is the same on both sides, so this
      // only turns the decoder's sample format into interleaved floats. If it can't be set up, it
      // stays null and the next frame tries again.
      if (!resampler || resamplerRate != frame->sample_rate || resamplerChannels != channels) {
        swr_free(&resampler);
        AVChannelLayout out;
        av_channel_layout_default(&out, channels);
        swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        if (!resampler || swr_init(resampler) < 0) {
          swr_free(&resampler);
        }
        resamplerRate = frame->sample_rate;
        resamplerChannels = channels;
      }
      if (resampler && channels > 0) {
        // The 64 spare floats match the extra frames allowed below. For 1024 stereo frames there
        // is room for 2112 floats, which is 1056 frames, or 1024 plus 64 / 2.
        samples.resize(size_t(frame->nb_samples) * size_t(channels) + 64);
        uint8_t *out[] = {reinterpret_cast<uint8_t *>(samples.data())};
        const int converted =
            swr_convert(resampler, out, frame->nb_samples + 64 / channels,
                        const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        if (converted > 0 && _callbacks.audio) {
          _callbacks.audio(samples.data(), converted, frame->sample_rate, channels,
                           CaptureSession::hostTime());
        }
      }
      av_frame_unref(frame.get());
    }
  };

  while (!_stop) {
    const int read = av_read_frame(format, packet.get());
    if (read == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (read < 0) {
      // The end of the stream counts as a failure too, but without a libav reason. After a
      // deliberate stop the interrupted read also lands here, and `fail` stays silent.
      fail(CaptureErrorCode::DeviceWasDisconnected,
           QStringLiteral("“%1” stopped delivering pictures.").arg(_device->localizedName()),
           read == AVERROR_EOF ? 0 : read);
      break;
    }
    if (testGraph && packet->pts != AV_NOPTS_VALUE) {
      const double at = double(packet->pts) * av_q2d(format->streams[packet->stream_index]->time_base);
      const double now = CaptureSession::hostTime();
      if (paceBase < 0) {
        // Ties the first timestamp to the clock. If a packet at 0 s arrives at clock time 100, the
        // base is 100 and a packet at 0.5 s is held until 100.5. Packets that are already late go
        // through at once.
        paceBase = now - at;
      }
      while (!_stop && CaptureSession::hostTime() < paceBase + at) {
        const double wait = paceBase + at - CaptureSession::hostTime();
        // Sleeps last at most 20 ms, so a stop request is noticed even when the next packet is far
        // off.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.02)));
      }
    }
    if (packet->stream_index == video.stream) {
      // A packet the decoder refuses is skipped and reading goes on. After an accepted one all
      // ready frames are taken out, since a full decoder would refuse the next packet.
      if (avcodec_send_packet(video.context.get(), packet.get()) >= 0) {
        decodeVideo();
      }
    } else if (audio.context && packet->stream_index == audio.stream) {
      if (avcodec_send_packet(audio.context.get(), packet.get()) >= 0) {
        decodeAudio();
      }
    }
    av_packet_unref(packet.get());
  }
  sws_freeContext(scaler);
  swr_free(&resampler);
}

namespace {

// A sine tone delivered in 10 ms pieces at the pace of the clock.
class ToneSource : public AudioInputSource {
public:
  explicit ToneSource(double frequency) : _frequency(frequency) {}
  ~ToneSource() override { stop(); }

  // The wanted rate and channels are ignored: the tone is 48000 Hz mono, and the caller must use
  // the values returned. The earlier thread is stopped first, because assigning over a running
  // std::thread ends the program.
  bool start(int, int, Deliver deliver, int *sampleRate, int *channels, Error *) override {
    stop();
    *sampleRate = kRate;
    *channels = 1;
    // Must precede the new thread, since stop() leaves the flag set and the loop would end at
    // once.
    _stopping = false;
    _thread = std::thread([this, deliver = std::move(deliver)] {
      using clock = std::chrono::steady_clock;
      const clock::time_point begin = clock::now();
      int64_t sent = 0;
      std::vector<float> piece(kRate / 100);
      while (!_stopping) {
        const double elapsed = std::chrono::duration<double>(clock::now() - begin).count();
        // Sends each whole piece that is due by the clock, so a late wake-up is caught up. After
        // 25 ms, 1200 samples are due: two pieces of 480 go out and the remaining 240 wait.
        while (!_stopping && sent + int64_t(piece.size()) <= int64_t(elapsed * kRate)) {
          for (size_t i = 0; i < piece.size(); ++i) {
            // The phase comes from the running sample count, not from the position in the piece,
            // so pieces join without a click.
            piece[i] = float(0.5 * std::sin(2 * M_PI * _frequency * double(sent + int64_t(i)) / kRate));
          }
          deliver(piece.data(), int(piece.size()));
          sent += int64_t(piece.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    return true;
  }

  // May be called repeatedly or before any start. It must not be called from `deliver`, which runs
  // on the thread joined here.
  void stop() override {
    _stopping = true;
    if (_thread.joinable()) {
      _thread.join();
    }
  }

private:
  static constexpr int kRate = 48000;
  double _frequency;
  std::atomic<bool> _stopping{false};
  std::thread _thread;
};

} // namespace

std::unique_ptr<AudioInputSource> makeMicrophoneSource(const CaptureDevice &device) {
  if (device.kind() == CaptureDevice::Kind::TestTone) {
    return std::make_unique<ToneSource>(device.toneFrequency());
  }
  return AudioRecorder::makeMicrophoneSource(device.audioDeviceId());
}
