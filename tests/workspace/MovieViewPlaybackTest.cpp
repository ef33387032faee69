// Loading real movies into a pane's movie view, playing, stepping and seeking them, and the library's
// delete and trim notifications.
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVMovieView.h"
#include "workspace/MovieAreaViewController.h"

#include "platform/layers/PlayerLayer.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/window/MainWindowController.h"
#include "support/WorkspaceTestClips.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using WorkspaceTestClips::waitUntil;

// The clips are generated into a folder that lasts as long as one test, so a test may rename or
// delete them without touching another's. Frame count and rate fix the duration: 48 frames at 24 a
// second last 2 seconds.
class MovieViewPlayback : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  QString clip(const QString &name, int frames, int fps) {
    return WorkspaceTestClips::makeClip(folder.path(), name, frames, fps);
  }

  // Loads and waits until the item is ready.
  static void loadAndWait(BRVMovieView *view, const QString &path, bool clearStack = true) {
    // A result of 0 means that loading has begun, not that the movie can be played. A failed
    // assertion here ends this helper but not the test that called it.
    ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(path), clearStack), 0);
    // The view has its own player as soon as the load starts; the layer receives it when the item
    // is ready, so it is the layer that is asked.
    ASSERT_TRUE(waitUntil([view] { return view->playerLayer()->player() != nullptr; }));
  }

  // Times carry their own time scale, so they are brought to thousandths before their values are
  // compared.
  static qint64 currentMs(BRVMovieView *view) {
    return view->player()->currentTime().convertScale(1000).value;
  }

  QTemporaryDir folder;
};

TEST_F(MovieViewPlayback, AnUnplayableFileReturnsOneAndLeavesThePaneAsItWas) {
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  view->generateHintLayerWithLetter(QStringLiteral("A"));
  EXPECT_EQ(
      view->loadMovieAtURL(QUrl::fromLocalFile(WorkspaceTestClips::makeUnplayableFile(folder.path())), true),
      1);
  // A refused file must leave the empty pane untouched: the hint stays in the layer tree and no
  // loading or error message appears. The refusal is told by the result alone.
  EXPECT_FALSE(view->hasContent());
  EXPECT_EQ(view->hintLayer()->superlayer(), view->layer().get());
  EXPECT_TRUE(view->centeredMessage().isEmpty());

  const QString movie = clip(QStringLiteral("a.mov"), 24, 24);
  loadAndWait(view, movie);
  const QString title = pane.overlayVideoTitleTextField()->text();
  EXPECT_TRUE(pane.playPauseButton()->isEnabled());
  // The same refusal over a loaded movie. Address, player, title and transport all survive, which
  // requires the new file to be checked before anything of the old movie is taken down.
  EXPECT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.mov"))), true),
            1);
  EXPECT_EQ(view->movieURL(), QUrl::fromLocalFile(movie));
  EXPECT_NE(view->playerLayer()->player(), nullptr);
  EXPECT_EQ(pane.overlayVideoTitleTextField()->text(), title);
  EXPECT_TRUE(pane.playPauseButton()->isEnabled());
}

TEST_F(MovieViewPlayback, AnAsynchronousLoadOpensOffTheMainThreadAndOnlyTheLatestOneGoesOn) {
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  const QString first = clip(QStringLiteral("first.mov"), 24, 24);
  const QString second = clip(QStringLiteral("second.mov"), 24, 24);
  QList<qint64> results;
  view->loadMovieAtURLAsynchronously(
      QUrl::fromLocalFile(WorkspaceTestClips::makeUnplayableFile(folder.path())), true,
      [&](qint64 result) { results << result; });
  // No event has been processed since the call, so the outcome cannot have been delivered yet.
  EXPECT_FALSE(view->hasContent()); // nothing happens before the file is known
  ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
  EXPECT_EQ(results.first(), 1);
  EXPECT_FALSE(view->hasContent());

  QList<QString> started;
  view->loadMovieAtURLAsynchronously(QUrl::fromLocalFile(first), true, [&](qint64) { started << first; });
  // The second request is made before the first can report back. The first is then out of date,
  // and its callback must not run at all, not even with an error.
  view->loadMovieAtURLAsynchronously(QUrl::fromLocalFile(second), true, [&](qint64) { started << second; });
  ASSERT_TRUE(waitUntil([&] { return view->playerLayer()->player() != nullptr; }));
  // The condition is never true, so this just runs the event loop for 100 ms and gives a late
  // answer from the first request the chance to show up in the list.
  WorkspaceTestClips::waitUntil([] { return false; }, 100);
  EXPECT_EQ(started, QList<QString>{second});
  EXPECT_EQ(view->movieURL(), QUrl::fromLocalFile(second));
}

