// A pane's markers: setting, moving and switching them off at the playhead, the time-order rule,
// jumping between them, the strip and the tempo box that follow them, and the same on a video that
// belongs to no library.
#include "workspace/BRVMoviePlayerMarkerHandling.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/BRVMillisecondsForTime.h"
#include "support/MarkerTestSupport.h"
#include "tests/shell/support/LibraryStoreFixture.h"
#include "workspace/JQVideoAssetTempoGenerator.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Table = QList<QPair<qint64, qint64>>;

// A pane as far as its markers go: the strip, the two boxes, and a movie whose playhead the test sets.
class TestPane : public BRVMoviePlayerMarkerHandling {
public:
  // The strip, the tempo box and the timecode box are children of root, so Qt deletes them with it
  // and the raw pointers are not deleted by hand. The strip gets this pane as its delegate, which
  // is how a click on a marker reaches the pane in the jump test.
  TestPane() {
    root.resize(600, 400);
    strip = new JQVideoMarkerView(&root);
    strip->setGeometry(0, 360, 544, 29);
    strip->setDelegate(this);
    tempo = new QWidget(&root);
    // The tempo tests check against this geometry: a refresh may change the width, but the corner
    // (20, 20) and the height 18 have to stay.
    tempo->setGeometry(20, 20, 80, 18);
    tempoText = new QLabel(tempo);
    timecode = new QWidget(&root);
  }
  // The destructor body runs before root is destroyed, so the strip still exists here. It must
  // lose its delegate first, or it would keep a pointer to a pane that is going away.
  ~TestPane() override {
    strip->setDelegate(nullptr);
    stopObservingVideo();
  }
  // With a timescale of 1000 the value is the millisecond count itself: 1500 becomes 1500/1000 s,
  // with nothing lost to rounding. The toggle tests rely on that, since a marker goes off only on
  // the same millisecond.
  void setPlayheadMs(qint64 ms) { playhead = MediaTime::make(ms, 1000); }

  QWidget root;
  JQVideoMarkerView *strip;
  QWidget *tempo;
  QLabel *tempoText;
  QWidget *timecode;
  MediaTime playhead = MediaTime::make(0, 1000);
  AssetPtr asset;
  bool playing = false;
  int toggles = 0;
  QList<qint64> moves;
  QList<double> progresses;
  int timecodeRefreshes = 0;

protected:
  JQVideoMarkerView *markerStrip() const override { return strip; }
  QWidget *tempoBox() const override { return tempo; }
  QLabel *tempoLabel() const override { return tempoText; }
  QWidget *timecodeBox() const override { return timecode; }
  MediaTime playheadPosition() const override { return playhead; }
  AssetPtr movieAsset() const override { return asset; }
  bool movieIsPlaying() const override { return playing; }
  // Counts the calls as well as flipping the state, so a test can tell one pause from several
  // toggles that happen to end in the same state.
  void togglePlayPause() override {
    playing = !playing;
    ++toggles;
  }
  // Moves the playhead at once, so code that reads playheadPosition() after a jump sees the target
  // and not the old time.
  void movePlayheadToMilliseconds(qint64 ms) override {
    moves.append(ms);
    setPlayheadMs(ms);
  }
  void setPlayheadSliderProgress(double progress) override { progresses.append(progress); }
  void refreshTimecodeLabel() override { ++timecodeRefreshes; }
};

