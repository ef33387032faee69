// End to end: Record Analysis over the real main window. Both panes play movies that FFmpeg wrote, a tone
// stands in for the microphone; a first take is recorded, a second one is recorded from the middle of the
// first, and the result goes into a real library through the outputs step. The library's video must
// play: picture and sound for the expected length, and its frames decode to what the panes showed.

#include "library/BRVMediaAuth.h"
#include "library/LibraryViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedPresenter.h"
#include "recording/BRVScreencastWindowController.h"
#include "recording/WorkspaceHandOffs.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/window/BRVMainWindow.h"
#include "shell/window/MainWindowController.h"
#include "support/ToneMicrophone.h"
#include "tests/support/QuietApplication.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVMovieView.h"
#include "workspace/BRVSplitView.h"
#include "workspace/MovieAreaViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000) {
  return Dispatch::runEventLoopUntil(condition, timeoutMs);
}

QPushButton *buttonTitled(QWidget *window, const QString &title) {
  for (QPushButton *button : window->findChildren<QPushButton *>()) {
    if (button->text() == title && button->isVisible()) {
      return button;
    }
  }
  return nullptr;
}

// How much a picture varies: the panes' test pattern is colourful, an empty or black frame is not.
int distinctColours(const QImage &image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 8) {
    for (int x = 0; x < image.width(); x += 8) {
      colours.insert(image.pixel(x, y) & 0xF0F0F0);
    }
  }
  return int(colours.size());
}

// The microphone is granted, whatever the machine's devices allow.
class GrantingAuthority : public BRVMediaAuth::Authority {
public:
  int authorizationStatusForMediaType(const QString &) override {
    return int(MediaAuthorizationStatus::Authorized);
  }
  void requestAccessForMediaType(const QString &, std::function<void(bool)> answer) override { answer(true); }
};

// A take lasts at least as long as the test saw it record (less a frame) and a little longer: the
// microphone starts before the first frame, and a loaded machine shows the start late. Keeping the
// previous recording's end after the splice would add two seconds.
void expectLengthOfTake(double seconds, double seenRecording) {
  EXPECT_GE(seconds, seenRecording - 0.1);
  EXPECT_LE(seconds, seenRecording + 1.0);
}

class RecordAnalysisEndToEndTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    application = new Application(quietApplicationOptions());
    // As the application starts: the real panes, and the workspace's hand-offs above them.
    LibraryViewController::registerWithMainWindow();
    MovieAreaViewController::registerWithMainWindow();
    WorkspaceHandOffs::registerWithWorkspace();
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }

  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
      GTEST_SKIP() << "ffmpeg is not installed";
    }
    ASSERT_TRUE(root.isValid());
    AudioRecorder::setSourceFactory([] { return std::make_unique<ToneMicrophone>(); });
    BRVMediaAuth::setAuthority(&authority);
    UserDefaults::standardUserDefaults()->setString(root.path(), BundlePathUserDefault);
    BRVCoreDataStack::Hooks hooks;
    hooks.exitProcess = [](int status) { FAIL() << "store could not be opened: " << status; };
    stack = std::make_unique<BRVCoreDataStack>(hooks);
    BRVCoreDataStack::setApplicationStack(stack.get());

    main = std::make_unique<MainWindowController>();
    window = main->mainWindow();
    ASSERT_NE(window, nullptr);
    window->resize(1100, 640);
    window->makeKeyAndOrderFront();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    area = qobject_cast<MovieAreaViewController *>(main->movieAreaViewController());
    ASSERT_NE(area, nullptr);
  }

  void TearDown() override {
    if (window) {
      window->close();
    }
    main.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    UserDefaults::standardUserDefaults()->removeObjectForKey(BundlePathUserDefault);
    BRVMediaAuth::setAuthority(nullptr);
    AudioRecorder::setSourceFactory({});
  }

  // A movie by FFmpeg's own encoders: H.264 with B-frames and AAC sound, long enough to play throughout.
  QString ffmpegMovie(const QString &name, const QString &pattern) {
    const QString path = root.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {"-nostdin",  "-loglevel", "error", "-y",
         "-f",        "lavfi",     "-i",    pattern + QStringLiteral("=size=480x270:rate=30:duration=30"),
         "-f",        "lavfi",     "-i",    "sine=frequency=220:duration=30",
         "-c:v",      "libx264",   "-bf",   "2",
         "-pix_fmt",  "yuv420p",   "-c:a",  "aac",
         "-shortest", path});
    EXPECT_TRUE(ffmpeg.waitForFinished(120000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return path;
  }

  void loadAndPlay(bool left, const QString &path) {
    BRVMoviePlayerViewController *pane = left ? area->moviePlayerLeft() : area->moviePlayerRight();
    auto &video = left ? leftVideo : rightVideo;
    video = BRVCDVideo::makeWithoutContext();
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_EQ(left ? area->loadIntoLeftPlayerMovie(video.get(), url, 0, true)
                   : area->loadIntoRightPlayerMovie(video.get(), url, 0, true),
              0);
    BRVMovieView *view = pane->movieView();
    ASSERT_TRUE(waitFor([view] { return view->player() && view->playerLayer()->player(); }));
    view->playPauseMovie();
    ASSERT_TRUE(waitFor([view] { return view->movieIsPlaying(); }));
  }

  BRVScreencastWindowController *screencast() const {
    return area->findChild<BRVScreencastWindowController *>(QString(), Qt::FindDirectChildrenOnly);
  }

  // The clip runs from the recorder's start for at least `seconds`, then the toolbar item stops it (the
  // window is hidden while recording) and the review shows the result. `taken` gets how long the recorder
  // was seen recording. The divider's text is shown or not when the item is pressed.
  void recordTake(BRVScreencastWindowController *controller, double seconds, bool dividerTextShown,
                  double *taken) {
    ASSERT_TRUE(waitFor([&] { return controller->shouldEnableScreenRecorderButton(); }))
        << qPrintable(controller->currentStepName());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(controller->window()->isHidden());
    ASSERT_TRUE(waitFor([&] {
      return clock.elapsed() >= qint64(seconds * 1000) &&
             controller->screenRecorder()->writtenFrameCount() >= 5;
    }));
    EXPECT_TRUE(area->screenRecordingInProgress());
    *taken = double(clock.elapsed()) / 1000.0;
    BRVSplitView *split = area->movieSplitView();
    split->setShowDividerText(dividerTextShown);
    main->recordToolbarItem()->performAction(); // stops: the recording is running
    if (dividerTextShown) {
      // The divider's text goes for a moment while the clip still records, then the clip stops.
      EXPECT_FALSE(split->showDividerText());
      EXPECT_TRUE(controller->shouldEnableScreenRecorderButton());
    } else {
      // Already hidden: it comes back and the clip stops at once.
      EXPECT_TRUE(split->showDividerText());
      EXPECT_FALSE(controller->shouldEnableScreenRecorderButton());
    }
    ASSERT_TRUE(waitFor([&] { return controller->currentStepName() == QStringLiteral("step3View"); }))
        << qPrintable(controller->currentStepName());
    EXPECT_TRUE(split->showDividerText());
    ASSERT_TRUE(controller->reviewPlayer());
    ASSERT_TRUE(waitFor([&] {
      return controller->reviewPlayer()->currentItem() &&
             controller->reviewPlayer()->currentItem()->duration().isNumeric();
    }));
  }

  static inline Application *application = nullptr;
  QTemporaryDir root;
  std::unique_ptr<BRVCoreDataStack> stack;
  std::unique_ptr<MainWindowController> main;
  QPointer<BRVMainWindow> window;
  MovieAreaViewController *area = nullptr;
  std::unique_ptr<BRVCDVideo> leftVideo;
  std::unique_ptr<BRVCDVideo> rightVideo;
  GrantingAuthority authority;
  ScriptedPresenter presenter;
  PresenterScope scope{&presenter};
};

