// The sequence image: frame times from markers, the strip and page layout, and real exports of movies
// written by FFmpeg's own encoder.

#include "platform/foundation/Dispatch.h"
#include "recording/JQSequenceExporter.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "tests/shell/support/LibraryStoreFixture.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Rounds to whole milliseconds, so that a time such as 1224.9999 compares equal to the expected
// 1225.
QList<qint64> millis(const QList<MediaTime> &times) {
  QList<qint64> result;
  for (const MediaTime &t : times) {
    result << std::llround(t.seconds() * 1000.0);
  }
  return result;
}

// One row of the table: the markers are pairs of a slot from 1 to 10 and a time in milliseconds,
// and expected holds the ten resulting times.
struct FrameTimesCase {
  const char *name;
  QList<JQSequenceExporter::Marker> markers;
  qint64 durationMs;
  QList<qint64> expected;
};

class FrameTimes : public ::testing::TestWithParam<FrameTimesCase> {};

TEST_P(FrameTimes, SpreadTenFramesOverTheMarkers) {
  const FrameTimesCase &c = GetParam();
  const MediaTime duration = MediaTime::make(c.durationMs, 1000);
  const QList<MediaTime> times = JQSequenceExporter::frameTimes(c.markers, duration, duration);
  EXPECT_EQ(millis(times), c.expected);
  EXPECT_EQ(times.size(), 10);
}

// Times between two markers are spread evenly. In slots1and4, 500 to 1400 takes three steps of
// 300, then 1400 to the end at 3500 takes six of 350; the markers are given out of order on
// purpose. In slots2and10 the eight steps from 1000 to 2800 are 225 each. Without a marker in slot
// 1 or 10, the sequence starts at 0 or ends at the duration.
INSTANTIATE_TEST_SUITE_P(
    Markers, FrameTimes,
    ::testing::Values(
        FrameTimesCase{"none", {}, 9000, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}},
        FrameTimesCase{"slots1and4",
                       {{4, 1400}, {1, 500}},
                       3500,
                       {500, 800, 1100, 1400, 1750, 2100, 2450, 2800, 3150, 3500}},
        FrameTimesCase{"slots2and10",
                       {{2, 1000}, {10, 2800}},
                       3000,
                       {0, 1000, 1225, 1450, 1675, 1900, 2125, 2350, 2575, 2800}},
        FrameTimesCase{
            "slot5only", {{5, 1000}}, 5000, {0, 250, 500, 750, 1000, 1800, 2600, 3400, 4200, 5000}}),
    [](const auto &info) { return std::string(info.param.name); });

// The smaller of 640 and 720 is cut to 500, while 320 is below the limit and stays. No rectangles,
// or just an empty one, give 0, which combineFrames takes to mean that the frames keep their own
// width.
TEST(SequenceExporterLayout, FrameWidthIsTheSmallestVisibleWidthUpTo500) {
  EXPECT_EQ(JQSequenceExporter::determineFrameWidth({QRectF(0, 0, 640, 360), QRectF(0, 0, 720, 400)}), 500);
  EXPECT_EQ(JQSequenceExporter::determineFrameWidth({QRectF(0, 0, 320, 180), QRectF(0, 0, 720, 400)}), 320);
  EXPECT_EQ(JQSequenceExporter::determineFrameWidth({}), 0);
  EXPECT_EQ(JQSequenceExporter::determineFrameWidth({QRectF()}), 0);
}

// A 200 x 100 frame at width 100 becomes 100 x 50 and takes 110 points with its gap. Ten in a row
// are 1100 x 50. In two rows five set the width, 550, and the height is two rows of 50 with 50
// between them.
TEST(SequenceExporterLayout, StripCanvasSizesPerRowStyle) {
  QImage frame(200, 100, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::red);
  const QList<QImage> ten(10, frame);
  EXPECT_EQ(JQSequenceExporter::combineFrames(ten, 100, 1).size(), QSize(1100, 50));
  EXPECT_EQ(JQSequenceExporter::combineFrames(ten, 100, 2).size(), QSize(550, 150));
  // An odd count in two rows: the second row holds the extra frame and still fits.
  const QImage odd = JQSequenceExporter::combineFrames(QList<QImage>(11, frame), 100, 2);
  // Eleven frames split into five and six, and the longer row gives 6 times 110. Its last frame
  // begins at x 550 and y 100, so the pixel tested below lies well inside it.
  EXPECT_EQ(odd.size(), QSize(660, 150));
  EXPECT_EQ(QColor(odd.pixel(605, 125)), QColor(Qt::red)); // the last frame of the second row
  // No visible rectangle: the frames keep their width, within 500.
  EXPECT_EQ(JQSequenceExporter::combineFrames(ten, 0, 1).size(), QSize(2100, 100));
  QImage wide(800, 400, QImage::Format_ARGB32_Premultiplied);
  // The 800 points are cut to 500, the height follows to 250, and one gap of 10 is added.
  EXPECT_EQ(JQSequenceExporter::combineFrames({wide}, 0, 1).size(), QSize(510, 250));
  // A row style of 0 is not a layout, and the result is a null image instead of a guess.
  EXPECT_TRUE(JQSequenceExporter::combineFrames(ten, 100, 0).isNull());
}

