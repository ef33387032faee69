// The process's memory with both panes of the workspace loaded (1080p240 in Video B, 4K60 in Video A)
// and over 20 alternate loads after that: each load replaces the movie of one pane (left and right in
// turn) by the other clip, and the user then moves to the middle of the swing and steps back a few
// frames, so every cache and decoder is at work. The workspace runs in a process of its own (this
// binary started again with `--memory-probe`), so what other benchmarks left behind does not count and
// the figure is the application's.
//
// Counters (MB of resident memory): `empty` (the workspace before any load), `both_loaded`,
// `after_load_3`, `after_load_20`, `peak` (the most after any of the 20), `growth_after_load_3` (the most
// a load from the seventh on stood above the load four before it, which left the panes with the same
// movies), and `bound` = the frame-cache budget + the store of reusable pictures + 500 MB. The label
// lists every load as "resident(cached frames+kept pictures)".

#include "BenchSupport.h"
#include "platform/media/FrameCache.h"
#include "platform/media/PictureBuffers.h"
#include "platform/media/PlayerItem.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVMovieView.h"
#include "workspace/MovieAreaViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kAlternateLoads = 20;

QString clipPath(const char *name) {
  return QDir(QDir::tempPath()).filePath(QStringLiteral("zembrix-bench-clips/%1.mov").arg(name));
}

double residentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) {
    return 0;
  }
  return static_cast<double>(fields[1].toLongLong()) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// Runs the event loop for `ms` milliseconds.
void pumpFor(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  pumpUntil([&] { return elapsed.elapsed() >= ms; }, ms + 1000);
}

// The workspace in a shown window of the size it has in a 1600 x 1000 main window beside the library.
struct Workspace {
  QWidget window;
  MovieAreaViewController controller;

  Workspace() {
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller.view());
    window.resize(1300, 940);
    window.show();
  }

  BRVMovieView *view(bool left) const {
    return (left ? controller.moviePlayerLeft() : controller.moviePlayerRight())->movieView();
  }

  // Loads `path` into a pane as the command line does, waits for its first picture, moves to the middle
  // of the clip, steps back five frames and waits until the caches and the process's memory settle.
  bool load(bool left, const QString &path) {
    BRVMovieView *movieView = view(left);
    const PlayerItem *before = movieView->playerItem().get();
    controller.loadExternalFileIntoPane(left, path);
    const bool shown = pumpUntil(
        [&] {
          const PlayerItemPtr item = movieView->playerItem();
          return item && item.get() != before && item->status() == PlayerItemStatus::ReadyToPlay &&
                 movieView->playerLayer()->player() && movieView->movieURL().toLocalFile() == path;
        },
        30000);
    if (!shown) {
      return false;
    }
    pumpFor(300);
    movieView->setPlayheadTo(0.5);
    pumpFor(300);
    for (int i = 0; i < 5; ++i) {
      movieView->stepMovieBackwards();
      pumpFor(50);
    }
    settle();
    return true;
  }

  // Until neither pane's cache nor the resident memory has changed for 2.5 s (at most 30 s): idle
  // decoders give their pictures back a second after their last work.
  void settle() {
    QElapsedTimer total;
    total.start();
    qint64 lastBytes = -1;
    double lastResident = -1;
    int quietRounds = 0;
    while (quietRounds < 12 && total.elapsed() < 30000) {
      pumpFor(200);
      qint64 bytes = 0;
      for (bool left : {true, false}) {
        if (const PlayerItemPtr item = view(left)->playerItem()) {
          bytes += item->cachedFrameBytes();
        }
      }
      const double resident = residentMegabytes();
      const bool quiet = bytes == lastBytes && std::abs(resident - lastResident) < 2.0;
      quietRounds = quiet ? quietRounds + 1 : 0;
      lastBytes = bytes;
      lastResident = resident;
    }
  }
};

// The child process: prints one JSON object with the figures.
int runProbe() {
  const QString hd = clipPath("1080p240");
  const QString uhd = clipPath("4K60");
  QJsonObject figures;
  {
    Workspace workspace;
    pumpFor(500);
    figures["empty"] = residentMegabytes();
    if (!workspace.load(true, hd) || !workspace.load(false, uhd)) {
      std::fprintf(stderr, "memory probe: the clips did not load\n");
      return 1;
    }
    figures["both_loaded"] = residentMegabytes();
    const auto breakdown = [&](double resident) {
      qint64 cached = 0;
      for (bool pane : {true, false}) {
        if (const PlayerItemPtr item = workspace.view(pane)->playerItem()) {
          cached += item->cachedFrameBytes();
        }
      }
      return QStringLiteral("%1(%2+%3)")
          .arg(resident, 0, 'f', 0)
          .arg(double(cached) / 1048576.0, 0, 'f', 0)
          .arg(double(libav::pictureStoreRetainedBytes()) / 1048576.0, 0, 'f', 0);
    };
    QStringList series{breakdown(figures["both_loaded"].toDouble()) + QLatin1Char(':')};
    bool leftShowsHd = true;
    bool rightShowsHd = false;
    // The pane contents come back every four loads: each load is compared with the one four loads
    // before it, from the third on.
    QList<double> resident;
    for (int load = 1; load <= kAlternateLoads; ++load) {
      const bool left = load % 2 == 1;
      bool &showsHd = left ? leftShowsHd : rightShowsHd;
      showsHd = !showsHd;
      if (!workspace.load(left, showsHd ? hd : uhd)) {
        std::fprintf(stderr, "memory probe: load %d did not finish\n", load);
        return 1;
      }
      resident << residentMegabytes();
      series << breakdown(resident.last());
    }
    double growth = 0;
    for (qsizetype i = 3 + 4 - 1; i < resident.size(); ++i) {
      growth = std::max(growth, resident[i] - resident[i - 4]);
    }
    figures["after_load_3"] = resident[2];
    figures["after_load_20"] = resident.last();
    figures["peak"] = *std::max_element(resident.begin(), resident.end());
    figures["growth_after_load_3"] = growth;
    figures["series"] = series.join(QLatin1Char(' '));
  }
  const qint64 budget = FrameCacheBudget::shared().limitBytes();
  figures["budget"] = static_cast<double>(budget) / (1024.0 * 1024.0);
  figures["store"] = static_cast<double>(libav::pictureStoreLimitBytes()) / (1024.0 * 1024.0);
  std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
  return 0;
}

void WorkspaceMemory(benchmark::State &state) {
  for (auto _ : state) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-probe")});
    if (!probe.waitForFinished(15 * 60 * 1000) || probe.exitCode() != 0) {
      state.SkipWithError("the memory probe failed");
      return;
    }
    const QByteArray output = probe.readAllStandardOutput().trimmed();
    const QJsonObject figures = QJsonDocument::fromJson(output.split('\n').last()).object();
    for (const char *key : {"empty", "both_loaded", "after_load_3", "after_load_20", "peak",
                            "growth_after_load_3", "budget", "store"}) {
      state.counters[key] = figures.value(QLatin1String(key)).toDouble();
    }
    state.counters["bound"] = figures.value("budget").toDouble() + figures.value("store").toDouble() + 500;
    state.SetLabel(figures.value("series").toString().toStdString());
  }
}

// The probe runs before the benchmark library sees the arguments.
[[maybe_unused]] const bool probeRegistered = [] {
  BenchProbes::add(QStringLiteral("--memory-probe"), runProbe);
  return true;
}();

} // namespace

BENCHMARK(WorkspaceMemory)->Iterations(1)->Unit(benchmark::kSecond);
