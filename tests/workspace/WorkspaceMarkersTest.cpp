// Markers, tempo and watermark in the real workspace: the menu's marker commands reach the driven
// panes, the strip and the tempo box follow, a click on the strip moves the movie, a synchronised pane
// without the marker keeps its place, the watermark shows in one outer corner, and the mirror's pause
// resumes only the players that were playing.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/media/VideoOutput.h"
#include "platform/system/SystemEvents.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"
#include "shell/media/BRVMillisecondsForTime.h"
#include "support/MarkerTestSupport.h"
#include "support/WorkspaceTestClips.h"
#include "workspace/BRVMirrorWindow.h"
#include "workspace/BRVSliderCell.h"
#include "workspace/JQVideoAssetTempoGenerator.h"
#include "workspace/WatermarkModel.h"

#include <QDBusConnection>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using WorkspaceTestClips::waitUntil;

// Each test starts with both panes empty in a shown window. The helpers wait for the asynchronous
// parts (loading, seeking) before they return, so a test can issue its commands straight after
// them. A fatal assertion leaves only the function it stands in, so a failed wait inside a helper
// does not by itself end the test that called it.
class WorkspaceMarkersTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    movie = marker_test::makeMovie(folder.path(), "swing.mp4", "30", 3);
    ASSERT_FALSE(movie.isEmpty());
    // showTempo flips this setting, so it has to start as off for the first call in a test to turn
    // the tempo on.
    UserDefaults::standardUserDefaults()->setBool(false, ShowTempoOnVideosUserDefault);
    window.setContentView(controller.view());
    window.resize(1200, 700);
    window.show();
  }
  void TearDown() override {
    // The defaults object is shared by the whole process; without this the value would carry over
    // into later tests.
    UserDefaults::standardUserDefaults()->removeObjectForKey(ShowTempoOnVideosUserDefault);
  }

  BRVMoviePlayerViewController *pane(bool left) {
    return left ? controller.moviePlayerLeft() : controller.moviePlayerRight();
  }
  // Loads whatever path the member movie holds at that moment, so a test that needs another clip
  // assigns it before calling this.
  void load(bool left) {
    controller.loadExternalFileIntoPane(left, movie);
    BRVMovieView *view = pane(left)->movieView();
    ASSERT_TRUE(waitUntil([view] { return view->playerLayer()->player() != nullptr && view->player(); }));
  }
  // Accepts a playhead up to 17 ms off: asking for 800 passes anywhere from 783 to 817. Tests that
  // need the exact place compare with the time stored in the marker instead.
  void seek(bool left, qint64 ms) {
    pane(left)->movieView()->setPlayheadToMilliseconds(ms);
    ASSERT_TRUE(waitUntil([&] { return std::abs(pane(left)->currentMilliseconds() - ms) <= 17; }));
  }
  // The parameter type makes the variant hold a QObject pointer, even when a MenuItem is passed
  // in.
  static ActionSender sender(QObject *item) { return QVariant::fromValue(item); }
  // The item's tag is the marker number. No pane is named here: the command goes to the active
  // one, so the right pane must be active before this is called.
  void marker(qint64 n) {
    MenuItem item;
    item.setTag(n);
    controller.addOrRemoveVideoMarker(sender(&item));
  }
  // Keeps the order of the marker view, so a comparison with a list checks the order as well as
  // the numbers.
  QList<qint64> strip(bool left) {
    QList<qint64> out;
    for (BRVCDVideoMarker *m : pane(left)->videoMarkerView()->markers()) {
      out.append(m->position());
    }
    return out;
  }

  QTemporaryDir folder;
  QString movie;
  // The window goes after the controller, as the main window outlives its panes' controllers.
  AppWindow window;
  MovieAreaViewController controller;
};

