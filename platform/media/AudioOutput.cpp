/*
 * Plays an asset's sound by joining a decoding thread to the audio device through a bounded byte
 * queue. The worker seeks, decodes, resamples to the device's format, changes the tempo where
 * needed and writes into SoundBuffer, waiting while that is full. QAudioSink pulls from the other
 * end through PullDevice, which fills up with silence whatever the queue cannot supply. Closing
 * the queue is what ends the worker, so stop() does that before it joins the thread, and start()
 * begins with a stop().
 */
#include "platform/media/AudioOutput.h"

#include "platform/media/LibavSupport.h"
#include "platform/media/TimeStretcher.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Decoded sound waiting for the device: a bounded queue of bytes.
class SoundBuffer {
public:
  explicit SoundBuffer(size_t capacity) : _capacity(capacity) {}

  // Blocks while full; false once closed.
  bool write(const char *data, size_t size) {
    std::unique_lock lock(_mutex);
    size_t offset = 0;
    while (offset < size) {
      // The predicate also guards against spurious wake-ups. Data larger than the free space goes
      // in piece by piece, so a write may exceed the capacity and simply takes several turns of
      // the loop.
      _space.wait(lock, [&] { return _closed || _bytes.size() < _capacity; });
      if (_closed) {
        return false;
      }
      const size_t chunk = std::min(size - offset, _capacity - _bytes.size());
      _bytes.insert(_bytes.end(), data + offset, data + offset + chunk);
      offset += chunk;
    }
    return true;
  }

  // Does not wait for data: it returns what is there, possibly 0 bytes, because the audio device
  // must not be held up by the decoder.
  size_t read(char *data, size_t size) {
    std::lock_guard lock(_mutex);
    const size_t count = std::min(size, _bytes.size());
    std::copy(_bytes.begin(), _bytes.begin() + static_cast<long>(count), data);
    _bytes.erase(_bytes.begin(), _bytes.begin() + static_cast<long>(count));
    _space.notify_all();
    return count;
  }

  // Final: there is no way to reopen, so start() makes a new buffer. A writer waiting for space
  // wakes up and gets false; bytes already queued can still be read.
  void close() {
    std::lock_guard lock(_mutex);
    _closed = true;
    _space.notify_all();
  }

private:
  std::mutex _mutex;
  std::condition_variable _space;
  std::deque<char> _bytes;
  size_t _capacity;
  bool _closed = false;
};

// What the audio device pulls from: buffered sound, or silence while the decoder catches up.
class PullDevice : public QIODevice {
public:
  explicit PullDevice(std::shared_ptr<SoundBuffer> buffer) : _buffer(std::move(buffer)) {}
  bool isSequential() const override { return true; }
  // A constant, so the sink sees sound to fetch even while the queue is empty.
  qint64 bytesAvailable() const override { return 1 << 16; }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const size_t got = _buffer->read(data, static_cast<size_t>(maxSize));
    // Zero bytes are silence in both formats used here, Float and Int16. Reporting the full size
    // keeps the sink running through a gap and after the end of the track, until stop().
    std::memset(data + got, 0, static_cast<size_t>(maxSize) - got);
    return maxSize;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  std::shared_ptr<SoundBuffer> _buffer;
};

class DeviceAudioOutput : public AudioOutput {
public:
  DeviceAudioOutput(const AssetPtr &asset, AudioTimePitchAlgorithm algorithm, const QAudioDevice &device,
                    const QAudioFormat &format)
      : _asset(asset), _algorithm(algorithm), _device(device), _format(format) {}

  ~DeviceAudioOutput() override { stop(); }

  void start(const MediaTime &from, float rate) override {
    stop();
    // Written as a negation so that NaN is turned away together with zero and negative rates.
    if (!(rate > 0)) {
      return;
    }
    // The time is in microseconds, so the queue holds a quarter of a second: in stereo Float at
    // 48000 Hz, 12000 frames * 8 bytes = 96000 bytes. This bounds how far decoding runs ahead of
    // the device.
    _buffer = std::make_shared<SoundBuffer>(static_cast<size_t>(_format.bytesForDuration(250000)));
    _pull = std::make_unique<PullDevice>(_buffer);
    _pull->open(QIODevice::ReadOnly);
    _sink = std::make_unique<QAudioSink>(_device, _format);
    _sink->setVolume(_volume);
    _sink->start(_pull.get());
    // The thread gets its own copies and shared pointers and does not touch this object's members.
    _thread = std::thread([buffer = _buffer, asset = _asset, algorithm = _algorithm, format = _format, from,
                           rate] { decode(*buffer, *asset, algorithm, format, from, rate); });
  }

