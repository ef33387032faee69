// The Record Analysis window driven through a session: countdown, recording the view with a test
// microphone, the review, and the outputs with their rules.

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieComposition.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/system/DoNotDisturb.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScriptedPresenter.h"
#include "recording/BRVScreencastWindowController.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/AVPlayerZembrix.h"
#include "support/ToneMicrophone.h"
#include "tests/support/DesktopDoubles.h"
#include "tests/support/QuietApplication.h"
#include "workspace/BRVCustomViews.h"
#include "workspace/BRVWorkspaceImages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Records the messages it is asked to compose and the addresses to open; answers at once.
class MailRecorder : public OpeningDesktop {
public:
  // The completion is called before this returns and reports success, so a test can look at
  // messages directly after the step that sends the mail.
  void composeEmail(const EmailMessage &message, std::function<void(bool, const Error &)> completion,
                    int) override {
    messages << message;
    completion(true, Error());
  }
  QList<EmailMessage> messages;
};

class ScreencastWindowTest : public ::testing::Test {
protected:
  ScreencastWindowTest() : app(quietApplicationOptions()) {}
  // Sets up what a session needs: a tone in place of a real microphone, a desktop that records
  // mail, a visible view to record and two counters. The counters follow the notifications that
  // begin and end a stretch in which quitting has to wait, so a balanced session leaves them
  // equal.
  void SetUp() override {
    AudioRecorder::setSourceFactory([] { return std::make_unique<ToneMicrophone>(0.5F); });
    DesktopServices::setShared(&mail);
    view.resize(480, 320);
    view.setStyleSheet("background: #2060a0");
    view.show();
    view.activateWindow();
    NotificationCenter::defaultCenter()->addObserver(&observer,
                                                     "BeginningTerminationSensitiveProcessNotification", {},
                                                     [this](const Notification &) { ++locks; });
    NotificationCenter::defaultCenter()->addObserver(&observer,
                                                     "EndedTerminationSensitiveProcessNotification", {},
                                                     [this](const Notification &) { ++unlocks; });
  }
  // Runs while the members still exist. The observers capture this and the shared desktop points
  // at the mail member, so both have to be withdrawn before the fixture is destroyed.
  void TearDown() override {
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    DesktopServices::setShared(nullptr);
    AudioRecorder::setSourceFactory({});
  }

  // Runs a first clip of at least `frames` frames and waits for its review.
  void recordClip(BRVScreencastWindowController &controller, int frames = 15) {
    controller.window()->show();
    // These settings have to be in place before startRecording, which begins the countdown that
    // recordFrames then waits through.
    controller.setCountdownFallbackMs(30);
    controller.setStepFadeDurationMs(0);
    controller.startRecording();
    recordFrames(controller, frames);
  }
  // Follows a clip from its countdown to its review.
  void recordFrames(BRVScreencastWindowController &controller, int frames) {
    // The recorder may still be null during the countdown, so it is tested before it is asked. On
    // a timeout the name of the current step shows where the session got stuck.
    ASSERT_TRUE(Dispatch::runEventLoopUntil(
        [&] { return controller.screenRecorder() && controller.screenRecorder()->isRecording(); }, 20000))
        << qPrintable(controller.currentStepName());
    EXPECT_TRUE(controller.window()->isHidden()); // not recorded itself
    // Waits for written frames instead of a length of time, so a slow machine still gets a clip
    // with enough content.
    ASSERT_TRUE(Dispatch::runEventLoopUntil(
        [&] { return controller.screenRecorder()->writtenFrameCount() >= frames; }, 20000));
    controller.stopRecording();
    // Stopping is not the end of the clip: the file is still being finished, and the arrival of
    // step3View marks that the review is ready.
    ASSERT_TRUE(
        Dispatch::runEventLoopUntil([&] { return controller.currentStepName() == "step3View"; }, 60000))
        << qPrintable(controller.currentStepName());
  }
  // Counts the alerts titled Recording Failure and passes over others, so a test can tell one
  // report of a problem from two.
  int failureSheets() const {
    int count = 0;
    for (const auto &alert : presenter.shownAlerts()) {
      count += alert.messageText == "Recording Failure" ? 1 : 0;
    }
    return count;
  }