// Gives each test a library with one saved video and a pane already showing it. The pane is
// declared last and is therefore destroyed first, while the beep counter still exists.
class PaneMarkersTest : public store_test::LibraryStoreFixture {
protected:
  void SetUp() override {
    LibraryStoreFixture::SetUp();
    // Set before the pane's first updateVideoMarkers(), since the tempo box is shown or hidden
    // according to this setting.
    UserDefaults::standardUserDefaults()->setBool(true, ShowTempoOnVideosUserDefault);
    moviePath = marker_test::makeMovie(bundlePath, "swing.mp4", "30", 2);
    ASSERT_FALSE(moviePath.isEmpty());
    video = insert<BRVCDVideo>("Video");
    video->setBundlePath("swing.mp4");
    // Saved here so that later hasChanges() checks see only what the markers did, and so that the
    // video can be found again in the store.
    save();
    pane.asset = Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(moviePath));
    pane.setVideoMO(video);
    pane.updateVideoMarkers();
  }
  void TearDown() override {
    // The defaults are shared by the whole process, so both settings are removed or they would
    // carry over into the next test.
    UserDefaults::standardUserDefaults()->removeObjectForKey(ShowTempoOnVideosUserDefault);
    UserDefaults::standardUserDefaults()->removeObjectForKey(ShowTimecodesOnVideosUserDefault);
    // The pane lets go of the video before the base class takes the library down.
    pane.setVideoMO(nullptr);
    LibraryStoreFixture::TearDown();
  }
  // The first argument is the time and the second the marker's position number. The result depends
  // on what is there: no such marker sets it, another time moves it, the same time removes it.
  void setAt(qint64 ms, qint64 position) {
    pane.setPlayheadMs(ms);
    pane.addOrRemoveVideoMarkerAtCurrentTimeWithPosition(position);
  }
  // The markers as a fresh start of the application reads them from the store.
  Table storedMarkers() {
    // The URI is taken before makeStack(), because the video is then looked up anew through the
    // context of the new stack. A test calls this last, once it has finished with the old objects.
    const QUrl uri = video->objectID().URIRepresentation();
    makeStack();
    auto *reread = dynamic_cast<BRVCDVideo *>(context()->objectForURIRepresentation(uri));
    EXPECT_NE(reread, nullptr);
    // EXPECT_NE does not stop the function, so a failed lookup still needs a table to return, and
    // it is an empty one.
    return reread ? marker_test::markerTable(reread) : Table();
  }
  QList<qint64> stripPositions() {
    QList<qint64> out;
    for (BRVCDVideoMarker *m : pane.strip->markers()) {
      out.append(m->position());
    }
    return out;
  }

  marker_test::BeepCounter beeper;
  QString moviePath;
  BRVCDVideo *video = nullptr;
  TestPane pane;
};

// Marker 3 is set at 1200, moved to 1500 because the time differs, then removed because 1500 is
// where it already is. The strip is compared after the move and the removal, so it has to follow
// without an explicit update.
TEST_F(PaneMarkersTest, TheSameMillisecondSwitchesAMarkerOffAndAnotherMovesIt) {
  setAt(1200, 3);
  EXPECT_EQ(marker_test::markerTable(video), (Table{{3, 1200}}));
  setAt(1500, 3);
  EXPECT_EQ(marker_test::markerTable(video), (Table{{3, 1500}}));
  EXPECT_EQ(stripPositions(), QList<qint64>{3});
  setAt(1500, 3);
  EXPECT_TRUE(video->markers().isEmpty());
  EXPECT_TRUE(pane.strip->markers().isEmpty());
  setAt(700, 1);
  setAt(1600, 2);
  EXPECT_EQ(beeper.beeps, 0);
  EXPECT_EQ(storedMarkers(), (Table{{1, 700}, {2, 1600}}));
}

// Marker numbers must rise with time. With marker 1 at 2000, marker 2 at 1000 is refused, and the
// context must have no pending changes left that a later save could write.
TEST_F(PaneMarkersTest, AMarkerOutOfTimeOrderBeepsAndSavesNothing) {
  setAt(2000, 1);
  setAt(1000, 2);
  EXPECT_EQ(beeper.beeps, 1);
  EXPECT_EQ(marker_test::markerTable(video), (Table{{1, 2000}}));
  EXPECT_FALSE(context()->hasChanges());
  // Moving marker 1 past marker 2 is refused the same way, and marker 1 stays where it was.
  setAt(2500, 2);
  setAt(3000, 1);
  EXPECT_EQ(beeper.beeps, 2);
  EXPECT_EQ(storedMarkers(), (Table{{1, 2000}, {2, 2500}}));
}

