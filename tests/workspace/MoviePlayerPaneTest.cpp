// One player pane: the start position of a loading movie, the activation posts, the titles, the
// volume controls, the hint badge's appearance, the hover bars and the bottom bar's layout.
#include "workspace/BRVMoviePlayerViewController.h"

#include "platform/layers/PlayerLayer.h"
#include "shell/model/BRVCDVideo.h"
#include "support/WorkspaceTestClips.h"

#include <QApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using WorkspaceTestClips::waitUntil;

// Counts MovieViewWasActivatedNotification posts.
struct ActivationCounter {
  int count = 0;
  // The handler holds the address of this struct, so a counter must stay where it was made. The
  // count is declared first and therefore outlives the observer that writes to it.
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, MovieViewWasActivatedNotification, {}, [this](const Notification &) { ++count; });
};

TEST(MoviePlayerPane, AnEmptyPanePostsActivationForTransportButNotForASeek) {
  BRVMoviePlayerViewController pane;
  ActivationCounter activations;
  // Marker values that an empty pane would not arrive at by itself, so a seek that touched the
  // slider or the label would show.
  pane.playheadSlider()->setDoubleValue(0.3);
  pane.timecodeLabel()->setText(QStringLiteral("unchanged"));
  pane.movePlayheadToProgress(0.7);
  EXPECT_EQ(activations.count, 0);
  EXPECT_DOUBLE_EQ(pane.playheadSlider()->doubleValue(), 0.3);
  EXPECT_EQ(pane.timecodeLabel()->text(), QStringLiteral("unchanged"));
  pane.stepBack();
  pane.stepForwards();
  pane.playPause();
  // One post each for the step back, the step forwards and the play; the seek before them added
  // none.
  EXPECT_EQ(activations.count, 3);
  // With no movie the position has no flags set and a timescale of 0, so it must not be turned
  // into seconds by a division.
  EXPECT_EQ(pane.currentPlayheadPosition().flags, 0U);
  EXPECT_EQ(pane.currentPlayheadPosition().timescale, 0);
}

TEST(MoviePlayerPane, TheStartPositionIsSoughtOnceWhenReadyOrAtTheDeadlineAndANewWaitReplacesTheOld) {
  QTemporaryDir folder;
  // 100 frames at 10 a second last ten seconds, so progress 0.5 is 5000 ms and 0.2 is 2000 ms.
  const QString movie = WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("ten.mov"), 100, 10);
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();

  struct Case {
    const char *name;
    int deadlineMs;
  };
  // An offset of 0 ms is already in the past when the deadline is checked, so this case covers the
  // path that does not depend on readiness in time.
  for (const Case &c : {Case{"ready before the deadline", 2000}, Case{"deadline already passed", 0}}) {
    SCOPED_TRACE(c.name);
    ActivationCounter activations;
    ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
    pane.movePlayheadWhenReady(0.5, QDateTime::currentDateTimeUtc().addMSecs(c.deadlineMs));
    EXPECT_EQ(activations.count, 0); // not before the player is ready (or the deadline checked)
    ASSERT_TRUE(waitUntil([&] { return activations.count == 1; }));
    // The activation alone does not prove that the player has arrived, so that is waited for
    // separately before the next case loads again.
    ASSERT_TRUE(waitUntil([&] { return view->playerLayer()->player() != nullptr; }));
    // The condition is never true, so the wait lasts its full 100 ms and gives a late second
    // activation time to be counted.
    WorkspaceTestClips::waitUntil([] { return false; }, 100);
    EXPECT_EQ(activations.count, 1);
  }

  // Two loads in a row: only the second's wait seeks.
  ActivationCounter activations;
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
  pane.movePlayheadWhenReady(0.5, QDateTime::currentDateTimeUtc().addSecs(2));
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
  // Takes the place of the wait for 0.5 above. If both survived, there would be two activations,
  // or the movie could end at 5000 ms.
  pane.movePlayheadWhenReady(0.2, QDateTime::currentDateTimeUtc().addSecs(2));
  // Accepts more than one, so that a double post ends this wait and fails at the exact count below
  // instead of running into the timeout.
  ASSERT_TRUE(waitUntil([&] { return activations.count >= 1; }));
  WorkspaceTestClips::waitUntil([] { return false; }, 150);
  EXPECT_EQ(activations.count, 1);
  // 0.2 of ten seconds. The position is polled because the seek may finish after the activation
  // was posted.
  ASSERT_TRUE(waitUntil([&] { return view->player()->currentTime().convertScale(1000).value == 2000; }));
}

