// Record Analysis: recording the workspace's two-pane area while both panes play (frames kept per second,
// frames dropped, how busy the main thread is, the time from stop to the finished movie), and the stop of a
// clip appended into the middle of a minute-long recording.

#include "BenchSupport.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/Player.h"
#include "recording/ScreenRecorder.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/model/BRVCDVideo.h"
#include "workspace/BRVCustomViews.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVMovieView.h"
#include "workspace/MovieAreaViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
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
    QObject::connect(&_timer, &QTimer::timeout, [this] { deliverDue(); });
    _timer.start(20);
    return true;
  }
  void stop() override {
    deliverDue();
    _timer.stop();
  }

private:
  void deliverDue() {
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

// The recorders of a benchmark hear the silent microphone.
struct SilentMicrophoneScope {
  SilentMicrophoneScope() {
    AudioRecorder::setSourceFactory([] { return std::make_unique<SilentMicrophone>(); });
  }
  ~SilentMicrophoneScope() { AudioRecorder::setSourceFactory({}); }
};

qint64 threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The real event loop, which waits between events, so that the main thread's busy share means something.
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The workspace as Record Analysis sees it: both panes play the 1080p240 clip in a loop, and the view is
// sized so that the recorded area (less the toolbars, as the workspace hands over) is `area`.
struct PlayingWorkspace {
  MovieAreaViewController controller;
  std::unique_ptr<BRVCDVideo> videos[2] = {BRVCDVideo::makeWithoutContext(),
                                           BRVCDVideo::makeWithoutContext()};
  EdgeInsets insets;

  bool open(const QSize &area) {
    QWidget *view = controller.view();
    view->show();
    // The insets as the workspace hands them over; the view grows by them.
    const auto fit = [&] {
      BRVMoviePlayerViewController *left = controller.moviePlayerLeft();
      insets.top = controller.toolbarContainer() ? controller.toolbarContainer()->height() : 0;
      insets.bottom = left && left->movieToolbar() ? left->movieToolbar()->height() : 0;
      view->resize(area.width(), area.height() + int(insets.top + insets.bottom));
    };
    fit();
    const QUrl clip = QUrl::fromLocalFile(
        QDir(QDir::tempPath()).filePath(QStringLiteral("zembrix-bench-clips/1080p240.mov")));
    if (controller.loadIntoLeftPlayerMovie(videos[0].get(), clip, 0, true) != 0 ||
        controller.loadIntoRightPlayerMovie(videos[1].get(), clip, 0, true) != 0) {
      return false;
    }
    BRVMovieView *panes[] = {controller.moviePlayerLeft()->movieView(),
                             controller.moviePlayerRight()->movieView()};
    pumpUntil([&] { return panes[0]->player() && panes[1]->player(); }, 20000);
    for (BRVMovieView *pane : panes) {
      if (!pane->player()) {
        return false;
      }
      Zembrix::setLoopPlayback(*pane->player(), true);
      pane->playPauseMovie();
      pane->player()->setRate(1.0F);
    }
    runFor(1000); // let the caches settle
    fit();        // the toolbars may have changed with the layout: the recorded area stays as asked
    return true;
  }
};

// The workspace with a recorded area of the benchmark's height (16:9).
bool openAtHeight(benchmark::State &state, PlayingWorkspace &workspace) {
  const int height = int(state.range(0));
  if (workspace.open(QSize(height * 16 / 9, height))) {
    return true;
  }
  state.SkipWithError("cannot play the 1080p240 clip in both panes");
  return false;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

struct Take {
  double framesPerSecond = 0;
  double dropped = 0;
  double mainThreadBusy = 0;
  double stopToFileMs = 0;
  bool failed = false;
};

Take recordTake(PlayingWorkspace &workspace, const QString &output, const MediaTime &insertAt, int ms) {
  Take take;
  ScreenRecorder recorder(workspace.controller.view(), workspace.insets);
  if (!recorder.startWithOutputLocation(QUrl::fromLocalFile(output), insertAt).isNull()) {
    take.failed = true;
    return take;
  }
  QElapsedTimer wall;
  wall.start();
  const qint64 cpu = threadCpuNs();
  runFor(ms);
  const double seconds = double(wall.nsecsElapsed()) / 1e9;
  take.framesPerSecond = double(recorder.writtenFrameCount()) / seconds;
  take.dropped = double(recorder.droppedFrameCount());
  take.mainThreadBusy = double(threadCpuNs() - cpu) / double(wall.nsecsElapsed());
  QElapsedTimer stopping;
  stopping.start();
  std::optional<Error> done;
  recorder.stopWithCompletionHandler([&](const Error &error) { done = error; });
  pumpUntil([&] { return done.has_value(); }, 600000);
  take.stopToFileMs = double(stopping.elapsed());
  take.failed = !done || !done->isNull();
  return take;
}

void RecordTwoPlayingPanes(benchmark::State &state) {
  const SilentMicrophoneScope microphone;
  PlayingWorkspace workspace;
  QTemporaryDir dir;
  if (!openAtHeight(state, workspace)) {
    return;
  }
  for (auto _ : state) {
    const Take take = recordTake(workspace, dir.filePath("analysis.mov"), MediaTime::indefinite(), 10000);
    if (take.failed) {
      state.SkipWithError("the recording failed");
      break;
    }
    state.counters["framesPerSecond"] = take.framesPerSecond;
    state.counters["dropped"] = take.dropped;
    state.counters["mainThreadBusy"] = take.mainThreadBusy;
    state.counters["stopToFileMs"] = take.stopToFileMs;
  }
}

// What one frame of the recorder costs the main thread: rendering the recorded area of the playing
// workspace, as the frame source does it on each tick.
void RenderRecordedArea(benchmark::State &state) {
  PlayingWorkspace workspace;
  if (!openAtHeight(state, workspace)) {
    return;
  }
  ScreenRecorder recorder(workspace.controller.view(), workspace.insets);
  std::vector<double> ms;
  for (auto _ : state) {
    QCoreApplication::processEvents(); // new pictures of the panes, as between two ticks
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(recorder.renderFrame());
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  state.counters["median_ms"] = median(ms);
}

// What one frame costs the writer thread: converting a rendered picture of the workspace and encoding it
// with the recorder's settings (real-time H.264 at the writer size).
void WriteRecordedFrames(benchmark::State &state) {
  PlayingWorkspace workspace;
  if (!openAtHeight(state, workspace)) {
    return;
  }
  ScreenRecorder recorder(workspace.controller.view(), workspace.insets);
  std::vector<QImage> pictures;
  for (int i = 0; i < 8; ++i) {
    QCoreApplication::processEvents();
    pictures.push_back(recorder.renderFrame());
  }
  const QSize size = ScreenRecorder::writerSizeForArea(recorder.recordedRect().size());
  QTemporaryDir dir;
  MovieWriter writer;
  MovieWriter::Settings settings;
  settings.size = size;
  settings.frameRateNumerator = ScreenRecorder::fps;
  settings.keyFrameInterval = ScreenRecorder::fps;
  settings.bFrames = false;
  settings.realTime = true;
  Error error;
  if (!writer.create(dir.filePath("frames.mp4"), &error) || !writer.addVideoInput(settings, &error) ||
      !writer.startWriting(&error)) {
    state.SkipWithError("cannot write");
    return;
  }
  std::vector<double> ms;
  qint64 frame = 0;
  for (auto _ : state) {
    const QImage &picture = pictures[size_t(frame) % pictures.size()];
    QElapsedTimer timer;
    timer.start();
    writer.appendImageAtFrame(picture.copy(QRect(QPoint(0, 0), size)), frame++, &error);
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  writer.finish(&error);
  state.counters["median_ms"] = median(ms);
}

// A minute recorded first (not measured), then a 30 s clip recorded from 0:30 into it: the stop writes
// the clip, splices it after the first half and moves the minute-long result into place.
void StopClipAppendedIntoAMinute(benchmark::State &state) {
  const SilentMicrophoneScope microphone;
  PlayingWorkspace workspace;
  QTemporaryDir dir;
  if (!workspace.open(QSize(1920, 1080))) {
    state.SkipWithError("cannot play the 1080p240 clip in both panes");
    return;
  }
  const QString output = dir.filePath("analysis.mov");
  for (auto _ : state) {
    state.PauseTiming();
    const Take first = recordTake(workspace, output, MediaTime::indefinite(), 60000);
    state.ResumeTiming();
    const Take appended = recordTake(workspace, output, MediaTime::make(30, 1), 30000);
    if (first.failed || appended.failed) {
      state.SkipWithError("the recording failed");
      break;
    }
    state.counters["stopToFileMs"] = appended.stopToFileMs;
    state.counters["framesPerSecond"] = appended.framesPerSecond;
  }
}

} // namespace

BENCHMARK(RecordTwoPlayingPanes)->Arg(1080)->Arg(1440)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderRecordedArea)->Arg(1080)->Arg(1440)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRecordedFrames)->Arg(1080)->Arg(1440)->Iterations(90)->Unit(benchmark::kMillisecond);
BENCHMARK(StopClipAppendedIntoAMinute)->Iterations(1)->Unit(benchmark::kMillisecond);