TEST_F(MovieViewPlayback, LoadingShowsTheMessageUntilReadyThenEnablesTheTransport) {
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  view->generateHintLayerWithLetter(QStringLiteral("B"));
  int loaded = 0;
  // Registered before the load so that the notification cannot be missed, and limited to this view
  // as the sender.
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, MovieDidLoadIntoPlayerNotification, view, [&](const Notification &) { ++loaded; });
  ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(clip(QStringLiteral("a.mov"), 24, 24)), true), 0);
  // These checks run before the event loop turns again, so they see the state between the start of
  // the load and the item becoming ready: the message is up, the hint is out of the tree and the
  // transport is off.
  EXPECT_EQ(view->centeredMessage(), QStringLiteral("Loading media..."));
  EXPECT_EQ(view->hintLayer()->superlayer(), nullptr);
  EXPECT_FALSE(pane.playPauseButton()->isEnabled());
  // The notification comes once the pane is ready for use, so the message and the buttons can be
  // checked straight after it without another wait.
  ASSERT_TRUE(waitUntil([&] { return loaded == 1; }));
  EXPECT_TRUE(view->centeredMessage().isEmpty());
  EXPECT_TRUE(pane.playPauseButton()->isEnabled());
  EXPECT_TRUE(pane.stepBackButton()->isEnabled());
  EXPECT_TRUE(pane.playheadSlider()->isEnabled());
  EXPECT_FALSE(view->contentIsImage());
}

TEST_F(MovieViewPlayback, AStillImageLoadsAsOneFrameWithTheTransportOff) {
  BRVMoviePlayerViewController pane;
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString path = folder.filePath(QStringLiteral("still.png"));
  ASSERT_TRUE(image.save(path));
  // A movie is loaded first so that the transport is on. Otherwise the disabled buttons could
  // simply be those of a pane that has never loaded anything.
  loadAndWait(pane.movieView(), clip(QStringLiteral("a.mov"), 24, 24));
  EXPECT_TRUE(pane.playPauseButton()->isEnabled());
  loadAndWait(pane.movieView(), path);
  EXPECT_TRUE(pane.movieView()->contentIsImage());
  EXPECT_FALSE(pane.playPauseButton()->isEnabled());
  EXPECT_FALSE(pane.stepForwardsButton()->isEnabled());
  EXPECT_FALSE(pane.playheadSlider()->isEnabled());
}

TEST_F(MovieViewPlayback, LoadingOverAPlayingMovieRemovesItsDrawingsTopDownAndOnlyTellsTheStackWhenAsked) {
  // The registration comes before the window controller is made, so that the controller can supply
  // this kind of movie area. The call to window() is there for its effect, and the cast below
  // checks that the area has the expected type.
  MovieAreaViewController::registerWithMainWindow();
  MainWindowController windowController;
  windowController.window();
  auto *area = qobject_cast<MovieAreaViewController *>(windowController.movieAreaViewController());
  ASSERT_NE(area, nullptr);
  BRVMovieView *view = area->moviePlayerRight()->movieView();
  const QString movie = clip(QStringLiteral("a.mov"), 48, 24);

  // Both values must empty the canvas, replace the player and stop playback. They differ in
  // whether the window's list of drawing names is told about the removed drawings.
  for (bool clearStack : {false, true}) {
    SCOPED_TRACE(clearStack);
    loadAndWait(view, movie);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
      auto drawing = Layer::make<Layer>();
      // This both returns a new name and enters it in the window's list. The layer has to carry
      // the same name, as that is what ties a drawing on the canvas to its entry.
      names << windowController.getLayerNameAndAddLayerToStack();
      drawing->setName(names.last());
      view->drawingCanvasLayer()->addSublayer(drawing);
    }
    view->playPauseMovie();
    ASSERT_TRUE(view->movieIsPlaying());
    Player *previous = view->player();
    // Taken after the three names were added, so an unchanged list means that they are still in it
    // although their layers are gone.
    const QStringList stackBefore = windowController.drawingLayerStack();
    ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), clearStack), 0);
    EXPECT_TRUE(view->drawingCanvasLayer()->sublayers().empty());
    EXPECT_NE(view->player(), previous);
    EXPECT_FALSE(view->movieIsPlaying());
    if (clearStack) {
      // Just this round's names are looked for, because the round before was meant to leave its
      // own in the list.
      for (const QString &name : names) {
        EXPECT_FALSE(windowController.drawingLayerStack().contains(name));
      }
    } else {
      EXPECT_EQ(windowController.drawingLayerStack(), stackBefore);
    }
    // The second load is brought to its end here, so the next round does not start in the middle
    // of it.
    ASSERT_TRUE(waitUntil([view] { return view->playerLayer()->player() != nullptr; }));
  }
}

