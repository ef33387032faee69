// The swing tempo: frame counts of the two segments between markers 1, 4 and 7, the fallback for an
// unknown frame rate, and what is logged.
#include "workspace/JQVideoAssetTempoGenerator.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "support/MarkerTestSupport.h"
#include "tests/shell/support/LibraryStoreFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The log checks match this with endsWith, so whatever a log line carries in front of the message
// does not matter.
const QString kFallbackLine =
    "FPS for video could not be determined - falling back to 1/100ths of a second for tempo "
    "display";

// Builds the expected text through the same localized format as the generator's output, so the
// tests pin the numbers and their order while the wording stays free to change.
QString tempoText(double ratio, double first, double second) {
  return Format::string(localizedString("TempoDisplayFormat"), {ratio, first, second});
}

// Log lines written while `work` runs.
QStringList linesLoggedDuring(const std::function<void()> &work) {
  // The log may already hold lines from earlier work, so its length is noted first and only the
  // tail behind it is returned. This relies on the log not being cleared or trimmed while the work
  // runs.
  const qsizetype before = store_test::logLines().size();
  work();
  return store_test::logLines().mid(before);
}

// The other tests compare against tempoText, which is only meaningful if the format really is
// found. A lookup that handed back its own key would give a text without counts, and wrong counts
// could then compare equal.
TEST(TempoGenerator, TheFormatTakesRatioAndBothCounts) {
  const QString format = localizedString("TempoDisplayFormat");
  ASSERT_NE(format, "TempoDisplayFormat");
  EXPECT_EQ(tempoText(3.0, 24, 8), Format::string(format, {3.0, 24.0, 8.0}));
  EXPECT_NE(localizedString("NoTempoPlaceholder"), "NoTempoPlaceholder");
}

TEST(TempoGenerator, CountsWholeFramesOfEachSegment) {
  struct Case {
    const char *name;
    qint64 t1, t4, t7;
    double fps;
    double first, second; // 0: no tempo
  };
  // Worked through for the first row: 800 ms at 30 frames per second is 24 frames, and 267 ms is
  // 8.01, cut to 8. Without a rate the count is in hundredths of a second, so 267 ms gives 26.7,
  // cut to 26. The rows with 290 ms at 100 guard the rounding: 0.29 * 100 in double lands just
  // below 29, and plain truncation would lose a frame. The single-precision 29.97 rate lies
  // slightly low in the same way, yet 1000 ms, at 29.97 frames, must still count as 29.
  const Case cases[] = {
      {"30 fps", 0, 800, 1067, 30, 24, 8},
      {"unknown rate counts hundredths", 0, 800, 1067, 0, 80, 26},
      {"exact multiple at 100 fps", 0, 290, 580, 0, 29, 29},
      {"exact multiple at 100 fps, stated", 1000, 1290, 1870, 100, 29, 58},
      // 30000/1001 as the single-precision rate the media layer reports: 1001 ms is 30 frames.
      {"29.97 fps", 0, 1001, 10010, double(30000.0F / 1001.0F), 30, 270},
      {"29.97 fps, just short", 0, 1000, 2001, double(30000.0F / 1001.0F), 29, 30},
      {"240 fps", 500, 1500, 1750, 240, 240, 60},
      {"first segment under a frame", 0, 20, 900, 30, 0, 0},
      {"second segment under a frame", 0, 900, 920, 30, 0, 0},
      {"segment backwards", 900, 100, 1200, 30, 0, 0},
  };
  for (const Case &c : cases) {
    const QString text = JQVideoAssetTempoGenerator::tempoDescriptionForMarkerTimes(c.t1, c.t4, c.t7, c.fps);
    // A zero in the first count marks the rows without a tempo, whichever segment is at fault. The
    // result has to be a null string there, which an empty but non-null one would not satisfy.
    if (c.first == 0) {
      EXPECT_TRUE(text.isNull()) << c.name << ": " << qPrintable(text);
    } else {
      // The ratio comes from the whole frame counts, not from the times: 24 / 8 is exactly 3,
      // while 800 / 267 would be about 2.996.
      EXPECT_EQ(text, tempoText(c.first / c.second, c.first, c.second)) << c.name;
    }
  }
}

