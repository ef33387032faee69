#include "recording/BRVScreencastWindowController.h"

#include "library/ImportWindowLocationsMenuUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/system/DoNotDisturb.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/SavePanel.h"
#include "platform/ui/Sound.h"
#include "platform/ui/ToolbarItem.h"
#include "recording/ExportSupport.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDSourceListItem.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/DesktopOpening.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"
#include "workspace/BRVCustomViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString BeginningTerminationSensitiveProcessNotification =
    QStringLiteral("BeginningTerminationSensitiveProcessNotification");
const QString EndedTerminationSensitiveProcessNotification =
    QStringLiteral("EndedTerminationSensitiveProcessNotification");
constexpr qint64 kAutoPauseSuppressionSeconds = 7776000; // 90 days

QWidget *page(QStackedWidget *steps, const QString &name) {
  auto *widget = new QWidget;
  widget->setObjectName(name);
  steps->addWidget(widget);
  return widget;
}

QPushButton *button(const QString &title, QWidget *parent) {
  return new QPushButton(localizedString(title), parent);
}

QProgressBar *levelMeter(QWidget *parent) {
  auto *meter = new QProgressBar(parent);
  meter->setRange(0, 200); // the level (0..20) in tenths
  meter->setTextVisible(false);
  meter->setMaximumHeight(10);
  return meter;
}

QIcon toolbarIcon(const QString &name) {
  const QString path = Bundle::mainBundle().pathForResource(name, QStringLiteral("svg"));
  return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace

BRVScreencastWindowController::BRVScreencastWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {
  registerAction(QStringLiteral("startRecording:"), this, &BRVScreencastWindowController::startRecording);
  registerAction(QStringLiteral("cancelRecording:"), this, &BRVScreencastWindowController::cancelRecording);
  registerAction(QStringLiteral("stopRecording:"), this, &BRVScreencastWindowController::stopRecording);
  registerAction(QStringLiteral("appendRecording:"), this, &BRVScreencastWindowController::appendRecording);
  registerAction(QStringLiteral("scrubToMovieTime:"), this, &BRVScreencastWindowController::scrubToMovieTime);
  registerAction(QStringLiteral("jumpToStartOfMovie:"), this,
                 &BRVScreencastWindowController::jumpToStartOfMovie);
  registerAction(QStringLiteral("jumpToEndOfMovie:"), this, &BRVScreencastWindowController::jumpToEndOfMovie);
  registerAction(QStringLiteral("playPauseMovie:"), this, &BRVScreencastWindowController::playPauseMovie);
  registerAction(QStringLiteral("showRecordingActions:"), this,
                 &BRVScreencastWindowController::showRecordingActions);
  registerAction(QStringLiteral("changeOption:"), this, &BRVScreencastWindowController::changeOption);
  registerAction(QStringLiteral("selectLibraryItem:"), this,
                 &BRVScreencastWindowController::selectLibraryItem);
  registerAction(QStringLiteral("finishRecordingProcess:"), this,
                 &BRVScreencastWindowController::finishRecordingProcess);
  registerAction(QStringLiteral("discardRecording:"), this, &BRVScreencastWindowController::discardRecording);
  _levelMeteringTimer.setInterval(100);
  connect(&_levelMeteringTimer, &QTimer::timeout, this, &BRVScreencastWindowController::audioLevelTimer);
  _screenRecorderDurationTimer.setInterval(100);
  connect(&_screenRecorderDurationTimer, &QTimer::timeout, this,
          &BRVScreencastWindowController::updateRecordingDuration);
  _playbackTimer.setInterval(200);
  connect(&_playbackTimer, &QTimer::timeout, this, &BRVScreencastWindowController::updateMovieCurrentTime);
  _countdownFallback.setSingleShot(true);
  connect(&_countdownFallback, &QTimer::timeout, this, &BRVScreencastWindowController::countdownBeepFinished);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &BRVScreencastWindowController::applicationStateChanged);
}

BRVScreencastWindowController::~BRVScreencastWindowController() {
  windowWillClose();
}

void BRVScreencastWindowController::setRecorderToolbarItem(ToolbarItem *item) {
  _recorderToolbarItem = item;
}

// ---- Layout ----

void BRVScreencastWindowController::loadWindow() {
  auto *window = new AppWindow;
  // A window beside the main window: the main window stays main (its panes keep their active look in
  // the recording, and its actions stay reachable) while this one has the keyboard.
  window->setCanBecomeMainWindow(false);
  window->setWindowTitle(localizedString(QStringLiteral("Record Analysis")));
  _steps = new QStackedWidget;
  window->setContentView(_steps);
  buildSteps();
  setWindow(window);
}