TEST_F(PaneMarkersTest, WithoutAVideoSettingAMarkerBeeps) {
  pane.setVideoMO(nullptr);
  setAt(1000, 1);
  EXPECT_EQ(beeper.beeps, 1);
  EXPECT_FALSE(pane.hasVideoMarkers());
  // Without a video the jump does nothing at all. That differs from a video with no further
  // marker, where the pane goes to 0.
  pane.goToNextVideoMarker();
  EXPECT_TRUE(pane.moves.isEmpty());
}

TEST_F(PaneMarkersTest, TheTempoBoxShowsTheTempoOrThePlaceholderAndFitsItsText) {
  // One marker is not enough for a tempo, so the box is visible but shows the placeholder. Markers
  // 4 and 7 then complete the set.
  setAt(0, 1);
  EXPECT_FALSE(pane.tempo->isHidden());
  EXPECT_EQ(pane.tempoText->text(), localizedString("NoTempoPlaceholder"));
  setAt(800, 4);
  setAt(1067, 7);
  const QString tempo = JQVideoAssetTempoGenerator().tempoDescriptionForVideo(video);
  // Checked first, because the comparison below would mean little if these three markers gave no
  // description.
  ASSERT_FALSE(tempo.isNull());
  EXPECT_EQ(pane.tempoText->text(), tempo);
  // The width is the label's size hint plus 10, so it must be worked out again whenever the text
  // changes, also on the way back to the placeholder.
  EXPECT_EQ(pane.tempo->width(), pane.tempoText->sizeHint().width() + 10);
  EXPECT_EQ(pane.tempo->pos(), QPoint(20, 20));
  EXPECT_EQ(pane.tempo->height(), 18);
  setAt(800, 4); // off again
  EXPECT_EQ(pane.tempoText->text(), localizedString("NoTempoPlaceholder"));
  EXPECT_EQ(pane.tempo->width(), pane.tempoText->sizeHint().width() + 10);

  UserDefaults::standardUserDefaults()->setBool(false, ShowTempoOnVideosUserDefault);
  // This brings marker 4 back, so there is a tempo to show again and only the setting keeps the
  // box hidden.
  setAt(800, 4);
  EXPECT_TRUE(pane.tempo->isHidden());
  pane.clearAllVideoMarkers();
  EXPECT_TRUE(pane.tempo->isHidden());
}

TEST_F(PaneMarkersTest, TheTimecodeBoxNeedsContentAndTheSetting) {
  UserDefaults::standardUserDefaults()->setBool(true, ShowTimecodesOnVideosUserDefault);
  pane.displayTimecode();
  EXPECT_FALSE(pane.timecode->isHidden());
  // The asset is kept and put back, so that the last check fails the box on the setting alone and
  // not on missing content.
  const AssetPtr asset = pane.asset;
  pane.asset = nullptr;
  pane.displayTimecode();
  EXPECT_TRUE(pane.timecode->isHidden());
  pane.asset = asset;
  UserDefaults::standardUserDefaults()->setBool(false, ShowTimecodesOnVideosUserDefault);
  pane.displayTimecode();
  EXPECT_TRUE(pane.timecode->isHidden());
}