TEST_F(MovieViewPlayback, PlayAtTheEndStartsAgainAtTheSuggestedRateWithOneTimer) {
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  // 48 frames at 240 a second last 0.2 seconds. At the suggested rate of 0.125 they are shown at
  // 240 x 0.125 = 30 frames a second and take 1.6 seconds.
  loadAndWait(view, clip(QStringLiteral("hs.mov"), 48, 240));
  const float suggested = Zembrix::suggestedPlaybackRate(*view->asset());
  EXPECT_FLOAT_EQ(suggested, 0.125F);

  view->setPlayheadToMilliseconds(10000); // past the end: paused at the end
  // 10000 ms lies far beyond the 200 ms clip, so the seek has to stop at the end. It takes effect
  // later, hence the wait; starting too early would not test a start from the end.
  ASSERT_TRUE(waitUntil([&] { return view->player()->currentTime() >= view->playerItem()->duration(); }));
  view->playPauseMovie();
  EXPECT_FLOAT_EQ(view->player()->rate(), suggested);
  // Playing from the end has to go back to the beginning first. At an eighth of normal speed 100
  // ms of movie take 800 ms to play, so the margin is wide.
  EXPECT_LT(currentMs(view), 100);
  ASSERT_TRUE(view->playbackTimer() && view->playbackTimer()->isActive());
  EXPECT_EQ(view->playbackTimer()->interval(), 20);

  // A natural end, then a second start: one timer runs.
  view->player()->setRate(8.0F);
  ASSERT_TRUE(waitUntil([&] { return !view->movieIsPlaying(); }));
  // The timer is waited for separately, as it may still be running for a moment after the player
  // has stopped.
  ASSERT_TRUE(waitUntil([&] { return !view->playbackTimer()->isActive(); }));
  view->playPauseMovie();
  EXPECT_TRUE(view->movieIsPlaying());
  int running = 0;
  // The timers are counted by state and interval among the view's children. A start that made a
  // new timer without stopping the old one would give 2.
  for (QTimer *timer : view->findChildren<QTimer *>()) {
    running += timer->isActive() && timer->interval() == 20 ? 1 : 0;
  }
  EXPECT_EQ(running, 1);
  view->playPauseMovie();
  EXPECT_FALSE(view->movieIsPlaying());
  EXPECT_FALSE(view->playbackTimer()->isActive());
}

TEST_F(MovieViewPlayback, SeeksToAFractionOfTheDurationAndStepsBothWays) {
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  // At 10 frames a second one frame is 100 ms, and half of the 10 seconds is exactly 5000 ms, so
  // the positions below come out whole.
  loadAndWait(view, clip(QStringLiteral("ten.mov"), 100, 10)); // 10.0 s
  view->setPlayheadTo(0.5);
  ASSERT_TRUE(waitUntil([&] { return currentMs(view) == 5000; }));
  // The frame there is on screen before the steps start from it.
  ASSERT_TRUE(waitUntil(
      [&] { return view->player()->videoOutput()->currentImageTime().convertScale(1000).value == 5000; }));

  QList<double> reported;
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, PlayheadSliderDidChangeValueNotification, {},
      [&](const Notification &n) { reported << n.object().value().toDouble(); });
  view->playPauseMovie();
  view->stepMovieForwards(); // pauses and moves one frame
  EXPECT_FALSE(view->movieIsPlaying());
  // The step reports the playhead before it returns; the new position itself may come later and is
  // waited for.
  ASSERT_FALSE(reported.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return currentMs(view) >= 5100; }));
  // Playback was started before the step and may have moved on, so the position is read and not
  // taken to be 5100. The step back is then exactly one frame from there.
  const qint64 afterForward = currentMs(view);
  view->stepMovieBackwards();
  ASSERT_TRUE(waitUntil([&] { return currentMs(view) == afterForward - 100; }));
  // The slider holds a fraction of the 10000 ms duration. The tolerance of 0.001 is 10 ms, a tenth
  // of a frame.
  EXPECT_NEAR(pane.playheadSlider()->doubleValue(), (afterForward - 100) / 10000.0, 0.001);
}