  // The order of the members matters. The application is built before the QLabel, since Qt needs
  // one before any widget exists, and it is destroyed after it. In the same way the presenter
  // outlives the scope that holds its address.
  Application app;
  QLabel view;
  MailRecorder mail;
  ScriptedPresenter presenter;
  PresenterScope scope{&presenter};
  QObject observer;
  int locks = 0;
  int unlocks = 0;
};

// The two time texts differ at the edges. 75 seconds is 00:01:15 in one and 01:15 in the other,
// which shows hours once there is one, as for 3600. Zero is blank in the first but 00:00 in the
// second. The encoding title drops the leading number and the extension, and a name too short for
// that gives an empty title.
TEST(ScreencastLabels, RecordingTimesAndEncodingTitles) {
  EXPECT_EQ(BRVScreencastWindowController::recordingDurationText(75), "00:01:15");
  EXPECT_EQ(BRVScreencastWindowController::mainWindowRecordingTimeText(75), "Recording Time: 01:15");
  EXPECT_EQ(BRVScreencastWindowController::mainWindowRecordingTimeText(3600), "Recording Time: 01:00:00");
  EXPECT_EQ(BRVScreencastWindowController::mainWindowRecordingTimeText(0), "Recording Time: 00:00");
  EXPECT_EQ(BRVScreencastWindowController::recordingDurationText(0), "");
  EXPECT_EQ(BRVScreencastWindowController::encodingTitleForFileName("01 Fast.plist"), "Fast");
  EXPECT_EQ(BRVScreencastWindowController::encodingTitleForFileName("ab.plist"), "");
}

TEST_F(ScreencastWindowTest, ARecordedClipIsReviewedAndSavedWithTheOutputRules) {
  BRVScreencastWindowController controller;
  controller.setViewToRecord(&view);
  // Clears the fixed path first, so that the file found there after the clip can come from this
  // session alone.
  QFile::remove(controller.videoFilePath());
  recordClip(controller);
  EXPECT_TRUE(controller.hasRecordedAtLeastOneClip());
  ASSERT_TRUE(controller.reviewPlayer());
  EXPECT_TRUE(QFile::exists(controller.videoFilePath()));
  EXPECT_EQ(locks, 1); // quitting waited while the clip was written
  EXPECT_EQ(unlocks, 1);

  controller.showRecordingActions();
  EXPECT_EQ(controller.currentStepName(), "step4View");
  EXPECT_TRUE(controller.importIntoLibraryButton()->isChecked());
  EXPECT_FALSE(controller.attachToEmailButton()->isChecked());
  EXPECT_FALSE(controller.saveToDiskButton()->isChecked());
  // Import was the one output chosen. With it switched off there is nothing to deliver, so the
  // finish button and the quality choice have to be disabled.
  controller.importIntoLibraryButton()->click();
  EXPECT_FALSE(controller.finishRecordingProcessButton()->isEnabled());
  EXPECT_FALSE(controller.encodingQualityPopupButton()->isEnabled());

  QTemporaryDir dir;
  const QString target = dir.filePath("analysis.mp4");
  controller.saveToDiskButton()->click();
  controller.attachToEmailButton()->click();
  EXPECT_TRUE(controller.finishRecordingProcessButton()->isEnabled());
  // The panel's answer is queued before finishRecordingProcess, because the panel is asked for and
  // answered inside that call.
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(target)});
  controller.finishRecordingProcess();
  // No event loop runs between the call and this check: with the quality left as it was, the file
  // is in place when the call returns.
  EXPECT_TRUE(QFile::exists(target));
  ASSERT_EQ(mail.messages.size(), 1);
  EXPECT_EQ(mail.messages.first().subject, "Zembrix Analysis");
  // The mail carries the recording itself, not the copy the user saved under another name.
  EXPECT_EQ(mail.messages.first().attachments, QStringList{controller.videoFilePath()});
  // Delivering is a second stretch in which quitting waits: one pair of notifications came from
  // writing the clip, one from this.
  EXPECT_EQ(locks, 2);
  EXPECT_EQ(unlocks, 2);
}

