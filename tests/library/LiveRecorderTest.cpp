// The live camera recorder with test cameras and a tone microphone: countdown and its sounds, the
// 5-second takes handed over as import rows, failures, the quit lock and the close veto.
#include "library/BRVLiveRecorderWindowController.h"

#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTypes.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/AppDelegate.h"
#include "shell/model/BRVCDImportData.h"
#include "support/ImportFixture.h"
#include "tests/support/QuietApplication.h"
#include "workspace/BRVCustomViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>

using namespace import_test;

namespace {

// Runs the recorder window through whole takes with synthetic devices and checks what it leaves
// behind: import rows, movie files, log lines, alerts and the report to its delegate. A test
// usually adds its devices, calls open(), and then records through recordTake or by clicking
// Record and running the event loop itself. Signals and notifications are gathered in members of
// the fixture for later comparison. A take lasts about 5 real seconds, hence the long timeouts.
// The string here is the default camera, an lavfi test picture of 320 by 240 at 30 frames a
// second.
const QString kCamera = QStringLiteral("testsrc=size=320x240:rate=30");

// Keeps every reported amount in a list, so that a second report or a missing one shows up as well
// as a wrong number.
struct Delegate : BRVLiveRecorderWindowControllerDelegate {
  QList<qint64> reports;
  void liveRecorder(BRVLiveRecorderWindowController *, qint64 amount) override { reports.append(amount); }
};

class LiveRecorderTest : public ImportFixture {
protected:
  void SetUp() override {
    ImportFixture::SetUp();
    // The mirror setting outlives a recorder, so it is removed to let each test start with the
    // default.
    UserDefaults::standardUserDefaults()->removeObjectForKey(ReverseLiveRecording);
    // Cameras of the machine running the tests would change which device is chosen, so they are
    // hidden.
    CaptureDevice::setSystemDevicesHidden(true);
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // The notifications go through the shared center, so they are counted from any sender. The
    // counters tell when quitting is locked and when it is released.
    _observers.push_back(center->addScopedObserver(nullptr, BeginningTerminationSensitiveProcessNotification,
                                                   {}, [this](const Notification &) { ++beginnings; }));
    _observers.push_back(center->addScopedObserver(nullptr, EndedTerminationSensitiveProcessNotification, {},
                                                   [this](const Notification &) { ++endings; }));
  }
  void TearDown() override {
    // A recorder that was closed has usually deleted itself, which leaves the pointer null; one
    // still open is deleted here, before its devices are removed.
    if (recorder) {
      delete recorder.data();
    }
    CaptureDevice::removeAllTestDevices();
    _observers.clear();
    ImportFixture::TearDown();
  }

  // The id serves as the name too. A different graph gives a camera that ends early or never
  // starts, and a different type one that brings its own sound.
  CaptureDevicePtr addCamera(const QString &id, const QString &graph = kCamera,
                             CaptureMediaType type = CaptureMediaType::Video) {
    return CaptureDevice::addTestDevice({id, id, type, graph});
  }
  CaptureDevicePtr addMicrophone() {
    return CaptureDevice::addTestDevice({"microphone", "Tone", CaptureMediaType::Audio, {}});
  }

  // May be called again within a test. The pointer then moves to the new recorder, so the earlier
  // one must have been closed, as TearDown deletes just the one it points to.
  BRVLiveRecorderWindowController *open() {
    recorder = new BRVLiveRecorderWindowController;
    recorder->setDelegate(&delegate);
    recorder->showWindow();
    QObject::connect(recorder, &BRVLiveRecorderWindowController::takeEnded,
                     [this](bool imported) { takes.append(imported); });
    QObject::connect(recorder, &BRVLiveRecorderWindowController::countdownSoundPlayed,
                     [this](const QString &name, double volume) {
                       sounds.append({name, volume});
                       // The badge is read at the moment of the sound, which ties each beep to the
                       // number shown with it.
                       overlayAtSound.append(recorder->coutdownOverlay()->currentNumber());
                     });
    return recorder;
  }