TEST_F(MovieViewPlayback, AFractionReadOffAPausedFrameShowsThatFrameInAnotherView) {
  // What a clone or a swap does: the playhead's fraction taken from one view, sought in the other.
  const QString movie = clip(QStringLiteral("thirty.mov"), 120, 30); // 4.0 s
  BRVMoviePlayerViewController sourcePane;
  BRVMoviePlayerViewController targetPane;
  BRVMovieView *source = sourcePane.movieView();
  BRVMovieView *target = targetPane.movieView();
  loadAndWait(source, movie);
  loadAndWait(target, movie);
  // Frame times are mostly not whole milliseconds: frame 1 starts at 33.33 ms. Cut down to 33 ms,
  // the seek would fall just before it and show frame 0. The list takes the start, the middle and
  // the last frame of the clip.
  for (const int frame : {1, 2, 80, 119}) {
    SCOPED_TRACE(frame);
    const MediaTime start = MediaTime::make(frame, 30);
    // With zero tolerance on both sides the source stands exactly on the start of the frame, so
    // the fraction read from it belongs to that frame.
    source->player()->seekToTime(start, MediaTime::zero(), MediaTime::zero());
    ASSERT_TRUE(waitUntil([&] { return source->player()->currentTime() == start; }));
    target->setPlayheadTo(Zembrix::progress(*source->player()));
    ASSERT_TRUE(waitUntil([&] {
      const MediaTime shown = target->player()->videoOutput()->currentImageTime();
      // A time that is not numeric means that no picture is known yet. Half a frame, about 17 ms,
      // is enough to tell a frame from its neighbours.
      return shown.isNumeric() && std::abs(shown.seconds() - start.seconds()) < 0.5 / 30;
    }));
  }
  // A whole millisecond read back through its fraction stays on it: swapped back and forth, the
  // playhead must not creep on (some products come out a rounding error above the millisecond).
  for (qint64 ms = 2000; ms <= 2050; ++ms) {
    source->setPlayheadToMilliseconds(ms);
    target->setPlayheadTo(Zembrix::progress(*source->player()));
    EXPECT_EQ(currentMs(target), ms);
  }
}

TEST_F(MovieViewPlayback, ADeletedOrTrimmedFileAffectsOnlyTheViewShowingIt) {
  BRVMoviePlayerViewController left;
  BRVMoviePlayerViewController right;
  left.movieView()->generateHintLayerWithLetter(QStringLiteral("B"));
  const QString first = clip(QStringLiteral("first.mov"), 24, 24);
  const QString second = clip(QStringLiteral("second.mov"), 24, 24);
  const QString trimmed = clip(QStringLiteral("trimmed.mov"), 12, 24);
  loadAndWait(left.movieView(), first);
  loadAndWait(right.movieView(), second);
  std::unique_ptr<BRVCDVideo> leftVideo = BRVCDVideo::makeWithoutContext();
  std::unique_ptr<BRVCDVideo> rightVideo = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(leftVideo && rightVideo);
  left.movieView()->setVideoMO(leftVideo.get());
  right.movieView()->setVideoMO(rightVideo.get());
  // Set on the video and not on the player, so that finding it on the player after the trim shows
  // that the reload took it from the video object.
  rightVideo->setPlaybackVolume(0.25F);

  int unloaded = 0;
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, MovieDidUnloadFromPlayerNotification, {}, [&](const Notification &) { ++unloaded; });
  // A path that neither pane shows must change nothing. The counter is already listening, so the
  // total of 1 below also proves that this post unloaded no movie.
  NotificationCenter::defaultCenter()->post(RemoveMovieFromPlayerNotification, folder.filePath("other.mov"));
  EXPECT_TRUE(left.movieView()->hasContent());
  NotificationCenter::defaultCenter()->post(RemoveMovieFromPlayerNotification, first);
  EXPECT_FALSE(left.movieView()->hasContent());
  EXPECT_TRUE(right.movieView()->hasContent());
  // Checked before the trim is posted, so that the reload it causes cannot enter the count.
  EXPECT_EQ(unloaded, 1);
  EXPECT_EQ(left.movieView()->hintLayer()->superlayer(), left.movieView()->layer().get());
  EXPECT_FALSE(left.playPauseButton()->isEnabled());
  EXPECT_TRUE(left.overlayVideoTitleTextField()->text().isEmpty());

  // The right pane shows second.mov, while this post names trimmed.mov as both its subject and the
  // new file. What the post shares with the pane is the video object. It is packed as a QObject
  // pointer, and the receiver has to take it out as that same type.
  NotificationCenter::defaultCenter()->post(
      VideoWasTrimmedNotification, trimmed,
      {{TrimNewFilePathDictionaryKey, trimmed},
       {TrimNewVideoObjectDictionaryKey, QVariant::fromValue(static_cast<QObject *>(rightVideo.get()))}});
  // The new address is in place as soon as the post returns, though the item may not be ready yet.
  EXPECT_EQ(right.movieView()->movieURL(), QUrl::fromLocalFile(trimmed));
  EXPECT_EQ(right.movieView()->videoMO(), rightVideo.get());
  EXPECT_FLOAT_EQ(right.movieView()->player()->volume(), 0.25F);
  // The left pane was emptied before, and a trim must not fill it again.
  EXPECT_FALSE(left.movieView()->hasContent());
}