TEST(SequenceExporterLayout, CaptionStandsBetweenTwoStripsOrInTheMiddleOfTwoRows) {
  QImage strip(1100, 50, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::blue);
  const QImage one = JQSequenceExporter::combineAllImages({strip}, 1, "Caption");
  const QImage two = JQSequenceExporter::combineAllImages({strip, strip}, 1, "Caption");
  ASSERT_FALSE(one.isNull());
  EXPECT_EQ(one.width(), 1150);
  // Takes the margins, the strip and the gap of 10 from the height. What is left is the caption,
  // whose height depends on the font and so is not a fixed number here.
  const int capH = one.height() - 50 - 10 - 50;
  EXPECT_GT(capH, 10);
  EXPECT_EQ(two.height() - one.height(), 50); // the second strip only: the caption is drawn once
  // The second strip is found by adding up: the top margin of 25, the first strip of 50, the
  // caption and its gap, then 5 more to land inside it.
  EXPECT_EQ(QColor(two.pixel(30, 30)), QColor(Qt::blue));
  EXPECT_EQ(QColor(two.pixel(30, 25 + 50 + capH + 10 + 5)), QColor(Qt::blue));
  QImage twoRows(550, 150, QImage::Format_ARGB32_Premultiplied);
  // With two rows the caption goes into the space within the strip, and the width is still the
  // strip's 550 plus 25 on both sides.
  EXPECT_EQ(JQSequenceExporter::combineAllImages({twoRows}, 2, "Caption").width(), 600);
}

// One edge is coloured so that the direction shows. A clockwise turn would put the red at the top,
// with the same size, and the pixel tested at the bottom would be white.
TEST(SequenceExporterTreatment, RotatesCounterClockwiseAndMirrors) {
  QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  for (int y = 0; y < 20; ++y) {
    image.setPixel(0, y, qRgb(255, 0, 0)); // a red left edge
  }
  const QImage turned = JQSequenceExporter::rotateImage(image, 90);
  ASSERT_EQ(turned.size(), QSize(20, 40));
  // Counter-clockwise: the left edge becomes the bottom edge.
  EXPECT_EQ(QColor(turned.pixel(10, 39)).red(), 255);
  EXPECT_EQ(QColor(turned.pixel(10, 39)).green(), 0);
  const QImage mirrored = JQSequenceExporter::flipImage(image);
  EXPECT_EQ(QColor(mirrored.pixel(39, 10)), QColor(Qt::red));
}

// The bounds are twice the frame, so the visible 200 x 100 covers 100 x 50 frame pixels. Its y
// runs upwards from 100 to 200, the upper half, which makes it exactly the red quarter. Reading y
// downwards would give blue.
TEST(SequenceExporterTreatment, CropsToTheVisiblePartOfTheFittedMovie) {
  QImage frame(200, 100, QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::blue);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      frame.setPixel(x, y, qRgb(255, 0, 0)); // top-left quarter red
    }
  }
  JQSequenceExporter::FrameTreatment t;
  t.crops = true;
  t.bounds = QRectF(0, 0, 400, 200);        // zoomed ×2
  t.visibleRect = QRectF(0, 100, 200, 100); // y-up: the upper-left quarter of the bounds
  const QImage cropped = JQSequenceExporter::transformAndOverlayFrameImage(frame, t);
  ASSERT_EQ(cropped.size(), QSize(200, 100));
  EXPECT_EQ(QColor(cropped.pixel(100, 50)).red(), 255);
  EXPECT_EQ(QColor(cropped.pixel(100, 50)).blue(), 0);
}

// ---- Real exports ----

QString makeMovie(const QString &folder, const QString &name, const QStringList &extra = {}) {
  // Without ffmpeg, or when it fails, the path is empty, and the tests stop at their ASSERT_FALSE.
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (ffmpeg.isEmpty()) {
    return {};
  }
  const QString path = folder + "/" + name;
  QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-t", "2"};
  // The extra options stand after the input, so ffmpeg applies them to the output. The two
  // B-frames mean that pictures are stored in another order than they are shown, which makes
  // finding the right frame harder.
  args << extra << "-c:v"
       << "libx264"
       << "-bf"
       << "2"
       << "-pix_fmt"
       << "yuv420p" << path;
  QProcess p;
  p.start(ffmpeg, args);
  p.waitForFinished(60000);
  return p.exitCode() == 0 ? path : QString();
}

