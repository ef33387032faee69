// Media benchmarks: exact seeks, frame steps, first frame, decode throughput and cache memory of the
// player, beside a plain libav decode loop over the same clips. The clips are made here on first run and
// kept in the temporary folder ("zembrix-bench-clips").

#include "BenchSupport.h"
#include "platform/media/FrameCache.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/PictureBuffers.h"
#include "platform/media/Player.h"
#include "platform/media/VideoDecoder.h"
#include "platform/media/VideoOutput.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
      state.counters["bytes_per_frame"] =
          static_cast<double>(pane.item->cachedFrameBytes()) / std::max(pane.item->cachedFrameCount(), 1);
      state.counters["budget_MB"] =
          static_cast<double>(FrameCacheBudget::shared().limitBytes()) / (1024.0 * 1024.0);
      // Freed pictures kept for reuse, on top of the budget.
      state.counters["reuse_store_MB"] =
          static_cast<double>(libav::pictureStoreLimitBytes()) / (1024.0 * 1024.0);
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

// ---- Work that one pane or both panes do at once ----

// Waits `milliseconds` while the event loop runs (a person's reaction time between two actions).
void pause(int milliseconds) {
  QElapsedTimer wait;
  wait.start();
  pumpUntil([&] { return wait.elapsed() >= milliseconds; });
}

// Exact seeks to the same fractions of each clip on every pane at once; each pane's time to its completion.
std::vector<std::vector<double>> seekTogether(const std::vector<Pane *> &panes,
                                              const std::vector<const Clip *> &clips,
                                              const std::vector<double> &fractions) {
  std::vector<std::vector<double>> times(panes.size());
  for (const double fraction : fractions) {
    std::vector<double> done(panes.size(), -1);
    QElapsedTimer timer;
    timer.start();
    for (size_t p = 0; p < panes.size(); ++p) {
      const int index = std::min(clips[p]->frames - 1, static_cast<int>(fraction * clips[p]->frames));
      panes[p]->item->seekToTime(panes[p]->frameTime(*clips[p], index), MediaTime::zero(), MediaTime::zero(),
                                 [&done, &timer, p](bool) { done[p] = timer.nsecsElapsed() / 1e6; });
    }
    pumpUntil([&] { return std::all_of(done.begin(), done.end(), [](double d) { return d >= 0; }); });
    for (size_t p = 0; p < panes.size(); ++p) {
      times[p].push_back(done[p]);
    }
  }
  return times;
}

// One step by `count` on every pane at once; each pane's time until its new picture is on the output.
std::vector<double> stepTogether(const std::vector<Pane *> &panes, int count) {
  std::vector<int> before;
  for (Pane *pane : panes) {
    before.push_back(pane->frames);
  }
  std::vector<double> done(panes.size(), -1);
  QElapsedTimer timer;
  timer.start();
  for (Pane *pane : panes) {
    pane->item->stepByCount(count);
  }
  pumpUntil([&] {
    bool all = true;
    for (size_t p = 0; p < panes.size(); ++p) {
      if (done[p] < 0 && panes[p]->frames > before[p]) {
        done[p] = timer.nsecsElapsed() / 1e6;
      }
      all = all && done[p] >= 0;
    }
    return all;
  });
  return done;
}

// Steps back 150 ms after exact seeks (to a key frame, and into the middle of a group): what a user does
// after jumping to a position. Fresh panes each time, so that nothing of the groups is cached before.
struct BackAfterSeek {
  std::vector<std::vector<double>> all, onKey;
};
BackAfterSeek backAfterSeek(const std::vector<const Clip *> &clips, int samples) {
  BackAfterSeek result{std::vector<std::vector<double>>(clips.size()),
                       std::vector<std::vector<double>>(clips.size())};
  std::mt19937 random(11);
  for (int i = 0; i < samples; ++i) {
    std::vector<std::unique_ptr<Pane>> owned;
    std::vector<Pane *> panes;
    for (const Clip *clip : clips) {
      owned.push_back(std::make_unique<Pane>(*clip));
      panes.push_back(owned.back().get());
    }
    const bool key = i % 2 == 0;
    std::uniform_int_distribution<int> second(1, 2);
    const int at = second(random);
    std::vector<double> done(panes.size(), -1);
    for (size_t p = 0; p < panes.size(); ++p) {
      const Clip &clip = *clips[p];
      const int index = at * clip.fps + (key ? 0 : clip.fps / 3);
      panes[p]->item->seekToTime(panes[p]->frameTime(clip, index), MediaTime::zero(), MediaTime::zero(),
                                 [&done, p](bool) { done[p] = 1; });
    }
    pumpUntil([&] { return std::all_of(done.begin(), done.end(), [](double d) { return d >= 0; }); });
    pause(150);
    const std::vector<double> steps = stepTogether(panes, -1);
    for (size_t p = 0; p < panes.size(); ++p) {
      result.all[p].push_back(steps[p]);
      if (key) {
        result.onKey[p].push_back(steps[p]);
      }
    }
  }
  return result;
}

