/*
 * Runs live camera takes from the choice of a device to a new import row. The constructor builds
 * the widgets first, then the session with its output and devices, and finally starts the preview
 * and the level meter. A Record press goes through setRecording, with or without a countdown, to
 * startRecording; a second timer ends the take, and the output's finish report is passed to
 * takeDidFinish on the main loop. The controls follow isBusy(), while _takesInFlight tracks files
 * still being written, so that a Record or Done pressed in that time is remembered and carried out
 * by takeDidFinish.
 */
#include "library/BRVLiveRecorderWindowController.h"

#include "library/LibraryImportPipeline.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/store/EntityDescription.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Sound.h"
#include "shell/AppDelegate.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"
#include "workspace/BRVCustomViews.h"

#include "ui_BRVLiveRecorderWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kTakeSeconds = 5;
const QString kCreationDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The order matches the log formats used here, "code: %ld (%@)": the number first, then the text.
QVariantList codeAndDescription(const Error &error) {
  return {error.code(), error.localizedDescription()};
}

} // namespace

BRVLiveRecorderWindowController::BRVLiveRecorderWindowController()
    : WindowController(QStringLiteral("BRVLiveRecorderWindowController")) {
  // Loads the form before any device is chosen, because the device setters below refresh the
  // pop-up and the buttons.
  window();

  _session = std::make_unique<CaptureSession>();
  NotificationCenter *center = NotificationCenter::defaultCenter();
  _observers.push_back(center->addScopedObserver(
      this, CaptureSessionRuntimeErrorNotification, _session.get(),
      [this](const Notification &notification) {
        const Error error = notification.userInfo().value(CaptureSessionErrorKey).value<Error>();
        // The queued call may run after the recorder is deleted; the QPointer is then null and the
        // error is dropped.
        QPointer<BRVLiveRecorderWindowController> self(this);
        Dispatch::mainAsync([self, error] {
          if (self) {
            self->presentAndLog(
                error,
                QStringLiteral("Live Recording capture session runtime error occurred with code: %ld (%@)"));
          }
        });
      },
      NotificationDelivery::Main));
  _observers.push_back(center->addScopedObserver(
      this, CaptureDeviceWasConnectedNotification, {},
      [this](const Notification &notification) {
        if (const auto *device = notification.object().as<CaptureDevice>()) {
          BRVExtensions::logStringToFile(QStringLiteral("Live Recording device was connected: %@"),
                                         {device->description()});
        }
        refreshDevices();
      },
      NotificationDelivery::Main));
  _observers.push_back(center->addScopedObserver(
      this, CaptureDeviceWasDisconnectedNotification, {},
      [this](const Notification &notification) {
        if (const auto *device = notification.object().as<CaptureDevice>()) {
          BRVExtensions::logStringToFile(QStringLiteral("Live Recording device was disconnected: %@"),
                                         {device->description()});
        }
        refreshDevices();
      },
      NotificationDelivery::Main));

  _movieFileOutput = std::make_shared<CaptureMovieFileOutput>();
  _session->addOutput(_movieFileOutput);

  // A plain camera gets a separate microphone. Without one, a muxed device is tried, which carries
  // its own sound, so no audio device is chosen beside it.
  if (CaptureDevicePtr camera = CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Video)) {
    setSelectedVideoDevice(camera);
    setSelectedAudioDevice(CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Audio));
  } else {
    setSelectedVideoDevice(CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Muxed));
    setSelectedAudioDevice(nullptr);
  }
  // Fills the device lists, which were still empty when the setters above rebuilt the pop-up, and
  // drops a selection that is not listed.
  refreshDevices();

  // The preview and the meter start with the window.
  _previewLayer = Layer::make<CaptureVideoPreviewLayer>(_session.get());
  // The call made while the window was loading returned early for want of a preview layer; this
  // one does the work.
  windowDidLoad();
}