// The start position waits for the player and is applied whatever happened meanwhile: a play, step or
// seek before the player is ready ends paused at the start position.
TEST(MoviePlayerPane, TheStartPositionIsAppliedAfterAPlayStepOrSeekWhileItWaits) {
  QTemporaryDir folder;
  const QString movie = WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("ten.mov"), 100, 10);
  struct Case {
    const char *name;
    std::function<void(BRVMoviePlayerViewController &)> act;
  };
  const Case cases[] = {
      {"play", [](BRVMoviePlayerViewController &pane) { pane.playPause(); }},
      {"step", [](BRVMoviePlayerViewController &pane) { pane.stepForwards(); }},
      {"seek", [](BRVMoviePlayerViewController &pane) { pane.movieView()->setPlayheadToMilliseconds(1000); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new pane for each case, so no play state, position or pending wait carries over from the
    // one before.
    BRVMoviePlayerViewController pane;
    BRVMovieView *view = pane.movieView();
    ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
    pane.movePlayheadWhenReady(0.5, QDateTime::currentDateTimeUtc().addSecs(2));
    // The action has to come while the wait is pending; if the movie were already in position, the
    // case would prove nothing.
    ASSERT_TRUE(pane.isWaitingForStartPosition());
    c.act(pane);
    ASSERT_TRUE(waitUntil([&] { return !pane.isWaitingForStartPosition(); }));
    ASSERT_TRUE(waitUntil([&] { return view->player()->status() == PlayerStatus::ReadyToPlay; }));
    EXPECT_FALSE(view->movieIsPlaying());
    // Half of the ten seconds, and not the 1000 ms of the seek case or the place a play or step
    // would have left.
    EXPECT_EQ(view->player()->currentTime().convertScale(1000).value, 5000);
    EXPECT_DOUBLE_EQ(pane.playheadSlider()->doubleValue(), 0.5);
  }
}

TEST(MoviePlayerPane, LibraryTitlesJoinTheirPartsAndOtherFilesShowTheirPath) {
  const QString bundle = QStringLiteral("/data/Zembrix Data.zembrixdata");
  struct Case {
    QString relative;
    QString title;
  };
  // The first folder is put in capitals, the deeper ones keep their spelling, and only the last
  // extension goes: "take.2.mp4" becomes "take.2".
  const Case cases[] = {
      {QStringLiteral("Models/swing.mov"), QStringLiteral("MODELS » swing")},
      {QStringLiteral("Other/Drills/take.2.mp4"), QStringLiteral("OTHER » Drills » take.2")},
      {QStringLiteral("Students/Ann Lee/2024-03-01/driver.mov"),
       QStringLiteral("STUDENTS » Ann Lee » 2024-03-01 » driver")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BRVMoviePlayerViewController::titleForMovieFile(bundle + "/" + c.relative, bundle, true),
              c.title);
    // Without the flag the full path comes back unchanged, even for a file inside the bundle.
    EXPECT_EQ(BRVMoviePlayerViewController::titleForMovieFile(bundle + "/" + c.relative, bundle, false),
              bundle + "/" + c.relative);
  }
}

TEST(MoviePlayerPane, AMovieWithoutSoundShowsItsVolumeControlsFadedAndDetailsWithA24HourClock) {
  QTemporaryDir folder;
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  std::unique_ptr<BRVCDVideo> video = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(video);
  video->setPlaybackVolume(0.6F);
  // The view and the pane each get the video, and both get it before the load, so its stored
  // volume is known when the controls are set up.
  view->setVideoMO(video.get());
  pane.setVideoMO(video.get());

  const QString silent = WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("silent.mov"), 24, 24);
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(silent), true), 0);
  ASSERT_TRUE(waitUntil([&] { return view->playerLayer()->player() != nullptr; }));
  EXPECT_FALSE(pane.overlayVolumeSlider()->isEnabled());
  // The slider drops to 0 for display, although the video's stored volume is 0.6.
  EXPECT_DOUBLE_EQ(pane.overlayVolumeSlider()->doubleValue(), 0.0);
  for (QWidget *control : {static_cast<QWidget *>(pane.overlayVolumeMinImageView()),
                           static_cast<QWidget *>(pane.overlayVolumeSlider()),
                           static_cast<QWidget *>(pane.overlayVolumeMaxImageView())}) {
    EXPECT_DOUBLE_EQ(BRVAlphaValue(control), 0.4);
  }
  // Showing 0 must not be written back, or opening a silent movie would lose the volume the user
  // had chosen.
  EXPECT_FLOAT_EQ(video->playbackVolume(), 0.6F);
  // The clip lies in a temporary folder outside the library, so its title is the whole path.
  EXPECT_EQ(pane.overlayVideoTitleTextField()->text(), silent);
  // "00:01.00 ● 2026-12-19 16:05:09": hours past noon stay as they are.
  EXPECT_TRUE(pane.overlayVideoDetailsTextField()->text().contains(
      QRegularExpression(QStringLiteral("^00:01\\.00 ● (\\d{4}-\\d\\d-\\d\\d [0-2]\\d:\\d\\d:\\d\\d)?$"))))
      << pane.overlayVideoDetailsTextField()->text().toStdString();

  const QString sound =
      WorkspaceTestClips::makeFfmpegClip(folder.path(), QStringLiteral("sound.mp4"), 1, 25, true);
  // Loaded into the same pane, so the controls have to recover from the faded state the silent
  // clip left.
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(sound), true), 0);
  ASSERT_TRUE(waitUntil([&] { return view->playerLayer()->player() != nullptr; }));
  EXPECT_TRUE(pane.overlayVolumeSlider()->isEnabled());
  EXPECT_DOUBLE_EQ(BRVAlphaValue(pane.overlayVolumeSlider()), 1.0);
}