// Drags the position slider across each clip at 60 positions a second for 2 s, as the pane's slider
// does: every position is an exact seek, issued on time whatever the panes are doing. For each picture
// shown: the position it is the exact frame of (the latest such), and the time since that position was
// issued; a picture that is the frame of no position issued is counted as inexact.
struct ScrubFigures {
  std::vector<double> latency;
  double shownPerSecond = 0;
  int inexact = 0;
};
std::vector<ScrubFigures> scrub(const std::vector<Pane *> &panes, const std::vector<const Clip *> &clips) {
  constexpr int kPositions = 120;
  constexpr double kInterval = 1000.0 / 60.0;
  std::vector<ScrubFigures> figures(panes.size());
  // Per pane: the frame index of each issued position and when it was issued.
  std::vector<std::vector<std::pair<int, double>>> issued(panes.size());
  std::vector<QMetaObject::Connection> connections;
  QElapsedTimer timer;
  std::vector<int> shown(panes.size(), 0);
  for (size_t p = 0; p < panes.size(); ++p) {
    const Clip &clip = *clips[p];
    Pane *pane = panes[p];
    connections.push_back(
        QObject::connect(pane->player->videoOutput(), &VideoOutput::frameChanged, [&, p, pane] {
          if (issued[p].empty()) {
            return;
          }
          const double now = timer.nsecsElapsed() / 1e6;
          const MediaTime time = pane->player->videoOutput()->currentImageTime();
          const int index = static_cast<int>(std::llround(time.seconds() * clip.fps));
          ++shown[p];
          for (auto it = issued[p].rbegin(); it != issued[p].rend(); ++it) {
            if (it->first == index) {
              figures[p].latency.push_back(now - it->second);
              return;
            }
          }
          ++figures[p].inexact;
        }));
  }
  timer.start();
  for (int i = 0; i < kPositions; ++i) {
    pumpUntil([&] { return timer.nsecsElapsed() / 1e6 >= i * kInterval; });
    for (size_t p = 0; p < panes.size(); ++p) {
      const Clip &clip = *clips[p];
      const int index = std::min(clip.frames - 1, i * clip.frames / kPositions);
      issued[p].emplace_back(index, timer.nsecsElapsed() / 1e6);
      // Half-way into the frame, as a slider position is.
      panes[p]->item->seekToTime(MediaTime::make(index * 100 + 50, clip.fps * 100), MediaTime::zero(),
                                 MediaTime::zero());
    }
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  pause(300); // the last position's frame
  for (size_t p = 0; p < panes.size(); ++p) {
    figures[p].shownPerSecond = shown[p] / seconds;
  }
  for (const auto &connection : connections) {
    QObject::disconnect(connection);
  }
  return figures;
}

// Real-time playback of every pane at once from a cold start (synced: started together).
struct PlaybackFigures {
  std::vector<double> lag;
  double shownPerSecond = 0, decodedPerSecond = 0;
};
std::vector<PlaybackFigures> playTogether(const std::vector<Pane *> &panes) {
  std::vector<PlaybackFigures> figures(panes.size());
  std::vector<qint64> decodedBefore;
  std::vector<int> shownBefore;
  for (Pane *pane : panes) {
    decodedBefore.push_back(pane->item->decodedFrameCount());
    shownBefore.push_back(pane->frames);
  }
  QElapsedTimer timer;
  timer.start();
  for (Pane *pane : panes) {
    pane->player->setRate(1.0F);
  }
  std::vector<double> ended(panes.size(), -1);
  pumpUntil(
      [&] {
        bool all = true;
        for (size_t p = 0; p < panes.size(); ++p) {
          Pane *pane = panes[p];
          if (ended[p] >= 0) {
            continue;
          }
          const MediaTime shown = pane->player->videoOutput()->currentImageTime();
          if (shown.isNumeric()) {
            figures[p].lag.push_back(
                std::max(0.0, (pane->player->currentTime().seconds() - shown.seconds()) * 1000.0));
          }
          if (pane->player->rate() == 0.0F) {
            ended[p] = timer.nsecsElapsed() / 1e9;
          }
          all = all && ended[p] >= 0;
        }
        return all;
      },
      60000);
  for (size_t p = 0; p < panes.size(); ++p) {
    figures[p].shownPerSecond = (panes[p]->frames - shownBefore[p]) / ended[p];
    figures[p].decodedPerSecond =
        static_cast<double>(panes[p]->item->decodedFrameCount() - decodedBefore[p]) / ended[p];
  }
  return figures;
}

void reportScrub(benchmark::State &state, const std::string &prefix, const ScrubFigures &figures) {
  report(state, (prefix + "scrub_latency").c_str(), figures.latency);
  state.counters[prefix + "scrub_shown_fps"] = figures.shownPerSecond;
  state.counters[prefix + "scrub_inexact"] = figures.inexact;
}

void reportPlayback(benchmark::State &state, const std::string &prefix, const PlaybackFigures &figures) {
  report(state, (prefix + "play_lag").c_str(), figures.lag);
  state.counters[prefix + "play_shown_fps"] = figures.shownPerSecond;
  state.counters[prefix + "play_decoded_fps"] = figures.decodedPerSecond;
}

void Playback(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  for (auto _ : state) {
    Pane pane(clip);
    // Real-time playback from a cold start: how far the shown frame trails the clock, and how fast the
    // item decodes meanwhile.
    const PlaybackFigures figures = playTogether({&pane})[0];
    state.counters["decoded_fps"] = figures.decodedPerSecond;
    state.counters["shown_fps"] = figures.shownPerSecond;
    state.counters["clip_fps"] = clip.fps;
    report(state, "lag", figures.lag);
  }
  state.SetLabel(clip.name);
}

// One pane: the step back 150 ms after a seek, and scrubbing.
void SettledBackStep(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  for (auto _ : state) {
    const BackAfterSeek back = backAfterSeek({&clip}, 16);
    report(state, "back_after_seek", back.all[0]);
    report(state, "back_after_key_seek", back.onKey[0]);
  }
  state.SetLabel(clip.name);
}

void Scrub(benchmark::State &state) {
  const Clip &clip = g_clips[state.range(0)];
  for (auto _ : state) {
    Pane pane(clip);
    reportScrub(state, "", scrub({&pane}, {&clip})[0]);
  }
  state.SetLabel(clip.name);
}

// Both panes loaded (1080p240 in one, 4K60 in the other), doing the same work at once: seeks, warm steps,
// steps back after a seek, scrubbing and synced playback. Counters start with the clip's name.
void TwoPanes(benchmark::State &state) {
  const std::vector<const Clip *> clips{&g_clips[0], &g_clips[1]};
  const std::vector<std::string> prefixes{"hd_", "4k_"};
  for (auto _ : state) {
    {
      Pane first(*clips[0]);
      Pane second(*clips[1]);
      const std::vector<Pane *> panes{&first, &second};
      std::mt19937 random(42);
      std::uniform_real_distribution<double> pick(0.0, 1.0);
      std::vector<double> fractions(60);
      for (double &fraction : fractions) {
        fraction = pick(random);
      }
      const auto seeks = seekTogether(panes, clips, fractions);
      for (size_t p = 0; p < panes.size(); ++p) {
        report(state, (prefixes[p] + "player_seek").c_str(), seeks[p]);
      }
      seekTogether(panes, clips, {0.5});
      first.settle();
      second.settle();
      std::vector<std::vector<double>> back(2), forward(2);
      for (int i = 0; i < 40; ++i) {
        const std::vector<double> steps = stepTogether(panes, -1);
        for (size_t p = 0; p < panes.size(); ++p) {
          back[p].push_back(steps[p]);
        }
      }
      for (int i = 0; i < 40; ++i) {
        const std::vector<double> steps = stepTogether(panes, 1);
        for (size_t p = 0; p < panes.size(); ++p) {
          forward[p].push_back(steps[p]);
        }
      }
      for (size_t p = 0; p < panes.size(); ++p) {
        report(state, (prefixes[p] + "warm_back").c_str(), back[p]);
        report(state, (prefixes[p] + "warm_fwd").c_str(), forward[p]);
      }
    }
    const BackAfterSeek back = backAfterSeek(clips, 16);
    for (size_t p = 0; p < clips.size(); ++p) {
      report(state, (prefixes[p] + "back_after_seek").c_str(), back.all[p]);
      report(state, (prefixes[p] + "back_after_key_seek").c_str(), back.onKey[p]);
    }
    {
      Pane first(*clips[0]);
      Pane second(*clips[1]);
      const auto figures = scrub({&first, &second}, clips);
      for (size_t p = 0; p < clips.size(); ++p) {
        reportScrub(state, prefixes[p], figures[p]);
      }
    }
    {
      Pane first(*clips[0]);
      Pane second(*clips[1]);
      const auto figures = playTogether({&first, &second});
      for (size_t p = 0; p < clips.size(); ++p) {
        reportPlayback(state, prefixes[p], figures[p]);
      }
    }
  }
  state.SetLabel("1080p240 + 4K60");
}

} // namespace

BENCHMARK(SequentialDecode)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExactSeek)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Steps)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFrame)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Playback)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SettledBackStep)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Scrub)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TwoPanes)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv); // the workspace benchmarks show widgets
  av_log_set_level(AV_LOG_ERROR);
  makeClips();
  if (int exitCode = 0; BenchProbes::run(argc, argv, &exitCode)) {
    return exitCode;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