// The window opens in the middle of the screen and stays where it is through the steps of two takes
// (the steps grow and shrink it from its top-left corner; it is hidden while a clip records).
TEST_F(ScreencastWindowTest, TheWindowOpensCentredAndKeepsItsPlaceThroughTheTakes) {
  BRVScreencastWindowController controller;
  controller.setViewToRecord(&view);
  AppWindow *window = controller.window();
  window->show();
  // The screen and the frame are read once the window is really exposed, since before that the
  // position may not be settled.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const QRect available = window->screen()->availableGeometry();
  const QRect opened = window->frameGeometry();
  // One pixel is allowed for because the centre of a rectangle is rounded to whole pixels.
  EXPECT_LE(std::abs(opened.center().x() - available.center().x()), 1);
  // Its title bar is known only once the window is framed: before, a usual one is allowed for.
  EXPECT_LE(std::abs(opened.center().y() - available.center().y()), 16);
  // This is the corner of the content without the title bar. The frame's corner is compared as
  // well at the end, so a shift of either one is noticed.
  const QPoint place = window->geometry().topLeft();

  recordClip(controller);
  EXPECT_EQ(window->geometry().topLeft(), place);
  // Starts the second take from the review. The place is checked directly after the call and again
  // after the clip, so a jump in either direction of the step change is caught.
  controller.appendRecording();
  EXPECT_EQ(window->geometry().topLeft(), place);
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] { return controller.screenRecorder() && controller.screenRecorder()->isRecording(); }, 20000));
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] { return controller.screenRecorder()->writtenFrameCount() >= 5; }, 20000));
  controller.stopRecording();
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return controller.currentStepName() == "step3View"; }, 60000));
  EXPECT_EQ(window->geometry().topLeft(), place);
  EXPECT_EQ(window->frameGeometry().topLeft(), opened.topLeft());
}

TEST_F(ScreencastWindowTest, HalfSizeCompressesBeforeDelivering) {
  BRVScreencastWindowController controller;
  // The height of 360 is not a multiple of 16. The recording gets 352 lines, which is 22 times 16,
  // and halving gives 176.
  view.resize(640, 360);
  controller.setViewToRecord(&view);
  recordClip(controller);
  controller.showRecordingActions();
  // A click toggles, so each box is clicked only if it stands the wrong way. This gives save to
  // disk alone whatever choices the window opened with.
  if (controller.importIntoLibraryButton()->isChecked()) {
    controller.importIntoLibraryButton()->click();
  }
  if (!controller.saveToDiskButton()->isChecked()) {
    controller.saveToDiskButton()->click();
  }
  if (controller.attachToEmailButton()->isChecked()) {
    controller.attachToEmailButton()->click();
  }
  // The entry is looked up by its data value, so its position in the list does not matter.
  controller.videoQualityPopupButton()->setCurrentIndex(controller.videoQualityPopupButton()->findData(2));
  QTemporaryDir dir;
  const QString target = dir.filePath("half.mp4");
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(target)});
  controller.finishRecordingProcess();
  // The compression goes on after finishRecordingProcess has returned, so the target appears
  // later, while the event loop runs. The full-size case needs no such wait.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return QFile::exists(target); }, 60000));
  const QSize size =
      Zembrix::naturalSizeOfFirstVisualTrack(*Asset::assetWithURL(QUrl::fromLocalFile(target))).toSize();
  EXPECT_EQ(size, QSize(320, 176)); // the 640 x 352 recording (multiples of 16), halved
}

