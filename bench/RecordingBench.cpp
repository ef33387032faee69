// Record Analysis: recording the two-pane area while both panes play (frames kept per second, frames
// dropped, how busy the main thread is) and the time from stop to the finished movie.

#include "platform/media/AudioRecorder.h"
#include "recording/ScreenRecorder.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVMovieView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <optional>

namespace {

// Silence at the pace of a real microphone (benchmark machines have none).
class SilentMicrophone : public AudioInputSource {
public:
  bool start(int, int, Deliver deliver, int *rate, int *channels, Error *) override {
    *rate = 44100;
    *channels = 1;
    _deliver = std::move(deliver);
    _clock.start();
    QObject::connect(&_timer, &QTimer::timeout, [this] { piece(); });
    _timer.start(20);
    return true;
  }
  void stop() override {
    piece();
    _timer.stop();
  }

private:
  void piece() {
    const qint64 due = _clock.nsecsElapsed() * 441 / 10'000'000 - _done;
    if (due > 0) {
      std::vector<float> samples(size_t(due), 0.0F);
      _done += due;
      _deliver(samples.data(), int(due));
    }
  }
  Deliver _deliver;
  QElapsedTimer _clock;
  QTimer _timer;
  qint64 _done = 0;
};

qint64 threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void pumpFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void RecordTwoPlayingPanes(benchmark::State &state) {
  const int height = int(state.range(0));
  const int width = height * 16 / 9;
  AudioRecorder::setSourceFactory([] { return std::make_unique<SilentMicrophone>(); });
  QWidget window;
  BRVMoviePlayerViewController left;
  BRVMoviePlayerViewController right;
  auto *row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(left.view());
  row->addWidget(right.view());
  window.resize(width, height);
  window.show();
  const QString clip = QDir(QDir::tempPath()).filePath(QStringLiteral("zembrix-bench-clips/1080p240.mov"));
  for (BRVMoviePlayerViewController *pane : {&left, &right}) {
    pane->movieView()->loadMovieAtURL(QUrl::fromLocalFile(clip), true);
  }
  pumpFor(1500);
  for (BRVMoviePlayerViewController *pane : {&left, &right}) {
    if (pane->movieView()->player()) {
      pane->movieView()->playPauseMovie();
      pane->movieView()->player()->setRate(1.0F);
    }
  }
  QTemporaryDir dir;
  for (auto _ : state) {
    ScreenRecorder recorder(&window, {});
    const Error started = recorder.startWithOutputLocation(QUrl::fromLocalFile(dir.filePath("analysis.mov")),
                                                           MediaTime::indefinite());
    if (!started.isNull()) {
      state.SkipWithError(started.localizedDescription().toUtf8().constData());
      break;
    }
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu = threadCpuNs();
    pumpFor(5000);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    state.counters["framesPerSecond"] = double(recorder.writtenFrameCount()) / seconds;
    state.counters["dropped"] = double(recorder.droppedFrameCount());
    state.counters["mainThreadBusy"] = double(threadCpuNs() - cpu) / double(wall.nsecsElapsed());
    QElapsedTimer stopping;
    stopping.start();
    std::optional<Error> done;
    recorder.stopWithCompletionHandler([&](const Error &error) { done = error; });
    while (!done) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.counters["stopToFileMs"] = double(stopping.elapsed());
  }
  AudioRecorder::setSourceFactory({});
}

} // namespace

BENCHMARK(RecordTwoPlayingPanes)->Arg(1080)->Arg(1440)->Iterations(1)->Unit(benchmark::kMillisecond);