void BRVScreencastWindowController::buildSteps() {
  _step1View = page(_steps, QStringLiteral("step1View"));
  {
    auto *layout = new QVBoxLayout(_step1View);
    auto *intro =
        new QLabel(localizedString(QStringLiteral("Record your analysis: Zembrix records the two video panes "
                                                  "and your voice. Talk over the videos, play, "
                                                  "step and draw as you explain.")));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Linux desktops differ: where Zembrix can hold notification banners back it does so itself.
    auto *dnd = new QLabel(localizedString(QStringLiteral(
        "Notification banners are held back while you record where your desktop allows it; otherwise switch "
        "on Do Not Disturb yourself before you start.")));
    dnd->setObjectName(QStringLiteral("dndIsManualText"));
    dnd->setWordWrap(true);
    layout->addWidget(dnd);
    layout->addWidget(new QLabel(localizedString(QStringLiteral("Microphone level:"))));
    _audioLevelMeterPreRecording = levelMeter(_step1View);
    layout->addWidget(_audioLevelMeterPreRecording);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = button(QStringLiteral("Cancel"), _step1View);
    QPushButton *start = button(QStringLiteral("Start Recording"), _step1View);
    start->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(start);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelRecording(); });
    connect(start, &QPushButton::clicked, this, [this] { startRecording(); });
  }
  _step2SetupView = page(_steps, QStringLiteral("step2SetupView"));
  {
    auto *layout = new QVBoxLayout(_step2SetupView);
    layout->addWidget(new QLabel(localizedString(QStringLiteral("Preparing to record…"))));
    auto *busy = new QProgressBar(_step2SetupView);
    busy->setObjectName(QStringLiteral("setUpProgressIndicator"));
    busy->setRange(0, 0);
    layout->addWidget(busy);
  }
  _step2CountdownView = page(_steps, QStringLiteral("step2CountdownView"));
  {
    auto *layout = new QVBoxLayout(_step2CountdownView);
    _countdownOverlayView = new BRVCountdownOverlayView(_step2CountdownView);
    _countdownOverlayView->setMinimumSize(120, 120);
    layout->addWidget(_countdownOverlayView, 0, Qt::AlignCenter);
  }
  _step2View = page(_steps, QStringLiteral("step2View"));
  {
    auto *layout = new QVBoxLayout(_step2View);
    _recordingDurationTextField = new QLabel(QStringLiteral("00:00:00"), _step2View);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    _recordingDurationTextField->setFont(mono);
    layout->addWidget(_recordingDurationTextField);
    _audioLevelMeterDuringRecording = levelMeter(_step2View);
    layout->addWidget(_audioLevelMeterDuringRecording);
    QPushButton *stop = button(QStringLiteral("Stop Recording"), _step2View);
    layout->addWidget(stop);
    connect(stop, &QPushButton::clicked, this, [this] { stopRecording(); });
  }
  _step2CatchUpView = page(_steps, QStringLiteral("step2CatchUpView"));
  {
    auto *layout = new QVBoxLayout(_step2CatchUpView);
    _catchUpProgressText = new QLabel(_step2CatchUpView);
    layout->addWidget(_catchUpProgressText);
    auto *progress = new QProgressBar(_step2CatchUpView);
    progress->setObjectName(QStringLiteral("catchUpProgressIndicator"));
    progress->setRange(0, 0);
    layout->addWidget(progress);
  }
  _step3View = page(_steps, QStringLiteral("step3View"));
  {
    auto *layout = new QVBoxLayout(_step3View);
    _moviePlayerView = new LayerHostWidget(_step3View);
    _moviePlayerView->setMinimumSize(480, 270);
    auto black = Layer::make<Layer>();
    black->setBackgroundColor(QColor(0, 0, 0));
    _moviePlayerView->setLayer(black);
    _moviePlayerView->setWantsLayer(true);
    layout->addWidget(_moviePlayerView, 1);
    auto *controls = new QHBoxLayout;
    QPushButton *toStart = button(QStringLiteral("|◀"), _step3View);
    _moviePlayPause = button(QStringLiteral("Play"), _step3View);
    QPushButton *toEnd = button(QStringLiteral("▶|"), _step3View);
    _movieStartTime = new QLabel(QStringLiteral("00:00.00"), _step3View);
    _movieCurrentTime = new QLabel(QStringLiteral("00:00.00"), _step3View);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    _movieStartTime->setFont(mono);
    _movieCurrentTime->setFont(mono);
    _moviePlayheadSlider = new QSlider(Qt::Horizontal, _step3View);
    _moviePlayheadSlider->setRange(0, 10000);
    controls->addWidget(toStart);
    controls->addWidget(_moviePlayPause);
    controls->addWidget(toEnd);
    controls->addWidget(_movieStartTime);
    controls->addWidget(_moviePlayheadSlider, 1);
    controls->addWidget(_movieCurrentTime);
    layout->addLayout(controls);
    auto *buttons = new QHBoxLayout;
    QPushButton *append = button(QStringLiteral("Record From Here"), _step3View);
    QPushButton *next = button(QStringLiteral("Continue…"), _step3View);
    next->setDefault(true);
    buttons->addWidget(append);
    buttons->addStretch();
    buttons->addWidget(next);
    layout->addLayout(buttons);
    connect(toStart, &QPushButton::clicked, this, [this] { jumpToStartOfMovie(); });
    connect(toEnd, &QPushButton::clicked, this, [this] { jumpToEndOfMovie(); });
    connect(_moviePlayPause, &QPushButton::clicked, this, [this] { playPauseMovie(); });
    connect(_moviePlayheadSlider, &QSlider::sliderMoved, this, [this] { scrubToMovieTime(); });
    connect(append, &QPushButton::clicked, this, [this] { appendRecording(); });
    connect(next, &QPushButton::clicked, this, [this] { showRecordingActions(); });
  }
  _step4View = page(_steps, QStringLiteral("step4View"));
  {
    auto *layout = new QVBoxLayout(_step4View);
    _importIntoLibraryButton =
        new QCheckBox(localizedString(QStringLiteral("Import into the library at:")), _step4View);
    _libraryLocationPopupButton = new QComboBox(_step4View);
    _attachToEmailButton =
        new QCheckBox(localizedString(QStringLiteral("Attach to a new e-mail")), _step4View);
    _saveToDiskButton = new QCheckBox(localizedString(QStringLiteral("Save to disk")), _step4View);
    _encodingQualityPopupButton = new QComboBox(_step4View);
    _videoQualityPopupButton = new QComboBox(_step4View);
    _videoQualityPopupButton->addItem(localizedString(QStringLiteral("Full Size")), 1);
    _videoQualityPopupButton->addItem(localizedString(QStringLiteral("Half Size (smaller file)")), 2);
    auto *importRow = new QHBoxLayout;
    importRow->addWidget(_importIntoLibraryButton);
    importRow->addWidget(_libraryLocationPopupButton, 1);
    layout->addLayout(importRow);
    layout->addWidget(_attachToEmailButton);
    layout->addWidget(_saveToDiskButton);
    auto *encodingRow = new QHBoxLayout;
    encodingRow->addWidget(new QLabel(localizedString(QStringLiteral("Encoding:"))));
    encodingRow->addWidget(_encodingQualityPopupButton, 1);
    encodingRow->addWidget(_videoQualityPopupButton);
    layout->addLayout(encodingRow);
    auto *buttons = new QHBoxLayout;
    QPushButton *discard = button(QStringLiteral("Discard…"), _step4View);
    _finishRecordingProcessButton = button(QStringLiteral("Finish"), _step4View);
    _finishRecordingProcessButton->setDefault(true);
    buttons->addWidget(discard);
    buttons->addStretch();
    buttons->addWidget(_finishRecordingProcessButton);
    layout->addLayout(buttons);
    for (QCheckBox *box : {_importIntoLibraryButton, _attachToEmailButton, _saveToDiskButton}) {
      connect(box, &QCheckBox::clicked, this, [this] { changeOption(); });
    }
    connect(_encodingQualityPopupButton, &QComboBox::activated, this, [this] { changeOption(); });
    connect(_libraryLocationPopupButton, &QComboBox::activated, this, [this] { selectLibraryItem(); });
    connect(discard, &QPushButton::clicked, this, [this] { discardRecording(); });
    connect(_finishRecordingProcessButton, &QPushButton::clicked, this, [this] { finishRecordingProcess(); });
  }
  _step4EncodingView = page(_steps, QStringLiteral("step4EncodingView"));
  {
    auto *layout = new QVBoxLayout(_step4EncodingView);
    layout->addWidget(new QLabel(localizedString(QStringLiteral("Compressing the recording…"))));
    auto *progress = new QProgressBar(_step4EncodingView);
    progress->setObjectName(QStringLiteral("encodingProgressIndicator"));
    progress->setRange(0, 0);
    layout->addWidget(progress);
  }
}