  QList<bool> enabledControls() const {
    // The order is Record, devices, Done, mirror, delay. Tests compare the list with five equal
    // values, as the controls are locked and freed together.
    return {recorder->recordButton()->isEnabled(), recorder->devicesPopUpButton()->isEnabled(),
            recorder->doneButton()->isEnabled(), recorder->reverseCheckbox()->isEnabled(),
            recorder->delaySlider()->isEnabled()};
  }

  // Presses Record and follows the take until its file was reported; returns the labels shown.
  QStringList recordTake(int delay) {
    recorder->delaySlider()->setValue(delay);
    // The count is taken before the click, so the wait ends with the next report, whether the take
    // succeeded or failed.
    const int before = int(takes.size());
    QStringList labels;
    recorder->recordButton()->click();
    // This is an EXPECT because an ASSERT needs a function that returns nothing. After a timeout
    // the labels seen so far are still returned.
    EXPECT_TRUE(Dispatch::runEventLoopUntil(
        [&] {
          const QString text = recorder->recordingProgressLabel()->text();
          // The condition is polled many times a second, so a text is added just when it differs
          // from the last one.
          if (recorder->recordingProgressLabel()->isVisible() &&
              (labels.isEmpty() || labels.last() != text)) {
            labels.append(text);
          }
          return takes.size() > before;
        },
        90000));
    return labels;
  }