TEST_F(PaneMarkersTest, NextSkipsAMarkerWithinAFramePreviousIsStrict) {
  // A frame at 30 per second lasts 33.3 ms, which rounds up to 34. The cases below are built on
  // this number, so the test stops if it differs.
  ASSERT_EQ(pane.frameAllowanceMilliseconds(), 34);
  marker_test::addMarkers(video, {{1, 500}, {2, 1000}, {3, 1034}, {4, 1035}, {5, 1500}});
  struct Case {
    qint64 at;
    bool next;
    qint64 expected; // 0: no marker there, the pane goes to the start
  };
  // Next needs a marker later than the playhead plus 34. From 1000 the limit is 1034, so marker 3
  // at 1034 is skipped and 1035 is taken; from 965 the limit is 999 and 1000 counts. Previous has
  // no allowance: from 1001 it finds 1000, but from 1000 it goes to 500.
  for (const Case &c :
       {Case{1000, true, 1035}, Case{966, true, 1034}, Case{965, true, 1000}, Case{1500, true, 0},
        Case{1000, false, 500}, Case{1001, false, 1000}, Case{500, false, 0}}) {
    pane.setPlayheadMs(c.at);
    pane.moves.clear();
    // The query and the jump must agree, so a case that expects 0 also expects the query to say
    // no.
    EXPECT_EQ(c.next ? pane.hasVideoMarkerAfterCurrentPosition() : pane.hasVideoMarkerBeforeCurrentPosition(),
              c.expected != 0);
    c.next ? pane.goToNextVideoMarker() : pane.goToPreviousVideoMarker();
    EXPECT_EQ(pane.moves, QList<qint64>{c.expected}) << (c.next ? "next from " : "previous from ") << c.at;
  }
}

TEST_F(PaneMarkersTest, AJumpPausesAndPutsThePlayheadOnTheMarker) {
  marker_test::addMarkers(video, {{1, 500}});
  pane.updateVideoMarkers();
  pane.playing = true;
  // A click on the strip's marker.
  const QRectF r = pane.strip->markerRects().value(1);
  ASSERT_FALSE(r.isEmpty());
  // The click lands 5 pixels into the marker's rectangle, and y = 10 lies inside the strip's
  // height of 29.
  QTest::mouseClick(pane.strip, Qt::LeftButton, {}, QPoint(int(r.x()) + 5, 10));
  EXPECT_FALSE(pane.playing);
  // Exactly one toggle: a second one would start the movie again.
  EXPECT_EQ(pane.toggles, 1);
  EXPECT_EQ(pane.moves, QList<qint64>{500});
  EXPECT_EQ(BRVMillisecondsForTime(pane.playhead), 500);
  const qint64 durationMs = BRVMillisecondsForTime(pane.asset->duration());
  ASSERT_EQ(pane.progresses.size(), 1);
  EXPECT_DOUBLE_EQ(pane.progresses[0], 500.0 / double(durationMs));
  EXPECT_EQ(pane.timecodeRefreshes, 1);
}

// With the playhead at 1200 and the only marker at 500 there is nothing ahead. The pane still
// pauses, moves to 0 and refreshes its slider and timecode, as it would for a real target.
TEST_F(PaneMarkersTest, APaneWithoutTheMarkerPausesAtTheStart) {
  // Two synchronised panes: only this one's video has no marker after the playhead.
  marker_test::addMarkers(video, {{1, 500}});
  pane.setPlayheadMs(1200);
  pane.playing = true;
  pane.goToNextVideoMarker();
  EXPECT_FALSE(pane.playing);
  EXPECT_EQ(pane.moves, QList<qint64>{0});
  EXPECT_EQ(BRVMillisecondsForTime(pane.playhead), 0);
  EXPECT_EQ(pane.progresses, QList<double>{0.0});
  EXPECT_EQ(pane.timecodeRefreshes, 1);
}

TEST_F(PaneMarkersTest, AJumpOnAMovieWithoutAUsableDurationLeavesTheSlider) {
  marker_test::addMarkers(video, {{1, 500}});
  QFile junk(dir.path() + "/junk.mp4");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("junk");
  junk.close();
  // The file holds four bytes of text, so no duration can be read from it. Progress is time
  // divided by duration, so the slider is left alone while the playhead still moves to 500.
  pane.asset = Asset::assetWithURL(QUrl::fromLocalFile(junk.fileName()));
  pane.updateVideoMarkers();
  EXPECT_TRUE(pane.strip->markerRects().isEmpty());
  pane.jumpToVideoMarker(video->markerAtPosition(1));
  EXPECT_EQ(pane.moves, QList<qint64>{500});
  EXPECT_TRUE(pane.progresses.isEmpty());
}