void BRVScreencastWindowController::windowDidLoad() {
  const QString cache = NLTExtensions::nlt_cacheDirectory();
  _videoFilePath = QDir(cache.isEmpty() ? StandardPaths::privateTemporaryDirectory() : cache)
                       .filePath(localizedString(QStringLiteral("Zembrix Analysis.mov")));
  _timeToAppendCurrentSession = MediaTime::indefinite();
  fillLocationMenu();
  _encodings = generateEncodingQualityMenu();
  int selected = -1;
  for (int i = 0; i < _encodings.size(); ++i) {
    const BRVEncodingMenuItem &item = _encodings.at(i);
    if (item.isSeparator()) {
      _encodingQualityPopupButton->insertSeparator(i);
    } else {
      _encodingQualityPopupButton->addItem(item.title, item.filePath);
    }
    if (item.tag == 1 || (selected < 0 && !item.isSeparator())) {
      selected = item.tag == 1 ? i : (selected < 0 ? i : selected);
    }
  }
  for (int i = 0; i < _encodings.size(); ++i) {
    if (_encodings.at(i).tag == 1) {
      selected = i;
    }
  }
  if (selected >= 0) {
    _encodingQualityPopupButton->setCurrentIndex(selected);
  }
  _levelMeteringTimer.start();
  _countdownSound = Sound::soundNamed(QStringLiteral("beep"), this);
  if (_countdownSound) {
    _countdownSound->setDidFinish([this](Sound *, bool) { countdownBeepFinished(); });
  }
  _steps->setCurrentWidget(_step1View);
  window()->resize(_step1View->sizeHint().expandedTo(QSize(460, 200)));
  setupAudioLevelPreview();
}

