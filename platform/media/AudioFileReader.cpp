/*
 * Decodes the first audio track of a file with libav and converts it to interleaved signed 16-bit
 * samples, mono or stereo, at the track's own rate. Packets go to the decoder, receiveFrames
 * empties it, and append passes the frames through the resampler into a local Sound. When reading
 * ends, the decoder is drained first and the resampler after it. The caller's Sound is assigned on
 * success alone, so a failed read leaves it as it was.
 */
#include "platform/media/AudioFileReader.h"

#include "platform/media/LibavSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <QFileInfo>

#include <algorithm>

namespace {

struct ResamplerDeleter {
  void operator()(SwrContext *context) const { swr_free(&context); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;

constexpr int kBytesPerSample = 2;

} // namespace

// Counts whole frames, then divides by the rate: 176400 bytes in stereo are 176400 / 4 = 44100
// frames, which at 44100 Hz last 1.0 second. A default Sound has neither rate nor channels and
// gives 0 instead of a division by zero.
double AudioFileReader::Sound::durationSeconds() const {
  if (sampleRate <= 0 || channels <= 0) {
    return 0.0;
  }
  return double(samples.size() / (kBytesPerSample * channels)) / sampleRate;
}

bool AudioFileReader::read(const QString &path, Sound *sound, Error *error) {
  const QString name = QFileInfo(path).fileName();
  const auto fail = [&](MediaErrorCode code, int averror = 0) {
    libav::makeError(code, QStringLiteral("The sound “%1” couldn’t be read.").arg(name), averror)
        .assignTo(error);
    return false;
  };
  libav::InputContextPtr input = libav::openInput(path, error);
  if (!input) {
    return false;
  }
  const int index = libav::firstStream(input.get(), AVMEDIA_TYPE_AUDIO);
  if (index < 0) {
    return fail(MediaErrorCode::NoDecodableTrack);
  }
  const AVStream *stream = input->streams[index];
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  libav::CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    return fail(MediaErrorCode::NoDecodableTrack);
  }
  if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
    return fail(MediaErrorCode::NoDecodableTrack, opened);
  }
  const int rate = decoder->sample_rate;
  const int inChannels = decoder->ch_layout.nb_channels;
  if (rate <= 0 || inChannels <= 0) {
    return fail(MediaErrorCode::NoDecodableTrack);
  }
  // Some tracks give a number of channels but not their positions. Mixing needs positions, so the
  // usual layout for that number is taken: 2 becomes stereo, 6 becomes 5.1.
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&decoder->ch_layout, inChannels);
  }
  const int outChannels = std::min(inChannels, 2);
  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext *raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, rate, &decoder->ch_layout,
                                       decoder->sample_fmt, rate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  ResamplerPtr resampler(raw);
  if (made < 0 || swr_init(resampler.get()) < 0) {
    return fail(MediaErrorCode::DecodeFailed);
  }

  Sound result;
  result.sampleRate = rate;
  result.channels = outChannels;
  // In stereo at 44100 Hz this is 60 * 44100 * 2 * 2 = 10584000 bytes. It is a whole number of
  // frames, so the cut at the end never splits one. The loop tests it between packets and may
  // overshoot.
  const qsizetype maxBytes = qsizetype(kMaxSeconds * rate) * outChannels * kBytesPerSample;
  libav::PacketPtr packet(av_packet_alloc());
  libav::FramePtr frame = libav::makeFrame();
  // Converts what the resampler is given (nullptr: what it still holds) and appends it.
  const auto append = [&](const AVFrame *decoded) {
    const int inFrames = decoded ? decoded->nb_samples : 0;
    // An upper bound, not the exact number: the array grows by this much and is then cut back to
    // what swr_convert really wrote.
    const int capacity = swr_get_out_samples(resampler.get(), inFrames);
    if (capacity <= 0) {
      return true;
    }
    const qsizetype offset = result.samples.size();
    result.samples.resize(offset + qsizetype(capacity) * outChannels * kBytesPerSample);
    uint8_t *out[] = {reinterpret_cast<uint8_t *>(result.samples.data() + offset)};
    const int converted =
        swr_convert(resampler.get(), out, capacity,
                    decoded ? const_cast<const uint8_t **>(decoded->extended_data) : nullptr, inFrames);
    result.samples.resize(offset + qsizetype(std::max(converted, 0)) * outChannels * kBytesPerSample);
    return converted >= 0;
  };
  const auto receiveFrames = [&] {
    for (;;) {
      const int received = avcodec_receive_frame(decoder.get(), frame.get());
      // Neither is a failure: the decoder wants another packet, or it has been drained to its end.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
        return true;
      }
      if (received < 0 || !append(frame.get())) {
        return false;
      }
      av_frame_unref(frame.get());
    }
  };
  bool ok = true;
  while (ok && result.samples.size() < maxBytes) {
    const int read = av_read_frame(input.get(), packet.get());
    if (read == AVERROR_EOF) {
      break;
    }
    if (read < 0) {
      return fail(MediaErrorCode::DecodeFailed, read);
    }
    if (packet->stream_index == index) {
      // A damaged packet is skipped, as players do; the sound is whatever decodes.
      if (avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
        ok = receiveFrames();
      }
    }
    av_packet_unref(packet.get());
  }
  if (ok) {
    // A null packet makes the decoder hand out the frames it still holds. They must pass through
    // the resampler before append(nullptr) empties that too, or the end of the sound would be lost
    // or out of order.
    avcodec_send_packet(decoder.get(), nullptr);
    ok = receiveFrames() && append(nullptr);
  }
  if (!ok) {
    return fail(MediaErrorCode::DecodeFailed);
  }
  if (result.samples.size() > maxBytes) {
    result.samples.truncate(maxBytes);
  }
  if (result.samples.isEmpty()) {
    return fail(MediaErrorCode::NoDecodableTrack);
  }
  *sound = std::move(result);
  return true;
}