  Application application{quietApplicationOptions()};
  ScriptedPresenter presenter;
  PresenterScope presenterScope{&presenter};
  // Guarded, because the recorder deletes itself after closing; tests wait for this pointer to
  // become null.
  QPointer<BRVLiveRecorderWindowController> recorder;
  Delegate delegate;
  QList<bool> takes;
  QList<std::pair<QString, double>> sounds;
  QStringList overlayAtSound;
  int beginnings = 0;
  int endings = 0;
  std::vector<ScopedObserver> _observers;
};

TEST_F(LiveRecorderTest, TakesBecomeImportRowsAndDoneReportsHowMany) {
  addCamera("camera");
  addMicrophone();
  open();
  EXPECT_EQ(recorder->selectedVideoDevice()->uniqueID(), "camera");
  EXPECT_EQ(recorder->selectedAudioDevice()->uniqueID(), "microphone");
  EXPECT_EQ(enabledControls(), QList<bool>(5, true));

  // A delay of 3: 3 on the badge, then 2 and 1 with beeps at 0.8 and 0.9, then go and the take.
  recorder->delaySlider()->setValue(3);
  recorder->recordButton()->click();
  // The quit lock begins with the click on Record, before the countdown has run.
  EXPECT_EQ(beginnings, 1);
  EXPECT_TRUE(recorder->coutdownOverlay()->isVisible());
  EXPECT_EQ(recorder->coutdownOverlay()->currentNumber(), "3");
  EXPECT_EQ(enabledControls(), QList<bool>(5, false));
  EXPECT_FALSE(recorder->windowShouldClose(recorder->window()));
  // The first number, 3, has no sound, so a delay of 3 gives three sounds: for 2, for 1 and for
  // the go.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return sounds.size() == 3; }, 30000));
  EXPECT_EQ(sounds, (QList<std::pair<QString, double>>{
                        {"Countdown_Beep", 0.8}, {"Countdown_Beep", 0.9}, {"Countdown_Go", 1.0}}));
  // The number changes before its sound is played. At the go it is already 0, and the badge is
  // hidden right after.
  EXPECT_EQ(overlayAtSound, (QStringList{"2", "1", "0"}));
  EXPECT_FALSE(recorder->coutdownOverlay()->isVisible());
  QStringList labels;
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        const QString text = recorder->recordingProgressLabel()->text();
        if (recorder->recordingProgressLabel()->isVisible() && (labels.isEmpty() || labels.last() != text)) {
          labels.append(text);
        }
        // During the 5 seconds: no close, no controls. They come back at the 5-second mark; the window
        // still refuses to close until the take's file is written.
        if (takes.isEmpty()) {
          EXPECT_FALSE(recorder->windowShouldClose(recorder->window()));
          // A duration above 0 means that the 5 seconds are running. Done must agree with that at
          // every poll until the take is reported.
          EXPECT_EQ(recorder->doneButton()->isEnabled(), recorder->currentRecordingDuration() <= 0);
        }
        return !takes.isEmpty();
      },
      90000));
  // One label for each second, from 5 down to 1; a 0 is not shown.
  EXPECT_EQ(labels.size(), 5);
  EXPECT_TRUE(labels.first().contains("5")) << labels.first().toStdString();
  EXPECT_TRUE(labels.last().contains("1"));
  EXPECT_EQ(enabledControls(), QList<bool>(5, true));

  // A delay of 0: no badge, no sound. Done pressed at the 5-second mark, while the file may still be
  // written, closes once it is, with the take handed over.
  recorder->delaySlider()->setValue(0);
  recorder->recordButton()->click();
  EXPECT_FALSE(recorder->coutdownOverlay()->isVisible());
  EXPECT_TRUE(recorder->recordingProgressLabel()->isVisible());
  // Done becoming enabled marks the end of the 5 seconds, which may come before the file is
  // finished.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return recorder->doneButton()->isEnabled(); }, 90000));
  // The first take is complete, and the lock still holds: it ends with the recorder, not with a
  // take.
  EXPECT_EQ(endings, 0);
  recorder->doneButton()->click();
  // Done was pressed early, so the second take has to arrive before the report to the delegate
  // does.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return takes.size() == 2; }, 90000));
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return !delegate.reports.isEmpty(); }, 5000));
  // Still the three sounds of the first take; a delay of 0 added none.
  EXPECT_EQ(sounds.size(), 3);
  // There is one beginning for each take, against a single ending for the whole session, checked
  // below.
  EXPECT_EQ(beginnings, 2);
  EXPECT_EQ(takes, (QList<bool>{true, true}));

  const QList<BRVCDImportData *> rows = importRows();
  ASSERT_EQ(rows.size(), 2);
  // The part after the prefix is a UUID in capitals, which keeps the names of takes apart.
  const QRegularExpression title(
      "^LiveRecording-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  QStringList titles;
  for (BRVCDImportData *row : rows) {
    EXPECT_TRUE(title.match(row->title()).hasMatch()) << row->title().toStdString();
    // The title is also the file's base name, so the row and its movie can be matched.
    EXPECT_EQ(row->fileName(),
              QDir(StandardPaths::privateTemporaryDirectory()).filePath(row->title() + ".mov"));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(row->creationDateString())
                    .hasMatch());
    EXPECT_FALSE(row->toImport());
    EXPECT_EQ(row->parentObject(), nullptr);
    titles << row->title();
    // A real 5-second movie with picture and sound.
    const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(row->fileName()));
    ASSERT_TRUE(asset->isPlayable()) << asset->loadError().description().toStdString();
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Video).size(), 1);
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1);
    // Half a second of tolerance allows for where the picture and sound happen to start and stop.
    EXPECT_NEAR(asset->duration().seconds(), 5.0, 0.5);
  }
  EXPECT_NE(titles[0], titles[1]);

  // One report carrying the total of 2, not one report for each take.
  EXPECT_EQ(delegate.reports, QList<qint64>{2});
  EXPECT_EQ(endings, 1);
  // The recorder deletes itself through the event loop, so this has to be waited for.
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return recorder.isNull(); }, 5000));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
}

TEST_F(LiveRecorderTest, DoneWithoutATakeReportsNoneAndStillEndsTheLock) {
  addCamera("camera");
  open();
  recorder->doneButton()->click();
  // No event loop runs between the click and this check: with no take to wait for, the report is
  // made at once.
  EXPECT_EQ(delegate.reports, QList<qint64>{0});
  EXPECT_EQ(beginnings, 0);
  // The end is announced even though no beginning was, so listeners must cope with an ending that
  // has no partner.
  EXPECT_EQ(endings, 1);
}

