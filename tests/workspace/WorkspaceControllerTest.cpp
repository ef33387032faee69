// The workspace controller with its two panes: the active player, sync, the copying between panes
// that show the same video, library loads, the pane settings (rotation, mirror) and drops.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/support/URLZembrix.h"
#include "shell/window/MainWindowController.h"
#include "support/WorkspaceTestClips.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

using WorkspaceTestClips::waitUntil;

constexpr qint32 kBoth = 0;
constexpr qint32 kLeft = 1;
constexpr qint32 kRight = 2;
constexpr qint32 kNone = 3;

class WorkspaceController : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    left = area.moviePlayerLeft();
    right = area.moviePlayerRight();
    leftVideo = BRVCDVideo::makeWithoutContext();
    rightVideo = BRVCDVideo::makeWithoutContext();
    ASSERT_TRUE(leftVideo && rightVideo);
  }

  QString movie(const QString &name) { return WorkspaceTestClips::makeClip(folder.path(), name, 48, 24); }

  // Loads through the controller and waits until the item is ready.
  void load(bool leftPane, BRVCDVideo *video, const QString &path, double progress = 0) {
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_EQ(leftPane ? area.loadIntoLeftPlayerMovie(video, url, progress, true)
                       : area.loadIntoRightPlayerMovie(video, url, progress, true),
              0);
    BRVMovieView *view = (leftPane ? left : right)->movieView();
    ASSERT_TRUE(waitUntil([view] { return view->playerLayer()->player() != nullptr; }));
    QCoreApplication::processEvents(); // the main-queue observers
  }

  QTemporaryDir folder;
  MovieAreaViewController area;
  BRVMoviePlayerViewController *left = nullptr;
  BRVMoviePlayerViewController *right = nullptr;
  std::unique_ptr<BRVCDVideo> leftVideo;
  std::unique_ptr<BRVCDVideo> rightVideo;
};

TEST_F(WorkspaceController, StartsWithNoActivePaneAndTheCommandsDoNothing) {
  EXPECT_EQ(area.activePlayer(), kNone);
  area.playPauseActivePlayer();
  area.stepForwardsInActivePlayer();
  area.makeBothPlayersActive();
  EXPECT_EQ(area.activePlayer(), kNone);
  area.toggleActivePlayer();
  EXPECT_EQ(area.activePlayer(), kNone);
  EXPECT_FALSE(left->isActivePlayer());
  EXPECT_FALSE(right->isActivePlayer());
  EXPECT_TRUE(area.activePlayerViewControllers().isEmpty());
}

TEST_F(WorkspaceController, ALoadMakesItsPaneTheActiveOneAlsoWhenSyncedAndActivationSwitchesOnlySinglePanes) {
  load(true, leftVideo.get(), movie(QStringLiteral("b.mov")));
  EXPECT_EQ(area.activePlayer(), kLeft);
  EXPECT_TRUE(left->isActivePlayer());
  area.setActivePlayer(kNone);
  area.toggleActivePlayer(); // 3 with content on the left
  EXPECT_EQ(area.activePlayer(), kLeft);
  area.toggleActivePlayer(); // nothing on the right yet
  EXPECT_EQ(area.activePlayer(), kLeft);

  load(false, rightVideo.get(), movie(QStringLiteral("a.mov")));
  EXPECT_EQ(area.activePlayer(), kRight);
  left->stepForwards(); // activation while a single pane is driven
  QCoreApplication::processEvents();
  EXPECT_EQ(area.activePlayer(), kLeft);

  area.makeBothPlayersActive();
  EXPECT_EQ(area.activePlayer(), kBoth);
  EXPECT_EQ(area.preLockPlayer(), kLeft);
  EXPECT_EQ(area.activePlayerViewControllers().size(), 2);
  right->stepForwards();
  QCoreApplication::processEvents();
  EXPECT_EQ(area.activePlayer(), kBoth); // activation does not unsync

  load(false, rightVideo.get(), movie(QStringLiteral("a2.mov")));
  EXPECT_EQ(area.activePlayer(), kRight);
}

