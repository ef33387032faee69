// Media benchmarks: exact seeks, frame steps, first frame, decode throughput and cache memory of the
// player, beside a plain libav decode loop over the same clips. The clips are made here on first run and
// kept in the temporary folder ("zembrix-bench-clips").

#include "platform/media/FrameConverter.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/Player.h"
#include "platform/media/VideoDecoder.h"
#include "platform/media/VideoOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QApplication>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

struct Clip {
  const char *name;
  QSize size;
  int fps;
  int seconds;
  QString path;
  int frames = 0;
};

Clip g_clips[] = {
    {"1080p240", {1920, 1080}, 240, 4, {}},
    {"4K60", {3840, 2160}, 60, 3, {}},
};

QImage clipFrame(const QSize &size, int index) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((index * 3) % 360, 160, 180));
  QPainter painter(&image);
  // A moving club-like bar and some texture, so that frames differ as in a real swing.
  painter.setPen(QPen(Qt::white, size.width() / 100));
  const double angle = index * 0.05;
  const QPointF centre(size.width() / 2.0, size.height() / 2.0);
  painter.drawLine(centre, centre + QPointF(std::cos(angle), std::sin(angle)) * size.height() * 0.45);
  for (int i = 0; i < 40; ++i) {
    painter.fillRect((i * 97 + index * 5) % size.width(), (i * 53) % size.height(), size.width() / 40,
                     size.height() / 40, QColor::fromHsv((i * 29) % 360, 255, 255));
  }
  return image;
}

void makeClips() {
  const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("zembrix-bench-clips"));
  QDir().mkpath(folder);
  for (Clip &clip : g_clips) {
    clip.frames = clip.fps * clip.seconds;
    clip.path = QDir(folder).filePath(QStringLiteral("%1.mov").arg(clip.name));
    if (QFileInfo::exists(clip.path)) {
      continue;
    }
    std::fprintf(stderr, "making %s (%d frames)...\n", clip.name, clip.frames);
    MovieWriter writer;
    MovieWriter::Settings settings;
    settings.size = clip.size;
    settings.frameRateNumerator = clip.fps;
    settings.keyFrameInterval = clip.fps; // a key frame every second
    settings.bFrames = true;
    Error error;
    const QString partial = clip.path + QStringLiteral(".part.mov");
    QFile::remove(partial);
    if (!writer.open(partial, settings, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", clip.name, qPrintable(error.description()));
      std::exit(1);
    }
    for (int i = 0; i < clip.frames; ++i) {
      writer.appendImage(clipFrame(clip.size, i), &error);
    }
    writer.finish(&error);
    QFile::rename(partial, clip.path);
  }
}

struct Percentiles {
  double median = 0;
  double p95 = 0;
};

Percentiles percentiles(std::vector<double> samples) {
  if (samples.empty()) {
    return {};
  }
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, size_t(q * (samples.size() - 1) + 0.5))];
  };
  return {at(0.5), at(0.95)};
}

void report(benchmark::State &state, const char *name, const std::vector<double> &milliseconds) {
  const Percentiles p = percentiles(milliseconds);
  state.counters[std::string(name) + "_median_ms"] = p.median;
  state.counters[std::string(name) + "_p95_ms"] = p.p95;
}

// ---- The baseline: a plain libav decode loop ----

struct PlainDecoder {
  AVFormatContext *input = nullptr;
  AVCodecContext *codec = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  int stream = -1;

  explicit PlainDecoder(const QString &path) {
    avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr);
    avformat_find_stream_info(input, nullptr);
    const AVCodec *decoder = nullptr;
    stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, input->streams[stream]->codecpar);
    codec->thread_count = 0;
    avcodec_open2(codec, decoder, nullptr);
  }
  ~PlainDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&input);
  }
  // The next frame's pts, or -1 at the end.
  int64_t next() {
    for (;;) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) {
        return frame->best_effort_timestamp;
      }
      if (got == AVERROR_EOF) {
        return -1;
      }
      if (av_read_frame(input, packet) < 0) {
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) {
        avcodec_send_packet(codec, packet);
      }
      av_packet_unref(packet);
    }
  }
  // Seek-and-decode to the frame at `pts`.
  void decodeTo(int64_t pts) {
    av_seek_frame(input, stream, pts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    for (int64_t got = next(); got >= 0 && got < pts; got = next()) {
    }
  }
  int64_t frameDuration() const {
    const AVStream *s = input->streams[stream];
    return av_rescale_q(1, av_inv_q(s->avg_frame_rate), s->time_base);
  }
};