void BRVScreencastWindowController::fillLocationMenu() {
  _libraryLocationPopupButton->clear();
  if (!BRVCoreDataStack::applicationStack()) {
    return;
  }
  ImportWindowLocationsMenuUtilities utilities;
  const auto locations = utilities.locationsWithSelectedItem(QString());
  if (!locations) {
    return;
  }
  const QString other = localizedString(QStringLiteral("OTHER"));
  for (const ImportWindowLocationsMenuUtilities::Location &location : *locations) {
    const QString title = QString(location.indentationLevel * 3, QLatin1Char(' ')) + location.object->title();
    _libraryLocationPopupButton->addItem(ImportWindowLocationsMenuUtilities::locationIcon(location.iconName),
                                         title, QVariant::fromValue<QObject *>(location.object));
    if (location.object->title() == other && location.indentationLevel == 0) {
      _libraryLocationPopupButton->setCurrentIndex(_libraryLocationPopupButton->count() - 1);
    }
  }
}

QString BRVScreencastWindowController::currentStepName() const {
  return _steps && _steps->currentWidget() ? _steps->currentWidget()->objectName() : QString();
}

void BRVScreencastWindowController::swapView(QWidget *newView) {
  // The window keeps its top-left corner and takes the new step's size.
  const QPoint topLeft = window()->geometry().topLeft();
  _steps->setCurrentWidget(newView);
  const QSize wanted = newView->sizeHint().expandedTo(newView->minimumSizeHint()).expandedTo(QSize(460, 160));
  window()->resize(wanted);
  window()->move(topLeft);
}

// ---- Level meters ----

void BRVScreencastWindowController::setupAudioLevelPreview() {
  if (_previewSource) {
    return;
  }
  _previewLevel = std::make_shared<std::atomic<float>>(0.0F);
  std::unique_ptr<AudioInputSource> source = AudioRecorder::makeDefaultSource();
  int rate = 0;
  int channels = 0;
  Error error;
  std::shared_ptr<std::atomic<float>> level = _previewLevel;
  const bool started = source->start(
      44100, 1,
      [level](const float *samples, int frames) {
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
          sum += double(samples[i]) * samples[i];
        }
        // 20 × 10^(p / 20) of the average power p in decibels is 20 × the RMS.
        level->store(frames > 0 ? float(20.0 * std::sqrt(sum / frames)) : 0.0F);
      },
      &rate, &channels, &error);
  if (!started) {
    BRVExtensions::logStringToFile(QStringLiteral("Error setting up the audio level preview: %@"),
                                   {error.localizedDescription()});
    return;
  }
  _previewSource = std::move(source);
}

void BRVScreencastWindowController::stopAudioLevelPreview() {
  if (_previewSource) {
    _previewSource->stop();
    _previewSource.reset();
  }
}

void BRVScreencastWindowController::audioLevelTimer() {
  _audioLevel = _previewLevel ? double(_previewLevel->load()) : 0.0;
  for (QProgressBar *meter : {_audioLevelMeterPreRecording, _audioLevelMeterDuringRecording}) {
    if (meter) {
      meter->setValue(int(std::lround(std::clamp(_audioLevel, 0.0, 20.0) * 10)));
    }
  }
}

