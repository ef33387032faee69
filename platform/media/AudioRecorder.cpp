/*
 * Records sound from an input source into an AAC file, and lets several consumers share one
 * source. record() prepares the encoder and the file, starts the source and then a worker thread.
 * The source's callback measures the level and queues copies of the samples; the worker resamples
 * them, gathers them in a FIFO and writes encoded frames. stop() halts the source before it tells
 * the worker to finish, so that sound already delivered still reaches the file. SharedAudioInput
 * passes one source's samples on to taps, which are sources themselves and can feed a recorder.
 */
#include "platform/media/AudioRecorder.h"

#include "platform/media/LibavSupport.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A static inside a function is made on first use, so it exists whenever a factory is installed or
// looked up. An empty function means that none is installed.
AudioRecorder::SourceFactory &installedFactory() {
  static AudioRecorder::SourceFactory factory;
  return factory;
}

// The default microphone through Qt Multimedia. Lives on the main thread; samples arrive there and are
// handed on at once.
class MicrophoneSource : public AudioInputSource {
public:
  explicit MicrophoneSource(const QByteArray &deviceId = {}) : _deviceId(deviceId) {}
  ~MicrophoneSource() override { stop(); }

  // Asks for Float at the preferred rate and channels, but falls back to the device's own format
  // if that is not supported. The caller must therefore go by the rate and channel count returned,
  // not by those it asked for.
  bool start(int preferredSampleRate, int preferredChannels, Deliver deliver, int *sampleRate, int *channels,
             Error *error) override {
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (!_deviceId.isEmpty()) {
      // Cleared so that an id matching no present device ends in an error rather than in recording
      // from the default microphone.
      device = {};
      for (const QAudioDevice &input : QMediaDevices::audioInputs()) {
        if (input.id() == _deviceId) {
          device = input;
        }
      }
    }
    if (device.isNull()) {
      libav::makeError(MediaErrorCode::CannotOpen, QStringLiteral("No microphone is available."))
          .assignTo(error);
      return false;
    }
    QAudioFormat format = device.preferredFormat();
    QAudioFormat wanted = format;
    wanted.setSampleRate(preferredSampleRate);
    wanted.setChannelCount(std::min(preferredChannels, device.maximumChannelCount()));
    wanted.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(wanted)) {
      format = wanted;
    }
    _format = format;
    _deliver = std::move(deliver);
    _input = std::make_unique<QAudioSource>(device, format);
    _device = _input->start();
    if (!_device) {
      _input.reset();
      libav::makeError(MediaErrorCode::CannotOpen, QStringLiteral("The microphone could not be opened."))
          .assignTo(error);
      return false;
    }
    // With the device as the context object, the connection ends when the device is destroyed.
    QObject::connect(_device, &QIODevice::readyRead, _device, [this] { readAvailable(); });
    *sampleRate = format.sampleRate();
    *channels = format.channelCount();
    return true;
  }

  void stop() override {
    if (_input) {
      // Samples the device already holds are delivered before it is stopped, or the last moment
      // would be missing. So the receiver must still be alive, and may be called, during stop(). A
      // second call finds no input and does nothing.
      if (_device) {
        readAvailable();
      }
      _input->stop();
      _input.reset();
      _device = nullptr;
    }
  }

private:
  // Turns whatever sample format the device uses into floats. In 16-bit stereo, 3840 bytes are
  // 1920 samples, delivered as 960 frames. The buffer is reused by the next call, so a receiver
  // that keeps the samples must copy them.
  void readAvailable() {
    const QByteArray bytes = _device->readAll();
    const int bytesPerSample = _format.bytesPerSample();
    const int channels = _format.channelCount();
    if (bytes.isEmpty() || bytesPerSample <= 0 || channels <= 0) {
      return;
    }
    const int samples = int(bytes.size() / bytesPerSample);
    _buffer.resize(size_t(samples));
    for (int i = 0; i < samples; ++i) {
      _buffer[size_t(i)] = _format.normalizedSampleValue(bytes.constData() + qsizetype(i) * bytesPerSample);
    }
    _deliver(_buffer.data(), samples / channels);
  }

  QByteArray _deviceId;
  QAudioFormat _format;
  Deliver _deliver;
  std::unique_ptr<QAudioSource> _input;
  QPointer<QIODevice> _device;
  std::vector<float> _buffer;
};

} // namespace