TEST_F(LiveRecorderTest, AMuxedCameraLeavesNoSeparateMicrophone) {
  addMicrophone();
  // The graph has two outputs, out0 with the picture and out1 with a 440 Hz tone.
  const CaptureDevicePtr muxed = addCamera(
      "muxed", kCamera + "[out0];sine=frequency=440:sample_rate=48000[out1]", CaptureMediaType::Muxed);
  // No plain camera: the muxed one is chosen, without a microphone.
  open();
  EXPECT_EQ(recorder->selectedVideoDevice(), muxed);
  EXPECT_TRUE(recorder->selectedVideoDeviceProvidesAudio());
  // A microphone is plugged in, but it stays unused because the camera already delivers sound.
  EXPECT_EQ(recorder->audioDeviceInput(), nullptr);
  // Its own sound drives the meter: lavfi's sine has amplitude 1/8, about -21 dB, so
  // 20 × 10^(-21.07/20) ≈ 1.77.
  EXPECT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        // The test updates the meter itself instead of waiting for the window to do so. The level
        // is an effective value: 1/8 divided by the root of 2 is about 0.088, times 20 gives 1.77,
        // well inside 1.5 to 2.1.
        recorder->updateAudioLevels();
        return recorder->audioLevelValue() > 1.5 && recorder->audioLevelValue() < 2.1;
      },
      30000))
      << recorder->audioLevelValue();
  // A plain camera plugged in is listed but not chosen; choosing it brings no microphone back.
  const CaptureDevicePtr plain = addCamera("plain");
  // The plain camera was added later but is listed first, so index 0 below means the plain one.
  EXPECT_EQ(recorder->videoDevices(), (QList<CaptureDevicePtr>{plain, muxed}));
  EXPECT_EQ(recorder->selectedVideoDevice(), muxed);
  recorder->devicesPopUpButton()->setCurrentIndex(0);
  // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
  // user, so the test emits it.
  Q_EMIT recorder->devicesPopUpButton()->activated(0);
  EXPECT_EQ(recorder->selectedVideoDevice(), plain);
  EXPECT_EQ(recorder->audioDeviceInput(), nullptr);
  EXPECT_TRUE(recorder->hasRecordingDevice());
  // No sound input: the meter rests at 0.
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        // The meter is updated on every poll, because the last level of the muxed camera may take
        // a moment to fall away.
        recorder->updateAudioLevels();
        return recorder->audioLevelValue() == 0.0;
      },
      10000));
}

TEST_F(LiveRecorderTest, ATakeCutShortButFinishedIsImported) {
  // The camera gives out two seconds into the take, as one that is pulled out does.
  addCamera("short", "testsrc=size=320x240:rate=30:duration=2");
  open();
  recordTake(0);
  // The file was finished properly, so the take counts as a success although it is shorter than 5
  // seconds.
  EXPECT_EQ(takes, QList<bool>{true});
  EXPECT_EQ(importRows().size(), 1);
  EXPECT_EQ(recorder->numberOfFinishedRecordings(), 1);
  // The runtime error and the output's early end were shown.
  EXPECT_GE(presenter.shownAlerts().size(), 1);
  EXPECT_GE(countLogLines("Live Recording capture output failed with code"), 1);
}

TEST_F(LiveRecorderTest, AFailedTakeLeavesNoFileAndNoRow) {
  // A camera that delivers nothing: its stream cannot even start.
  addCamera("broken", "nosuchsource");
  addMicrophone();
  const QDir temporary(StandardPaths::privateTemporaryDirectory());
  // Hidden files are listed too, so that a leftover under a hidden name would also be found.
  const QStringList before = temporary.entryList(QDir::Files | QDir::Hidden);
  open();
  recordTake(0);
  // The controls come back when the take's 5 seconds are over.
  EXPECT_FALSE(recorder->windowShouldClose(recorder->window()));
  // The failure is reported early, while the recorder stays busy until the take's time is up.
  // Closing is refused until then and allowed afterwards.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !recorder->isBusy(); }, 30000));
  EXPECT_EQ(takes, QList<bool>{false});
  EXPECT_TRUE(importRows().isEmpty());
  EXPECT_EQ(recorder->numberOfFinishedRecordings(), 0);
  // The same names as before the take: the unfinished movie was removed.
  EXPECT_EQ(temporary.entryList(QDir::Files | QDir::Hidden), before);
  EXPECT_EQ(countLogLines("Live Recording failed recording with code"), 1);
  EXPECT_GE(presenter.shownAlerts().size(), 1);
  EXPECT_TRUE(recorder->windowShouldClose(recorder->window()));
}