// ---- Recording a clip ----

bool BRVScreencastWindowController::shouldEnableScreenRecorderButton() const {
  return _screenRecorder && _screenRecorder->isRecording();
}

void BRVScreencastWindowController::handleScreenRecorderButtonPushed(const ActionSender &sender) {
  if (shouldEnableScreenRecorderButton()) {
    stopRecording(sender);
  }
}

void BRVScreencastWindowController::startRecording(const ActionSender &) {
  swapView(_step2SetupView);
  _appendAtTime = MediaTime::zero();
  QPointer<BRVScreencastWindowController> self(this);
  Dispatch::mainAsync([self] {
    if (self) {
      self->setupRecording();
    }
  });
}

void BRVScreencastWindowController::setupRecording() {
  if (_screenRecorder) {
    _screenRecorder->terminateAndTidyUp();
    _screenRecorder.reset();
  }
  _screenRecorder = std::make_unique<ScreenRecorder>(_viewToRecord, _viewRecordingInsets);
  _steps->setCurrentWidget(_step2CountdownView);
  _countdownNumber = 3;
  displayCountdownNumber(_countdownNumber);
}

void BRVScreencastWindowController::displayCountdownNumber(int number) {
  _countdownOverlayView->setCurrentNumber(QString::number(number));
  // Paced by the beep; a beep that cannot be heard (no sound device) must not stop the countdown.
  const double beepSeconds = _countdownSound ? _countdownSound->duration() : 0;
  _countdownFallback.start(beepSeconds > 0 ? int(beepSeconds * 1000) + 300 : _countdownFallbackMs);
  if (_countdownSound) {
    _countdownSound->stop();
    _countdownSound->play();
  }
}

void BRVScreencastWindowController::countdownBeepFinished() {
  if (_steps->currentWidget() != _step2CountdownView || _countdownNumber <= 0) {
    return;
  }
  _countdownFallback.stop();
  const int before = _countdownNumber;
  _countdownNumber -= 1;
  if (before == 1) {
    QPointer<BRVScreencastWindowController> self(this);
    Dispatch::mainAsync([self] {
      if (self) {
        self->beginRecording();
      }
    });
  } else {
    displayCountdownNumber(_countdownNumber);
  }
}

void BRVScreencastWindowController::beginRecording() {
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
    _steps->setCurrentWidget(_step2View);
    _recordingStartDateTime = QDateTime::currentDateTime();
    _screenRecorderDurationTimer.start();
    updateRecordingDuration();
    // The window is not recorded: it goes while the clip records, and the recorded window takes the
    // keyboard back, so that its toolbar item and keys drive the panes (and stop the clip) meanwhile.
    window()->hide();
    if (auto *recorded = _viewToRecord ? qobject_cast<AppWindow *>(_viewToRecord->window()) : nullptr) {
      recorded->makeKeyAndOrderFront();
    }
    QPointer<BRVScreencastWindowController> self(this);
    Dispatch::mainAfter(100, [self] {
      if (self) {
        self->beginRecordingAfterHUDHidden();
      }
    });
    return;
  }
  if (_hasRecordedAtLeastOneClip) {
    loadScreencastIntoPlayer(_reviewFilePath.isEmpty() ? _videoFilePath : _reviewFilePath);
  } else {
    swapView(_step1View);
  }
  _screenRecorder.reset();
  showRecordingPausedAlertWithReason(0);
}

void BRVScreencastWindowController::beginRecordingAfterHUDHidden() {
  if (!_screenRecorder) {
    return;
  }
  const Error error = _screenRecorder->startWithOutputLocation(QUrl::fromLocalFile(_videoFilePath),
                                                               _timeToAppendCurrentSession);
  if (!error.isNull()) {
    _screenRecorderDurationTimer.stop();
    showRecordingNotCompletedWithError(error);
    return;
  }
  BRVExtensions::logToFile(QStringLiteral("Started screen recording video capture..."));
  setToolbarItemRecording(true);
  if (_mainWindowRecordingTimeLabel) {
    _mainWindowRecordingTimeLabel->show();
  }
  _doNotDisturbActiveAtRecordingStart = DoNotDisturb::isEnabled();
  _doNotDisturbChanged = true;
  DoNotDisturb::setIsEnabled(true);
  // A clip being recorded is the instructor's lesson: quitting waits until it is written.
  takeQuitLock();
}

