// Compressing a finished analysis recording: the file is replaced by its half-size copy only when the
// copy is whole, the log tells what happened, nothing temporary stays, and the completion comes on the
// main thread.

#include "recording/ScreenRecordingCompression.h"

#include "platform/media/Asset.h"
#include "platform/media/MovieTranscoder.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/support/FileManagerNLTExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Has ffmpeg encode a moving test picture at 30 frames a second with a 440 Hz stereo tone. The
// file name is fixed and -y overwrites, so a second call in the same folder replaces the first
// movie. On failure it adds a test failure and returns an empty path, which callers check with
// ASSERT_FALSE.
QString makeRecording(const QString &folder, const QString &size, double seconds) {
  const QString path = QDir(folder).filePath(QStringLiteral("Zembrix Analysis.mov"));
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-nostdin", "-loglevel",
                "error",    "-y",
                "-f",       "lavfi",
                "-i",       QStringLiteral("testsrc2=size=%1:rate=30:duration=%2").arg(size).arg(seconds),
                "-f",       "lavfi",
                "-i",       QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                "-ac",      "2",
                "-c:v",     "libx264",
                "-pix_fmt", "yuv420p",
                "-bf",      "0",
                "-c:a",     "aac",
                "-f",       "mov",
                path});
  // The wait also returns false when the program could not be started, so a machine without ffmpeg
  // ends here as well as a run past 60 seconds.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    return {};
  }
  return path;
}

// A file that cannot be opened reads as an empty array, just like an empty file, so a comparison
// with known non-empty bytes fails if the file has gone.
QByteArray contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Joins the text of the files in the Logs folder, so the tests need not know which file a message
// was written to.
QString logText() {
  QString text;
  const QDir logs(NLTExtensions::nlt_appSupportDirectory() + QStringLiteral("/Logs"));
  for (const QString &name : logs.entryList(QDir::Files)) {
    text += QString::fromUtf8(contents(logs.filePath(name)));
  }
  return text;
}

// The recorder's temporary files in the cache folder (the compressed copy is one of them until renamed).
QStringList temporaryRecordings() {
  return QDir(NLTExtensions::nlt_cacheDirectory())
      .entryList({QStringLiteral("ScreenRecording-*")}, QDir::Files);
}

// The defaults stand for a completion that did not come: after a timed-out wait ok and
// onMainThread are still false.
struct Outcome {
  bool called = false;
  bool ok = false;
  Error error;
  bool onMainThread = false;
};