TEST(MoviePlayerPane, TheHintRecoloursInPlaceOnAPaletteChangeAndComesBackAfterAClear) {
  QTemporaryDir folder;
  // The palette belongs to the whole application, so it is kept here to be put back further down.
  const QPalette original = QApplication::palette();
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  view->generateHintLayerWithLetter(QStringLiteral("A"));
  // Held on to so that a later lookup can be compared with it: the same layer must be recoloured,
  // not replaced by a new one.
  const LayerPtr badge = BRVMovieView::sublayerOf(view->hintLayer().get(), QStringLiteral("hintLayer"));
  ASSERT_TRUE(badge);
  const auto letter = std::dynamic_pointer_cast<TextLayer>(
      BRVMovieView::sublayerOf(view->hintLayer().get(), QStringLiteral("hintLayerLetterMiddle")));
  ASSERT_TRUE(letter);
  EXPECT_EQ(view->hintLayer()->backgroundColor(), BRVMovieView::hintBackground());
  EXPECT_EQ(letter->string(), QStringLiteral("A"));

  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QApplication::setPalette(dark);
  // Lets pending events run, so that the palette change has reached the view before its colours
  // are read.
  QApplication::processEvents();
  EXPECT_EQ(view->hintLayer()->backgroundColor(), BRVMovieView::hintBackgroundDarkMode());
  EXPECT_EQ(badge->backgroundColor(), BRVMovieView::hintBackgroundDarkMode());
  EXPECT_EQ(letter->foregroundColor(), BRVMovieView::drawingColourDarkMode());
  EXPECT_EQ(BRVMovieView::sublayerOf(view->hintLayer().get(), QStringLiteral("hintLayer")), badge);

  // Out of the tree while a movie shows, recoloured all the same, and back after a clear.
  const QString movie = WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("a.mov"), 12, 24);
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
  EXPECT_EQ(view->hintLayer()->superlayer(), nullptr);
  // Changed while the hint is detached from the layer tree, which shows that recolouring does not
  // depend on its being on display.
  QApplication::setPalette(original);
  QApplication::processEvents();
  view->clearMovie();
  EXPECT_EQ(view->hintLayer()->superlayer(), view->layer().get());
  // Index 1 puts the hint back in its place in the stack, with one layer beneath it; appending it
  // at the end could cover other layers.
  EXPECT_EQ(view->layer()->indexOfSublayer(view->hintLayer().get()), 1);
  EXPECT_EQ(letter->foregroundColor(), BRVMovieView::drawingColour());

  view->resize(640, 400);
  view->layoutAndDisplayIfNeeded();
  // A 200 x 200 badge centred in 640 x 400: (640 - 200) / 2 = 220 and (400 - 200) / 2 = 100.
  EXPECT_EQ(badge->frame(), QRectF(220, 100, 200, 200));
}