// Cuts each path by which a timer, the output, a notification or a sound could call back into a
// half-destroyed object. The preview layer lets go of the session before the session is freed,
// since the layer is shared and may outlive it.
BRVLiveRecorderWindowController::~BRVLiveRecorderWindowController() {
  _delegate = nullptr;
  _delayStartTimer.stop();
  _recordingSecondsTimer.stop();
  _audioLevelTimer.stop();
  if (_movieFileOutput) {
    _movieFileOutput->clearRecordingDelegate();
  }
  _observers.clear();
  // The finish handlers capture this and edit _sounds, so a sound that is still playing must not
  // keep one.
  for (Sound *sound : std::as_const(_sounds)) {
    sound->setDidFinish({});
  }
  if (_previewLayer) {
    _previewLayer->setSession(nullptr);
  }
  _session.reset();
}

// Creates the widgets and their connections only. The session does not exist yet at this point, so
// nothing here may use it outside a handler.
void BRVLiveRecorderWindowController::loadWindow() {
  auto *window = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::BRVLiveRecorderWindowController>();
  _form->setupUi(content);
  window->setContentView(content);
  window->setWindowTitle(localizedString(content->windowTitle()));
  _form->recordButton->setText(localizedString(QStringLiteral("Record")));
  _form->recordButton->setToolTip(localizedString(QStringLiteral("Record")));
  _form->doneButton->setText(localizedString(QStringLiteral("Done")));
  _form->reverseCheckbox->setText(localizedString(QStringLiteral("Mirror Preview")));
  _form->cameraLabel->setText(localizedString(QStringLiteral("Camera:")));
  _form->levelLabel->setText(localizedString(QStringLiteral("Sound:")));
  _form->delayTitleLabel->setText(localizedString(QStringLiteral("Start delay:")));
  _form->noCameraLabel->setText(localizedString(QStringLiteral("No camera is connected.")));

  // The countdown badge sits in the middle of the preview.
  auto *overlayLayout = new QGridLayout(_form->previewView);
  _countdownOverlay = new BRVCountdownOverlayView(_form->previewView);
  // Rounds up before adding the margin, so that a fractional circle is not cut off: a diameter of
  // 60.5 becomes 61, and the badge 69 wide and high.
  const int diameter = int(std::ceil(_countdownOverlay->circleDiameter())) + 8;
  _countdownOverlay->setFixedSize(diameter, diameter);
  _countdownOverlay->hide();
  overlayLayout->addWidget(_countdownOverlay, 0, 0, Qt::AlignCenter);

  QObject::connect(_form->recordButton, &QPushButton::clicked, this, [this] { setRecording(true); });
  QObject::connect(_form->doneButton, &QPushButton::clicked, this, [this] { doneRecording(); });
  QObject::connect(_form->reverseCheckbox, &QCheckBox::toggled, this,
                   [this](bool on) { setShouldReverseLiveRecording(on); });
  // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so rebuilding the
  // list does not select a device again. The index is a position in _videoDevices, which the
  // pop-up mirrors row for row.
  QObject::connect(_form->devicesPopUpButton, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (index >= 0 && index < _videoDevices.size()) {
      setSelectedVideoDevice(_videoDevices.at(index));
    }
  });
  QObject::connect(_form->delaySlider, &QSlider::valueChanged, this, [this](int value) {
    _form->delayValueLabel->setText(Format::string(localizedString(QStringLiteral("%ld s")), {value}));
  });
  _form->recordingProgressLabel->hide();
  setWindow(window);
}