TEST_F(WorkspaceMarkersTest, MarkerCommandsReachTheDrivenPaneAndTheStripAndTempoFollow) {
  load(false);
  MenuItem tempoItem;
  controller.showTempo(sender(&tempoItem));
  EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(ShowTempoOnVideosUserDefault));
  // The pane the movie loaded into is the driven one.
  ASSERT_TRUE(waitUntil(
      [&] { return controller.activePlayer() == static_cast<qint32>(ActivePlayer::ActivePlayerRight); }));
  seek(false, 0);
  marker(1);
  seek(false, 800);
  marker(4);
  MenuItem seven;
  seven.setTag(7);
  EXPECT_TRUE(controller.validateVideoMarkerMenuItem(&seven));
  EXPECT_EQ(seven.title(), "Set Marker 7");
  // At 30 frames a second, frame 32 lies at 1066.7 ms, which rounds to 1067.
  seek(false, 1067);
  controller.addOrRemoveVideoMarker(sender(&seven));
  // The title is worked out during validation, and no menu opens here to trigger that, so it is
  // run again by hand after the marker is set.
  controller.validateVideoMarkerMenuItem(&seven);
  EXPECT_EQ(seven.title(), "Clear Marker 7");
  EXPECT_EQ(strip(false), (QList<qint64>{1, 4, 7}));
  EXPECT_TRUE(strip(true).isEmpty());

  BRVCDVideo *video = pane(false)->videoMO();
  // The expected text comes from the generator itself: this checks that the box shows the same
  // text, not that the tempo is computed correctly.
  const QString tempo = JQVideoAssetTempoGenerator().tempoDescriptionForVideo(video);
  ASSERT_FALSE(tempo.isNull());
  EXPECT_FALSE(pane(false)->tempoContainerView()->isHidden());
  EXPECT_EQ(pane(false)->tempoTextField()->text(), tempo);

  // A click on marker 1 in the strip puts the movie back at its millisecond.
  JQVideoMarkerView *markers = pane(false)->videoMarkerView();
  // value() returns an empty rectangle when there is no entry, which the next assertion catches
  // before a click could land in the wrong place.
  const QRectF r = markers->markerRects().value(1);
  ASSERT_FALSE(r.isEmpty());
  QTest::mouseClick(markers, Qt::LeftButton, {}, QPoint(int(r.x()) + 4, markers->height() - 10));
  ASSERT_TRUE(waitUntil([&] {
    return pane(false)->currentMilliseconds() == video->markerAtPosition(1)->timeValueMilliseconds();
  }));

  // The second call turns the setting off again. The markers are still set at this point, so the
  // box hides because of the setting and not for lack of a tempo.
  controller.showTempo(sender(&tempoItem));
  EXPECT_TRUE(pane(false)->tempoContainerView()->isHidden());
  controller.clearAllVideoMarkers({});
  EXPECT_TRUE(strip(false).isEmpty());
}

// The far left of the playhead slider is a few milliseconds into the first frame; the marker set
// there marks that frame, so 90 frames later the tempo counts 90.
TEST_F(WorkspaceMarkersTest, AMarkerStoresTheTimeOfTheFrameShown) {
  // At 60 frames a second a frame lasts 16.7 ms, so a playhead at 12 ms is still within frame 0.
  movie = marker_test::makeMovie(folder.path(), "sixty.mp4", "60", 3);
  load(false);
  ASSERT_TRUE(waitUntil(
      [&] { return controller.activePlayer() == static_cast<qint32>(ActivePlayer::ActivePlayerRight); }));
  BRVMoviePlayerViewController *right = pane(false);
  const VideoOutput *output = right->movieView()->player()->videoOutput();
  // Waits for two times that may differ: where the playhead stands and which frame the output
  // holds. hasImage() is tested first, so the image time is read only when there is an image.
  const auto shows = [&](qint64 playheadMs, qint64 frameMs) {
    return waitUntil([&] {
      return BRVMillisecondsForTime(right->currentPlayheadPosition()) == playheadMs && output->hasImage() &&
             BRVMillisecondsForTime(output->currentImageTime()) == frameMs;
    });
  };
  // The clip lasts 3000 ms, so this progress of 0.004 puts the playhead at 12 ms.
  right->movePlayheadToProgress(12.0 / 3000.0);
  ASSERT_TRUE(shows(12, 0));
  EXPECT_EQ(right->timecodeLabel()->text(), QStringLiteral("00:00.00"));
  marker(1);
  BRVCDVideo *video = right->videoMO();
  ASSERT_NE(video->markerAtPosition(1), nullptr);
  EXPECT_EQ(video->markerAtPosition(1)->timeValueMilliseconds(), 0);
  MenuItem one;
  one.setTag(1);
  controller.validateVideoMarkerMenuItem(&one);
  EXPECT_EQ(one.title(), "Clear Marker 1");

  // 90 steps at 60 frames a second make 1500 ms. The playhead ends exactly there and not at 1512,
  // so stepping does not carry the initial 12 ms along.
  for (int i = 0; i < 90; ++i) {
    right->stepForwards();
  }
  ASSERT_TRUE(shows(1500, 1500));
  marker(4);
  ASSERT_NE(video->markerAtPosition(4), nullptr);
  EXPECT_EQ(video->markerAtPosition(4)->timeValueMilliseconds(), 1500);
}