TEST_F(ScreencastWindowTest, CancellingTheSavePanelDeliversNothingAndKeepsTheWindow) {
  BRVScreencastWindowController controller;
  controller.setViewToRecord(&view);
  recordClip(controller);
  controller.showRecordingActions();
  // Both outputs are switched on, so that the cancelled panel has something else to hold back: the
  // mail.
  if (!controller.saveToDiskButton()->isChecked()) {
    controller.saveToDiskButton()->click();
  }
  if (!controller.attachToEmailButton()->isChecked()) {
    controller.attachToEmailButton()->click();
  }
  presenter.answerPanel(ModalResponseCancel);
  controller.finishRecordingProcess();
  // Cancelling the panel calls off the whole delivery, including the mail, which needs no file
  // name.
  EXPECT_TRUE(mail.messages.isEmpty());
  // The user is still at the outputs step with a fully opaque window and can choose again.
  EXPECT_EQ(controller.currentStepName(), "step4View");
  EXPECT_EQ(controller.window()->windowOpacity(), 1.0);
}

// The countdown runs as usual and the start itself fails, because a view that is not shown cannot
// be recorded. The sheet has to give that reason.
TEST_F(ScreencastWindowTest, AFailedStartShowsTheFailureSheetAndEndsTheSession) {
  BRVScreencastWindowController controller;
  QLabel hidden; // never shown: not on screen
  controller.setViewToRecord(&hidden);
  controller.window()->show();
  controller.setCountdownFallbackMs(30);
  controller.startRecording();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !presenter.shownAlerts().isEmpty(); }, 20000));
  EXPECT_EQ(presenter.shownAlerts().first().messageText, "Recording Failure");
  EXPECT_EQ(presenter.shownAlerts().first().informativeText, "The view to be recorded is not on screen");
  // The two counts are compared with each other, not with a number: however far the start got, a
  // lock that was taken has to be given back.
  EXPECT_EQ(locks, unlocks);
}

TEST_F(ScreencastWindowTest, ShowTemporaryRecordingsSaysWhenNoFileBrowserOpensTheFolder) {
  const QUrl folder = ScreenRecorder::temporaryScreenRecordingsLocation();
  // Runs the same failed start twice, once with a desktop that opens the folder and once with one
  // that refuses.
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "opens" : "fails");
    // The presenter and the desktop belong to the fixture and outlive a round, so what the first
    // round left has to be cleared before the second.
    presenter.clear();
    mail.opened.clear();
    mail.opens = opens;
    BRVScreencastWindowController controller;
    QLabel hidden; // never shown: the recording cannot start
    controller.setViewToRecord(&hidden);
    controller.window()->show();
    controller.setCountdownFallbackMs(30);
    // Chooses Show Temporary Recordings, the second button of the failure sheet. The answer is
    // queued before the start because the sheet comes up by itself once the start fails.
    presenter.answerAlert(AlertSecondButtonReturn);
    controller.startRecording();
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !mail.opened.isEmpty(); }, 20000));
    EXPECT_EQ(mail.opened, QList<QUrl>{folder});
    QList<QStringList> expected{
        {"Recording Failure", "The view to be recorded is not on screen", "OK", "Show Temporary Recordings"}};
    // A refused folder adds a second alert that names its path. When the folder opens, the failure
    // sheet has to stay the only one, which the comparison of the full list checks.
    if (!opens) {
      expected << QStringList{
          "The temporary recordings folder could not be opened.",
          QString::fromUtf8("No file browser could be started for \u201c%1\u201d.").arg(folder.toLocalFile()),
          "OK"};
    }
    EXPECT_EQ(alertTexts(presenter), expected);
  }
}

TEST_F(ScreencastWindowTest, AnUnreadableRecordingEndsTheSessionAfterOneFailureSheet) {
  BRVScreencastWindowController controller;
  controller.setViewToRecord(&view);
  recordClip(controller);
  // The recording became unreadable, and the next clip cannot start (the view went away).
  QFile(controller.videoFilePath()).resize(0);
  // Two things are now wrong at once, the emptied file and the hidden view. Each could bring up a
  // sheet, but the session has to end after one.
  view.hide();
  controller.appendRecording();
  // The end of the session is awaited rather than the first alert, so a second sheet shown on the
  // way there would be counted.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return controller.isSessionEnded(); }, 20000))
      << failureSheets() << " failure sheets";
  EXPECT_EQ(failureSheets(), 1);
  EXPECT_EQ(locks, unlocks);
}