TEST_F(WorkspaceController, SyncMakesTheLeftFollowTheRightAndUnsyncGoesBackToThePaneBefore) {
  load(true, leftVideo.get(), movie(QStringLiteral("b.mov")));
  load(false, rightVideo.get(), movie(QStringLiteral("a.mov")));
  BRVMovieView *l = left->movieView();
  BRVMovieView *r = right->movieView();
  r->playPauseMovie();
  ASSERT_TRUE(r->movieIsPlaying());
  area.makeBothPlayersActive();
  EXPECT_TRUE(l->movieIsPlaying());
  area.playPauseActivePlayer();
  EXPECT_FALSE(l->movieIsPlaying());
  EXPECT_FALSE(r->movieIsPlaying());

  area.makeBothPlayersActive(); // back to the pane active before: the right one
  EXPECT_EQ(area.activePlayer(), kRight);

  // Synchronised from "none": unsync goes to the first pane with content.
  area.setActivePlayer(kNone);
  area.makeBothPlayersActive();
  EXPECT_EQ(area.preLockPlayer(), kNone);
  area.toggleActivePlayer();
  EXPECT_EQ(area.activePlayer(), kLeft);
}

TEST_F(WorkspaceController, SyncedPlaybackKeepsBothPanesWithinOneFrameOfEachOther) {
  // Two movies that FFmpeg's encoder wrote (one with sound), each starting at a place of its own.
  const QString b = WorkspaceTestClips::makeFfmpegClip(folder.path(), QStringLiteral("b.mp4"), 6, 30, true);
  const QString a = WorkspaceTestClips::makeFfmpegClip(folder.path(), QStringLiteral("a.mp4"), 6, 30, false);
  load(true, leftVideo.get(), b, 0.1);
  load(false, rightVideo.get(), a, 0.3);
  const auto time = [](BRVMoviePlayerViewController *pane) {
    return pane->movieView()->player()->currentTime().seconds();
  };
  // The start positions have been applied.
  ASSERT_TRUE(
      waitUntil([&] { return std::abs(time(left) - 0.6) < 0.04 && std::abs(time(right) - 1.8) < 0.04; }));

  area.makeBothPlayersActive();
  ASSERT_EQ(area.activePlayer(), kBoth);
  const double offset = time(right) - time(left);
  double worst = 0;
  const auto sample = [&] { worst = std::max(worst, std::abs(time(right) - time(left) - offset)); };
  // The first start of the left movie holds the main thread up before the right one starts, as a slow
  // sound device or a busy machine can: the left clock must not run ahead meanwhile.
  bool heldUp = false;
  const QMetaObject::Connection holdUp =
      QObject::connect(left->movieView()->player(), &Player::rateChanged, [&](float rate) {
        if (rate > 0 && !heldUp) {
          heldUp = true;
          QElapsedTimer busy;
          busy.start();
          while (busy.elapsed() < 100) {
            std::this_thread::yield();
          }
        }
      });
  // Playing and pausing again and again: every start and stop of the two clocks must keep them together.
  for (int round = 0; round < 6; ++round) {
    area.playPauseActivePlayer();
    QObject::disconnect(holdUp);
    ASSERT_TRUE(left->movieView()->movieIsPlaying() && right->movieView()->movieIsPlaying());
    const double from = time(right);
    ASSERT_TRUE(waitUntil([&] {
      sample();
      return time(right) >= from + 0.25;
    }));
    area.playPauseActivePlayer();
    ASSERT_FALSE(left->movieView()->movieIsPlaying() || right->movieView()->movieIsPlaying());
    sample();
  }
  EXPECT_LE(worst, 1.0 / 30);
  // Each kept its own place: nothing aligned them in time.
  EXPECT_NEAR(time(right) - time(left), 1.2, 1.0 / 30);

  // Unsynchronised, the left clock runs by itself again.
  area.makeBothPlayersActive();
  EXPECT_EQ(left->movieView()->player()->masterPlayer(), nullptr);
}

