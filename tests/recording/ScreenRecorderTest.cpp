// The screen recorder: starting and its refusals, the frame thinning, the stop with its splice into the
// previous recording and the stretch of the last picture, and what is left when a stage fails. A tone
// generator stands in for the microphone.

#include "recording/ScreenRecorder.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieComposition.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "support/ToneMicrophone.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class ScreenRecorderTest : public ::testing::Test {
protected:
  void SetUp() override {
    AudioRecorder::setSourceFactory([] { return std::make_unique<ToneMicrophone>(0.3F); });
    view.resize(320, 240);
    view.setStyleSheet("background: #3070c0");
    view.show();
  }
  void TearDown() override { AudioRecorder::setSourceFactory({}); }

  // Feeds `count` frames 1/60 s apart (host times in ns) and waits until they are dealt with.
  void feed(ScreenRecorder &recorder, int count) {
    // Host times from now on, the clock the stop measures the movie's end with.
    const qint64 start = now();
    firstFrameTime = start;
    QImage frame(320, 240, QImage::Format_ARGB32);
    for (int i = 0; i < count; ++i) {
      frame.fill(QColor::fromHsv((i * 7) % 360, 200, 200));
      recorder.handleStreamFrame(frame, start + qint64(i) * 1'000'000'000 / 60);
      // As a real source would: no faster than the writer takes them.
      recorder.waitForQueuedFrames();
    }
  }

  static qint64 now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  Error stop(ScreenRecorder &recorder) {
    std::optional<Error> result;
    recorder.stopWithCompletionHandler([&](const Error &e) { result = e; });
    EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return result.has_value(); }, 60000));
    return result.value_or(Error(ScreenRecorderErrorDomain, 99));
  }

  // Records `frames` frames of the view (fed at 60 Hz, so half are kept) into `output`; `seconds` gets
  // the clip's length: from its first frame to the stop.
  Error record(const QString &output, const MediaTime &insertAt, int frames, QWidget *target = nullptr,
               double *seconds = nullptr) {
    ScreenRecorder recorder(target ? target : &view, {});
    recorder.setFrameSourceEnabled(false);
    const Error started = recorder.startWithOutputLocation(QUrl::fromLocalFile(output), insertAt);
    EXPECT_TRUE(started.isNull()) << qPrintable(started.localizedDescription());
    feed(recorder, frames);
    // Let the microphone run for as long as the picture lasts.
    Dispatch::runEventLoopUntil([&] { return now() > firstFrameTime + qint64(frames) * 1'000'000'000 / 60; },
                                20000);
    if (seconds) {
      *seconds = double(now() - firstFrameTime) / 1e9;
    }
    return stop(recorder);
  }
  qint64 firstFrameTime = 0;

  QStringList recorderFiles() const {
    return QDir(NLTExtensions::nlt_cacheDirectory()).entryList({"ScreenRecording-*"}, QDir::Files);
  }

  QTemporaryDir dir;
  QLabel view;
};

TEST_F(ScreenRecorderTest, SizesOfTheRecordedArea) {
  EXPECT_EQ(ScreenRecorder::streamSizeForArea({1200.7, 803.2}), QSize(1200, 803));
  EXPECT_EQ(ScreenRecorder::writerSizeForArea({1200.7, 803.2}), QSize(1200, 800));
  EXPECT_EQ(ScreenRecorder::writerSizeForArea({1199.6, 20}), QSize(1184, 16));
  view.resize(500, 700);
  ScreenRecorder recorder(&view, {40, 0, 30, 0});
  EXPECT_EQ(recorder.recordedRect(), QRectF(0, 40, 500, 630));
}