// What one recording owns, on the heap so that its address stays the same while the callback and
// the worker use it. The mutex guards `chunks` and `stopping`; the atomic counters are shared
// without it. It outlives stop(), so time and error can still be asked for afterwards.
struct AudioRecorder::State {
  AVFormatContext *output = nullptr;
  AVStream *stream = nullptr;
  libav::CodecContextPtr encoder;
  SwrContext *resampler = nullptr;
  AVAudioFifo *fifo = nullptr;
  // Zero until record() knows the source's format; the callback ignores sound that arrives before
  // then.
  std::atomic<int> inputChannels{0};
  // Counts samples at the encoder's rate, which matches the encoder's time base of 1 / sampleRate.
  int64_t nextPts = 0;
  // Counts frames at the source's rate, which may differ from the encoder's.
  std::atomic<int64_t> inputFrames{0};
  std::atomic<int> inputRate{0};

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::vector<float>> chunks;
  bool stopping = false;
  std::thread thread;
  Error error;
  bool headerWritten = false;

  // Also cleans up after a record() that failed halfway, hence the tests. avio_closep sets the
  // pointer to null, so a file closed by run() is not closed again here.
  ~State() {
    swr_free(&resampler);
    if (fifo) {
      av_audio_fifo_free(fifo);
    }
    if (output) {
      if (output->pb) {
        avio_closep(&output->pb);
      }
      avformat_free_context(output);
    }
  }

  // Takes packets until the encoder wants more input or has been drained; both count as success.
  bool writePackets() {
    libav::PacketPtr packet(av_packet_alloc());
    for (;;) {
      const int received = avcodec_receive_packet(encoder.get(), packet.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        return true;
      }
      if (received < 0) {
        error = libav::makeError(MediaErrorCode::WriteFailed,
                                 QStringLiteral("The sound could not be encoded."), received);
        return false;
      }
      // The encoder counts in its own time base, while the muxer may have chosen another for the
      // stream when the header was written.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data and leaves the packet blank, so the next turn can reuse it
      // without an unref.
      const int written = av_interleaved_write_frame(output, packet.get());
      if (written < 0) {
        error = libav::makeError(MediaErrorCode::WriteFailed,
                                 QStringLiteral("The sound file could not be written."), written);
        return false;
      }
    }
  }

  // Cuts the FIFO into frames of the size the encoder demands. With 4800 samples waiting and a
  // size of 1024, four frames go out and 704 samples stay for the next call. With flushAll those
  // 704 go out as a short frame, which is acceptable only as the last one.
  bool encodeFrames(bool flushAll) {
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= frameSize || (flushAll && av_audio_fifo_size(fifo) > 0)) {
      libav::FramePtr frame = libav::makeFrame();
      const int count = std::min(frameSize, av_audio_fifo_size(fifo));
      frame->nb_samples = count;
      frame->format = encoder->sample_fmt;
      frame->sample_rate = encoder->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
      if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return false;
      }
      av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), count);
      frame->pts = nextPts;
      nextPts += count;
      if (avcodec_send_frame(encoder.get(), frame.get()) < 0 || !writePackets()) {
        return false;
      }
    }
    return true;
  }

  // Resamples into the encoder's format and adds the result to the FIFO. Null samples make the
  // resampler give up what it still holds, which is needed once, at the end.
  bool convert(const float *samples, int frames) {
    const int outCapacity = swr_get_out_samples(resampler, frames);
    if (outCapacity <= 0 && samples) {
      return true;
    }
    std::vector<uint8_t *> planes(size_t(encoder->ch_layout.nb_channels), nullptr);
    uint8_t **buffer = nullptr;
    int lineSize = 0;
    // At least one sample is allocated, because a flush may find nothing left and an allocation of
    // size zero fails.
    if (av_samples_alloc_array_and_samples(&buffer, &lineSize, encoder->ch_layout.nb_channels,
                                           std::max(outCapacity, 1), encoder->sample_fmt, 0) < 0) {
      return false;
    }
    const uint8_t *in[] = {reinterpret_cast<const uint8_t *>(samples)};
    const int converted = swr_convert(resampler, buffer, std::max(outCapacity, 1), samples ? in : nullptr,
                                      samples ? frames : 0);
    if (converted > 0) {
      av_audio_fifo_write(fifo, reinterpret_cast<void **>(buffer), converted);
    }
    // The samples are one block that starts at the first plane, so freeing that pointer frees them
    // all; the array of pointers goes after it.
    av_freep(&buffer[0]);
    av_freep(&buffer);
    return converted >= 0;
  }

  // The worker's loop. The lock is held only while a chunk is taken, so encoding never holds up
  // the callback.
  void run() {
    bool ok = true;
    for (;;) {
      std::vector<float> chunk;
      bool finishing = false;
      {
        std::unique_lock lock(mutex);
        // `stopping` alone does not end the loop: chunks still queued are taken first, and only an
        // empty queue after the wake-up means the end.
        wake.wait(lock, [this] { return stopping || !chunks.empty(); });
        if (!chunks.empty()) {
          chunk = std::move(chunks.front());
          chunks.pop_front();
        } else {
          finishing = true;
        }
      }
      if (finishing) {
        break;
      }
      // After a failure chunks are still taken and thrown away, so the queue does not grow until
      // stop() is called.
      if (ok) {
        ok = convert(chunk.data(), int(chunk.size() / size_t(inputChannels))) && encodeFrames(false);
      }
    }
    if (ok) {
      // The resampler's rest must be in the FIFO before the FIFO is emptied into the encoder.
      ok = convert(nullptr, 0) && encodeFrames(true);
    }
    // A null frame drains the encoder, which holds back some packets. This happens after a failure
    // too, so that the trailer can close what was recorded until then.
    avcodec_send_frame(encoder.get(), nullptr);
    writePackets();
    if (headerWritten) {
      const int trailer = av_write_trailer(output);
      // An earlier error is kept, since it is nearer to the cause.
      if (trailer < 0 && error.isNull()) {
        error = libav::makeError(MediaErrorCode::WriteFailed,
                                 QStringLiteral("The sound file could not be finished."), trailer);
      }
    }
    // Closed on this thread, so the file is complete on return from the join in stop().
    if (output && output->pb) {
      avio_closep(&output->pb);
    }
  }
};