TEST_F(ScreencastWindowTest, AfterAFailedMoveTheNextClipGoesIntoTheRecordingTheReviewShows) {
  BRVScreencastWindowController controller;
  controller.setViewToRecord(&view);
  controller.window();
  // Nothing can be moved onto the usual place: a folder is in the way.
  QFile::remove(controller.videoFilePath());
  // A file cannot be moved onto a folder, so the finished clip cannot reach its usual path. The
  // old file is removed first because mkpath fails where a file stands.
  ASSERT_TRUE(QDir().mkpath(controller.videoFilePath()));
  recordClip(controller, 45);
  // The clip stays where it was written and the review uses it from there, so the current path has
  // to differ from the usual one.
  const QString leftover = controller.currentRecordingPath();
  ASSERT_NE(leftover, controller.videoFilePath());
  const double first = MovieComposition::trackDuration(leftover, MovieComposition::Track::Video).seconds();
  ASSERT_GT(first, 1.2);
  // Record from the end of what the review shows (its last picture).
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        // The duration is not numeric until the movie has been opened, and the slider could not be
        // placed sensibly before that.
        const PlayerItemPtr item = controller.reviewPlayer()->currentItem();
        return item && item->duration().isNumeric() && item->duration().seconds() > 0;
      },
      20000));
  // Sets the slider to its end and then calls the scrub step, which takes the player there.
  controller.moviePlayheadSlider()->setValue(controller.moviePlayheadSlider()->maximum());
  controller.scrubToMovieTime();
  // The seek takes effect later, and appendRecording uses the player's position, so the test waits
  // until the player has moved past the middle.
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] { return controller.reviewPlayer()->currentTime().seconds() > first / 2; }, 20000));
  controller.appendRecording();
  recordFrames(controller, 15);
  const double appendedAt = controller.appendAtTime().seconds();
  // An append position near zero would mean that the next clip overwrote the first instead of
  // continuing it.
  EXPECT_GT(appendedAt, first / 2);
  const QString spliced = controller.currentRecordingPath();
  EXPECT_TRUE(QFileInfo(spliced).isFile());
  // The spliced movie has to reach at least 0.3 seconds past the joint, which shows that the new
  // clip went into the recording the review was showing.
  EXPECT_GT(MovieComposition::trackDuration(spliced, MovieComposition::Track::Video).seconds(),
            appendedAt + 0.3);
  EXPECT_EQ(failureSheets(), 0);
  // Removes the folder from the usual path, so later recordings can be moved there again.
  QDir(controller.videoFilePath()).removeRecursively();
}

// After a take the review stands at its end: the playhead's label, the slider and the place the next clip
// records from all say so, also when the movie is opened only after the jump to the end (a busy machine).
TEST_F(ScreencastWindowTest, TheReviewStandsAtTheEndOfTheTakeAlsoWhenTheMovieOpensLate) {
  BRVScreencastWindowController controller;
  controller.setViewToRecord(&view);
  QFile::remove(controller.videoFilePath());
  recordClip(controller, 30);
  Player *player = controller.reviewPlayer();
  ASSERT_TRUE(player);
  // Player, slider and label have to agree at the same moment. The duration must be above zero,
  // since in a movie not yet opened a position of zero could pass for the end.
  const auto standsAtTheEnd = [&] {
    const PlayerItemPtr item = player->currentItem();
    return item && item->duration().isNumeric() && item->duration() > MediaTime::zero() &&
           player->currentTime() == item->duration() &&
           controller.moviePlayheadSlider()->value() == controller.moviePlayheadSlider()->maximum() &&
           controller.movieCurrentTime()->text() == Zembrix::durationTimeString(*player);
  };
  ASSERT_TRUE(Dispatch::runEventLoopUntil(standsAtTheEnd, 20000))
      << qPrintable(controller.movieCurrentTime()->text());

  // The same movie again, not yet opened when the jump is made.
  player->replaceCurrentItem(PlayerItem::create(
      Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(controller.videoFilePath()))));
  // Makes sure the case is the intended one: nothing has run the event loop since the item was
  // created, so it is still unopened and the jump comes too early to be carried out at once.
  ASSERT_EQ(player->currentItem()->status(), PlayerItemStatus::Unknown);
  controller.jumpToEndOfMovie();
  ASSERT_TRUE(Dispatch::runEventLoopUntil(standsAtTheEnd, 20000))
      << qPrintable(controller.movieCurrentTime()->text());
  // The label was compared with the duration text above. This rules out that both showed zero.
  EXPECT_NE(controller.movieCurrentTime()->text(), "00:00.00");

  // The end is noted before the append, because the splice afterwards gives the review a longer
  // movie.
  const MediaTime end = player->currentItem()->duration();
  controller.appendRecording();
  // The append position is exact, not merely near the end: a small gap would cut frames from the
  // first take.
  EXPECT_EQ(controller.appendAtTime(), end);
  recordFrames(controller, 10);
  // The joined movie has to be longer than the first take, so the second clip was added and did
  // not replace its end.
  EXPECT_GT(
      MovieComposition::trackDuration(controller.currentRecordingPath(), MovieComposition::Track::Video),
      end);
  EXPECT_EQ(failureSheets(), 0);
}

