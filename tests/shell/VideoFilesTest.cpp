// The video entity's files, transform and marker queries, and the playback-copy helper.
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/media/BRVMillisecondsForTime.h"
#include "shell/media/JQMovieFileHelper.h"
#include "support/LibraryStoreFixture.h"

#include <QImage>
#include <QtMath>

using store_test::LibraryStoreFixture;
using store_test::logContains;

namespace {

// Adds videos with markers and plain files on disk to the library fixture.
class VideoFilesTest : public LibraryStoreFixture {
protected:
  // Inserts the markers in the order given and leaves everything unsaved, so tests can list them
  // out of order to prove that queries sort.
  BRVCDVideo *videoWithMarkers(const QList<QPair<qint64, qint64>> &markers) { // position, ms
    auto *video = insert<BRVCDVideo>("Video");
    for (const auto &[position, ms] : markers) {
      auto *m = insert<BRVCDVideoMarker>("VideoMarker");
      m->setPosition(position);
      m->setTimeValueMilliseconds(ms);
      // Setting the video on the marker is enough; the marker then shows up in the video's
      // markers().
      m->setVideo(video);
    }
    return video;
  }
  void writeFile(const QString &path, const QByteArray &data = "data") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // An ASSERT in a helper returns from the helper only; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
};

// Turns "no marker" into 0, which can't be mistaken for a hit because the markers here are
// numbered from 1.
qint64 positionOf(BRVCDVideoMarker *m) {
  return m ? m->position() : 0;
}

TEST_F(VideoFilesTest, PlacementKeepsMarkerNumbersInTimeOrder) {
  BRVCDVideo *video = videoWithMarkers({{1, 1000}, {3, 3000}});
  struct Case {
    qint64 position, ms;
    bool valid;
  };
  // A time fits when it is not before any lower-numbered marker and not after any higher-numbered
  // one; equal times are allowed. The marker that already has the number is left out: 3 at 1000 ms
  // passes although marker 3 stands at 3000, because only marker 1 at 1000 limits it. 4 at 2000
  // fails because marker 3 is later.
  for (const Case &c :
       {Case{2, 2000, true}, Case{2, 500, false}, Case{2, 3500, false}, Case{3, 1000, true},
        Case{1, 1000, true}, Case{4, 3500, true}, Case{4, 2000, false}, Case{1, 3000, true}}) {
    EXPECT_EQ(video->markerWithPosition(c.position, c.ms), c.valid) << c.position << " at " << c.ms;
  }
}

TEST_F(VideoFilesTest, MarkerQueries) {
  // Neither positions nor times are inserted in order, and three markers lie 1 ms apart to test
  // the edges of the ranges.
  BRVCDVideo *video = videoWithMarkers({{2, 1033}, {1, 500}, {4, 1035}, {3, 1034}});
  struct AtTime {
    qint64 ms, frame, position, found;
  };
  // The number must match and the time must lie from ms up to, but not including, ms + frame.
  // Marker 2 at 1033 is found with 1000 + 34 but not with 1000 + 33. A frame of zero or less
  // matches the exact millisecond only.
  for (const AtTime &c : {AtTime{1000, 34, 2, 2}, AtTime{1000, 33, 2, 0}, AtTime{1000, 0, 2, 0},
                          AtTime{1033, 0, 2, 2}, AtTime{1033, -5, 2, 2}, AtTime{1000, 34, 1, 0}}) {
    EXPECT_EQ(positionOf(video->markerWithMilliseconds(c.ms, c.frame, c.position)), c.found)
        << c.ms << "+" << c.frame << " #" << c.position;
  }
  // The search starts strictly after 1000 + 34 = 1034, so marker 3 at exactly 1034 doesn't count.
  EXPECT_EQ(positionOf(video->nextMarkerAfterMilliseconds(1000, 34)), 4); // 1034 skipped, 1035 taken
  EXPECT_EQ(positionOf(video->nextMarkerAfterMilliseconds(2000, 0)), 0);
  // Markers 1 (500) and 2 (1033) lie before 1034; marker 3 at exactly 1034 is excluded.
  EXPECT_EQ(positionOf(video->previousMarkerBeforeMilliseconds(1034)), 2); // last in position order
  EXPECT_EQ(positionOf(video->previousMarkerBeforeMilliseconds(500)), 0);
  EXPECT_EQ(positionOf(video->nextMarkerAfterPosition(2)), 3);
  EXPECT_EQ(positionOf(video->nextMarkerAfterPosition(4)), 0);
  EXPECT_EQ(positionOf(video->markerAtPosition(3)), 3);
  EXPECT_EQ(video->markerAtPosition(9), nullptr);
  QList<qint64> order;
  for (BRVCDVideoMarker *m : video->markersSortedByPosition()) {
    order << m->position();
  }
  EXPECT_EQ(order, (QList<qint64>{1, 2, 3, 4}));
  // Both lists leave out the marker at 1033 itself: 1034 and 1035 come after it, only 500 before.
  EXPECT_EQ(video->markersAfterMilliseconds(1033).size(), 2);
  EXPECT_EQ(video->markersBeforeMilliseconds(1033).size(), 1);
}

TEST_F(VideoFilesTest, MarkerTimes) {
  auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
  marker->setTimeValueMilliseconds(2500);
  // Milliseconds become the time's value unchanged, with 1000 units to the second, so nothing is
  // rounded.
  EXPECT_EQ(marker->timeValueCMTime().value, 2500);
  EXPECT_EQ(marker->timeValueCMTime().timescale, 1000);
  EXPECT_DOUBLE_EQ(marker->timeValueInSeconds(), 2.5);
  struct Case {
    qint64 value;
    qint32 timescale;
    qint64 ms;
  };
  // Results are rounded to the nearest millisecond, halves away from zero: 3/2000 s is 1.5 ms and
  // gives 2, -3/2000 gives -2, and 1234/600 s is 2056.67 ms and gives 2057.
  for (const Case &c : {Case{1, 3000, 0}, Case{3, 2000, 2}, Case{-3, 2000, -2}, Case{600, 600, 1000},
                        Case{1234, 600, 2057}}) {
    EXPECT_EQ(BRVMillisecondsForTime(c.value, c.timescale), c.ms) << c.value << "/" << c.timescale;
    EXPECT_EQ(BRVMillisecondsForTime(MediaTime::make(c.value, c.timescale)), c.ms);
  }
  // Times without a numeric value count as 0 instead of failing.
  EXPECT_EQ(BRVMillisecondsForTime(MediaTime::invalid()), 0);
  EXPECT_EQ(BRVMillisecondsForTime(MediaTime::indefinite()), 0);
}

TEST_F(VideoFilesTest, RemovingMarkersDeletesAndSaves) {
  BRVCDVideo *video = videoWithMarkers({{1, 10}, {2, 20}});
  save();
  video->removeAllMarkers();
  EXPECT_TRUE(video->markers().isEmpty());
  // removeAllMarkers saves by itself, so no change is left pending.
  EXPECT_FALSE(context()->hasChanges());
  // A new stack makes the next fetch read what was stored, not objects still held in memory.
  makeStack();
  EXPECT_TRUE(BRVCoreDataManager::sharedInstance()
                  ->retrieveManagedObjectsFromEntityNamed("VideoMarker", nullptr, nullptr)
                  ->isEmpty());

  // A video made for a dropped file has no context: its markers are simply forgotten.
  const EntityDescription *videoEntity = EntityDescription::entityForName("Video", context());
  const EntityDescription *markerEntity = EntityDescription::entityForName("VideoMarker", context());
  auto loose = ManagedObject::createDetachedAs<BRVCDVideo>(videoEntity);
  auto looseMarker = ManagedObject::createDetachedAs<BRVCDVideoMarker>(markerEntity);
  ASSERT_TRUE(loose && looseMarker);
  looseMarker->setVideo(loose.get());
  EXPECT_EQ(loose->markers().size(), 1);
  loose->removeAllMarkers();
  EXPECT_TRUE(loose->markers().isEmpty());
  // The marker object still exists, since the test owns it; only the link to the video was
  // cleared.
  EXPECT_EQ(looseMarker->video(), nullptr);
}

TEST_F(VideoFilesTest, LayerTransform) {
  struct Case {
    int angle;
    bool horizontal, vertical;
    double m11, m12, m21, m22, m33;
  };
  // Sine and cosine of 30° differ, so a swapped or wrongly signed entry can't pass unnoticed.
  const double c = std::cos(qDegreesToRadians(30.0)), s = std::sin(qDegreesToRadians(30.0));
  // A horizontal flip negates the first row of the plain rotation, a vertical flip the second, and
  // either one turns m33 to -1, as a half turn in space does. With both set, the horizontal flip
  // alone applies, so that row equals the horizontal one.
  const QList<Case> cases = {
      {90, false, false, 0, 1, -1, 0, 1},   {30, false, false, c, s, -s, c, 1},
      {30, true, false, -c, -s, -s, c, -1}, {30, false, true, c, s, s, -c, -1},
      {30, true, true, -c, -s, -s, c, -1},  {0, false, false, 1, 0, 0, 1, 1},
  };
  for (const Case &k : cases) {
    auto *video = insert<BRVCDVideo>("Video");
    video->setPlaybackRotationAngle(k.angle);
    video->setPlaybackFlippedHorizontally(k.horizontal);
    video->setPlaybackFlippedVertically(k.vertical);
    const QMatrix4x4 m = video->layerTransform();
    const QTransform t = m.toTransform();
    const QString label = QString("%1 %2 %3").arg(k.angle).arg(k.horizontal).arg(k.vertical);
    EXPECT_NEAR(t.m11(), k.m11, 1e-6) << qPrintable(label);
    EXPECT_NEAR(t.m12(), k.m12, 1e-6) << qPrintable(label);
    EXPECT_NEAR(t.m21(), k.m21, 1e-6) << qPrintable(label);
    EXPECT_NEAR(t.m22(), k.m22, 1e-6) << qPrintable(label);
    // The depth entry is read from the 4×4 matrix because toTransform drops the z row and column.
    EXPECT_NEAR(m(2, 2), k.m33, 1e-6) << qPrintable(label);
    EXPECT_NEAR(m(3, 3), 1, 1e-6) << qPrintable(label);
  }
}

TEST_F(VideoFilesTest, FileLocationsAndStillImages) {
  ASSERT_TRUE(context());
  QImage(4, 4, QImage::Format_RGB32).save(bundlePath + "/still.png");
  // The poster path below points into this folder, but no poster file is written: locations are
  // worked out without the file having to exist.
  writeFile(bundlePath + "/Lesson/swing.mov", "not an image");
  auto *still = insert<BRVCDVideo>("Video");
  still->setBundlePath("still.png");
  still->setPosterImageFileName("Lesson/swing.png");
  EXPECT_EQ(still->fullFileLocation(), QUrl::fromLocalFile(bundlePath + "/still.png"));
  EXPECT_EQ(still->fullPathToPosterFrame(), bundlePath + "/Lesson/swing.png");
  EXPECT_TRUE(still->isImage());
  // The same answer must be reachable by key, not only through the method.
  EXPECT_TRUE(still->valueForKey("isImage").toBool());
  // Swaps the picture for other bytes under the same name; a second look at the file would now
  // answer false.
  QFile::remove(bundlePath + "/still.png");
  writeFile(bundlePath + "/still.png", "replaced by something else");
  EXPECT_TRUE(still->isImage()); // the first answer is kept

  auto *movie = insert<BRVCDVideo>("Video");
  movie->setBundlePath("Lesson/swing.mov");
  EXPECT_FALSE(movie->isImage());

  // A video for a file outside the library: no context, no bundle path.
  auto dropped =
      ManagedObject::createDetachedAs<BRVCDVideo>(EntityDescription::entityForName("Video", context()));
  // With no bundle path set, the external path alone gives the location.
  dropped->setExternalFilePath("/tmp/elsewhere/drop.mov");
  EXPECT_EQ(dropped->fullFileLocation(), QUrl::fromLocalFile("/tmp/elsewhere/drop.mov"));
  auto nothing =
      ManagedObject::createDetachedAs<BRVCDVideo>(EntityDescription::entityForName("Video", context()));
  EXPECT_TRUE(nothing->fullFileLocation().isEmpty());
  EXPECT_FALSE(nothing->isImage());
  EXPECT_TRUE(nothing->fullPathToPosterFrame().isNull());

  // Stored paths that leave the data bundle name no file.
  writeFile(dir.path() + "/outside.mov");
  // "Lesson/../../outside.mov" starts inside the bundle but climbs above it once the dots are
  // resolved. Absolute paths, "~" and paths naming a bare folder are refused as well, for movie
  // and poster alike.
  for (const char *stored :
       {"../outside.mov", "Lesson/../../outside.mov", "/etc/passwd", "~/x.mov", "..", "."}) {
    auto *stray = insert<BRVCDVideo>("Video");
    stray->setBundlePath(stored);
    stray->setPosterImageFileName(stored);
    EXPECT_TRUE(stray->fullFileLocation().isEmpty()) << stored;
    EXPECT_TRUE(stray->fullPathToPosterFrame().isNull()) << stored;
  }
  // A single dot stays inside the bundle, so the path is accepted and returned in its cleaned
  // form.
  movie->setPosterImageFileName("Lesson/./swing.png");
  EXPECT_EQ(movie->fullPathToPosterFrame(), bundlePath + "/Lesson/swing.png");
}

TEST_F(VideoFilesTest, PlaybackCopiesLiveInUUIDFoldersOfTheStagingFolder) {
  ASSERT_TRUE(context());
  const QString source = dir.path() + "/outside/My Swing.mp4";
  writeFile(source, "movie bytes");
  // The .mp4 file needs no new extension, yet the call below still makes an .m4v copy: the check
  // and the copying are independent.
  EXPECT_FALSE(JQMovieFileHelper::fileRequiresDifferentExtensionForPlayback(source));
  const QString copy = JQMovieFileHelper::renameFileInTemporaryFolderToFixPlaybackWithPath(source);
  ASSERT_FALSE(copy.isEmpty());
  const QString import = bundlePath + "/IMPORT";
  EXPECT_EQ(QFileInfo(copy).fileName(), "My Swing.m4v");
  // The layout is IMPORT/<UUID>/<name>.m4v. The folder per copy lets files with the same name be
  // staged side by side.
  EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).path(), import);
  EXPECT_EQ(QFileInfo(copy).dir().dirName(), QFileInfo(copy).dir().dirName().toUpper()); // upper-case UUID

  struct Case {
    QString path;
    bool temporary;
  };
  // Only an absolute path exactly one folder below IMPORT counts as a copy. A file directly in
  // IMPORT, one nested deeper, one that leaves through ".." and a relative path are all refused.
  for (const Case &c :
       {Case{copy, true}, Case{import + "/direct.m4v", false},
        Case{QFileInfo(copy).path() + "/deeper/x.m4v", false}, Case{import + "/../x.m4v", false},
        Case{import + "/ABC/../../x.m4v", false}, Case{"IMPORT/ABC/x.m4v", false}}) {
    EXPECT_EQ(JQMovieFileHelper::fileIsInTemporaryFolderWithPath(c.path), c.temporary) << qPrintable(c.path);
  }
  // A path that only looks like a copy through ".." never removes the bundle.
  JQMovieFileHelper::removeTemporaryFileAtPath(import + "/ABC/../x.m4v");
  EXPECT_TRUE(QFile::exists(bundlePath + "/Zembrix Data.sql"));
  JQMovieFileHelper::removeTemporaryFileAtPath(source); // not a copy: left alone
  EXPECT_TRUE(QFile::exists(source));
  JQMovieFileHelper::removeTemporaryFileAtPath(copy);
  // Removing a copy takes its UUID folder with it but leaves IMPORT for the others.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path()));
  EXPECT_TRUE(QFileInfo::exists(import));

  // A source that can't be copied gives an empty path and a log line, so callers have to check the
  // result.
  EXPECT_TRUE(JQMovieFileHelper::renameFileInTemporaryFolderToFixPlaybackWithPath(dir.path() + "/missing.mov")
                  .isEmpty());
  EXPECT_TRUE(logContains("Error renaming extension of video: "));
  JQMovieFileHelper::removeAllTemporaryVideoFiles();
  EXPECT_FALSE(QFileInfo::exists(import));
  EXPECT_TRUE(QFile::exists(bundlePath + "/Zembrix Data.sql"));
}