void AudioRecorder::setSourceFactory(SourceFactory factory) {
  installedFactory() = std::move(factory);
}

std::unique_ptr<AudioInputSource> AudioRecorder::makeDefaultSource() {
  if (installedFactory()) {
    // The first call fetches the factory, the second runs it.
    return installedFactory()();
  }
  return std::make_unique<MicrophoneSource>();
}

// Held through shared pointers by the SharedAudioInput, by its source's callback and by the taps,
// so a tap may outlive the input it came from. The mutex guards all the fields.
struct SharedAudioInput::Taps {
  std::mutex mutex;
  bool running = false;
  int sampleRate = 0;
  int channels = 0;
  std::map<quint64, AudioInputSource::Deliver> listeners;
  quint64 nextId = 1;

  // Listeners run with the mutex held, so once a tap's stop() has returned its listener is not
  // called again. For the same reason a listener must not start or stop a tap: the mutex is not
  // recursive, and the thread would wait for itself.
  void deliver(const float *samples, int frames) {
    std::lock_guard lock(mutex);
    for (const auto &[id, listener] : listeners) {
      listener(samples, frames);
    }
  }
};

namespace {

class SharedInputTap : public AudioInputSource {
public:
  explicit SharedInputTap(std::shared_ptr<SharedAudioInput::Taps> taps) : _taps(std::move(taps)) {}
  ~SharedInputTap() override { stop(); }
  // The preferred rate and channels are ignored, because the microphone is already running for
  // others; the tap reports the format in use. It fails if the shared input is not running.
  bool start(int, int, Deliver deliver, int *sampleRate, int *channels, Error *error) override {
    std::lock_guard lock(_taps->mutex);
    if (!_taps->running) {
      libav::makeError(MediaErrorCode::CannotOpen, QStringLiteral("The microphone is not open."))
          .assignTo(error);
      return false;
    }
    _id = _taps->nextId++;
    _taps->listeners.emplace(_id, std::move(deliver));
    *sampleRate = _taps->sampleRate;
    *channels = _taps->channels;
    return true;
  }
  void stop() override {
    std::lock_guard lock(_taps->mutex);
    // Ids begin at 1, so the 0 of a tap that is not listening erases nothing.
    _taps->listeners.erase(_id);
    _id = 0;
  }

private:
  std::shared_ptr<SharedAudioInput::Taps> _taps;
  quint64 _id = 0;
};

} // namespace

SharedAudioInput::SharedAudioInput(std::unique_ptr<AudioInputSource> source)
    : _source(std::move(source)), _taps(std::make_shared<Taps>()) {}

SharedAudioInput::~SharedAudioInput() {
  stop();
}