// A lesson moved to another day or a renamed folder moves the video's file while a pane shows it;
// deleting the video afterwards names the new place, and the pane must still let it go.
TEST_F(MovieViewPlayback, AVideoWhoseFileTheLibraryMovedIsUnloadedWhenItIsDeleted) {
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  const QString before = clip(QStringLiteral("before.mov"), 24, 24);
  const QString after = folder.filePath(QStringLiteral("after.mov"));
  loadAndWait(view, before);
  std::unique_ptr<BRVCDVideo> video = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(video);
  // The video knows the path before the view is given the video, so the two agree at the start.
  video->setExternalFilePath(before);
  view->setVideoMO(video.get());
  ASSERT_TRUE(QFile::rename(before, after));
  video->setExternalFilePath(after);
  // The view has not been loaded again, so its address has to follow the path held by the video.
  // If it kept the address it was loaded from, the removal posted below with the new path would
  // find no match.
  EXPECT_EQ(view->movieURL(), QUrl::fromLocalFile(after));

  NotificationCenter::defaultCenter()->post(RemoveMovieFromPlayerNotification, after);
  EXPECT_FALSE(view->hasContent());
}

TEST_F(MovieViewPlayback, AFailedItemShowsTheMessageOverAnEmptyPaneAndAClearKeepsOnlyTheHint) {
  BRVMoviePlayerViewController pane;
  BRVMovieView *view = pane.movieView();
  view->generateHintLayerWithLetter(QStringLiteral("A"));
  loadAndWait(view, clip(QStringLiteral("a.mov"), 24, 24));
  // The title has to be filled first, or its being empty after the failure would prove nothing.
  ASSERT_FALSE(pane.overlayVideoTitleTextField()->text().isEmpty());
  // The item fails when its engine cannot open what the probe accepted: the file is gone by then.
  const QString doomed = clip(QStringLiteral("doomed.mov"), 24, 24);
  // The asset is probed while the file exists and the item is made once it is gone. Asset and item
  // are set directly, because loadMovieAtURL would turn down a missing file with 1 and never reach
  // a failing item.
  AssetPtr probe = Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(doomed));
  ASSERT_TRUE(probe->isPlayable());
  view->setAsset(probe);
  QFile::remove(doomed);
  PlayerItemPtr item = PlayerItem::create(probe);
  view->setPlayerItem(item);
  // The test keeps its own reference to the item so that its status can still be read after the
  // view has dealt with the failure.
  ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::Failed; }));
  EXPECT_EQ(view->centeredMessage(), QStringLiteral("Cannot load video."));
  EXPECT_TRUE(pane.overlayVideoTitleTextField()->text().isEmpty());
  EXPECT_FALSE(pane.playPauseButton()->isEnabled());
  EXPECT_FALSE(pane.playheadSlider()->isEnabled());

  view->clearMovie();
  EXPECT_TRUE(view->centeredMessage().isEmpty());
  // The failure left its message on the pane. Clearing takes that away and puts the hint back into
  // the tree, as in a pane that was never loaded.
  EXPECT_EQ(view->hintLayer()->superlayer(), view->layer().get());
}

} // namespace