// ---- Helpers for the player ----

bool pumpUntil(const std::function<bool()> &condition, int timeoutMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

struct Pane {
  PlayerItemPtr item;
  std::unique_ptr<Player> player;
  int frames = 0;

  explicit Pane(const Clip &clip, QSize display = QSize(960, 540)) {
    item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(clip.path)));
    player = std::make_unique<Player>(item);
    player->videoOutput()->setDisplaySize(display);
    QObject::connect(player->videoOutput(), &VideoOutput::frameChanged, [this] { ++frames; });
    pumpUntil([&] { return item->status() != PlayerItemStatus::Unknown; });
  }
  MediaTime frameTime(const Clip &clip, int index) const {
    return MediaTime::make(index * 100, clip.fps * 100);
  }
  // Milliseconds from the call to the new frame on the output.
  double timed(const std::function<void()> &action) {
    const int before = frames;
    QElapsedTimer timer;
    timer.start();
    action();
    pumpUntil([&] { return frames > before; });
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }
  double seekExactly(const MediaTime &time) {
    bool done = false;
    QElapsedTimer timer;
    timer.start();
    item->seekToTime(time, MediaTime::zero(), MediaTime::zero(), [&](bool) { done = true; });
    pumpUntil([&] { return done; });
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }
  // Waits until the prefetcher stops filling the cache.
  void settle() {
    int count = -1;
    while (count != item->cachedFrameCount()) {
      count = item->cachedFrameCount();
      QElapsedTimer wait;
      wait.start();
      pumpUntil([&] { return wait.elapsed() > 150; });
    }
  }
};

// ---- Benchmarks ----

void SequentialDecode(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  for (auto _ : state) {
    // The file is read once first, so that neither side pays for the disk.
    {
      PlainDecoder warm(clip.path);
      while (warm.next() >= 0) {
      }
    }
    QElapsedTimer timer;
    timer.start();
    int baselineFrames = 0;
    {
      PlainDecoder plain(clip.path);
      while (plain.next() >= 0) {
        ++baselineFrames;
      }
    }
    const double baselineSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    int ourFrames = 0;
    {
      VideoDecoder decoder;
      decoder.open(clip.path, nullptr);
      bool atEnd = false;
      Error error;
      while (decoder.next(&error, &atEnd)) {
        ++ourFrames;
      }
    }
    const double ourSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    state.counters["baseline_fps"] = baselineFrames / baselineSeconds;
    state.counters["ours_fps"] = ourFrames / ourSeconds;
    state.counters["ratio"] = (ourFrames / ourSeconds) / (baselineFrames / baselineSeconds);
  }
  state.SetLabel(clip.name);
}

void ExactSeek(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, clip.frames - 1);
  const int samples = clip.fps >= 200 ? 120 : 60;
  for (auto _ : state) {
    // The same frames, in the same order, for each side: the tail of 60 random seeks depends more on which
    // frames were drawn (how far each lies behind its key frame) than on the decoder.
    std::vector<int> targets(samples);
    for (int &target : targets) {
      target = pick(random);
    }
    std::vector<double> baseline, cold, player, playerCold;
    {
      PlainDecoder plain(clip.path);
      const int64_t step = plain.frameDuration();
      for (int i = 0; i < samples; ++i) {
        QElapsedTimer timer;
        timer.start();
        plain.decodeTo(targets[i] * step);
        baseline.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      }
    }
    {
      // The item's own decode path from a cold position, including the picture for painting.
      VideoDecoder decoder;
      decoder.open(clip.path, nullptr);
      FrameConverter converter;
      for (int i = 0; i < samples; ++i) {
        const MediaTime time = MediaTime::make(targets[i] * 100, clip.fps * 100);
        QElapsedTimer timer;
        timer.start();
        decoder.seek(0); // forget the position, as a far seek would
        const DecodedFrame frame = decoder.locate(decoder.ptsAtOrBefore(time), 0, 0, nullptr, {}, nullptr);
        const QImage image = converter.toImage(
            frame.frame.get(),
            FrameConverter::fittedSize(QSize(frame.frame->width, frame.frame->height), QSize(960, 540)));
        benchmark::DoNotOptimize(image.constBits());
        cold.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      }
    }
    {
      Pane pane(clip);
      for (int i = 0; i < samples; ++i) {
        const qint64 decodedBefore = pane.item->decodedFrameCount();
        const double milliseconds = pane.seekExactly(pane.frameTime(clip, targets[i]));
        player.push_back(milliseconds);
        if (pane.item->decodedFrameCount() != decodedBefore) {
          playerCold.push_back(milliseconds); // the cache could not answer: the item decoded
        }
      }
    }
    report(state, "baseline_seek", baseline);
    report(state, "cold_seek", cold);
    report(state, "player_seek", player);
    report(state, "player_cold_seek", playerCold);
    state.counters["player_cold_seeks"] = static_cast<double>(playerCold.size());
  }
  state.SetLabel(clip.name);
}