// The source is started without the lock, since its callback takes the same mutex in deliver.
// `running` is set only once the rate and channels are known, so a tap that starts successfully
// gets a real format.
bool SharedAudioInput::start(int preferredSampleRate, int preferredChannels, Error *error) {
  if (isRunning()) {
    return true;
  }
  int rate = 0;
  int channels = 0;
  // Captured instead of `this`, so the callback does not depend on the address or the lifetime of
  // this object.
  const std::shared_ptr<Taps> taps = _taps;
  if (!_source || !_source->start(
                      preferredSampleRate, preferredChannels,
                      [taps](const float *samples, int frames) { taps->deliver(samples, frames); }, &rate,
                      &channels, error)) {
    return false;
  }
  std::lock_guard lock(_taps->mutex);
  _taps->running = true;
  _taps->sampleRate = rate;
  _taps->channels = channels;
  return true;
}

void SharedAudioInput::stop() {
  if (!isRunning()) {
    return;
  }
  // Must run before the lock is taken: a MicrophoneSource delivers its last samples from within
  // stop(), and deliver would then wait for a mutex this thread already holds. Clearing the
  // listeners afterwards means that taps have to be started anew if the input is.
  _source->stop();
  std::lock_guard lock(_taps->mutex);
  _taps->running = false;
  _taps->listeners.clear();
}

bool SharedAudioInput::isRunning() const {
  std::lock_guard lock(_taps->mutex);
  return _taps->running;
}

// A tap may be made before the input runs, but its start() fails until then.
std::unique_ptr<AudioInputSource> SharedAudioInput::makeTap() {
  return std::make_unique<SharedInputTap>(_taps);
}

std::unique_ptr<AudioInputSource> AudioRecorder::makeMicrophoneSource(const QByteArray &deviceId) {
  return std::make_unique<MicrophoneSource>(deviceId);
}

bool AudioRecorder::hasInputDevice() {
  // An installed factory counts as a device without being run.
  return installedFactory() || !QMediaDevices::defaultAudioInput().isNull();
}

AudioRecorder::AudioRecorder(const QUrl &url, const Settings &settings) : _url(url), _settings(settings) {}

AudioRecorder::AudioRecorder(const QUrl &url, const Settings &settings,
                             std::unique_ptr<AudioInputSource> source)
    : _url(url), _settings(settings), _source(std::move(source)) {}

AudioRecorder::~AudioRecorder() {
  stop();
}

double AudioRecorder::currentTime() const {
  if (!_state || _state->inputRate <= 0) {
    return 0;
  }
  return double(_state->inputFrames.load()) / _state->inputRate;
}

Error AudioRecorder::lastError() const {
  return _state ? _state->error : Error();
}