// A short and a longer clip played in sync: once the short one ended, one Play/Pause leaves both
// panes in one state (instead of restarting the ended one and pausing the other).
TEST_F(WorkspaceController, SyncedPlayPauseAfterOneClipEndedLeavesBothPanesInOneState) {
  load(true, leftVideo.get(),
       WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("short.mov"), 6, 24));
  load(false, rightVideo.get(),
       WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("long.mov"), 240, 24));
  BRVMovieView *l = left->movieView();
  BRVMovieView *r = right->movieView();
  area.makeBothPlayersActive();
  area.playPauseActivePlayer();
  ASSERT_TRUE(l->movieIsPlaying() && r->movieIsPlaying());
  ASSERT_TRUE(waitUntil([&] { return !l->movieIsPlaying(); })); // the short clip ended
  ASSERT_TRUE(r->movieIsPlaying());

  area.playPauseActivePlayer();
  EXPECT_FALSE(l->movieIsPlaying());
  EXPECT_FALSE(r->movieIsPlaying());
  area.playPauseActivePlayer();
  EXPECT_TRUE(l->movieIsPlaying());
  EXPECT_TRUE(r->movieIsPlaying());
  area.playPauseActivePlayer();
  EXPECT_FALSE(l->movieIsPlaying() || r->movieIsPlaying());
}

// The timecode box follows the setting as soon as a load starts, not only once the player is ready.
TEST_F(WorkspaceController, ALoadShowsOrHidesTheTimecodeBoxAsItStarts) {
  UserDefaults::standardUserDefaults()->setBool(true, ShowTimecodesOnVideosUserDefault);
  ASSERT_TRUE(right->timecodeContainerView()->isHidden());
  ASSERT_EQ(area.loadIntoRightPlayerMovie(rightVideo.get(),
                                          QUrl::fromLocalFile(movie(QStringLiteral("a.mov"))), 0, true),
            0);
  EXPECT_FALSE(right->timecodeContainerView()->isHidden());
  UserDefaults::standardUserDefaults()->removeObjectForKey(ShowTimecodesOnVideosUserDefault);
}

TEST_F(WorkspaceController, ChangesAreCopiedOnlyBetweenPanesShowingTheSameVideo) {
  const QString clip =
      WorkspaceTestClips::makeFfmpegClip(folder.path(), QStringLiteral("s.mp4"), 1, 25, true);
  load(true, leftVideo.get(), clip);
  load(false, rightVideo.get(), clip);
  left->overlayVolumeSlider()->setDoubleValue(0.3);
  left->adjustMovieVolume();
  EXPECT_FLOAT_EQ(right->movieView()->player()->volume(), rightVideo->playbackVolume());

  load(false, leftVideo.get(), clip); // the same object in both panes
  left->overlayVolumeSlider()->setDoubleValue(0.4);
  left->adjustMovieVolume();
  EXPECT_FLOAT_EQ(right->movieView()->player()->volume(), 0.4F);
  EXPECT_NEAR(right->overlayVolumeSlider()->doubleValue(), 0.4, 0.001);
  left->toggleLooping();
  EXPECT_TRUE(Zembrix::loopPlayback(*right->movieView()->player()));
  left->rotateVideo(90);
  EXPECT_EQ(right->videoMO()->playbackRotationAngle(), 90);
}

TEST_F(WorkspaceController, APlayableLibraryLoadAppliesVolumeAndStartAndAnUnplayableOneAlerts) {
  ScriptedPresenter presenter;
  PresenterScope scope(&presenter);
  leftVideo->setPlaybackVolume(0.25F);
  leftVideo->setTitle(QStringLiteral("Driver"));
  const QString clip = movie(QStringLiteral("b.mov"));
  NotificationCenter::defaultCenter()->post(
      LibraryViewCtrlLeftPressedNotification, {},
      {{MovieFileNameKey, clip},
       {VideoManagedObjectKey, QVariant::fromValue(static_cast<QObject *>(leftVideo.get()))}});
  ASSERT_TRUE(waitUntil([&] { return left->movieView()->playerLayer()->player() != nullptr; }));
  EXPECT_EQ(left->videoMO(), leftVideo.get());
  EXPECT_EQ(left->movieView()->videoMO(), leftVideo.get());
  EXPECT_FLOAT_EQ(left->movieView()->player()->volume(), 0.25F);
  EXPECT_EQ(area.activePlayer(), kLeft);

  rightVideo->setTitle(QStringLiteral("Putter"));
  presenter.answerAlert(AlertFirstButtonReturn);
  NotificationCenter::defaultCenter()->post(
      LibraryViewCtrlRightPressedNotification, {},
      {{MovieFileNameKey, WorkspaceTestClips::makeUnplayableFile(folder.path())},
       {VideoManagedObjectKey, QVariant::fromValue(static_cast<QObject *>(rightVideo.get()))}});
  ASSERT_TRUE(waitUntil([&] { return !presenter.shownAlerts().isEmpty(); }));
  EXPECT_EQ(presenter.shownAlerts().first().messageText, QStringLiteral("Cannot Play \"Putter\""));
  EXPECT_FALSE(right->movieView()->hasContent());
  EXPECT_EQ(right->videoMO(), nullptr);
  EXPECT_EQ(area.activePlayer(), kLeft);
}