void BRVScreencastWindowController::setToolbarItemRecording(bool recording) {
  if (!_recorderToolbarItem) {
    return;
  }
  _recorderToolbarItem->setLabel(
      localizedString(recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record Analysis")));
  const QIcon icon = toolbarIcon(recording ? QStringLiteral("toolbar_stop_analysis")
                                           : QStringLiteral("toolbar_record_analysis"));
  if (!icon.isNull()) {
    _recorderToolbarItem->setImage(icon);
  }
  _recorderToolbarItem->validate();
}

QString BRVScreencastWindowController::recordingDurationText(qint64 t) {
  if (t <= 0) {
    return {};
  }
  const qint64 h = t / 3600;
  const qint64 r = t - 3600 * h;
  return Format::string(QStringLiteral("%02ld:%02ld:%02ld"), {h, r / 60, r % 60});
}

QString BRVScreencastWindowController::mainWindowRecordingTimeText(qint64 t) {
  const QString label = localizedString(QStringLiteral("Recording Time"));
  if (t <= 0) {
    return Format::string(QStringLiteral("%@: 00:00"), {label});
  }
  const qint64 h = t / 3600;
  const qint64 r = t - 3600 * h;
  if (h > 0) {
    return Format::string(QStringLiteral("%@: %02ld:%02ld:%02ld"), {label, h, r / 60, r % 60});
  }
  return Format::string(QStringLiteral("%@: %02ld:%02ld"), {label, r / 60, r % 60});
}

void BRVScreencastWindowController::updateRecordingDuration() {
  if (!_recordingStartDateTime.isValid()) {
    return;
  }
  const double elapsed = double(_recordingStartDateTime.msecsTo(QDateTime::currentDateTime())) / 1000.0;
  const qint64 t = qint64(std::floor(elapsed + (_appendAtTime.isNumeric() ? _appendAtTime.seconds() : 0.0)));
  if (t > 0) {
    _recordingDurationTextField->setText(recordingDurationText(t));
  }
  if (_mainWindowRecordingTimeLabel) {
    _mainWindowRecordingTimeLabel->setText(mainWindowRecordingTimeText(t));
  }
}

void BRVScreencastWindowController::stopRecording(const ActionSender &) {
  if (!_screenRecorder) {
    return;
  }
  _levelMeteringTimer.stop();
  _screenRecorderDurationTimer.stop();
  _catchUpProgressText->setText(localizedString(QStringLiteral("Processing video...")));
  _steps->setCurrentWidget(_step2CatchUpView);
  window()->show();
  window()->raise();
  window()->activateWindow();
  QPointer<BRVScreencastWindowController> self(this);
  _screenRecorder->stopWithCompletionHandler([self](const Error &error) {
    if (self) {
      self->stopCompletion(error);
    }
  });
  _recordingStartDateTime = QDateTime();
}

void BRVScreencastWindowController::restoreDoNotDisturb() {
  if (_doNotDisturbChanged) {
    _doNotDisturbChanged = false;
    DoNotDisturb::setIsEnabled(_doNotDisturbActiveAtRecordingStart);
  }
}

void BRVScreencastWindowController::stopCompletion(const Error &error) {
  restoreDoNotDisturb();
  setToolbarItemRecording(false);
  if (_mainWindowRecordingTimeLabel) {
    _mainWindowRecordingTimeLabel->hide();
  }
  releaseQuitLock();
  const bool reviewable = error.isNull() || error.code() == qint64(ScreenRecorderError::notRecording) ||
                          error.code() == qint64(ScreenRecorderError::moveIntoPlaceFailed);
  if (!reviewable) {
    showRecordingNotCompletedWithError(error);
    return;
  }
  // After a failed move the new movie is where the recorder says, not at the usual place: show that one,
  // so it is neither hidden nor lost.
  _reviewFilePath = _screenRecorder && error.code() == qint64(ScreenRecorderError::moveIntoPlaceFailed)
                        ? _screenRecorder->outputLocation().toLocalFile()
                        : _videoFilePath;
  _screenRecorder.reset();
  loadScreencastIntoPlayer(_reviewFilePath);
}

// ---- Review ----

void BRVScreencastWindowController::loadScreencastIntoPlayer(const QString &path) {
  const QUrl url = QUrl::fromLocalFile(path);
  if (!Zembrix::isAudioVisualFile(url)) {
    showRecordingNotCompletedWithError(
        Error::withDescription(QStringLiteral("Zembrix"), 0, QStringLiteral("Unknown video format")));
    return;
  }
  if (_playerLayer) {
    _playerLayer->setPlayer(nullptr);
    _playerLayer->removeFromSuperlayer();
  }
  _player = std::make_unique<Player>(PlayerItem::create(Zembrix::assetConvertingImagesAtURL(url)));
  _playerLayer = Layer::make<PlayerLayer>();
  _playerLayer->setPlayer(_player.get());
  _playerLayer->setVideoGravity(VideoGravity::ResizeAspect);
  _playerLayer->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
  _playerLayer->setFrame(_moviePlayerView->layer()->bounds());
  _playerLayer->setOpacity(0);
  _moviePlayerView->layer()->addSublayer(_playerLayer);
  _hasRecordedAtLeastOneClip = true;
  SystemLog::write(QStringLiteral("Recorded movie should be appearing in player"), SystemLog::Level::Info);
  swapView(_step3View);
  QPointer<BRVScreencastWindowController> self(this);
  Dispatch::mainAfter(100, [self] {
    if (self) {
      self->jumpToEndOfMovie();
    }
  });
  _playbackTimer.stop();
  _playbackTimer.start();
}

void BRVScreencastWindowController::jumpToStartOfMovie(const ActionSender &) {
  if (_player) {
    _player->seekToTime(MediaTime::zero());
  }
}

void BRVScreencastWindowController::jumpToEndOfMovie(const ActionSender &) {
  if (!_player || !_player->currentItem()) {
    return;
  }
  _player->seekToTime(_player->currentItem()->duration(), MediaTime::zero(), MediaTime::zero());
  if (_playerLayer) {
    _playerLayer->setOpacity(1);
  }
}

void BRVScreencastWindowController::scrubToMovieTime(const ActionSender &) {
  if (!_player || !_player->currentItem()) {
    return;
  }
  if (_player->rate() > 0) {
    _player->pause();
  }
  const MediaTime duration = _player->currentItem()->duration();
  if (!duration.isNumeric()) {
    return;
  }
  const double fraction = double(_moviePlayheadSlider->value()) / _moviePlayheadSlider->maximum();
  _player->seekToTime(MediaTime::make(int64_t(fraction * double(duration.value)), duration.timescale),
                      MediaTime::zero(), MediaTime::zero());
  _movieCurrentTime->setText(Zembrix::currentTimeString(*_player));
}

void BRVScreencastWindowController::playPauseMovie(const ActionSender &) {
  if (!_player || !_player->currentItem()) {
    return;
  }
  if (_player->rate() > 0) {
    _player->pause();
    _moviePlayPause->setText(localizedString(QStringLiteral("Play")));
    return;
  }
  const MediaTime duration = _player->currentItem()->duration();
  if (duration.isNumeric() && _player->currentTime() >= duration) {
    _player->seekToTime(MediaTime::zero(), MediaTime::zero(), MediaTime::zero());
  }
  if (_playerLayer) {
    _playerLayer->setOpacity(1);
  }
  _player->play();
  _moviePlayPause->setText(localizedString(QStringLiteral("Pause")));
}

void BRVScreencastWindowController::updateMovieCurrentTime() {
  if (!_player || !_player->currentItem()) {
    return;
  }
  const double duration = _player->currentItem()->duration().seconds();
  const double now = _player->currentTime().seconds();
  if (duration > 0 && std::isfinite(duration) && std::isfinite(now) &&
      !_moviePlayheadSlider->isSliderDown()) {
    _moviePlayheadSlider->setValue(
        int(std::lround(std::clamp(now / duration, 0.0, 1.0) * _moviePlayheadSlider->maximum())));
  }
  _movieCurrentTime->setText(Zembrix::currentTimeString(*_player));
  _moviePlayPause->setText(
      localizedString(_player->rate() > 0 ? QStringLiteral("Pause") : QStringLiteral("Play")));
}

void BRVScreencastWindowController::appendRecording(const ActionSender &) {
  _playbackTimer.stop();
  _levelMeteringTimer.start();
  swapView(_step2SetupView);
  _appendAtTime = _player ? _player->currentTime() : MediaTime::zero();
  _timeToAppendCurrentSession = _appendAtTime;
  if (_player) {
    _player->pause();
  }
  if (_playerLayer) {
    _playerLayer->setPlayer(nullptr);
  }
  QPointer<BRVScreencastWindowController> self(this);
  Dispatch::mainAsync([self] {
    if (self) {
      self->setupRecording();
    }
  });
}

// ---- Interruptions and failures ----

void BRVScreencastWindowController::applicationStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive && _screenRecorder && _screenRecorder->isRecording()) {
    stopRecording();
    showRecordingPausedAlertWithReason(0);
  }
}