TEST(MoviePlayerPane, HandToolHoverShowsTheBarsHidesThemAfterThreeSecondsAndKeepsThemOnABar) {
  QTemporaryDir folder;
  BRVMoviePlayerViewController pane;
  pane.view()->resize(400, 300);
  BRVMovieView *view = pane.movieView();
  view->mouseMoved(QPointF(200, 150));
  EXPECT_FALSE(pane.isOverlayVisible()); // nothing to show over an empty view
  const QString movie = WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("a.mov"), 12, 24);
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
  ASSERT_TRUE(waitUntil([&] { return view->playerLayer()->player() != nullptr; }));

  view->mouseMoved(QPointF(200, 150));
  EXPECT_TRUE(pane.isOverlayVisible());
  ASSERT_NE(view->overlayTimer(), nullptr);
  EXPECT_TRUE(view->overlayTimer()->isSingleShot());
  EXPECT_EQ(view->overlayTimer()->interval(), 3000);
  // Called directly, which spares the test the real three seconds.
  view->overlayTimerFired();
  EXPECT_FALSE(pane.isOverlayVisible());

  view->mouseMoved(QPointF(200, 150));
  // The bar's rectangle is used next, so the test first waits until the bar rests 30 above the
  // view's lower edge.
  ASSERT_TRUE(waitUntil([&] { return pane.bottomOverlayView()->y() == view->height() - 30; }));
  view->mouseMoved(pane.bottomOverlayViewRect().center()); // resting on the bottom bar
  // Resting on a bar drops the timer altogether, so no countdown can hide the bar under the
  // pointer.
  EXPECT_EQ(view->overlayTimer(), nullptr);
  // Leaving the view hides the bars at once; there is no timer left that could do it later.
  view->mouseExited();
  EXPECT_FALSE(pane.isOverlayVisible());

  // Tool 0 is the hand and 1 is the line; with a drawing tool, moving the pointer brings up no
  // bars.
  view->setActiveTool(1);
  view->mouseMoved(QPointF(200, 150));
  EXPECT_FALSE(pane.isOverlayVisible());
}