// The workspace is made before the main window exists: only the window that holds it may count for the
// two-pane area, never another window moving or resizing.
TEST_F(WorkspaceController, OnlyTheWorkspacesOwnWindowMovesTheTwoPaneArea) {
  MovieAreaViewController::registerWithMainWindow();
  AppWindow other;
  other.resize(300, 200);
  other.show();
  MainWindowController windowController;
  windowController.window()->resize(1300, 800);
  windowController.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(windowController.window()));
  QCoreApplication::processEvents();

  int posted = 0;
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, SplitViewDidResizeNotification, {}, [&posted](const Notification &) { ++posted; });
  for (const QString &name :
       {WindowDidMoveNotification, WindowDidResizeNotification, WindowDidDeminiaturizeNotification}) {
    posted = 0;
    NotificationCenter::defaultCenter()->post(name, &other);
    NotificationCenter::defaultCenter()->post(name, windowController.window());
    EXPECT_TRUE(waitUntil([&] { return posted > 0; })) << name.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, 1) << name.toStdString();
  }
}

TEST_F(WorkspaceController, RotationTurnsInQuarterStepsAndClearsTheDrawingsWhileAFlipKeepsThem) {
  MovieAreaViewController::registerWithMainWindow();
  MainWindowController windowController;
  windowController.window();
  auto *windowArea = qobject_cast<MovieAreaViewController *>(windowController.movieAreaViewController());
  ASSERT_NE(windowArea, nullptr);
  BRVMoviePlayerViewController *pane = windowArea->moviePlayerRight();
  ASSERT_EQ(
      windowArea->loadIntoRightPlayerMovie(rightVideo.get(), QUrl::fromLocalFile(movie("a.mov")), 0, true),
      0);
  for (qint64 expected : {90, 180, 270, 0}) {
    pane->rotateVideo(90); // Shift-click
    EXPECT_EQ(rightVideo->playbackRotationAngle(), expected);
  }
  for (qint64 expected : {-90, -180, -270, 0}) {
    pane->rotateVideo(-90);
    EXPECT_EQ(rightVideo->playbackRotationAngle(), expected);
  }

  const auto addDrawing = [&] {
    auto drawing = Layer::make<Layer>();
    drawing->setName(windowController.getLayerNameAndAddLayerToStack());
    pane->movieView()->drawingCanvasLayer()->addSublayer(drawing);
  };
  addDrawing();
  pane->flipMovie();
  EXPECT_TRUE(rightVideo->playbackFlippedHorizontally());
  EXPECT_EQ(pane->movieView()->drawingCanvasLayer()->sublayers().size(), 1U);
  pane->flipMovie();
  EXPECT_FALSE(rightVideo->playbackFlippedHorizontally());
  pane->rotateVideo(90);
  pane->flipMovie(); // on its side: the vertical flag
  EXPECT_TRUE(rightVideo->playbackFlippedVertically());
  EXPECT_TRUE(pane->movieView()->drawingCanvasLayer()->sublayers().empty());
  EXPECT_TRUE(windowController.drawingLayerStack().isEmpty());
}