TEST_F(RecordAnalysisEndToEndTest, TwoTakesOverPlayingPanesLandInTheLibraryAsOnePlayableMovie) {
  loadAndPlay(true, ffmpegMovie(QStringLiteral("left.mp4"), QStringLiteral("testsrc2")));
  loadAndPlay(false, ffmpegMovie(QStringLiteral("right.mp4"), QStringLiteral("smptebars")));

  // Record Analysis from the toolbar opens the window beside the main window, which it locks.
  main->recordToolbarItem()->performAction();
  BRVScreencastWindowController *controller = screencast();
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(area->screenRecordingInProgress());
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QFile::remove(controller->videoFilePath());
  controller->setCountdownFallbackMs(30);

  // The first take: 4 s.
  QPushButton *start = buttonTitled(controller->window(), QStringLiteral("Start Recording"));
  ASSERT_NE(start, nullptr);
  start->click();
  double take = 0;
  recordTake(controller, 4.0, true, &take);
  const double first = controller->reviewPlayer()->currentItem()->duration().seconds();
  expectLengthOfTake(first, take);

  // The second take: 2 s from the middle of the first, which keeps the first half.
  QSlider *slider = controller->moviePlayheadSlider();
  slider->setValue(slider->maximum() / 2);
  controller->scrubToMovieTime();
  const double middle = first / 2;
  ASSERT_TRUE(
      waitFor([&] { return std::abs(controller->reviewPlayer()->currentTime().seconds() - middle) < 0.1; }));
  QPushButton *fromHere = buttonTitled(controller->window(), QStringLiteral("Record From Here"));
  ASSERT_NE(fromHere, nullptr);
  fromHere->click();
  recordTake(controller, 2.0, false, &take);
  const double appended = controller->appendAtTime().seconds();
  EXPECT_NEAR(appended, middle, 0.1);
  const double expected = appended + take;
  expectLengthOfTake(controller->reviewPlayer()->currentItem()->duration().seconds(), expected);

  // Into the library only, at the location offered first (OTHER).
  buttonTitled(controller->window(), QStringLiteral("Continue…"))->click();
  ASSERT_EQ(controller->currentStepName(), QStringLiteral("step4View"));
  for (QCheckBox *box : {controller->importIntoLibraryButton(), controller->attachToEmailButton(),
                         controller->saveToDiskButton()}) {
    if (box->isChecked() != (box == controller->importIntoLibraryButton())) {
      box->click();
    }
  }
  ASSERT_EQ(controller->libraryLocationPopupButton()->currentText().trimmed(), QStringLiteral("OTHER"));
  controller->finishRecordingProcessButton()->click();

  // The session ends: the window goes and the main window is free again.
  ASSERT_TRUE(waitFor([&] { return !screencast() && !area->screenRecordingInProgress(); }));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

  const QString title =
      QStringLiteral("Analysis ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  BRVCDVideo *stored = nullptr;
  ASSERT_TRUE(waitFor([&] {
    const auto videos =
        BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideo>("Video", nullptr, nullptr);
    for (BRVCDVideo *video : videos.value_or(QList<BRVCDVideo *>())) {
      if (video->title() == title && QFileInfo(video->fullFileLocation().toLocalFile()).isFile()) {
        stored = video;
      }
    }
    return stored != nullptr;
  }));
  const QString path = stored->fullFileLocation().toLocalFile();
  EXPECT_TRUE(path.startsWith(BRVAppWorkspace::sharedInstance()->fullPathForDataBundle()))
      << qPrintable(path);
  ASSERT_NE(stored->videoGroup(), nullptr);
  EXPECT_EQ(stored->videoGroup()->title(), QStringLiteral("OTHER"));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  // The stored movie: picture and sound, as long as the two takes together, and its frames decode.
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  ASSERT_TRUE(asset && asset->isPlayable());
  ASSERT_EQ(asset->tracksWithMediaType(MediaType::Video).size(), 1);
  ASSERT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1);
  expectLengthOfTake(asset->duration().seconds(), expected);
  ImageGenerator generator(asset);
  generator.setRequestedTimeToleranceBefore(MediaTime::zero());
  generator.setRequestedTimeToleranceAfter(MediaTime::zero());
  for (double at : {0.0, 1.0 / 30, 2.0 / 30, appended + 0.5}) {
    Error error;
    const QImage frame = generator.copyImageAtTime(MediaTime::makeWithSeconds(at, 600), nullptr, &error);
    ASSERT_FALSE(frame.isNull()) << at << ": " << qPrintable(error.localizedDescription());
    EXPECT_GT(distinctColours(frame), 16) << "blank frame at " << at;
  }

  // And the library's own player plays it.
  Player player(PlayerItem::create(asset));
  player.play();
  ASSERT_TRUE(waitFor([&] { return player.currentTime().seconds() > 0.3; }));
}

} // namespace