TEST_F(LiveRecorderTest, WithoutACameraRecordIsOffAndThePreviewBlack) {
  open();
  EXPECT_TRUE(recorder->videoDevices().isEmpty());
  EXPECT_FALSE(recorder->recordButton()->isEnabled());
  // Done stays on without a camera, so that the window can still be left.
  EXPECT_TRUE(recorder->doneButton()->isEnabled());
  EXPECT_EQ(recorder->previewView()->layer()->backgroundColor(), QColor(Qt::black));
  // Plugging one in lists it, not chosen, and Record is on.
  const CaptureDevicePtr camera = addCamera("late");
  EXPECT_EQ(recorder->videoDevices(), QList<CaptureDevicePtr>{camera});
  EXPECT_EQ(recorder->selectedVideoDevice(), nullptr);
  // Record needs a connected camera, not a chosen one; the choice can be made when the take
  // starts.
  EXPECT_TRUE(recorder->recordButton()->isEnabled());
}

TEST_F(LiveRecorderTest, AfterTheSelectedCameraIsUnpluggedTheNextTakeUsesAConnectedOne) {
  addCamera("first");
  const CaptureDevicePtr second = addCamera("second");
  open();
  ASSERT_EQ(recorder->selectedVideoDevice()->uniqueID(), "first");
  CaptureDevice::removeTestDevice("first");
  EXPECT_EQ(recorder->videoDevices(), QList<CaptureDevicePtr>{second});
  // Unplugging clears the selection and does not move on to the next camera by itself.
  EXPECT_EQ(recorder->selectedVideoDevice(), nullptr);
  EXPECT_TRUE(recorder->recordButton()->isEnabled());
  // Starting the take is what selects the remaining camera.
  recordTake(0);
  EXPECT_EQ(recorder->selectedVideoDevice(), second);
  EXPECT_EQ(takes, QList<bool>{true});
  EXPECT_EQ(importRows().size(), 1);
}

TEST_F(LiveRecorderTest, ClosedByTheWindowManagerAfterATakeQuittingIsAllowedAgain) {
  addCamera("camera");
  open();
  recordTake(0);
  // The take's report alone is not relied on; the window is asked until it agrees to close.
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return recorder->windowShouldClose(recorder->window()); }, 30000));
  EXPECT_EQ(beginnings, 1);
  // No Done: the window manager's close (the button is hidden, a key or the task bar still closes).
  recorder->window()->close();
  // Closing the window directly gives the same report and the same end of the lock as Done, and
  // both have happened by the time close() returns.
  EXPECT_EQ(delegate.reports, QList<qint64>{1});
  EXPECT_EQ(endings, 1);
}

TEST_F(LiveRecorderTest, TheMirrorAppliesToThePreviewAndIsRemembered) {
  addCamera("camera");
  open();
  EXPECT_FALSE(recorder->reverseCheckbox()->isChecked());
  EXPECT_EQ(recorder->previewLayer()->transform(), QTransform());
  recorder->reverseCheckbox()->click();
  EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(ReverseLiveRecording));
  // A scale of -1 across and 1 down swaps left and right and keeps the picture upright.
  EXPECT_EQ(recorder->previewLayer()->transform(), QTransform::fromScale(-1, 1));
  recorder->doneButton()->click();
  // This is a new recorder, so the ticked box and the mirrored preview can come only from the
  // stored setting.
  open();
  EXPECT_TRUE(recorder->reverseCheckbox()->isChecked());
  EXPECT_EQ(recorder->previewLayer()->transform(), QTransform::fromScale(-1, 1));
}

TEST(LiveRecorderBeepTest, TheBeepGrowsLouderAndStaysWithinFullScale) {
  // The volume is 1 minus a tenth of the seconds left: 3 gives 0.7 and 0 gives 1.0. From 10
  // seconds on it stays at 0, where 12 would otherwise give -0.2.
  const std::pair<int, double> cases[] = {{9, 0.1}, {3, 0.7}, {1, 0.9}, {10, 0.0}, {12, 0.0}, {0, 1.0}};
  for (const auto &[secondsLeft, volume] : cases) {
    EXPECT_DOUBLE_EQ(BRVLiveRecorderWindowController::beepVolumeForCountdown(secondsLeft), volume)
        << secondsLeft;
  }
}

} // namespace