TEST_F(PaneMarkersTest, ChangesMadeElsewhereRefreshTheStripAndTheTempo) {
  // The other pane shows the same video and sets its markers.
  TestPane other;
  other.asset = pane.asset;
  other.setVideoMO(video);
  other.setPlayheadMs(0);
  other.addOrRemoveVideoMarkerAtCurrentTimeWithPosition(1);
  other.setPlayheadMs(800);
  other.addOrRemoveVideoMarkerAtCurrentTimeWithPosition(4);
  other.setPlayheadMs(1067);
  other.addOrRemoveVideoMarkerAtCurrentTimeWithPosition(7);
  const QString tempo = JQVideoAssetTempoGenerator().tempoDescriptionForVideo(video);
  // The refresh from another pane's change may arrive through the event loop, so the test waits
  // for it instead of comparing at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return pane.tempoText->text() == tempo; }));
  EXPECT_EQ(stripPositions(), (QList<qint64>{1, 4, 7}));

  // Another video: its changes are followed from now on.
  auto *second = insert<BRVCDVideo>("Video");
  second->setBundlePath("swing.mp4");
  pane.setVideoMO(second);
  pane.updateVideoMarkers();
  EXPECT_TRUE(stripPositions().isEmpty());
  marker_test::addMarkers(second, {{2, 300}});
  EXPECT_TRUE(QTest::qWaitFor([&] { return stripPositions() == QList<qint64>{2}; }));
}

TEST_F(PaneMarkersTest, MarkersOfAVideoFromOutsideTheLibraryLiveInMemory) {
  // The test owns this video and no context does, so the pane may only hold it while this pointer
  // lives.
  std::unique_ptr<BRVCDVideo> dropped = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(dropped);
  dropped->setExternalFilePath(moviePath);
  pane.setVideoMO(dropped.get());
  setAt(0, 1);
  setAt(800, 4);
  setAt(1067, 7);
  setAt(300, 5); // out of order
  EXPECT_EQ(beeper.beeps, 1);
  EXPECT_EQ(marker_test::markerTable(dropped.get()), (Table{{1, 0}, {4, 800}, {7, 1067}}));
  EXPECT_EQ(pane.tempoText->text(), JQVideoAssetTempoGenerator().tempoDescriptionForVideo(dropped.get()));
  EXPECT_NE(pane.tempoText->text(), localizedString("NoTempoPlaceholder"));
  // 900 still lies between marker 1 at 0 and marker 7 at 1067, so the move is allowed; the
  // time-order rule holds in memory too.
  setAt(900, 4);
  EXPECT_EQ(marker_test::markerTable(dropped.get()), (Table{{1, 0}, {4, 900}, {7, 1067}}));
  // Marker 1 already sits at 0, so this removes it, and the jump from 0 then finds marker 4 at
  // 900.
  setAt(0, 1);
  EXPECT_EQ(stripPositions(), (QList<qint64>{4, 7}));
  pane.setPlayheadMs(0);
  pane.goToNextVideoMarker();
  EXPECT_EQ(pane.moves, QList<qint64>{900});
  pane.clearAllVideoMarkers();
  EXPECT_TRUE(dropped->markers().isEmpty());
  EXPECT_TRUE(pane.strip->markers().isEmpty());
  // Nothing of it reached the library.
  EXPECT_FALSE(context()->hasChanges());
  EXPECT_TRUE(storedMarkers().isEmpty());
  // The dropped video is destroyed when this body ends, before TearDown runs, so the pane has to
  // release it here.
  pane.setVideoMO(nullptr);
}

} // namespace