void BRVScreencastWindowController::showRecordingPausedAlertWithReason(int reason) {
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  const QDateTime suppressed =
      defaults->objectForKey(ScreenRecordingAutoPauseAlertSuppressionDate).toDateTime();
  if (suppressed.isValid() &&
      suppressed.secsTo(QDateTime::currentDateTime()) < kAutoPauseSuppressionSeconds) {
    return;
  }
  Alert alert;
  alert.setMessageText(localizedString(
      reason == 0 ? QStringLiteral(
                        "Zembrix paused screen recording because it was no longer the foreground application")
                  : QStringLiteral("Zembrix paused screen recording because the active space changed")));
  alert.setInformativeText(localizedString(QStringLiteral(
      "To protect your privacy, Zembrix will not record your screen when it is not frontmost.")));
  alert.setShowsSuppressionButton(true);
  alert.setSuppressionButtonTitle(localizedString(QStringLiteral("Don't show this warning again")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.runModal();
  if (alert.suppressionButtonState()) {
    defaults->setObject(QDateTime::currentDateTime(), ScreenRecordingAutoPauseAlertSuppressionDate);
  }
}

void BRVScreencastWindowController::showRecordingNotCompletedWithError(const Error &error) {
  window()->show();
  restoreDoNotDisturb();
  releaseQuitLock();
  setToolbarItemRecording(false);
  if (_mainWindowRecordingTimeLabel) {
    _mainWindowRecordingTimeLabel->hide();
  }
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Recording Failure")));
  alert.setInformativeText(error.localizedDescription());
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.addButtonWithTitle(QStringLiteral("Show Temporary Recordings"));
  // A failed re-recording must not take the recording made so far with it: back to its review.
  const bool keepsEarlier = _hasRecordedAtLeastOneClip && QFileInfo(_videoFilePath).isFile();
  if (keepsEarlier) {
    alert.setInformativeText(error.localizedDescription() + QStringLiteral("\n\n") +
                             localizedString(QStringLiteral("The recording made before is kept.")));
  }
  QPointer<BRVScreencastWindowController> self(this);
  alert.beginSheetModalForWindow(window(), [self, keepsEarlier](ModalResponse response) {
    if (!self) {
      return;
    }
    if (response == AlertSecondButtonReturn) {
      const QUrl folder = ScreenRecorder::temporaryScreenRecordingsLocation();
      DesktopOpening::openOrAlert(
          folder, DesktopOpening::folderNotShownAlert(
                      localizedString(QStringLiteral("The temporary recordings folder could not be opened.")),
                      folder.toLocalFile()));
    }
    if (keepsEarlier) {
      self->_screenRecorder.reset();
      self->_timeToAppendCurrentSession = MediaTime::indefinite();
      self->loadScreencastIntoPlayer(self->_videoFilePath);
      return;
    }
    self->_levelMeteringTimer.stop();
    self->_sessionEnded = true;
    if (Application *application = Application::shared()) {
      application->sendAction(QStringLiteral("finishScreenRecording:"), nullptr, {});
    }
  });
}

void BRVScreencastWindowController::cancelRecording(const ActionSender &) {
  _levelMeteringTimer.stop();
  _sessionEnded = true;
  if (Application *application = Application::shared()) {
    application->sendAction(QStringLiteral("finishScreenRecording:"), nullptr, {});
  }
}

void BRVScreencastWindowController::takeQuitLock() {
  if (!_quitLocked) {
    _quitLocked = true;
    NotificationCenter::defaultCenter()->post(BeginningTerminationSensitiveProcessNotification, this);
  }
}

void BRVScreencastWindowController::releaseQuitLock() {
  if (_quitLocked) {
    _quitLocked = false;
    NotificationCenter::defaultCenter()->post(EndedTerminationSensitiveProcessNotification, this);
  }
}

void BRVScreencastWindowController::sendRecordingFinishedAction() {
  if (_sessionEnded) {
    return;
  }
  _sessionEnded = true;
  _quitLocked = true; // one end notice, whether or not a clip or Finish took the lock
  releaseQuitLock();
  if (Application *application = Application::shared()) {
    application->sendAction(QStringLiteral("finishScreenRecording:"), nullptr, {});
  }
}

bool BRVScreencastWindowController::windowShouldClose(AppWindow *) {
  // Closing is Cancel: the session ends through the workspace, which closes the window.
  if (!_sessionEnded) {
    if (_screenRecorder && _screenRecorder->isRecording()) {
      return false;
    }
    cancelRecording();
  }
  return true;
}

void BRVScreencastWindowController::windowWillClose() {
  stopAudioLevelPreview();
  if (_screenRecorder) {
    _screenRecorder->terminateAndTidyUp();
    _screenRecorder.reset();
  }
  restoreDoNotDisturb();
  if (_quitLocked) {
    releaseQuitLock();
  }
  _levelMeteringTimer.stop();
  _screenRecorderDurationTimer.stop();
  _playbackTimer.stop();
}