TEST_F(WorkspaceController, ARotateGestureTurnsOncePerHalfSecondAndOnlyFromTwoDegrees) {
  load(false, rightVideo.get(), movie(QStringLiteral("a.mov")));
  const double start = right->lastRotationEvent() + 1.0;
  EXPECT_FALSE(right->rotateWithEvent(1.9, start));
  EXPECT_TRUE(right->rotateWithEvent(5, start + 0.1));
  EXPECT_FALSE(right->rotateWithEvent(5, start + 0.4));
  ASSERT_TRUE(waitUntil([&] { return rightVideo->playbackRotationAngle() == 90; }));
  EXPECT_TRUE(right->rotateWithEvent(-5, start + 1.0));
  ASSERT_TRUE(waitUntil([&] { return rightVideo->playbackRotationAngle() == 0; }));
}

TEST_F(WorkspaceController, DropsTakeOneMovieOrImageImageDataAndPathsAndAFailedOneKeepsTheOldObject) {
  BRVMovieView *view = right->movieView();
  const QString clip = movie(QStringLiteral("a.mov"));
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(clip), QUrl::fromLocalFile(movie(QStringLiteral("b.mov")))});
  EXPECT_FALSE(BRVMovieView::acceptsDrag(&two, true));
  EXPECT_FALSE(view->performDragOperation(&two, true));
  const QString text = folder.filePath(QStringLiteral("notes.txt"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("plain words\n");
  file.close();
  QMimeData textFile;
  textFile.setUrls({QUrl::fromLocalFile(text)});
  EXPECT_FALSE(BRVMovieView::acceptsDrag(&textFile, true));

  QMimeData one;
  one.setUrls({QUrl::fromLocalFile(clip)});
  EXPECT_TRUE(BRVMovieView::acceptsDrag(&one, true));
  EXPECT_FALSE(BRVMovieView::acceptsDrag(&one, false));
  EXPECT_TRUE(view->performDragOperation(&one, true));
  ASSERT_TRUE(waitUntil([&] { return right->videoMO() != nullptr; }));
  BRVCDVideo *dropped = right->videoMO();
  EXPECT_EQ(dropped->externalFilePath(), clip);
  EXPECT_EQ(dropped->managedObjectContext(), nullptr);
  EXPECT_EQ(dropped->playbackRotationAngle(), 0);

  // A path that does not play: the drop is taken, and the pane keeps its object and movie.
  QMimeData path;
  path.setText(folder.filePath(QStringLiteral("missing.mov")));
  EXPECT_TRUE(view->performDragOperation(&path, true));
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(right->videoMO(), dropped);
  EXPECT_EQ(view->movieURL(), QUrl::fromLocalFile(clip));

  // Image data: PNG becomes a TIFF in Caches, shown as a still and removed once no longer shown.
  QMimeData data;
  data.setData(QStringLiteral("image/png"), WorkspaceTestClips::pngData(32, 24, Qt::blue));
  EXPECT_TRUE(BRVMovieView::acceptsDrag(&data, false));
  EXPECT_TRUE(view->performDragOperation(&data, false));
  ASSERT_TRUE(waitUntil([&] { return !view->draggedImagePath().isEmpty(); }));
  const QString tiff = view->draggedImagePath();
  EXPECT_TRUE(
      QFileInfo(tiff).fileName().contains(QRegularExpression(QStringLiteral("^DraggedImage-.{6}\\.tiff$"))))
      << tiff.toStdString();
  EXPECT_TRUE(QFile::exists(tiff));
  EXPECT_TRUE(view->contentIsImage() || Zembrix::isImageFile(QUrl::fromLocalFile(tiff)));
  EXPECT_TRUE(view->performDragOperation(&one, true));
  ASSERT_TRUE(waitUntil([&] { return view->movieURL() == QUrl::fromLocalFile(clip); }));
  EXPECT_FALSE(QFile::exists(tiff));

  // A URI that names nothing of this store is ignored.
  QMimeData foreign;
  Pasteboard(&foreign).setString(QStringLiteral("x-coredata://OTHER-STORE/Video/p1"),
                                 LibraryVideoManagedObjectDragType);
  EXPECT_TRUE(view->performDragOperation(&foreign, true));
  waitUntil([] { return false; }, 100);
  EXPECT_EQ(view->movieURL(), QUrl::fromLocalFile(clip));
}

} // namespace