TEST(MoviePlayerPane, TheBottomBarSharesItsWidthBetweenTheSlidersUpTo200Points) {
  BRVMoviePlayerViewController pane;
  BRVOverlayViewBottom *bar = pane.bottomOverlayView();
  pane.view()->show(); // hidden widgets get their resize events only when shown
  // 64 + 40 = 104 points that the sliders cannot use.
  const int icons = 4 * 16 + 2 * 20;
  bar->resize(300, 30);
  // (300 - 90 - 104) / 2 = 53 for each slider, below the limit of 200.
  const int expected = (300 - 90 - icons) / 2;
  EXPECT_EQ(pane.overlayVolumeSlider()->width(), expected);
  EXPECT_EQ(pane.overlayZoomSlider()->width(), expected);
  EXPECT_EQ(pane.overlayVolumeMinImageView()->x(), 10);
  // QRect's right() is x + width - 1, so 1 is added to get the real edge: 290, which leaves the
  // same 10 points as on the left.
  EXPECT_EQ(pane.overlayZoomMaxImageView()->geometry().right() + 1, 290);

  bar->resize(1000, 30);
  // (1000 - 90 - 104) / 2 = 403 for each slider, of which 200 can be used.
  const double shared = (1000 - 90 - icons) / 2.0;
  EXPECT_EQ(pane.overlayVolumeSlider()->width(), 200);
  EXPECT_EQ(pane.overlayZoomSlider()->width(), 200);
  // The 203 points a slider cannot take move its group inwards: 10 + 203 = 213 on the left and,
  // mirrored, 1000 - 213 = 787 on the right.
  EXPECT_EQ(pane.overlayVolumeMinImageView()->x(), static_cast<int>(10 + (shared - 200)));
  EXPECT_EQ(pane.overlayZoomMaxImageView()->geometry().right() + 1,
            1000 - pane.overlayVolumeMinImageView()->x());
  EXPECT_EQ(pane.overlayZoomSlider()->maximum(), 4);
  EXPECT_EQ(pane.overlayZoomSlider()->value(), 1);
}

} // namespace

// The mirror pauses the players while the main window changes and resumes them after: a pause that
// finds the movie playing remembers it (a second pause in a row keeps that), and a resume starts a
// remembered movie that is not playing, keeping the flag.
TEST(MoviePlayerPane, AResumeStartsAMovieThatAPauseFoundPlayingAndKeepsTheFlag) {
  QTemporaryDir folder;
  // 300 frames at 30 a second give ten seconds, long enough that the movie should not reach its
  // end and stop by itself during the checks.
  const QString movie = WorkspaceTestClips::makeClip(folder.path(), QStringLiteral("long.mov"), 300, 30);
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
  ASSERT_TRUE(waitUntil([&] { return view->playerLayer()->player() != nullptr; }));
  NotificationCenter *center = NotificationCenter::defaultCenter();

  // A resume with no pause before it, and one after a pause that found the movie stopped, start nothing.
  center->post(PlayVideoInPlayerNotification);
  // Nothing has been remembered yet, so the resume leaves the loaded movie paused.
  EXPECT_FALSE(view->movieIsPlaying());
  center->post(PauseVideoInPlayerNotification);
  center->post(PlayVideoInPlayerNotification);
  // The pause found the movie stopped and so remembered nothing for this resume to start.
  EXPECT_FALSE(view->movieIsPlaying());

  view->playPauseMovie();
  ASSERT_TRUE(view->movieIsPlaying());
  center->post(PauseVideoInPlayerNotification);
  EXPECT_FALSE(view->movieIsPlaying());
  center->post(PauseVideoInPlayerNotification); // a second pause keeps what the first one found
  center->post(PlayVideoInPlayerNotification);
  EXPECT_TRUE(view->movieIsPlaying());

  // The resume keeps the flag: stopped by the user, the movie starts again at the next resume.
  view->playPauseMovie();
  // Stopped through the view and not by a pause notification, so what the earlier pause remembered
  // is left as it was.
  ASSERT_FALSE(view->movieIsPlaying());
  center->post(PlayVideoInPlayerNotification);
  EXPECT_TRUE(view->movieIsPlaying());
  // Toggles once more, so that the movie is not left playing when the pane is destroyed.
  view->playPauseMovie();
}