class SequenceExport : public store_test::LibraryStoreFixture {
protected:
  // Stores a video with its external file and one marker object per pair. The title is the fixed
  // text swing, which the log check looks for.
  BRVCDVideo *video(const QString &path, const QList<JQSequenceExporter::Marker> &markers) {
    auto *v = insert<BRVCDVideo>("Video");
    v->setValueForKey(QString("swing"), "title");
    v->setExternalFilePath(path);
    for (const auto &[slot, ms] : markers) {
      auto *m = insert<BRVCDVideoMarker>("VideoMarker");
      m->setPosition(slot);
      m->setTimeValueMilliseconds(ms);
      m->setVideo(v);
    }
    return v;
  }

  // Runs the export and waits for its one answer.
  std::pair<QImage, Error> run(JQSequenceExporter &exporter, int *calls = nullptr) {
    // Starts the export and runs the event loop until the handler has been called, checking that
    // this happens on the main thread. The handler writes to local variables by reference, which
    // works because this function waits for it.
    QImage image;
    Error error;
    int count = 0;
    exporter.exportWithCompletionHandler([&](const QImage &i, const Error &e) {
      EXPECT_TRUE(Dispatch::isMainThread());
      image = i;
      error = e;
      ++count;
    });
    EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return count > 0; }, 60000));
    // Runs the loop a little longer after the first answer, so that a second call would still be
    // counted.
    Dispatch::runEventLoopFor(50);
    if (calls) {
      *calls = count;
    }
    return {image, error};
  }
};

TEST_F(SequenceExport, TwoVideosGiveTwoStripsAndAVideoWithoutMarker10Exports) {
  const QString movie = makeMovie(dir.path(), "swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  JQSequenceExporter exporter;
  exporter.addVideo(video(movie, {}), "VideoB");
  exporter.addVideo(video(movie, {{1, 100}, {4, 900}}), "VideoA");
  // The visible rectangle covers the whole 160 x 96 picture, so the frames keep a width of 160.
  exporter.setVisibleRect(QRectF(0, 0, 160, 96), "VideoA");
  int calls = 0;
  const auto [image, error] = run(exporter, &calls);
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(image.isNull()) << qPrintable(error.localizedDescription());
  // Ten frames of 160 points plus gaps, 25-point margins.
  EXPECT_EQ(image.width(), (160 + 10) * 10 + 50);
  // The last frame of the first strip is the movie's last frame (no marker 10): it is painted.
  EXPECT_GT(QColor(image.pixel(25 + 170 * 9 + 80, 25 + 48)).alpha(), 0);
  // The times are logged under the video's title, not its key.
  EXPECT_TRUE(store_test::logContains("Generating sequence for video: swing with frame times:"));
}

// The other video is fine, yet one unreadable file ends the whole export: no partial image, and a
// single call with the error.
TEST_F(SequenceExport, AMissingFileEndsTheExportOnceWithTheError) {
  const QString movie = makeMovie(dir.path(), "swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  JQSequenceExporter exporter;
  exporter.addVideo(video(movie, {}), "VideoB");
  exporter.addVideo(video(dir.path() + "/missing.mp4", {}), "VideoA");
  int calls = 0;
  const auto [image, error] = run(exporter, &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(image.isNull());
  EXPECT_FALSE(error.isNull());
  EXPECT_TRUE(store_test::logContains("Error exporting sequence:"));
}

// The exporter is destroyed at the end of the inner block with its export still under way. Its
// handler refers to a local variable and must not be called after that.
TEST_F(SequenceExport, AnAbandonedExportNeverCallsBack) {
  const QString movie = makeMovie(dir.path(), "swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  bool called = false;
  {
    JQSequenceExporter exporter;
    exporter.addVideo(video(movie, {}), "VideoB");
    exporter.exportWithCompletionHandler([&](const QImage &, const Error &) { called = true; });
  }
  // A second export of the same movie, started later, has finished by the time the first one's
  // answers would have come.
  JQSequenceExporter later;
  later.addVideo(video(movie, {}), "VideoB");
  // Running the second export keeps the event loop going, which gives a late answer from the first
  // the chance to arrive and be noticed.
  const auto [image, error] = run(later);
  EXPECT_FALSE(image.isNull());
  EXPECT_FALSE(called);
}

TEST_F(SequenceExport, PreviewIsOneTreatedFrame) {
  const QString movie = makeMovie(dir.path(), "turned.mp4");
  ASSERT_FALSE(movie.isEmpty());
  JQSequenceExporter exporter;
  BRVCDVideo *v = video(movie, {});
  // The quarter turn swaps the sides of the 160 x 96 movie, so a 96 x 160 preview shows that the
  // treatment was applied.
  v->setPlaybackRotationAngle(90);
  exporter.addVideo(v, "VideoB");
  const QImage preview = exporter.generatePreviewThumbnailForVideoWithKey("VideoB", MediaTime::make(1, 2));
  EXPECT_EQ(preview.size(), QSize(96, 160));
  // No video was added under this key, so the answer is a null image.
  EXPECT_TRUE(exporter.generatePreviewThumbnailForVideoWithKey("VideoA", MediaTime::zero()).isNull());
}

} // namespace