// Records on which thread the switch is asked.
class ThreadNotingSwitch : public DoNotDisturbBackend {
public:
  explicit ThreadNotingSwitch(bool on) : enabled(on) {}
  bool isEnabled() override {
    note();
    return enabled;
  }
  // The lock guards the vector, which is filled on a thread other than the one that reads it. The
  // flag and the counters are atomic and need no lock.
  void setEnabled(bool on) override {
    note();
    enabled = on;
    std::lock_guard lock(mutex);
    writes.push_back(on);
  }
  // Counts the call and, separately, whether it came on the main thread, so the test can require
  // some calls in total and none on that thread.
  void note() {
    calls += 1;
    onMainThread += QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
  }
  std::atomic<bool> enabled;
  std::atomic<int> calls{0};
  std::atomic<int> onMainThread{0};
  std::mutex mutex;
  std::vector<bool> writes;
};

TEST_F(ScreencastWindowTest, DoNotDisturbIsSwitchedOffTheMainThreadAndPutBackAsFound) {
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "on before" : "off before");
    // Ownership goes to DoNotDisturb, while the raw pointer is kept for reading. It stays valid
    // until the backend is replaced at the end of the round.
    auto owned = std::make_unique<ThreadNotingSwitch>(before);
    ThreadNotingSwitch *dnd = owned.get();
    DoNotDisturb::setBackend(std::move(owned));
    {
      BRVScreencastWindowController controller;
      controller.setViewToRecord(&view);
      recordClip(controller);
      // The switching is done on another thread, so what is still queued has to finish before the
      // counters and the list are read.
      DoNotDisturb::waitUntilIdle();
      EXPECT_GE(dnd->calls, 2);
      EXPECT_EQ(dnd->onMainThread, 0);
      EXPECT_EQ(dnd->enabled, before);
      // Found off, the switch is turned on for the clip and off again, which gives two writes.
      // Found on, it is left alone and the list stays empty.
      EXPECT_EQ(dnd->writes, (before ? std::vector<bool>() : std::vector<bool>{true, false}));
    }
    // The controller has been destroyed by now. Another wait lets work still under way finish
    // before the backend it uses is taken away.
    DoNotDisturb::waitUntilIdle();
    DoNotDisturb::setBackend(nullptr);
  }
}

