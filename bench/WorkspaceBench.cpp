// Workspace benchmarks: two player panes playing the 1080p240 clip side by side (pictures shown per
// second in each pane and how busy the main thread is meanwhile), one redraw round of the custom-drawn
// views, and loading a 4K movie into a pane (the time the main thread is held).

#include "BenchSupport.h"
#include "shell/window/MainWindowController.h"
#include "workspace/BRVMoviePlayerViewController.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

QString benchClip(const char *name) {
  return QDir(QDir::tempPath()).filePath(QStringLiteral("zembrix-bench-clips/%1.mov").arg(name));
}

// The share of wall time the main thread spends working (its CPU time over the wall time).
class BusyMeter {
public:
  BusyMeter() : _cpuStart(threadCpuNs()) { _wall.start(); }
  double share() const {
    return static_cast<double>(threadCpuNs() - _cpuStart) / static_cast<double>(_wall.nsecsElapsed());
  }

private:
  static qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  QElapsedTimer _wall;
  qint64 _cpuStart;
};

// Two panes side by side in one shown window, as in the workspace.
struct TwoPanes {
  QWidget window;
  BRVMoviePlayerViewController left;
  BRVMoviePlayerViewController right;

  TwoPanes() {
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(left.view());
    row->addWidget(right.view());
    window.resize(1412, 600);
    window.show();
  }

  bool load(const QString &path) {
    for (BRVMoviePlayerViewController *pane : {&left, &right}) {
      if (pane->movieView()->loadMovieAtURL(QUrl::fromLocalFile(path), true) != 0) {
        return false;
      }
    }
    pumpUntil(
        [&] {
          return left.movieView()->playerLayer()->player() && right.movieView()->playerLayer()->player();
        },
        20000);
    return left.movieView()->playerLayer()->player() != nullptr;
  }
};

void TwoPanesPlaying(benchmark::State &state) {
  const float rate = static_cast<float>(state.range(0)) / 100.0F;
  for (auto _ : state) {
    TwoPanes panes;
    if (!panes.load(benchClip("1080p240"))) {
      state.SkipWithError("cannot load the 1080p240 clip");
      return;
    }
    pumpUntil([] { return false; }, 500); // let the caches settle at the start
    int shown[2] = {0, 0};
    int index = 0;
    for (BRVMoviePlayerViewController *pane : {&panes.left, &panes.right}) {
      int *counter = &shown[index++];
      QObject::connect(pane->movieView()->player()->videoOutput(), &VideoOutput::frameChanged, pane,
                       [counter] { ++*counter; });
      pane->movieView()->playPauseMovie();
      pane->movieView()->player()->setRate(rate);
    }
    BusyMeter meter;
    QElapsedTimer wall;
    wall.start();
    // The real event loop, which waits between events, so that the busy share means something.
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    state.counters["left_shown_fps"] = shown[0] / seconds;
    state.counters["right_shown_fps"] = shown[1] / seconds;
    state.counters["content_fps"] = 240 * rate;
    state.counters["main_busy_share"] = meter.share();
  }
  state.SetLabel(rate == 1.0F ? "rate 1" : "rate 0.25");
}

void RedrawRound(benchmark::State &state) {
  TwoPanes panes;
  panes.load(benchClip("1080p240"));
  QCoreApplication::processEvents();
  for (auto _ : state) {
    // The notification's observers run at once; the repaint they ask for follows in the event loop.
    NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification);
    QCoreApplication::processEvents();
  }
}

// The longest stretch the main thread spends in one go (between two waits) while `work` runs, and
// until the view shows the movie.
void Load4KHoldsTheMainThread(benchmark::State &state) {
  const bool asynchronous = state.range(0) != 0;
  std::vector<double> held;
  TwoPanes panes;
  BRVMovieView *view = panes.right.movieView();
  for (auto _ : state) {
    // The longest single stretch between two waits of the main loop, from the call until the movie shows.
    double longest = 0;
    QElapsedTimer stretch;
    stretch.start();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const auto awake =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { stretch.restart(); });
    const auto block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
      longest = std::max(longest, static_cast<double>(stretch.nsecsElapsed()) / 1e6);
    });
    const QUrl url = QUrl::fromLocalFile(benchClip("4K60"));
    if (asynchronous) {
      view->loadMovieAtURLAsynchronously(url, true, {});
    } else {
      view->loadMovieAtURL(url, true);
    }
    longest = std::max(longest, static_cast<double>(stretch.nsecsElapsed()) / 1e6);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (view->playerLayer()->player() && view->player()->videoOutput()->hasImage()) {
        loop.quit();
      }
    });
    poll.start(5);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(awake);
    QObject::disconnect(block);
    held.push_back(longest);
  }
  std::sort(held.begin(), held.end());
  state.counters["longest_stretch_median_ms"] = held[held.size() / 2];
  state.counters["longest_stretch_max_ms"] = held.back();
  state.SetLabel(asynchronous ? "opened on a worker" : "opened on the main thread");
}

} // namespace

BENCHMARK(TwoPanesPlaying)->Arg(100)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawRound)->Unit(benchmark::kMicrosecond);
BENCHMARK(Load4KHoldsTheMainThread)->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond);