TEST_F(VideoFilesTest, StagingFolderThatCannotBeMadeIsLogged) {
  // A plain file stands where the bundle folder should be, so no IMPORT folder can be made inside
  // it.
  writeFile(dir.path() + "/not a folder");
  bundlePath = dir.path() + "/not a folder";
  // The stack has to be made again for the changed bundlePath to take effect.
  makeStack();
  // The path comes back although the folder doesn't exist; the failure shows only in the log.
  EXPECT_EQ(JQMovieFileHelper::temporaryImportFolderPath(), bundlePath + "/IMPORT");
  EXPECT_TRUE(logContains("Error creating the staging folder " + bundlePath + "/IMPORT: "));
}

TEST_F(VideoFilesTest, WithoutABundleTheHelpersTouchNothing) {
  // Run from a folder that has an IMPORT of its own: nothing relative to it may be touched.
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  writeFile(dir.path() + "/IMPORT/ABC/keep.m4v");
  bundlePath.clear();
  makeStack();
  JQMovieFileHelper::removeAllTemporaryVideoFiles();
  // From the current folder this relative path leads to the real file, so only the helper's own
  // check keeps it from being deleted.
  JQMovieFileHelper::removeTemporaryFileAtPath("IMPORT/ABC/keep.m4v");
  // The source exists, so the empty result comes from the missing bundle and not from a failed
  // read.
  EXPECT_TRUE(
      JQMovieFileHelper::renameFileInTemporaryFolderToFixPlaybackWithPath(dir.path() + "/IMPORT/ABC/keep.m4v")
          .isEmpty());
  EXPECT_TRUE(QFile::exists(dir.path() + "/IMPORT/ABC/keep.m4v"));
  // Only ABC is there: the refused copy left no new UUID folder behind.
  EXPECT_EQ(QDir(dir.path() + "/IMPORT").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
  // The working folder belongs to the whole process, and later tests would otherwise run from the
  // temporary one.
  QDir::setCurrent(cwd);
}

} // namespace