TEST(TempoGenerator, LogsTheCountsAndTheFallback) {
  QStringList lines =
      linesLoggedDuring([] { JQVideoAssetTempoGenerator::tempoDescriptionForMarkerTimes(0, 800, 1067, 0); });
  // The fallback is reported before the counts that depend on it. The size is asserted first
  // because the indexing below needs three lines.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(kFallbackLine));
  EXPECT_TRUE(lines[1].endsWith("Tempo description first segment frame count: 80.000000"));
  EXPECT_TRUE(lines[2].endsWith("Tempo description second segment frame count: 26.000000"));

  // A first segment under one frame stops after its own count.
  lines =
      linesLoggedDuring([] { JQVideoAssetTempoGenerator::tempoDescriptionForMarkerTimes(0, 20, 900, 30); });
  // The known rate of 30 produces no fallback line, and 20 ms is 0.6 of a frame, counted as 0. The
  // second segment is then neither counted nor logged.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith("Tempo description first segment frame count: 0.000000"));
}

class TempoForVideoTest : public store_test::LibraryStoreFixture {
protected:
  // The path given is just the file name; the tests place the file itself under bundlePath, the
  // library folder of the fixture.
  BRVCDVideo *libraryVideo(const QString &fileName) {
    auto *video = insert<BRVCDVideo>("Video");
    video->setBundlePath(fileName);
    return video;
  }
};

TEST_F(TempoForVideoTest, ReadsTheFrameRateOfTheVideosMovie) {
  // An empty path means the movie could not be made, and nothing after it would be meaningful. The
  // rate written here is what the expected counts prove: with the fallback of 100 the same markers
  // would give 80 and 26 instead of 24 and 8.
  ASSERT_FALSE(marker_test::makeMovie(bundlePath, "swing.mp4", "30", 2).isEmpty());
  BRVCDVideo *video = libraryVideo("swing.mp4");
  // Extra markers change nothing.
  marker_test::addMarkers(video, {{1, 0}, {2, 300}, {4, 800}, {5, 900}, {7, 1067}, {8, 1500}});
  EXPECT_EQ(JQVideoAssetTempoGenerator().tempoDescriptionForVideo(video), tempoText(3.0, 24, 8));
}

TEST_F(TempoForVideoTest, WithoutAllThreeMarkersThereIsNoTempoAndNothingIsOpenedOrLogged) {
  // The file is not a movie at all: had it been opened, the answer would not tell, but the log would.
  QDir().mkpath(bundlePath);
  QFile junk(bundlePath + "/swing.mp4");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a movie");
  junk.close();
  BRVCDVideo *video = libraryVideo("swing.mp4");
  marker_test::addMarkers(video, {{1, 0}, {4, 800}});
  // Starts non-null, so the null check below shows that the call really assigned a null string.
  QString text = "unset";
  const QStringList lines =
      linesLoggedDuring([&] { text = JQVideoAssetTempoGenerator().tempoDescriptionForVideo(video); });
  EXPECT_TRUE(text.isNull());
  EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join('\n'));

  // With marker 7 the file is opened; one without a picture has no tempo either.
  marker_test::addMarkers(video, {{7, 1067}});
  // The same video is used again, now with markers 1, 4 and 7 complete, so this result comes from
  // the unreadable file and not from a missing marker.
  EXPECT_TRUE(JQVideoAssetTempoGenerator().tempoDescriptionForVideo(video).isNull());
  EXPECT_TRUE(JQVideoAssetTempoGenerator().tempoDescriptionForVideo(nullptr).isNull());
}

TEST_F(TempoForVideoTest, WorksOnAVideoFromOutsideTheLibrary) {
  const QString movie = marker_test::makeMovie(dir.path(), "dropped.mp4", "30", 2);
  ASSERT_FALSE(movie.isEmpty());
  // This video belongs to no library context, so the test owns it, and its movie is found through
  // the external path instead of a name inside the library folder.
  std::unique_ptr<BRVCDVideo> dropped = BRVCDVideo::makeWithoutContext();
  dropped->setExternalFilePath(movie);
  marker_test::addMarkers(dropped.get(), {{1, 0}, {4, 800}, {7, 1067}});
  EXPECT_EQ(JQVideoAssetTempoGenerator().tempoDescriptionForVideo(dropped.get()), tempoText(3.0, 24, 8));
}

} // namespace