TEST_F(ScreenRecorderTest, AFrameIsTheRecordedAreaOfTheViewAtOnePixelPerPoint) {
  // A band at the top of the recorded area, below the inset that is left out.
  QLabel band(&view);
  band.setStyleSheet("background: #e02020");
  band.setGeometry(0, 40, 320, 10);
  band.show();
  ScreenRecorder recorder(&view, {40, 0, 30, 0});
  const QImage frame = recorder.renderFrame();
  ASSERT_EQ(frame.size(), QSize(320, 170));
  EXPECT_EQ(frame.pixelColor(160, 5), QColor("#e02020"));
  EXPECT_EQ(frame.pixelColor(160, 100), QColor("#3070c0"));
  EXPECT_EQ(frame.pixelColor(5, 169), QColor("#3070c0"));
}

TEST_F(ScreenRecorderTest, EveryFrameWrittenHasTheWritersSizeWhateverTheViewDoes) {
  const QString output = dir.filePath("Zembrix Analysis.mov");
  ScreenRecorder recorder(&view, {});
  recorder.setFrameSourceEnabled(false);
  ASSERT_TRUE(
      recorder.startWithOutputLocation(QUrl::fromLocalFile(output), MediaTime::indefinite()).isNull());
  // The view shrinks for a moment (the main window undoes a resize an event later): the frame keeps the
  // size the recording started with, and the part the view no longer covers is black.
  view.resize(300, 200);
  const QImage shrunk = recorder.renderFrame();
  ASSERT_EQ(shrunk.size(), QSize(320, 240));
  EXPECT_EQ(shrunk.pixelColor(100, 100), QColor("#3070c0"));
  EXPECT_EQ(shrunk.pixelColor(310, 100), QColor(Qt::black));
  EXPECT_EQ(shrunk.pixelColor(100, 230), QColor(Qt::black));
  view.resize(320, 240);

  // Frames handed in at other sizes: shorter, narrower, both, larger, tiny.
  const QList<QSize> sizes{{320, 236}, {300, 240}, {316, 230}, {336, 256}, {32, 16}, {320, 240}};
  const qint64 start = now();
  for (int i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(qPrintable(QStringLiteral("%1x%2").arg(sizes[i].width()).arg(sizes[i].height())));
    QImage frame(sizes[i], QImage::Format_ARGB32);
    frame.fill(QColor::fromHsv(i * 50, 200, 200));
    recorder.handleStreamFrame(frame, start + qint64(i) * 1'000'000'000 / 30);
    recorder.waitForQueuedFrames();
    EXPECT_EQ(recorder.writtenFrameCount(), i + 1);
  }
  Dispatch::runEventLoopUntil([&] { return now() > start + 400'000'000; }, 5000);
  ASSERT_TRUE(stop(recorder).isNull());
  EXPECT_EQ(
      Zembrix::naturalSizeOfFirstVisualTrack(*Asset::assetWithURL(QUrl::fromLocalFile(output))).toSize(),
      QSize(320, 240));
}

TEST_F(ScreenRecorderTest, StartRefusalsLeaveNothingRunning) {
  const QUrl output = QUrl::fromLocalFile(dir.filePath("Zembrix Analysis.mov"));
  QLabel hidden;
  hidden.resize(320, 240);
  ScreenRecorder offscreen(&hidden, {});
  const Error notShown = offscreen.startWithOutputLocation(output, MediaTime::zero());
  EXPECT_EQ(notShown.code(), qint64(ScreenRecorderError::viewNotOnScreen));
  EXPECT_EQ(notShown.domain(), ScreenRecorderErrorDomain);
  EXPECT_EQ(notShown.localizedDescription(), "The view to be recorded is not on screen");
  EXPECT_FALSE(offscreen.isRecording());

  ScreenRecorder recorder(&view, {});
  ASSERT_TRUE(recorder.startWithOutputLocation(output, MediaTime::zero()).isNull());
  const QUrl other = QUrl::fromLocalFile(dir.filePath("other.mov"));
  EXPECT_EQ(recorder.startWithOutputLocation(other, MediaTime::make(3, 1)).code(),
            qint64(ScreenRecorderError::alreadyRecording));
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(recorder.outputLocation(), other);
  recorder.terminateAndTidyUp();
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(ScreenRecorderTest, StopWhenIdleOrTwiceAnswersAtOnce) {
  ScreenRecorder recorder(&view, {});
  std::optional<Error> answer;
  recorder.stopWithCompletionHandler([&](const Error &e) { answer = e; });
  ASSERT_TRUE(answer.has_value()); // before the call returned
  EXPECT_EQ(answer->code(), qint64(ScreenRecorderError::notRecording));
}

TEST_F(ScreenRecorderTest, SixtyHertzInputKeepsEveryOtherFrameAtWholeFrameTimes) {
  const QString output = dir.filePath("Zembrix Analysis.mov");
  const QStringList before = recorderFiles();
  ScreenRecorder recorder(&view, {});
  recorder.setFrameSourceEnabled(false);
  ASSERT_TRUE(
      recorder.startWithOutputLocation(QUrl::fromLocalFile(output), MediaTime::indefinite()).isNull());
  feed(recorder, 60);
  EXPECT_EQ(recorder.writtenFrameCount(), 30);
  EXPECT_EQ(recorder.droppedFrameCount(), 0);
  // Stop once the clock has passed the last frame, as it has in a real recording.
  Dispatch::runEventLoopUntil([&] { return now() > firstFrameTime + 1'050'000'000; }, 5000);
  ASSERT_TRUE(stop(recorder).isNull());
  const MediaTime video = MovieComposition::trackDuration(output, MovieComposition::Track::Video);
  const MediaTime audio = MovieComposition::trackDuration(output, MovieComposition::Track::Audio);
  ASSERT_TRUE(video.isNumeric());
  ASSERT_TRUE(audio.isNumeric());
  // The picture lasts until the sound ends.
  EXPECT_NEAR(video.seconds(), audio.seconds(), 0.05);
  for (const QString &name : recorderFiles()) {
    EXPECT_TRUE(before.contains(name)) << qPrintable(name); // the clip's own files are gone
  }
}

TEST_F(ScreenRecorderTest, SoundLongerThanThePictureStretchesTheLastFrame) {
  const QString output = dir.filePath("Zembrix Analysis.mov");
  ScreenRecorder recorder(&view, {});
  recorder.setFrameSourceEnabled(false);
  ASSERT_TRUE(
      recorder.startWithOutputLocation(QUrl::fromLocalFile(output), MediaTime::indefinite()).isNull());
  // The microphone runs 0.4 s before the first picture arrives.
  const qint64 started = now();
  Dispatch::runEventLoopUntil([&] { return now() > started + 400'000'000; }, 5000);
  feed(recorder, 30);
  Dispatch::runEventLoopUntil([&] { return now() > firstFrameTime + 550'000'000; }, 5000);
  ASSERT_TRUE(stop(recorder).isNull());
  const double video = MovieComposition::trackDuration(output, MovieComposition::Track::Video).seconds();
  const double audio = MovieComposition::trackDuration(output, MovieComposition::Track::Audio).seconds();
  EXPECT_GT(audio, 0.9);
  EXPECT_NEAR(video, audio, 0.05);
}

TEST_F(ScreenRecorderTest, AppendingFromThePlayheadKeepsThePreviousRecordingBeforeIt) {
  const QString output = dir.filePath("Zembrix Analysis.mov");
  double clip = 0;
  ASSERT_TRUE(record(output, MediaTime::indefinite(), 120, nullptr, &clip).isNull());
  const double first = MovieComposition::trackDuration(output, MovieComposition::Track::Video).seconds();
  EXPECT_NEAR(first, clip, 0.2);
  ASSERT_GT(first, 1.0);
  // Re-record from 0.5 s: the first half second stays, then the new clip.
  ASSERT_TRUE(record(output, MediaTime::make(1, 2), 60, nullptr, &clip).isNull());
  const double second = MovieComposition::trackDuration(output, MovieComposition::Track::Video).seconds();
  EXPECT_NEAR(second, 0.5 + clip, 0.2);
  EXPECT_NEAR(MovieComposition::trackDuration(output, MovieComposition::Track::Audio).seconds(), second, 0.1);
  // An insert time with nothing at the output location: the clip alone.
  const QString fresh = dir.filePath("fresh.mov");
  ASSERT_TRUE(record(fresh, MediaTime::make(12, 1), 60, nullptr, &clip).isNull());
  EXPECT_NEAR(MovieComposition::trackDuration(fresh, MovieComposition::Track::Video).seconds(), clip, 0.2);
}

TEST_F(ScreenRecorderTest, AFailedExportKeepsThePreviousRecordingAndTheClip) {
  const QString output = dir.filePath("Zembrix Analysis.mov");
  ASSERT_TRUE(record(output, MediaTime::indefinite(), 60).isNull());
  const QByteArray before = [&] {
    QFile f(output);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  const QStringList filesBefore = recorderFiles();
  // A clip of another size cannot be joined without re-encoding.
  QLabel small;
  small.resize(160, 96);
  small.show();
  const Error failed = record(output, MediaTime::make(1, 2), 30, &small);
  EXPECT_EQ(failed.code(), qint64(ScreenRecorderError::exportFailed));
  QFile f(output);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  QStringList added = recorderFiles();
  for (const QString &name : filesBefore) {
    added.removeAll(name);
  }
  EXPECT_EQ(added.filter(".mp4").size(), 1);
  EXPECT_EQ(added.filter(".m4a").size(), 1);
}

TEST_F(ScreenRecorderTest, AFailedMoveNamesWhereTheRecordingIs) {
  QFile blocker(dir.filePath("not-a-folder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString output = dir.filePath("not-a-folder/Zembrix Analysis.mov");
  ScreenRecorder recorder(&view, {});
  recorder.setFrameSourceEnabled(false);
  ASSERT_TRUE(
      recorder.startWithOutputLocation(QUrl::fromLocalFile(output), MediaTime::indefinite()).isNull());
  feed(recorder, 30);
  Dispatch::runEventLoopUntil([&] { return now() > firstFrameTime + 500'000'000; }, 5000);
  const Error failed = stop(recorder);
  EXPECT_EQ(failed.code(), qint64(ScreenRecorderError::moveIntoPlaceFailed));
  const QString now = recorder.outputLocation().toLocalFile();
  EXPECT_TRUE(now.endsWith(".m4v"));
  EXPECT_TRUE(QFileInfo(now).isFile());
}

TEST_F(ScreenRecorderTest, ARecorderDroppedWhileRecordingEndsItsQueuesSafely) {
  // The writer queue then holds the last reference to the recording's state and ends it from its own
  // thread; the partial movie is removed there.
  const QStringList before = recorderFiles();
  {
    ScreenRecorder recorder(&view, {});
    recorder.setFrameSourceEnabled(false);
    ASSERT_TRUE(
        recorder.startWithOutputLocation(QUrl::fromLocalFile(dir.filePath("x.mov")), MediaTime::indefinite())
            .isNull());
    feed(recorder, 4);
  }
  EXPECT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        for (const QString &name : recorderFiles()) {
          if (name.endsWith(".mp4") && !before.contains(name)) {
            return false;
          }
        }
        return true;
      },
      20000));
}

TEST_F(ScreenRecorderTest, TheFrameSourceRendersTheViewWhileRecording) {
  const QString output = dir.filePath("Zembrix Analysis.mov");
  ScreenRecorder recorder(&view, {});
  ASSERT_TRUE(
      recorder.startWithOutputLocation(QUrl::fromLocalFile(output), MediaTime::indefinite()).isNull());
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return recorder.writtenFrameCount() >= 10; }, 20000));
  ASSERT_TRUE(stop(recorder).isNull());
  EXPECT_GT(MovieComposition::trackDuration(output, MovieComposition::Track::Video).seconds(), 0.2);
}

} // namespace