bool AudioRecorder::record(Error *error) {
  if (_recording) {
    return true;
  }
  libav::initialize();
  const QString path = _url.toLocalFile();
  auto state = std::make_unique<State>();
  const auto fail = [&](const QString &text, int averror = 0) {
    libav::makeError(MediaErrorCode::WriteFailed, text, averror).assignTo(error);
    // `pb` is set once the file has been opened for writing. Failures before that leave a file
    // already at this path alone; later ones remove the unfinished file.
    if (state->output && state->output->pb) {
      avio_closep(&state->output->pb);
      QFile::remove(path);
    }
    return false;
  };
  if (path.isEmpty()) {
    return fail(QStringLiteral("The sound file has no location."));
  }
  if (avformat_alloc_output_context2(&state->output, nullptr, "ipod", QFile::encodeName(path).constData()) <
          0 ||
      !state->output) {
    return fail(QStringLiteral("The sound file could not be made."));
  }
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) {
    return fail(QStringLiteral("No AAC encoder is available."));
  }
  state->encoder.reset(avcodec_alloc_context3(codec));
  state->encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  state->encoder->sample_rate = _settings.sampleRate;
  state->encoder->bit_rate = _settings.bitRate;
  av_channel_layout_default(&state->encoder->ch_layout, _settings.channels);
  state->encoder->time_base = AVRational{1, _settings.sampleRate};
  // Containers such as MP4 keep the encoder's setup data in their header instead of in the
  // packets. The flag has effect only if it is set before the encoder is opened.
  if (state->output->oformat->flags & AVFMT_GLOBALHEADER) {
    state->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (const int opened = avcodec_open2(state->encoder.get(), codec, nullptr); opened < 0) {
    return fail(QStringLiteral("The AAC encoder could not be opened."), opened);
  }
  state->stream = avformat_new_stream(state->output, nullptr);
  if (!state->stream) {
    return fail(QStringLiteral("The sound track could not be made."));
  }
  state->stream->time_base = state->encoder->time_base;
  // Has to follow avcodec_open2, which fills in the frame size and the setup data copied here.
  avcodec_parameters_from_context(state->stream->codecpar, state->encoder.get());
  if (const int opened = avio_open(&state->output->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE);
      opened < 0) {
    return fail(QStringLiteral("The sound file could not be created."), opened);
  }
  if (const int header = avformat_write_header(state->output, nullptr); header < 0) {
    return fail(QStringLiteral("The sound file could not be started."), header);
  }
  state->headerWritten = true;
  // 4096 is just the initial size; the FIFO grows when more is written.
  state->fifo = av_audio_fifo_alloc(state->encoder->sample_fmt, state->encoder->ch_layout.nb_channels, 4096);

  std::unique_ptr<AudioInputSource> source = _source ? std::move(_source) : makeDefaultSource();
  State *raw = state.get();
  std::atomic<float> *peak = &_peak;
  int rate = 0;
  int channels = 0;
  // The peak over about a tenth of a second, for the level meter.
  auto peakWindow = std::make_shared<std::pair<float, int>>(0.0F, 0);
  // The callback may already run before the lines below have finished. It holds plain pointers to
  // the state and to the peak, so the source must be stopped before either goes away.
  const bool started = source->start(
      _settings.sampleRate, _settings.channels,
      [raw, peak, peakWindow](const float *samples, int frames) {
        const int channels = raw->inputChannels;
        if (frames <= 0 || channels <= 0) {
          return;
        }
        float loudest = peakWindow->first;
        for (int i = 0; i < frames * channels; ++i) {
          loudest = std::max(loudest, std::fabs(samples[i]));
        }
        peakWindow->first = loudest;
        peakWindow->second += frames;
        // At 48000 Hz the window is 4800 frames. With deliveries of 1024 frames the fifth one, at
        // 5120, publishes the loudest sample and starts a new window.
        if (peakWindow->second >= raw->inputRate / 10) {
          peak->store(std::min(1.0F, loudest));
          *peakWindow = {0.0F, 0};
        }
        raw->inputFrames += frames;
        // Copied because the source may reuse its buffer as soon as the callback returns.
        std::vector<float> chunk(samples, samples + size_t(frames) * size_t(channels));
        {
          std::lock_guard lock(raw->mutex);
          raw->chunks.push_back(std::move(chunk));
        }
        raw->wake.notify_one();
      },
      &rate, &channels, error);
  // The source was given `error` itself, so `fail`, which would replace its message, is not used
  // here.
  if (!started) {
    av_write_trailer(state->output);
    avio_closep(&state->output->pb);
    QFile::remove(path);
    return false;
  }
  // The rate is stored before the channels, because the callback takes a channel count above zero
  // as the sign that both are known.
  state->inputRate = rate;
  state->inputChannels = channels;
  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, channels);
  // Can be made only now, since the source decides its format when it starts.
  if (swr_alloc_set_opts2(&state->resampler, &state->encoder->ch_layout, state->encoder->sample_fmt,
                          state->encoder->sample_rate, &inLayout, AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
      swr_init(state->resampler) < 0) {
    // The source has to be silent before the return destroys the state its callback writes to.
    source->stop();
    av_channel_layout_uninit(&inLayout);
    return fail(QStringLiteral("The sound could not be converted."));
  }
  av_channel_layout_uninit(&inLayout);
  // Started last, because the worker uses the resampler at once. Chunks that came in earlier are
  // waiting in the queue.
  state->thread = std::thread([raw] { raw->run(); });
  _state = std::move(state);
  _source = std::move(source);
  _recording = true;
  return true;
}

// Stops the source first, as it may still deliver samples while stopping, and only then sets
// `stopping`; the other way round the worker could leave before those arrive. Waits until the
// worker has written the rest and closed the file. The destructor calls it too, which does nothing
// if recording has already ended.
void AudioRecorder::stop() {
  if (!_recording) {
    return;
  }
  _recording = false;
  if (_source) {
    _source->stop();
  }
  {
    std::lock_guard lock(_state->mutex);
    _state->stopping = true;
  }
  _state->wake.notify_one();
  if (_state->thread.joinable()) {
    _state->thread.join();
  }
  _source.reset();
  _peak = 0;
}