// Starts the compression and keeps the event loop running until the completion has filled in the
// outcome. The outcome is shared with the completion, so a call that comes after the wait has
// given up still writes to living memory.
Outcome compressAndWait(const QString &path, bool cancelAtOnce = false) {
  auto outcome = std::make_shared<Outcome>();
  const auto session = compressScreenRecording(path, [outcome](bool ok, const Error &error) {
    outcome->called = true;
    outcome->ok = ok;
    outcome->error = error;
    outcome->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  // The cancel follows the start directly, before this function runs the event loop again.
  if (cancelAtOnce) {
    session->cancelExport();
  }
  // The wait handles events while it polls. A plain blocking wait would hold up the main thread,
  // and a completion posted to that thread could not arrive.
  EXPECT_TRUE(QTest::qWaitFor([outcome] { return outcome->called; }, 120000));
  return *outcome;
}

TEST(ScreenRecordingCompressionTest, ReplacesTheRecordingWithItsHalfSizeCopy) {
  QTemporaryDir dir;
  const QString path = makeRecording(dir.path(), QStringLiteral("1920x1080"), 1);
  ASSERT_FALSE(path.isEmpty());
  const Outcome outcome = compressAndWait(path);
  EXPECT_TRUE(outcome.ok) << outcome.error.description().toStdString();
  EXPECT_TRUE(outcome.onMainThread);
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  // 1920 x 1080 with both sides halved is 960 x 540. The size is read from the original path,
  // which shows that the copy took the place of the recording.
  EXPECT_EQ(Zembrix::naturalSizeOfFirstVisualTrack(*asset), QSizeF(960, 540));
  // One frame at 30 frames a second is the tolerance, so a copy that was cut short by more than
  // that fails here.
  EXPECT_NEAR(asset->duration().seconds(), 1.0, 1.0 / 30);
  EXPECT_FALSE(asset->tracksWithMediaType(MediaType::Audio).isEmpty());
  EXPECT_TRUE(logText().contains(QStringLiteral("Screencast successfully encoded to desired output size.")));
  EXPECT_TRUE(temporaryRecordings().isEmpty()) << temporaryRecordings().join(' ').toStdString();
}

TEST(ScreenRecordingCompressionTest, FailuresKeepTheOriginalRecording) {
  QTemporaryDir dir;
  // Not a movie at all: the encoding fails.
  const QString damaged = dir.filePath(QStringLiteral("damaged.mov"));
  {
    // The file lives in its own block: leaving it closes the file, which flushes the bytes to disk
    // before the compression reads them.
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
  }
  const Outcome failed = compressAndWait(damaged);
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.error);
  EXPECT_TRUE(failed.onMainThread);
  // The bytes are compared, not just the existence of the file, so a partly overwritten original
  // would show.
  EXPECT_EQ(contents(damaged), QByteArray(4096, 'x'));
  EXPECT_TRUE(
      logText().contains(QStringLiteral("Screencast encoding to final output size failed with error: ")));
  EXPECT_TRUE(temporaryRecordings().isEmpty());

  // Cancelled: the recording stays, the log says so and the error tells it apart from a failure.
  const QString recording = makeRecording(dir.path(), QStringLiteral("640x360"), 1);
  ASSERT_FALSE(recording.isEmpty());
  // The bytes are taken before the compression starts, as the reference for an untouched recording
  // afterwards.
  const QByteArray before = contents(recording);
  const Outcome cancelled = compressAndWait(recording, true);
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.error.domain(), MediaErrorDomain);
  EXPECT_EQ(cancelled.error.code(), qint64(MediaErrorCode::Cancelled));
  EXPECT_EQ(contents(recording), before);
  EXPECT_TRUE(logText().contains(QStringLiteral("Screencast encoding to final output size was cancelled")));
  EXPECT_TRUE(temporaryRecordings().isEmpty());
}

TEST(ScreenRecordingCompressionTest, ACopyThatCannotBeRenamedIntoPlaceKeepsTheOriginal) {
  // A recording on another file system than the cache folder: the rename cannot happen.
  const QString shm = QStringLiteral("/dev/shm");
  // The two device numbers tell whether the folders share a file system. A rename within one would
  // succeed, and the case under test would not arise.
  struct stat cache {};
  struct stat other {};
  // Skips when either folder cannot be queried or both are on the same device.
  if (::stat(QFile::encodeName(NLTExtensions::nlt_cacheDirectory()).constData(), &cache) != 0 ||
      ::stat(QFile::encodeName(shm).constData(), &other) != 0 || cache.st_dev == other.st_dev) {
    GTEST_SKIP() << "no second file system to record on";
  }
  // QTemporaryDir replaces the six X characters with a unique ending and removes the folder when
  // the test ends.
  QTemporaryDir dir(shm + QStringLiteral("/zembrix-compress-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QString recording = makeRecording(dir.path(), QStringLiteral("640x360"), 1);
  ASSERT_FALSE(recording.isEmpty());
  const QByteArray before = contents(recording);
  const Outcome outcome = compressAndWait(recording);
  // The encoding itself has a good movie to work on here. What fails is the last step, and it has
  // to report an error, leave the original bytes alone and clear away the finished copy.
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.onMainThread);
  EXPECT_EQ(contents(recording), before);
  EXPECT_TRUE(temporaryRecordings().isEmpty()) << temporaryRecordings().join(' ').toStdString();
}

} // namespace
