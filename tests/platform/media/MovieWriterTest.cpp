/*
 * Checks that written movies read back with the codec, pictures and times asked for, and that
 * refused or unfinished ones leave no file. A writer is started in one step with open, or in
 * stages with create, addVideoInput and startWriting, in that order. Both ways continue with
 * appendImage and end with finish. A writer that goes away before finish takes its partial file
 * with it.
 */
#include "platform/media/MovieWriter.h"

#include "platform/media/Asset.h"

#include "support/MediaTestClips.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MediaTestClips;

namespace {

// Writes the same 12 pictures with each codec and reads them back through the decoder and the
// asset.
TEST(MovieWriterTest, WritesEveryCodecWithItsFramesAndTiming) {
  QTemporaryDir dir;
  const struct {
    MovieWriter::Codec codec;
    const char *file;
    const char *decoder;
  } cases[] = {
      {MovieWriter::Codec::H264, "h264.mov", "h264"},
      {MovieWriter::Codec::MJPEG, "jpeg.mov", "mjpeg"},
      {MovieWriter::Codec::MPEG4, "mpeg4.mp4", "mpeg4"},
  };
  for (const auto &c : cases) {
    ClipSpec spec;
    spec.fileName = c.file;
    spec.codec = c.codec;
    spec.frames = 12;
    spec.fps = 30;
    const QString path = makeClip(dir.path(), spec);
    ASSERT_FALSE(path.isEmpty()) << c.file;
    const QList<ReferenceFrame> frames = decodeAllFrames(path);
    ASSERT_EQ(frames.size(), 12) << c.file;
    // Times are exact fractions: the first picture is at 0, so the twelfth starts at 11/30 s. The
    // duration below also counts the time that picture is shown, which makes 12/30.
    EXPECT_EQ(frames[11].time, MediaTime::make(11, 30)) << c.file;
    const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(asset->duration(), MediaTime::make(12, 30)) << c.file;
    // `value(0)` gives a default track when the list is empty, so a movie without tracks fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(asset->tracks().value(0).codecName, c.decoder);
  }
}

// The cases share one error object and one settings object, and each sets the size it needs before
// opening its writer.
TEST(MovieWriterTest, FailuresLeaveNoMovieBehind) {
  QTemporaryDir dir;
  MovieWriter::Settings settings;
  settings.size = QSize(32, 32);
  Error error;

  const QString empty = dir.filePath("empty.mov");
  MovieWriter nothing;
  ASSERT_TRUE(nothing.open(empty, settings, &error));
  EXPECT_FALSE(nothing.appendImage(QImage(), &error)) << "a frame without a picture";
  EXPECT_TRUE(error);
  // The refused image above does not count as a frame, so there is still nothing to finish.
  EXPECT_FALSE(nothing.finish(&error)) << "a movie without frames is not a movie";
  EXPECT_FALSE(QFile::exists(empty));

  QFile existing(dir.filePath("taken.mov"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep me");
  existing.close();
  MovieWriter refused;
  EXPECT_FALSE(refused.open(existing.fileName(), settings, &error));
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  // Reading the text back shows that the refused open did not empty the file.
  EXPECT_EQ(existing.readAll(), "keep me");

  settings.size = QSize(31, 32);
  MovieWriter odd;
  EXPECT_FALSE(odd.open(dir.filePath("odd.mov"), settings, &error)) << "H.264 needs even sizes";

  const QString abandoned = dir.filePath("abandoned.mov");
  {
    // Back to an even size after the odd case. The writer then leaves its scope without finish,
    // and its destructor has to do the removal.
    settings.size = QSize(32, 32);
    MovieWriter writer;
    ASSERT_TRUE(writer.open(abandoned, settings, &error));
    ASSERT_TRUE(writer.appendImage(patternFrame(settings.size, 0), &error));
  }
  EXPECT_FALSE(QFile::exists(abandoned)) << "an unfinished movie is removed";

  // Step by step: the file appears only when writing starts, and a refused input leaves none.
  const QString staged = dir.filePath("staged.mov");
  // The refused round comes first on purpose: both rounds use the same name, so the second can
  // only succeed if the first left nothing there.
  for (const bool refuse : {true, false}) {
    MovieWriter writer;
    ASSERT_TRUE(writer.create(staged, &error));
    EXPECT_FALSE(QFile::exists(staged));
    MovieWriter::Settings jpeg;
    jpeg.codec = MovieWriter::Codec::MJPEG;
    jpeg.size = refuse ? QSize(65600, 16) : QSize(48, 16); // wider than a JPEG frame can be
    if (refuse) {
      EXPECT_FALSE(writer.addVideoInput(jpeg, &error));
      // With its only input refused, the writer has nothing to write and must not start.
      EXPECT_FALSE(writer.startWriting(&error));
      EXPECT_FALSE(QFile::exists(staged));
      continue;
    }
    ASSERT_TRUE(writer.addVideoInput(jpeg, &error));
    EXPECT_FALSE(QFile::exists(staged));
    ASSERT_TRUE(writer.startWriting(&error));
    EXPECT_TRUE(QFile::exists(staged));
    ASSERT_TRUE(writer.appendImage(patternFrame(jpeg.size, 0), &error));
    ASSERT_TRUE(writer.finish(&error));
  }
  EXPECT_TRUE(QFile::exists(staged));
}

} // namespace