void BRVLiveRecorderWindowController::windowDidLoad() {
  if (!_previewLayer || !_form) {
    return; // the session is made after the layout; the constructor calls this again
  }
  // The preview is a sublayer of a black root, so the mirror transform turns the video alone and
  // the root stays in place behind it.
  auto root = Layer::make<Layer>();
  root->setBackgroundColor(Qt::black);
  _form->previewView->setLayer(root);
  _form->previewView->setWantsLayer(true);
  _previewLayer->setFrame(root->bounds());
  _previewLayer->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
  root->addSublayer(_previewLayer);

  // No close button: Done ends the recorder.
  AppWindow *window = this->window();
  // Qt needs CustomizeWindowHint before it honours the removal of single title bar buttons.
  // Changing the flags hides a visible widget, so this belongs before the window is shown.
  window->setWindowFlags((window->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                         ~Qt::WindowCloseButtonHint);

  _session->startRunning();
  // The meter is read ten times a second, also between takes.
  _audioLevelTimer.setInterval(100);
  QObject::connect(&_audioLevelTimer, &QTimer::timeout, this, [this] { updateAudioLevels(); });
  _audioLevelTimer.start();

  {
    // Without the blocker, setChecked would emit toggled and write the preference that was just
    // read back to the defaults.
    const QSignalBlocker blocker(_form->reverseCheckbox);
    _form->reverseCheckbox->setChecked(shouldReverseLiveRecording());
  }
  applyPreviewTransform();
  updateControls();
}

// ---- Outlets ----

QSlider *BRVLiveRecorderWindowController::delaySlider() const {
  // This outlet and the ones below are null until loadWindow has created the form.
  return _form ? _form->delaySlider : nullptr;
}
QProgressBar *BRVLiveRecorderWindowController::audioLevelIndicator() const {
  return _form ? _form->audioLevelIndicator : nullptr;
}
QPushButton *BRVLiveRecorderWindowController::recordButton() const {
  return _form ? _form->recordButton : nullptr;
}
LayerHostWidget *BRVLiveRecorderWindowController::previewView() const {
  return _form ? _form->previewView : nullptr;
}
QLabel *BRVLiveRecorderWindowController::recordingProgressLabel() const {
  return _form ? _form->recordingProgressLabel : nullptr;
}
QComboBox *BRVLiveRecorderWindowController::devicesPopUpButton() const {
  return _form ? _form->devicesPopUpButton : nullptr;
}
QPushButton *BRVLiveRecorderWindowController::doneButton() const {
  return _form ? _form->doneButton : nullptr;
}
QCheckBox *BRVLiveRecorderWindowController::reverseCheckbox() const {
  return _form ? _form->reverseCheckbox : nullptr;
}

// ---- Devices ----

CaptureDevicePtr BRVLiveRecorderWindowController::selectedVideoDevice() const {
  // The selection is read from the open input and not stored apart, so a device that failed to
  // open counts as not selected.
  return _videoDeviceInput ? _videoDeviceInput->device() : nullptr;
}

CaptureDevicePtr BRVLiveRecorderWindowController::selectedAudioDevice() const {
  return _audioDeviceInput ? _audioDeviceInput->device() : nullptr;
}

// Looks at the camera's input alone. setSelectedVideoDevice must therefore have replaced that
// input before it asks, and with no camera the answer is false.
bool BRVLiveRecorderWindowController::selectedVideoDeviceProvidesAudio() const {
  const CaptureDevicePtr camera = selectedVideoDevice();
  return camera &&
         (camera->mediaType() == CaptureMediaType::Muxed || camera->mediaType() == CaptureMediaType::Audio);
}

bool BRVLiveRecorderWindowController::hasRecordingDevice() const {
  return _videoDeviceInput || _audioDeviceInput;
}

CaptureDeviceInputPtr BRVLiveRecorderWindowController::addSessionInput(const CaptureDevicePtr &device,
                                                                       const QString &failureFormat) {
  Error error;
  CaptureDeviceInputPtr input = CaptureDeviceInput::deviceInputWithDevice(device, &error);
  if (!input) {
    // Both callers are between beginConfiguration and commitConfiguration here. Reporting from the
    // event loop lets them commit before an error is presented.
    QPointer<BRVLiveRecorderWindowController> self(this);
    Dispatch::mainAsync([self, error, failureFormat] {
      if (self) {
        self->presentAndLog(error, failureFormat);
      }
    });
    return nullptr;
  }
  if (!device->supportsSessionPreset(_session->sessionPreset())) {
    _session->setSessionPreset(CaptureSessionPresetHigh);
  }
  _session->addInput(input);
  return input;
}

// Replaces the camera input within one configuration change. Passing null, or a device that cannot
// be opened, leaves no camera selected. The old input is removed first, so the session does not
// hold two cameras at once.
void BRVLiveRecorderWindowController::setSelectedVideoDevice(const CaptureDevicePtr &device) {
  _session->beginConfiguration();
  if (_videoDeviceInput) {
    _session->removeInput(_videoDeviceInput);
    _videoDeviceInput.reset();
  }
  if (device) {
    _videoDeviceInput = addSessionInput(
        device, QStringLiteral("Live Recording failed to create video device input with code: %ld (%@)"));
  }
  // A camera with its own sound replaces the separate microphone. The nested call opens and
  // commits its own configuration inside this one, so each begin must keep its matching commit.
  if (selectedVideoDeviceProvidesAudio()) {
    setSelectedAudioDevice(nullptr);
  }
  _session->commitConfiguration();
  rebuildDevicesPopUp();
  updateControls();
}

void BRVLiveRecorderWindowController::setSelectedAudioDevice(const CaptureDevicePtr &device) {
  _session->beginConfiguration();
  if (_audioDeviceInput) {
    _session->removeInput(_audioDeviceInput);
    _audioDeviceInput.reset();
  }
  // The microphone is refused while the camera supplies sound, which keeps the session to one
  // sound source; the call then just removes the old input.
  if (device && !selectedVideoDeviceProvidesAudio()) {
    _audioDeviceInput = addSessionInput(
        device, QStringLiteral("Live Recording failed to create audio device input with code: %ld (%@)"));
  }
  _session->commitConfiguration();
  updateControls();
}

void BRVLiveRecorderWindowController::refreshDevices() {
  // Plain cameras come before muxed ones. This order is also that of the pop-up, and its first
  // entry is the one setRecording falls back on.
  _videoDevices = CaptureDevice::devicesWithMediaType(CaptureMediaType::Video) +
                  CaptureDevice::devicesWithMediaType(CaptureMediaType::Muxed);
  _audioDevices = CaptureDevice::devicesWithMediaType(CaptureMediaType::Audio);
  _session->beginConfiguration();
  // A device that has gone is taken out of the session too. With nothing selected the null pointer
  // is not in the list either, and the call merely leaves the selection empty.
  if (!_videoDevices.contains(selectedVideoDevice())) {
    setSelectedVideoDevice(nullptr);
  }
  if (!_audioDevices.contains(selectedAudioDevice())) {
    setSelectedAudioDevice(nullptr);
  }
  _session->commitConfiguration();
  rebuildDevicesPopUp();
  updateControls();
}

void BRVLiveRecorderWindowController::rebuildDevicesPopUp() {
  if (!_form) {
    return;
  }
  QComboBox *popUp = _form->devicesPopUpButton;
  const QSignalBlocker blocker(popUp);
  popUp->clear();
  for (const CaptureDevicePtr &device : std::as_const(_videoDevices)) {
    popUp->addItem(device->localizedName());
  }
  // indexOf gives -1 when no camera is selected, which QComboBox shows as no current entry.
  popUp->setCurrentIndex(int(_videoDevices.indexOf(selectedVideoDevice())));
  _form->noCameraLabel->setVisible(_videoDevices.isEmpty());
}

// ---- Preview and meter ----

bool BRVLiveRecorderWindowController::shouldReverseLiveRecording() const {
  return UserDefaults::standardUserDefaults()->boolForKey(ReverseLiveRecording);
}

void BRVLiveRecorderWindowController::setShouldReverseLiveRecording(bool reverse) {
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  defaults->setBool(reverse, ReverseLiveRecording);
  defaults->synchronize();
  applyPreviewTransform();
}

void BRVLiveRecorderWindowController::applyPreviewTransform() {
  if (_previewLayer) {
    // A horizontal scale of -1 mirrors the picture. It is set on the preview layer alone; the
    // movie output is not told about it.
    _previewLayer->setTransform(QTransform::fromScale(shouldReverseLiveRecording() ? -1 : 1, 1));
  }
}

// Averages the channels' power in decibels and turns the mean into an amplitude on a scale of 0 to
// 20. A mean of 0 dB gives 20, -20 dB gives 20 × 0.1 = 2, and values above 0 dB are held at 20.
void BRVLiveRecorderWindowController::updateAudioLevels() {
  float sum = 0;
  int channels = 0;
  for (const CaptureConnection &connection : _movieFileOutput->connections()) {
    for (const CaptureAudioChannel &channel : connection.audioChannels) {
      sum += channel.averagePowerLevel;
      ++channels;
    }
  }
  // Without a sound channel the meter rests at 0 (a mean over nothing has no value).
  _audioLevelValue =
      channels > 0 ? std::clamp(20.0 * std::pow(10.0, 0.05 * (sum / float(channels))), 0.0, 20.0) : 0.0;
  if (_form) {
    // The bar takes whole numbers, so the level is multiplied by 10 to keep one decimal: 2.0
    // becomes 20, and the top is 200.
    _form->audioLevelIndicator->setValue(int(std::lround(_audioLevelValue * 10)));
  }
}

// ---- Recording ----

bool BRVLiveRecorderWindowController::isRecording() const {
  return _movieFileOutput && _movieFileOutput->isRecording();
}

// Leaves out _takesInFlight on purpose of the waiting flags: while a file is merely being written
// the controls stay usable, and a press then sets one of the flags. Since either flag makes the
// recorder busy, Record and Done cannot both be waiting.
bool BRVLiveRecorderWindowController::isBusy() const {
  return _delayStartTimer.isActive() || _recordingSecondsTimer.isActive() || _startWhenFileFinished ||
         _closeWhenFileFinished;
}

double BRVLiveRecorderWindowController::beepVolumeForCountdown(int secondsLeft) {
  // Beeps grow louder towards the start: 0.7 with 3 seconds left, 0.9 with 1 left, and silence at
  // 10 or more.
  return std::clamp((10.0 - secondsLeft) / 10.0, 0.0, 1.0);
}

void BRVLiveRecorderWindowController::setRecording(bool recording) {
  if (recording) {
    if (isBusy() || _closed) {
      return;
    }
    // The selected camera was unplugged: the take uses one that is connected.
    if (!_videoDeviceInput && !_videoDevices.isEmpty()) {
      setSelectedVideoDevice(_videoDevices.first());
    }
    if (!_videoDeviceInput) {
      return; // the camera could not be opened; that was reported
    }
    // Each accepted Record posts the beginning notice, but the end notice is posted on closing,
    // not after each take.
    _endNoticeOwed = true;
    NotificationCenter::defaultCenter()->post(BeginningTerminationSensitiveProcessNotification, this);
    _currentDelayCountdown = _form ? _form->delaySlider->value() : 0;
    if (_currentDelayCountdown == 0) {
      startRecording();
    } else {
      _countdownOverlay->setCurrentNumber(QString::number(_currentDelayCountdown));
      _countdownOverlay->show();
      _delayStartTimer.setInterval(1000);
      // The timer is reused for each countdown. Without this, a second countdown would have two
      // handlers and lose two seconds per tick, so a delay of 10 would end after 5.
      QObject::disconnect(&_delayStartTimer, nullptr, this, nullptr);
      QObject::connect(&_delayStartTimer, &QTimer::timeout, this, [this] { recordingDelayTimerFired(); });
      _delayStartTimer.start();
    }
    updateControls();
    return;
  }
  // Both timers stop before updateControls below, which would otherwise still find the recorder
  // busy and leave the buttons disabled.
  _delayStartTimer.stop();
  _recordingSecondsTimer.stop();
  _movieFileOutput->stopRecording();
  // The controls come back now; the file is finished meanwhile, and a Record or Done pressed before it
  // is waits for it (takeDidFinish).
  updateControls();
}

// Counts one second down per tick. With a delay of 3 the badge starts at 3 without a sound; the
// ticks then show 2 (volume 0.8) and 1 (volume 0.9), and the third plays the go sound and starts
// the take.
void BRVLiveRecorderWindowController::recordingDelayTimerFired() {
  --_currentDelayCountdown;
  _countdownOverlay->setCurrentNumber(QString::number(_currentDelayCountdown));
  if (_currentDelayCountdown > 0) {
    const double volume = beepVolumeForCountdown(_currentDelayCountdown);
    playCountdownSound(QStringLiteral("Countdown_Beep"), volume);
    qInfo("Volume is %2f", volume);
    return;
  }
  playCountdownSound(QStringLiteral("Countdown_Go"), 1.0);
  // startRecording either starts the seconds timer or sets the waiting flag, so the recorder is
  // busy again before control returns to the event loop.
  _delayStartTimer.stop();
  startRecording();
  _countdownOverlay->hide();
}

// Announces the sound before looking it up, so listeners also get the signal when no such sound is
// found.
void BRVLiveRecorderWindowController::playCountdownSound(const QString &name, double volume) {
  Q_EMIT countdownSoundPlayed(name, volume);
  std::unique_ptr<Sound> sound = Sound::soundNamed(name, this);
  if (!sound) {
    return;
  }
  // Ownership passes from the unique_ptr to the finish handler. The list allows a new beep to
  // start while an earlier one is still playing.
  Sound *playing = sound.release();
  playing->setVolume(volume);
  _sounds.append(playing);
  playing->setDidFinish([this](Sound *finished, bool) {
    _sounds.removeAll(finished);
    // The sound is still inside its own callback here, so it is deleted later and not at once.
    finished->deleteLater();
  });
  playing->play();
}

void BRVLiveRecorderWindowController::startRecording() {
  if (_takesInFlight > 0) {
    // The last take's file is still being finished: this one starts once it is.
    _startWhenFileFinished = true;
    updateControls();
    return;
  }
  _currentRecordingDuration = kTakeSeconds;
  // Counted before the output is asked to start, so that even a refused take, whose report comes
  // back through takeDidFinish, has an entry to take off.
  ++_takesInFlight;
  _form->recordingProgressLabel->show();
  _form->recordButton->setToolTip(localizedString(QStringLiteral("Stop")));
  _form->recordingProgressLabel->setText(
      Format::string(localizedString(QStringLiteral("RecordingStatusFormat")), {_currentRecordingDuration}));

  const QString folder = StandardPaths::privateTemporaryDirectory();
  const QString path =
      QDir(folder).filePath(Format::string(QStringLiteral("LiveRecording-%@"),
                                           {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}) +
                            QStringLiteral(".mov"));
  if (folder.isEmpty()) {
    // No folder that only we can use: the output refuses the take and reports it like any failure.
    _movieFileOutput->startRecordingToOutputFileURL(QUrl(), this);
  } else {
    _movieFileOutput->startRecordingToOutputFileURL(QUrl::fromLocalFile(path), this);
  }

  // The five seconds run from this request, not from the output's did-start report. The old
  // handler is disconnected for the same reason as on the delay timer.
  _recordingSecondsTimer.setInterval(1000);
  QObject::disconnect(&_recordingSecondsTimer, nullptr, this, nullptr);
  QObject::connect(&_recordingSecondsTimer, &QTimer::timeout, this, [this] { recordingSecondsTimerFired(); });
  _recordingSecondsTimer.start();
}

// The label shows 5 when the take starts, then 4, 3, 2 and 1; the fifth tick reaches 0 and ends
// the take without showing it.
void BRVLiveRecorderWindowController::recordingSecondsTimerFired() {
  --_currentRecordingDuration;
  if (_currentRecordingDuration <= 0) {
    finishRecording();
    return;
  }
  _form->recordingProgressLabel->setText(
      Format::string(localizedString(QStringLiteral("RecordingStatusFormat")), {_currentRecordingDuration}));
}

void BRVLiveRecorderWindowController::finishRecording() {
  _form->recordButton->setToolTip(localizedString(QStringLiteral("Record")));
  _recordingSecondsTimer.stop();
  _form->recordingProgressLabel->hide();
  setRecording(false);
}

// Sets the controls from the present state and keeps none of its own, so it has to be called after
// each change to a timer, a waiting flag or the camera list that should show.
void BRVLiveRecorderWindowController::updateControls() {
  if (!_form) {
    return;
  }
  const bool idle = !isBusy();
  // Record with any camera listed: one that was unplugged is replaced by a connected one at the take.
  _form->recordButton->setEnabled(idle && !_videoDevices.isEmpty());
  _form->devicesPopUpButton->setEnabled(idle);
  _form->doneButton->setEnabled(idle);
  _form->reverseCheckbox->setEnabled(idle);
  _form->delaySlider->setEnabled(idle);
}

// ---- Capture delegate (output's queue) ----

bool BRVLiveRecorderWindowController::captureOutputShouldProvideSampleAccurateRecordingStart(
    CaptureMovieFileOutput *) {
  return false;
}

void BRVLiveRecorderWindowController::captureOutputDidStartRecording(CaptureMovieFileOutput *,
                                                                     const QUrl &url) {
  // Runs on the output's queue, so it just logs; widgets and counters are left to the main loop.
  BRVExtensions::logStringToFile(QStringLiteral("Live Recording did start recording to %@"),
                                 {url.toString()});
}

void BRVLiveRecorderWindowController::captureOutputDidPauseRecording(CaptureMovieFileOutput *,
                                                                     const QUrl &url) {
  BRVExtensions::logStringToFile(QStringLiteral("Live Recording did pause recording to %@"),
                                 {url.toString()});
}

void BRVLiveRecorderWindowController::captureOutputDidResumeRecording(CaptureMovieFileOutput *,
                                                                      const QUrl &url) {
  BRVExtensions::logStringToFile(QStringLiteral("Live Recording did resume recording to %@"),
                                 {url.toString()});
}

// Reports the error only. Whether the file is kept or deleted is decided in takeDidFinish.
void BRVLiveRecorderWindowController::captureOutputWillFinishRecording(CaptureMovieFileOutput *, const QUrl &,
                                                                       const Error &error) {
  if (!error) {
    return;
  }
  QPointer<BRVLiveRecorderWindowController> self(this);
  Dispatch::mainAsync([self, error] {
    if (self) {
      self->presentAndLog(error, QStringLiteral("Live Recording capture output failed with code: %ld (%@)"));
    }
  });
}

void BRVLiveRecorderWindowController::captureOutputDidFinishRecording(CaptureMovieFileOutput *,
                                                                      const QUrl &url, const Error &error) {
  QPointer<BRVLiveRecorderWindowController> self(this);
  // The counters, flags and widgets are touched on the main loop, so they need no lock. A report
  // that arrives after the recorder is deleted is dropped.
  Dispatch::mainAsync([self, url, error] {
    if (self) {
      self->takeDidFinish(url, error);
    }
  });
}

void BRVLiveRecorderWindowController::takeDidFinish(const QUrl &url, const Error &error) {
  _takesInFlight = std::max(0, _takesInFlight - 1);
  // An error can come with a usable file. If its user info has the success key set to true, the
  // take is imported like any other; a false or missing key makes it a failure.
  const bool failed = error && !error.userInfo().value(CaptureRecordingSuccessfullyFinishedKey).toBool();
  if (failed) {
    // A take refused for want of a folder has an empty URL, which is not a local file, so there is
    // nothing to remove.
    if (url.isLocalFile()) {
      QFile::remove(url.toLocalFile());
    }
    presentAndLog(error, QStringLiteral("Live Recording failed recording with code: %ld (%@)"));
  } else {
    insertImportRowForFile(url.toLocalFile());
    ++_numberOfFinishedRecordings;
  }
  // Runs while a waiting flag is still set. The controls thus stay disabled until the waiting take
  // starts or the window closes, which would not hold if the flags were cleared first.
  updateControls();
  Q_EMIT takeEnded(!failed);
  // The flag is cleared before the call because doneRecording returns at once while isBusy() is
  // true. The count was lowered above, so neither call goes back to waiting unless another take is
  // in flight.
  if (std::exchange(_startWhenFileFinished, false)) {
    startRecording();
  } else if (std::exchange(_closeWhenFileFinished, false)) {
    doneRecording();
  }
}

void BRVLiveRecorderWindowController::insertImportRowForFile(const QString &path) {
  auto *row = dynamic_cast<BRVCDImportData *>(EntityDescription::insertNewObjectForEntityForName(
      QStringLiteral("ImportData"), BRVCoreDataStack::applicationContext()));
  if (!row) {
    return;
  }
  row->setFileName(path);
  row->setTitle(BRVExtensions::stringByDeletingPathExtension(QFileInfo(path).fileName()));
  // A file without a readable creation date still gets its row; the date string is then left
  // unset.
  if (std::optional<QDateTime> created = LibraryImportPipeline::creationDateOfFile(path)) {
    row->setCreationDateString(Format::date(*created, kCreationDateFormat));
  }
}

// Logs in either case, but presents nothing once the window has closed.
void BRVLiveRecorderWindowController::presentAndLog(const Error &error, const QString &format) {
  BRVExtensions::logStringToFile(format, codeAndDescription(error));
  if (!_closed) {
    presentError(error);
  }
}

// ---- Closing ----

bool BRVLiveRecorderWindowController::windowShouldClose(AppWindow *) {
  // Stricter than isBusy(): a file still being written also blocks closing, because
  // windowWillClose clears the recording delegate and the finished take would then not be
  // imported.
  return !isBusy() && _takesInFlight == 0;
}

void BRVLiveRecorderWindowController::doneRecording(const ActionSender &) {
  if (isBusy() || _closed) {
    return;
  }
  if (_takesInFlight > 0) {
    // The last take's file is still being finished: closing now would lose it.
    _closeWhenFileFinished = true;
    updateControls();
    return;
  }
  // Remembers whether a notice was due before closing. If it was, windowWillClose posts it and
  // clears the flag, and nothing is posted here; if no take was made, the notice is posted below.
  const bool owed = _endNoticeOwed;
  close();
  // Done ends the lock also without a take; after one, the closing has ended it already.
  if (!owed || _endNoticeOwed) {
    postEndNotice();
  }
}

void BRVLiveRecorderWindowController::postEndNotice() {
  // Cleared before posting, so that a listener that closes the window in response does not cause a
  // second notice.
  _endNoticeOwed = false;
  NotificationCenter::defaultCenter()->post(EndedTerminationSensitiveProcessNotification, this);
}

void BRVLiveRecorderWindowController::windowWillClose(const Notification &) {
  if (_closed) {
    return;
  }
  // Set first, so that a repeated close does not call the delegate or schedule deletion again.
  _closed = true;
  // Closed by the window manager after a take, not by Done: quitting is allowed again all the same.
  if (_endNoticeOwed) {
    postEndNotice();
  }
  // Everything that could call back is stopped before the delegate is told, so the number of takes
  // it receives is final.
  _audioLevelTimer.stop();
  _session->stopRunning();
  _movieFileOutput->clearRecordingDelegate();
  _observers.clear();
  if (_delegate) {
    _delegate->liveRecorder(this, _numberOfFinishedRecordings);
  }
  // Deletion waits for the event loop, because the delegate call and doneRecording may still be
  // using this object further up the stack.
  deleteLater();
}