TEST_F(ScreencastWindowTest, StepsChangeWithAFadeAndTheReviewShowsThePlayerImages) {
  BRVScreencastWindowController controller;
  controller.setViewToRecord(&view);
  recordClip(controller);
  // While the outputs step comes in, the review still shows through it, fading.
  controller.setStepFadeDurationMs(250);
  // Keeps the opacity and a picture of the window for each step of the fade, taken while the
  // signal is being handled.
  QList<std::pair<double, QImage>> during;
  QObject::connect(&controller, &BRVScreencastWindowController::stepFadeFrame, [&](double opacity) {
    during.append({opacity, controller.window()->grab().toImage()});
  });
  controller.showRecordingActions();
  // The fade has run by the time showRecordingActions returns, since no event loop runs here
  // before the pictures are examined. The next grab is therefore the finished step.
  EXPECT_EQ(controller.currentStepName(), "step4View");
  const QImage outputs = controller.window()->grab().toImage();
  ASSERT_GE(during.size(), 2);
  // The opacity is that of the outgoing review. It has to fall from picture to picture and stay
  // strictly between 0 and 1, and each picture must differ from the finished step because the
  // review still shows through.
  for (int i = 0; i < during.size(); ++i) {
    EXPECT_GT(during[i].first, 0.0);
    EXPECT_LT(during[i].first, 1.0);
    EXPECT_NE(during[i].second, outputs) << during[i].first;
    if (i > 0) {
      EXPECT_LT(during[i].first, during[i - 1].first);
    }
  }

  // The review's play button: the player's images, pause while playing.
  controller.setStepFadeDurationMs(0);
  BRVScreencastWindowController other;
  other.setViewToRecord(&view);
  recordClip(other);
  // Compares both images of the button with the named ones. Two missing images could also be
  // equal, which is why the test ends by checking that the image is not null.
  const auto shows = [&](const char *image, const char *alternate) {
    return other.moviePlayPause()->image() == BRVWorkspaceImages::imageNamed(image) &&
           other.moviePlayPause()->alternateImage() == BRVWorkspaceImages::imageNamed(alternate);
  };
  EXPECT_TRUE(shows("movie_play_current_player", "movie_play_alternate"));
  other.playPauseMovie();
  EXPECT_TRUE(shows("movie_pause_current_player", "movie_pause_alternate"));
  other.playPauseMovie();
  EXPECT_TRUE(shows("movie_play_current_player", "movie_play_alternate"));
  EXPECT_FALSE(other.moviePlayPause()->image().isNull());
}

// A tone microphone that counts how many are open at once.
class CountedMicrophone : public ToneMicrophone {
public:
  explicit CountedMicrophone(std::shared_ptr<std::pair<int, int>> open) : _open(std::move(open)) {}
  // Stops here because a virtual call from the base destructor would no longer reach this class,
  // and the count of open microphones would stay too high.
  ~CountedMicrophone() override { stop(); }
  bool start(int sampleRate, int channels, Deliver deliver, int *actualRate, int *actualChannels,
             Error *error) override {
    const bool started =
        ToneMicrophone::start(sampleRate, channels, std::move(deliver), actualRate, actualChannels, error);
    // A failed start is not counted, nor is a second start while already running. The peak is
    // updated right after the count rises.
    if (started && !_started) {
      _started = true;
      _open->first += 1;
      _open->second = std::max(_open->second, _open->first);
    }
    return started;
  }
  void stop() override {
    ToneMicrophone::stop();
    // The exchange clears the flag as it reads it, so an explicit stop followed by the one in the
    // destructor lowers the count once.
    if (std::exchange(_started, false)) {
      _open->first -= 1;
    }
  }

private:
  std::shared_ptr<std::pair<int, int>> _open; // open now, most at once
  bool _started = false;
};

TEST_F(ScreencastWindowTest, TheMicrophoneIsOpenedOnceForTheMetersAndTheClips) {
  auto open = std::make_shared<std::pair<int, int>>(0, 0);
  // Replaces the tone source from SetUp before the controller exists. Each microphone shares the
  // same pair of counters, which therefore outlives them.
  AudioRecorder::setSourceFactory([open] { return std::make_unique<CountedMicrophone>(open); });
  {
    BRVScreencastWindowController controller;
    controller.setViewToRecord(&view);
    recordClip(controller);
    // The peak is read, not the current count: a second microphone opened beside the meters and
    // closed again would leave a 2 here.
    EXPECT_EQ(open->second, 1);
    // The clip has the voice all the same.
    EXPECT_GT(
        MovieComposition::trackDuration(controller.videoFilePath(), MovieComposition::Track::Audio).seconds(),
        0.3);
  }
  // Once the controller has gone, no microphone may be left open.
  EXPECT_EQ(open->first, 0);
}

} // namespace
