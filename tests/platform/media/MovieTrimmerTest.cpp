// Trimming without re-encoding: the cut begins on the chosen frame (not the key frame before it), keeps
// the rotation, fails cleanly and removes its partial file.
#include "platform/media/MovieTrimmer.h"
#include "platform/media/Asset.h"
#include "platform/media/ImageGenerator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Makes a 2 second movie of 60 pictures with a key frame at least every 30 and up to two B-frames
// in a row, so a cut can fall between key frames and decoding order differs from display order. A
// failing ffmpeg is reported as a non-fatal failure and the path is returned all the same.
QString ffmpegMovie(const QString &path, const QStringList &extra = {}) {
  QProcess ffmpeg;
  QStringList arguments{"-nostdin", "-loglevel", "error",    "-y",
                        "-f",       "lavfi",     "-i",       "testsrc2=size=160x96:rate=30:duration=2",
                        "-f",       "lavfi",     "-i",       "sine=frequency=440:duration=2",
                        "-c:v",     "libx264",   "-g",       "30",
                        "-bf",      "2",         "-pix_fmt", "yuv420p",
                        "-c:a",     "aac",       "-shortest"};
  // Added after the built-in options and before the path, so that they apply to the output file
  // and can override an option given earlier.
  arguments += extra;
  arguments << path;
  ffmpeg.start("ffmpeg", arguments);
  EXPECT_TRUE(ffmpeg.waitForFinished(60000));
  EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  return path;
}

// With both tolerances at zero the generator has to give the picture of the requested time and not
// a nearby one that is cheaper to decode. The error is not handed on, so a caller checks the image
// itself.
QImage exactFrame(const QString &path, const MediaTime &time, MediaTime *actual = nullptr) {
  ImageGenerator generator(Asset::assetWithURL(QUrl::fromLocalFile(path)));
  generator.setRequestedTimeToleranceBefore(MediaTime::zero());
  generator.setRequestedTimeToleranceAfter(MediaTime::zero());
  Error error;
  return generator.copyImageAtTime(time, actual, &error);
}

// Compares pictures of the trimmed file with pictures of the source at the matching times. The
// packets are copied and not encoded again, so the decoded pictures can be compared for exact
// equality.
TEST(MovieTrimmer, TheCutOpensOnTheChosenFrameAndLastsTheRange) {
  QTemporaryDir dir;
  const QString source = ffmpegMovie(dir.filePath("Swing.mov"));
  const QString output = dir.filePath("Swing.tmp");
  // 0.8 s is frame 24, between the key frames 0 and 30.
  const MediaTimeRange range{MediaTime::make(800, 1000), MediaTime::make(600, 1000)};
  Error error;
  // Starts at 0, so the value 1.0 after the trim shows that the callback was called and that its
  // last call reported the end.
  double lastProgress = 0;
  ASSERT_TRUE(MovieTrimmer::trimPassthrough(
      source, range, output, nullptr, [&](double done) { lastProgress = done; }, &error))
      << error.localizedDescription().toStdString();
  EXPECT_DOUBLE_EQ(lastProgress, 1.0);
  const AssetPtr trimmed = Asset::assetWithURL(QUrl::fromLocalFile(output));
  ASSERT_TRUE(trimmed->isPlayable());
  // It may run a few frames past the end: frames shown before the end can need a later reference.
  EXPECT_GE(trimmed->duration().seconds(), 0.59);
  // The range is 0.6 s long, so this allows 0.2 s more, which is six pictures at 30 per second.
  EXPECT_LE(trimmed->duration().seconds(), 0.8);
  const QImage first = exactFrame(output, MediaTime::zero());
  // Checked first, because two missing images would compare as equal.
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first, exactFrame(source, MediaTime::make(800, 1000)));
  EXPECT_NE(first, exactFrame(source, MediaTime::make(0, 1000))); // not the key frame before it
  // 0.3 s into the result is 0.8 + 0.3 = 1.1 s in the source. That is frame 33, so this also
  // covers a picture after the key frame at 30.
  EXPECT_EQ(exactFrame(output, MediaTime::make(300, 1000)), exactFrame(source, MediaTime::make(1100, 1000)));
}

// Trims half a second from the middle of a movie that carries a rotation and compares the
// transforms of the video tracks.
TEST(MovieTrimmer, TheRotationOfTheSourceIsKept) {
  QTemporaryDir dir;
  const QString plain = ffmpegMovie(dir.filePath("Plain.mp4"));
  const QString source = dir.filePath("Turned.mp4");
  QProcess remux;
  // Copies the streams of the plain movie and only adds the rotation, so there is no second
  // encoding.
  remux.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", plain, "-c", "copy", "-metadata:s:v:0",
                         "rotate=90", source});
  ASSERT_TRUE(remux.waitForFinished(60000));
  ASSERT_EQ(remux.exitCode(), 0);
  const QString output = dir.filePath("Turned.tmp");
  Error error;
  ASSERT_TRUE(MovieTrimmer::trimPassthrough(source, {MediaTime::make(1, 2), MediaTime::make(1, 2)}, output,
                                            nullptr, {}, &error));
  const auto tracksOf = [](const QString &path) {
    return Asset::assetWithURL(QUrl::fromLocalFile(path))->tracks();
  };
  // Both begin as the identity. If the result had no video track, `after` would stay that way and
  // the comparison would fail.
  QTransform before, after;
  for (const AssetTrack &t : tracksOf(source)) {
    if (t.mediaType == MediaType::Video) {
      before = t.preferredTransform;
    }
  }
  for (const AssetTrack &t : tracksOf(output)) {
    if (t.mediaType == MediaType::Video) {
      after = t.preferredTransform;
    }
  }
  // Without this check two untouched identities would count as a kept rotation.
  EXPECT_FALSE(before.isIdentity());
  EXPECT_EQ(before, after);
}

// Three ways for a trim to fail: the output name is taken, the caller cancels, or the source does
// not exist. Each is checked by its return value and by what is on disk afterwards.
TEST(MovieTrimmer, FailuresAndCancellationLeaveNoFile) {
  QTemporaryDir dir;
  const QString source = ffmpegMovie(dir.filePath("Swing.mov"));
  Error error;
  // An output that exists already is never replaced.
  QFile stray(dir.filePath("Stray.tmp"));
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  stray.write("keep");
  stray.close();
  EXPECT_FALSE(MovieTrimmer::trimPassthrough(source, {MediaTime::zero(), MediaTime::make(1, 1)},
                                             stray.fileName(), nullptr, {}, &error));
  // The four bytes of "keep" are still there, so the refused trim neither emptied the file nor
  // added to it.
  EXPECT_EQ(QFileInfo(stray.fileName()).size(), 4);
  // A cancelled trim removes what it wrote.
  std::atomic<bool> cancelled{true};
  const QString output = dir.filePath("Cancelled.tmp");
  // The flag is already set when the trim begins, so the result does not depend on timing as it
  // would with a cancel from another thread.
  EXPECT_FALSE(MovieTrimmer::trimPassthrough(source, {MediaTime::zero(), MediaTime::make(1, 1)}, output,
                                             &cancelled, {}, &error));
  EXPECT_FALSE(QFileInfo::exists(output));
  // A source that is no movie.
  EXPECT_FALSE(MovieTrimmer::trimPassthrough(dir.filePath("missing.mov"),
                                             {MediaTime::zero(), MediaTime::make(1, 1)},
                                             dir.filePath("x.tmp"), nullptr, {}, &error));
  // The output must not appear even when the trim fails on its source.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.tmp")));
}

} // namespace