  void stop() override {
    // The order matters. Closing first wakes a worker blocked in write; joining before that could
    // wait forever. The sink is then stopped and destroyed before the device it pulls from. With
    // nothing running each step is skipped or has no effect, so repeated calls are harmless.
    if (_buffer) {
      _buffer->close();
    }
    if (_thread.joinable()) {
      _thread.join();
    }
    if (_sink) {
      _sink->stop();
    }
    _sink.reset();
    _pull.reset();
    _buffer.reset();
  }

  // The rate is fixed by start() for as long as that playback lasts.
  void setRate(float) override {}

  void setVolume(float volume) override {
    // Kept as well as applied, because each start() makes a new sink that needs it.
    _volume = volume;
    if (_sink) {
      _sink->setVolume(volume);
    }
  }

private:
  // Decodes the first audio track from `from` on, at `rate`, into the buffer until it is closed.
  static void decode(SoundBuffer &buffer, const Asset &asset, AudioTimePitchAlgorithm algorithm,
                     const QAudioFormat &format, const MediaTime &from, float rate) {
    libav::InputContextPtr input = libav::openInput(asset.filePath(), nullptr);
    if (!input) {
      return;
    }
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
      return;
    }
    AVStream *stream = input->streams[index];
    libav::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    // Gives the decoder the unit of the packets' timestamps, which it needs when it has to adjust
    // them.
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
      return;
    }
    const double startSeconds = std::max(0.0, from.isNumeric() ? from.seconds() : 0.0);
    // The sound keeps its place on the file's timeline, as the pictures do.
    const int64_t origin = libav::timelineOriginPts(input.get(), stream);
    // Seeking works in the stream's own units: with a time base of 1/48000 and an origin of 1024,
    // a start at 2 s is 96000 + 1024 = 97024. The backward flag asks for a point at or before it,
    // and the frames in between are dropped below.
    const int64_t startPts = av_rescale_q(static_cast<int64_t>(startSeconds * AV_TIME_BASE),
                                          AVRational{1, AV_TIME_BASE}, stream->time_base) +
                             origin;
    av_seek_frame(input.get(), index, startPts, AVSEEK_FLAG_BACKWARD);

    // With varispeed at rate 1.5, a 44100 Hz track is declared as 66150 Hz, so 3 seconds of it
    // come out as 2. The stretcher is then bypassed, or the rate would be applied twice.
    const bool varispeed = algorithm == AudioTimePitchAlgorithm::Varispeed;
    const int outputRate = format.sampleRate();
    const int channels = format.channelCount();
    AVChannelLayout outputLayout;
    av_channel_layout_default(&outputLayout, channels);
    SwrContext *resampler = nullptr;
    // Varispeed: tell the resampler the input runs at rate x its real speed, so pitch follows the rate.
    const int inputRate = varispeed ? static_cast<int>(decoder->sample_rate * rate) : decoder->sample_rate;
    if (swr_alloc_set_opts2(&resampler, &outputLayout, AV_SAMPLE_FMT_FLT, outputRate, &decoder->ch_layout,
                            decoder->sample_fmt, inputRate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0) {
      swr_free(&resampler);
      return;
    }
    TimeStretcher stretcher(outputRate, channels);
    stretcher.setRate(rate);
    // Rates within a thousandth of 1, such as 1.0005, are played unstretched.
    const bool stretch = !varispeed && std::abs(rate - 1.0F) > 1e-3F;
    const double timeBase = av_q2d(stream->time_base);
    libav::PacketPtr packet(av_packet_alloc());
    libav::FramePtr frame = libav::makeFrame();
    std::vector<float> converted;
    std::vector<float> stretched;
    std::vector<char> bytes;
    bool open = true;
    bool leadingGap = true;
    // The one way into the queue, for silence as well as sound. It takes frames at the output
    // rate, and a write refused by a closed buffer clears `open`, which ends the loops around it.
    const auto deliver = [&](const float *samples, int frames) {
      if (frames <= 0) {
        return;
      }
      const float *data = samples;
      int count = frames;
      if (stretch) {
        stretched.clear();
        stretcher.process(samples, frames, stretched);
        data = stretched.data();
        count = static_cast<int>(stretched.size() / channels);
      }
      const size_t values = static_cast<size_t>(count) * channels;
      if (format.sampleFormat() == QAudioFormat::Int16) {
        bytes.resize(values * sizeof(int16_t));
        auto *out = reinterpret_cast<int16_t *>(bytes.data());
        for (size_t i = 0; i < values; ++i) {
          // Without the clamp, samples beyond full scale would not fit in 16 bits. 0.5 becomes
          // 16383, and 1.7 becomes 32767 as 1.0 does.
          out[i] = static_cast<int16_t>(std::clamp(data[i], -1.0F, 1.0F) * 32767.0F);
        }
        open = buffer.write(bytes.data(), bytes.size());
      } else {
        open = buffer.write(reinterpret_cast<const char *>(data), values * sizeof(float));
      }
    };
    while (open && av_read_frame(input.get(), packet.get()) >= 0) {
      if (packet->stream_index != index) {
        av_packet_unref(packet.get());
        continue;
      }
      avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      while (open && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
        int skip = 0;
        const int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
          const double frameStart = static_cast<double>(pts - origin) * timeBase;
          if (frameStart + double(frame->nb_samples) / frame->sample_rate <= startSeconds) {
            continue; // before the start point
          }
          if (frameStart < startSeconds) {
            // Counted in frames at the track's rate: if the frame starts at 0.484375 s and
            // playback at 0.5 s, 0.015625 * 48000 = 750 frames are cut.
            skip = static_cast<int>((startSeconds - frameStart) * frame->sample_rate);
          }
          if (leadingGap && frameStart > startSeconds) {
            // The sound starts later on the timeline than the playback: silence until it does.
            const double seconds = std::min(frameStart - startSeconds, 3600.0) / (varispeed ? rate : 1.0F);
            // In varispeed the gap was divided by the rate above, so 2 s at rate 2 give 48000
            // silent frames at 48000 Hz. Otherwise it keeps its full length here, since deliver
            // puts it through the stretcher like the sound.
            int64_t remaining = static_cast<int64_t>(seconds * outputRate);
            const std::vector<float> silence(size_t(4096) * channels, 0.0F);
            while (open && remaining > 0) {
              const int count = static_cast<int>(std::min<int64_t>(remaining, 4096));
              deliver(silence.data(), count);
              remaining -= count;
            }
          }
        }
        // Cleared by the first frame that reaches this point, not by those dropped above, so
        // silence is put in at the beginning alone.
        leadingGap = false;
        const int capacity = swr_get_out_samples(resampler, frame->nb_samples) + 16;
        converted.resize(static_cast<size_t>(capacity) * channels);
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(converted.data())};
        const int frames = swr_convert(resampler, out, capacity,
                                       const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        // Turns the cut into output frames by the ratio the resampler uses: 1000 frames declared
        // at 88200 Hz are 500 at 44100 Hz. It is limited to what the conversion yielded.
        const int skipOut = std::min(
            frames, static_cast<int>(static_cast<int64_t>(skip) * outputRate / std::max(inputRate, 1)));
        deliver(converted.data() + static_cast<size_t>(skipOut) * channels, frames - skipOut);
      }
    }
    swr_free(&resampler);
  }

  AssetPtr _asset;
  AudioTimePitchAlgorithm _algorithm;
  QAudioDevice _device;
  QAudioFormat _format;
  float _volume = 1.0F;
  std::shared_ptr<SoundBuffer> _buffer;
  std::unique_ptr<PullDevice> _pull;
  std::unique_ptr<QAudioSink> _sink;
  std::thread _thread;
};

} // namespace

std::unique_ptr<AudioOutput> AudioOutput::create(const AssetPtr &asset, AudioTimePitchAlgorithm algorithm) {
  if (!asset) {
    return nullptr;
  }
  bool hasAudio = false;
  // One decodable audio track is enough.
  for (const AssetTrack &track : asset->tracksWithMediaType(MediaType::Audio)) {
    hasAudio = hasAudio || track.isDecodable;
  }
  if (!hasAudio) {
    return nullptr;
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    return nullptr; // a machine without sound output plays pictures only
  }
  // The device's preferred rate is kept, since the worker resamples to it anyway. Float is tried
  // first and Int16 second; these are the two formats that decode can write, so a device that
  // takes neither gets no output.
  QAudioFormat format = device.preferredFormat();
  format.setChannelCount(std::clamp(format.channelCount(), 1, 2));
  format.setSampleFormat(QAudioFormat::Float);
  if (!device.isFormatSupported(format)) {
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
      return nullptr;
    }
  }
  return std::make_unique<DeviceAudioOutput>(asset, algorithm, device, format);
}