TEST_F(WorkspaceMarkersTest, ASynchronisedPaneWithoutANextMarkerGoesToTheStart) {
  load(true);
  load(false);
  // The right pane was loaded last, so the left one is made active explicitly; marker 2 then goes
  // to the left video alone.
  controller.setActivePlayer(static_cast<qint32>(ActivePlayer::ActivePlayerLeft));
  seek(true, 1500);
  marker(2);
  controller.setActivePlayer(static_cast<qint32>(ActivePlayer::ActivePlayerBoth));
  // Both panes start at 1000 ms: before the left marker at 1500, and away from 0, so that the
  // right pane's arrival at the start is a real move.
  seek(true, 1000);
  seek(false, 1000);
  controller.goToNextVideoMarker({});
  ASSERT_TRUE(waitUntil([&] { return pane(true)->currentMilliseconds() == 1500; }));
  ASSERT_TRUE(waitUntil([&] { return pane(false)->currentMilliseconds() == 0; }));
  EXPECT_DOUBLE_EQ(pane(false)->playheadSlider()->doubleValue(), 0.0);
}

TEST_F(WorkspaceMarkersTest, TheWatermarkShowsOnceInTheChosenOuterCorner) {
  WatermarkModel *model = WatermarkModel::sharedWatermarkModel();
  QImage logo(200, 100, QImage::Format_ARGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(model->storeWatermarkImage(logo));
  model->setWatermarkOpacityPercent(100);
  model->setWatermarkVerticalScalePercent(20);
  // Location 3 shows the mark on the right pane and location 0 on the left; the other pane's view
  // must be hidden each time.
  model->setWatermarkLocation(3);
  EXPECT_FALSE(pane(false)->watermarkView()->isHidden());
  EXPECT_TRUE(pane(true)->watermarkView()->isHidden());
  model->setWatermarkLocation(0);
  EXPECT_TRUE(pane(false)->watermarkView()->isHidden());
  EXPECT_FALSE(pane(true)->watermarkView()->isHidden());
  // In the picture of the panes, where the mirror and screenshots take it from.
  const QImage shot = controller.movieSplitView()->grab().toImage();
  // The grabbed picture uses the split view's coordinates, so a point 5 pixels inside the
  // watermark is mapped into them. At full opacity the red logo must give a red value of 255
  // there.
  const QPoint corner = pane(true)->watermarkView()->mapTo(controller.movieSplitView(), QPoint(5, 5));
  EXPECT_EQ(shot.pixelColor(corner).red(), 255);
  // The model is a shared object that outlives the test, so the mark is switched off again.
  model->setShowWatermark(false);
}

TEST_F(WorkspaceMarkersTest, TheMirrorResumesOnlyThePlayersThatWerePlaying) {
  load(true);
  load(false);
  // Nothing listens at this bus path, so the events object gets a connection that is not connected
  // and the machine's own system events cannot disturb the test.
  QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "workspace-none");
  SystemEvents events(none, none);
  BRVMirrorWindow mirror(
      &window, [] { return QImage(); }, &events);
  BRVMovieView *left = pane(true)->movieView();
  BRVMovieView *right = pane(false)->movieView();
  left->playPauseMovie();
  ASSERT_TRUE(left->movieIsPlaying());
  ASSERT_FALSE(right->movieIsPlaying());

  // Two reasons to pause come together: the players are paused once, and resumed once.
  mirror.windowLayoutWillChangeAndShouldPauseMovies();
  // By now the left player may already be stopped. The second call must not replace the record of
  // who was playing, or the resume below would leave the left pane paused.
  mirror.windowLayoutWillChangeAndShouldPauseMovies();
  ASSERT_TRUE(waitUntil([&] { return !left->movieIsPlaying(); }));
  mirror.windowLayoutDidChangeAndShouldResumeMovies();
  ASSERT_TRUE(waitUntil([&] { return left->movieIsPlaying(); }));
  // The right pane was never started, so a resume that simply played both panes would fail here.
  EXPECT_FALSE(right->movieIsPlaying());
  left->playPauseMovie();
  QDBusConnection::disconnectFromBus("workspace-none");
}

} // namespace