void Steps(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  std::mt19937 random(7);
  const int samples = 40;
  for (auto _ : state) {
    std::vector<double> warmForward, warmBackward, coldForward, coldBackward;
    {
      Pane pane(clip);
      pane.seekExactly(pane.frameTime(clip, clip.frames / 2));
      pane.settle();
      state.counters["cache_MB"] = static_cast<double>(pane.item->cachedFrameBytes()) / (1024.0 * 1024.0);
      state.counters["cache_frames"] = pane.item->cachedFrameCount();
      for (int i = 0; i < samples; ++i) {
        warmBackward.push_back(pane.timed([&] { pane.item->stepByCount(-1); }));
      }
      for (int i = 0; i < samples; ++i) {
        warmForward.push_back(pane.timed([&] { pane.item->stepByCount(1); }));
      }
    }
    std::uniform_int_distribution<int> second(1, clip.seconds - 1);
    std::vector<double> baselineBack;
    PlainDecoder plain(clip.path);
    for (int i = 0; i < 12; ++i) {
      Pane pane(clip);
      // On a key frame, the frame before lies in the previous group: nothing of it is decoded yet. The
      // baseline's seek-and-decode of that frame is the least such a step can cost.
      const int key = second(random) * clip.fps;
      QElapsedTimer timer;
      timer.start();
      plain.decodeTo((key - 1) * plain.frameDuration());
      baselineBack.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      pane.seekExactly(pane.frameTime(clip, key));
      coldBackward.push_back(pane.timed([&] { pane.item->stepByCount(-1); }));
      pane.seekExactly(pane.frameTime(clip, second(random) * clip.fps + clip.fps / 2));
      coldForward.push_back(pane.timed([&] { pane.item->stepByCount(1); }));
    }
    report(state, "warm_back", warmBackward);
    report(state, "warm_fwd", warmForward);
    report(state, "cold_back", coldBackward);
    report(state, "baseline_back", baselineBack);
    report(state, "cold_fwd", coldForward);
  }
  state.SetLabel(clip.name);
}

void FirstFrame(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  for (auto _ : state) {
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) {
      QElapsedTimer timer;
      timer.start();
      const PlayerItemPtr item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(clip.path)));
      Player player(item);
      pumpUntil(
          [&] { return player.videoOutput()->hasImage() || item->status() == PlayerItemStatus::Failed; });
      times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report(state, "first_frame", times);
  }
  state.SetLabel(clip.name);
}

void Playback(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  for (auto _ : state) {
    Pane pane(clip);
    // Real-time playback from a cold start: how far the shown frame trails the clock, and how fast the
    // item decodes meanwhile.
    const qint64 decodedBefore = pane.item->decodedFrameCount();
    const int shownBefore = pane.frames;
    std::vector<double> lag;
    QElapsedTimer timer;
    timer.start();
    pane.player->setRate(1.0F);
    pumpUntil(
        [&] {
          const MediaTime shown = pane.player->videoOutput()->currentImageTime();
          if (shown.isNumeric()) {
            lag.push_back(std::max(0.0, (pane.player->currentTime().seconds() - shown.seconds()) * 1000.0));
          }
          return pane.player->rate() == 0.0F;
        },
        60000);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    state.counters["decoded_fps"] =
        static_cast<double>(pane.item->decodedFrameCount() - decodedBefore) / seconds;
    state.counters["shown_fps"] = (pane.frames - shownBefore) / seconds;
    state.counters["clip_fps"] = clip.fps;
    report(state, "lag", lag);
  }
  state.SetLabel(clip.name);
}

} // namespace

BENCHMARK(SequentialDecode)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExactSeek)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Steps)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFrame)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Playback)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv); // the workspace benchmarks show widgets
  av_log_set_level(AV_LOG_ERROR);
  makeClips();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
