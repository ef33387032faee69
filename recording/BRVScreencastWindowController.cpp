/*
 * Runs a recording session as a row of pages in one window: introduction, setup, countdown,
 * recording, processing, review and output choice. startRecording() or appendRecording() leads
 * through setupRecording(), the countdown in sound() and beginRecording() to the recorder.
 * stopRecording() waits for the recorder to finish, and stopCompletion() hands the file to
 * loadScreencastIntoPlayer() for review. _timeToAppendCurrentSession decides between a new
 * recording and one continued from the playhead. Delayed steps hold a guarded pointer, so they are
 * dropped when the controller has gone. Failures go to showRecordingNotCompletedWithError().
 */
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
#include "platform/media/Asset.h"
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
#include "workspace/BRVWorkspaceImages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

const QString BeginningTerminationSensitiveProcessNotification =
    QStringLiteral("BeginningTerminationSensitiveProcessNotification");
const QString EndedTerminationSensitiveProcessNotification =
    QStringLiteral("EndedTerminationSensitiveProcessNotification");
constexpr qint64 kAutoPauseSuppressionSeconds = 7776000; // 90 days

// The object name doubles as the step's identifier: currentStepName() returns it for the page on
// show.
QWidget *page(QStackedWidget *steps, const QString &name) {
  auto *widget = new QWidget;
  widget->setObjectName(name);
  steps->addWidget(widget);
  return widget;
}

// Localizes the title itself, so callers pass the plain English text and not a translated one.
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

// The movie at `path` when the review can show it (an audio-visual file by its type that also opens),
// else null. The review plays this asset: the file is opened for the check once, not again for the player.
AssetPtr readableRecording(const QString &path) {
  const QUrl url = QUrl::fromLocalFile(path);
  if (!Zembrix::isAudioVisualFile(url)) {
    return nullptr;
  }
  AssetPtr asset = Zembrix::assetConvertingImagesAtURL(url);
  return asset && asset->isPlayable() ? asset : nullptr;
}

// A missing resource gives a null icon, which setToolbarItemRecording() takes as a sign to keep
// the image already shown.
QIcon toolbarIcon(const QString &name) {
  const QString path = Bundle::mainBundle().pathForResource(name, QStringLiteral("svg"));
  return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace

// Registers the session's actions under their selector names and wires the timers. No timer starts
// here: they wait for the steps that need them, since the widgets they update do not exist until
// loadWindow() has run.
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
  // Level and duration are refreshed ten times a second, so a new second shows up at most about
  // 100 ms late.
  mLevelMeteringTimer.setInterval(100);
  connect(&mLevelMeteringTimer, &QTimer::timeout, this, &BRVScreencastWindowController::audioLevelTimer);
  mScreenRecorderDurationTimer.setInterval(100);
  connect(&mScreenRecorderDurationTimer, &QTimer::timeout, this,
          &BRVScreencastWindowController::updateRecordingDuration);
  mPlaybackTimer.setInterval(200);
  connect(&mPlaybackTimer, &QTimer::timeout, this, &BRVScreencastWindowController::updateMovieCurrentTime);
  _countdownFallback.setSingleShot(true);
  // Ends a beat of the countdown as if the beep had finished, for when no finish report comes in
  // time.
  connect(&_countdownFallback, &QTimer::timeout, this, [this] { sound(mCountdownSound.get(), false); });
  // The signal also comes when the application turns active, so the handler has to look at the
  // state.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &BRVScreencastWindowController::applicationDidDeactivate);
}

// Covers a controller destroyed without its window having closed. After a normal close this second
// call finds the recorder, the microphone and the quit lock already given up.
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
  // buildSteps() must not call window(): it returns null until setWindow() below has run, because
  // the load is still under way.
  buildSteps();
  setWindow(window);
}

// Makes the pages up front and keeps pointers to the widgets that later steps update. The signals
// go through lambdas that drop their arguments, so the actions run with their default sender.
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
    // An empty range makes Qt draw a busy bar without a percentage, as no progress is reported for
    // this wait.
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
    // The black layer is the backdrop of the review and the parent of the player layer that
    // loadScreencastIntoPlayer() adds for each recording. It is what shows while that layer is
    // still transparent.
    auto black = Layer::make<Layer>();
    black->setBackgroundColor(QColor(0, 0, 0));
    _moviePlayerView->setLayer(black);
    _moviePlayerView->setWantsLayer(true);
    layout->addWidget(_moviePlayerView, 1);
    auto *controls = new QHBoxLayout;
    const auto playerButton = [this](const QString &image, const QString &alternate) {
      auto *playerButton = new TintableButton(_step3View);
      playerButton->setImage(BRVWorkspaceImages::imageNamed(image));
      playerButton->setAlternateImage(BRVWorkspaceImages::imageNamed(alternate));
      return playerButton;
    };
    _movieJumpToStart =
        playerButton(QStringLiteral("movie_back_current_player"), QStringLiteral("movie_back_alternate"));
    _moviePlayPause =
        playerButton(QStringLiteral("movie_play_current_player"), QStringLiteral("movie_play_alternate"));
    _movieJumpToEnd = playerButton(QStringLiteral("movie_forward_current_player"),
                                   QStringLiteral("movie_forward_alternate"));
    _movieJumpToStart->setToolTip(localizedString(QStringLiteral("Go to the Beginning")));
    _movieJumpToEnd->setToolTip(localizedString(QStringLiteral("Go to the End")));
    _movieStartTime = new QLabel(QStringLiteral("00:00.00"), _step3View);
    _movieCurrentTime = new QLabel(QStringLiteral("00:00.00"), _step3View);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    _movieStartTime->setFont(mono);
    _movieCurrentTime->setFont(mono);
    _moviePlayheadSlider = new QSlider(Qt::Horizontal, _step3View);
    // The slider counts ten-thousandths of the movie, whatever its length: in a 60 s movie one
    // step is 6 ms. scrubToMovieTime() and updateMovieCurrentTime() both read maximum(), so the
    // range can be changed here alone.
    _moviePlayheadSlider->setRange(0, 10000);
    controls->addWidget(_movieJumpToStart);
    controls->addWidget(_moviePlayPause);
    controls->addWidget(_movieJumpToEnd);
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
    connect(_movieJumpToStart, &QToolButton::clicked, this, [this] { jumpToStartOfMovie(); });
    connect(_movieJumpToEnd, &QToolButton::clicked, this, [this] { jumpToEndOfMovie(); });
    connect(_moviePlayPause, &QToolButton::clicked, this, [this] { playPauseMovie(); });
    // sliderMoved comes from dragging and not from setValue(), so the playhead updates in
    // updateMovieCurrentTime() do not seek the movie.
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
    // clicked, unlike toggled, is not emitted when code checks a box, so setting these from code
    // does not run changeOption(). The same goes for activated on the two menus below.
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

// Prepares the session before the first page shows: the place of the movie, the menus, the beep
// and the live microphone level. It runs from window() after loadWindow(), so the widgets it fills
// exist and window() already returns the new window.
void BRVScreencastWindowController::windowDidLoad() {
  const QString cache = NLTExtensions::nlt_cacheDirectory();
  // With no cache directory the recording goes to the private temporary directory.
  _videoFilePath = QDir(cache.isEmpty() ? StandardPaths::privateTemporaryDirectory() : cache)
                       .filePath(localizedString(QStringLiteral("Zembrix Analysis.mov")));
  // Not numeric, so the first clip starts a new recording at _videoFilePath instead of continuing
  // one.
  _timeToAppendCurrentSession = MediaTime::indefinite();
  fillLocationMenu();
  _encodings = generateEncodingQualityMenu();
  int selected = -1;
  // Menu rows and _encodings share their indexes, separators included, so an index from one fits
  // the other. The row selected is the last with tag 1; without one it is the first that is not a
  // separator. With a separator at 0 and untagged rows at 1 and 2, row 1 is chosen.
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
  mLevelMeteringTimer.start();
  // The beep may be missing; the countdown then runs on the fallback timer alone.
  mCountdownSound = Sound::soundNamed(QStringLiteral("beep"), this);
  if (mCountdownSound) {
    mCountdownSound->setDidFinish([this](Sound *beep, bool finished) { sound(beep, finished); });
  }
  _steps->setCurrentWidget(_step1View);
  window()->resize(_step1View->sizeHint().expandedTo(QSize(460, 200)));
  window()->center();
  setupAudioLevelPreview();
}

// Refills the menu from scratch. Without a data stack or a list of locations it stays empty, and
// its current index is then -1.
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
    // Depth is shown with three spaces a level: a location at level 2 is pushed in by six.
    const QString title = QString(location.indentationLevel * 3, QLatin1Char(' ')) + location.object->title();
    // The row carries a bare object pointer, which does not keep the location alive.
    _libraryLocationPopupButton->addItem(ImportWindowLocationsMenuUtilities::locationIcon(location.iconName),
                                         title, QVariant::fromValue<QObject *>(location.object));
    // The top-level location with the localized "OTHER" title becomes the default; a nested one of
    // the same name does not. The row just added is the last, hence count() - 1.
    if (location.object->title() == other && location.indentationLevel == 0) {
      _libraryLocationPopupButton->setCurrentIndex(_libraryLocationPopupButton->count() - 1);
    }
  }
}

QString BRVScreencastWindowController::currentStepName() const {
  return _steps && _steps->currentWidget() ? _steps->currentWidget()->objectName() : QString();
}

// Changes the page and fits the window to it, with a fade when the old page is really the one on
// show. Callers may pass an old view that is not current, or the same view twice: the change is
// then made without the fade. The new page is current on return in either case, so callers can go
// on from there at once.
void BRVScreencastWindowController::swapView(QWidget *oldView, QWidget *withView) {
  const bool fades = _stepFadeDurationMs > 0 && window()->isVisible() && oldView && oldView != withView &&
                     oldView == _steps->currentWidget();
  // The old step's picture lies over the new step and fades out while the new one shows through it.
  std::unique_ptr<QLabel> fadingOut;
  if (fades) {
    fadingOut = std::make_unique<QLabel>(_steps);
    // The picture has to be taken before the page changes, while the old page is still the visible
    // one.
    fadingOut->setPixmap(oldView->grab());
    fadingOut->setGeometry(QRect(QPoint(0, 0), oldView->size()));
  }
  // The window keeps its top-left corner and takes the new step's size.
  _steps->setCurrentWidget(withView);
  // No page makes the window narrower than 460 or lower than 160: a hint of 300 by 200 gives 460
  // by 200.
  const QSize wanted =
      withView->sizeHint().expandedTo(withView->minimumSizeHint()).expandedTo(QSize(460, 160));
  window()->setContentSizeKeepingTopLeft(wanted);
  if (!fadingOut) {
    return;
  }
  // The change blocks until the fade is over, as the steps that follow expect: nothing else runs
  // meanwhile (no event, timer or queued work), the window is painted at each step of the fade.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  auto *opacity = new QGraphicsOpacityEffect(fadingOut.get());
  fadingOut->setGraphicsEffect(opacity);
  fadingOut->show();
  fadingOut->raise();
  constexpr int kFrameMs = 16;
  // A 160 ms fade gives 10 frames, of which 9 are painted, at opacity 0.9 down to 0.1. The last
  // step, to nothing, is the removal of the label after the loop. The minimum of 2 leaves one
  // blended picture in even the shortest fade.
  const int frames = std::max(2, _stepFadeDurationMs / kFrameMs);
  for (int frame = 1; frame < frames; ++frame) {
    opacity->setOpacity(1.0 - double(frame) / frames);
    window()->repaint();
    Q_EMIT stepFadeFrame(opacity->opacity());
    QThread::msleep(kFrameMs);
  }
  // The label owns the opacity effect, so the effect goes with it and must not be used after this.
  fadingOut.reset();
  window()->repaint();
}

// ---- Level meters ----

void BRVScreencastWindowController::setupAudioLevelPreview() {
  if (_previewAudioRecorder) {
    return;
  }
  _previewLevel = std::make_shared<std::atomic<float>>(0.0F);
  // The microphone is opened once, here: the clips record from the same input as the meters.
  auto input = std::make_unique<SharedAudioInput>(AudioRecorder::makeDefaultSource());
  std::unique_ptr<AudioInputSource> meter = input->makeTap();
  // Samples may arrive before start() has delivered the channel count, so the callback reckons
  // with one channel until the real number is stored below.
  auto channels = std::make_shared<std::atomic<int>>(1);
  // The callback holds shared pointers of its own and not the controller, so a late buffer still
  // has valid memory to write to.
  std::shared_ptr<std::atomic<float>> level = _previewLevel;
  int rate = 0;
  int count = 0;
  Error error;
  const bool started = input->start(44100, 1, &error) &&
                       meter->start(
                           44100, 1,
                           [level, channels](const float *samples, int frames) {
                             // A frame holds one sample for each channel: 512 frames of stereo are
                             // 1024 values, and the mean is taken over them all. A steady
                             // amplitude of 0.1 gives a level of 2.0.
                             const int values = frames * std::max(1, channels->load());
                             double sum = 0;
                             for (int i = 0; i < values; ++i) {
                               sum += double(samples[i]) * samples[i];
                             }
                             // 20 × 10^(p / 20) of the average power p in decibels is 20 × the RMS.
                             level->store(values > 0 ? float(20.0 * std::sqrt(sum / values)) : 0.0F);
                           },
                           &rate, &count, &error);
  // A microphone that cannot be opened does not end the session: the failure is logged, the meters
  // get no input, and setupRecording() later finds no input to share.
  if (!started) {
    BRVExtensions::logStringToFile(QStringLiteral("Error setting up the audio level preview: %@"),
                                   {error.localizedDescription()});
    return;
  }
  channels->store(count);
  _previewMeter = std::move(meter);
  _previewAudioRecorder = std::move(input);
}

// The tap stops before the input that feeds it. With nothing open this does nothing, so it can be
// called at any point of the session.
void BRVScreencastWindowController::stopAudioLevelPreview() {
  if (_previewMeter) {
    _previewMeter->stop();
    _previewMeter.reset();
  }
  if (_previewAudioRecorder) {
    _previewAudioRecorder->stop();
    _previewAudioRecorder.reset();
  }
}

// Both meters are set whichever page is up, so a page change shows a current level. The bars count
// tenths: a level of 2.0 gives 20 of 200, and a level over 20 stays at the full 200.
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
  return mScreenRecorder && mScreenRecorder->isRecording();
}

// The button can end a clip but not begin one: with no clip running, a push is ignored.
void BRVScreencastWindowController::handleScreenRecorderButtonPushed(const ActionSender &sender) {
  if (shouldEnableScreenRecorderButton()) {
    stopRecording(sender);
  }
}

void BRVScreencastWindowController::startRecording(const ActionSender &) {
  swapView(_step1View, _step2SetupView);
  // The duration shown for a first clip counts from zero; appendRecording() sets the playhead's
  // time here instead.
  _appendAtTime = MediaTime::zero();
  QPointer<BRVScreencastWindowController> self(this);
  // Setup waits for a later turn of the event loop, so that it does not hold up the page just
  // chosen.
  Dispatch::mainAsync([self] {
    if (self) {
      self->setupRecording();
    }
  });
}

// Gives each clip a recorder of its own, ending one left over from an earlier attempt, and starts
// the countdown. The new recorder does not capture yet: that waits for
// _beginRecordingAfterHUDHidden().
void BRVScreencastWindowController::setupRecording() {
  if (mScreenRecorder) {
    mScreenRecorder->terminateAndTidyUp();
    mScreenRecorder.reset();
  }
  mScreenRecorder = std::make_unique<ScreenRecorder>(_viewToRecord, _viewRecordingInsets);
  // Without a running preview no source is set, and the recorder is left to decide about audio
  // itself.
  if (_previewAudioRecorder && _previewAudioRecorder->isRunning()) {
    // The factory holds a bare pointer, so it may be called only while _previewAudioRecorder is
    // alive.
    SharedAudioInput *input = _previewAudioRecorder.get();
    mScreenRecorder->setAudioInputSource([input] { return input->makeTap(); });
  }
  // The page has to be current before the first number is shown, as sound() ignores a beat on any
  // other page.
  _steps->setCurrentWidget(_step2CountdownView);
  mCountdownNumber = 3;
  displayCountdownNumber(mCountdownNumber);
}

void BRVScreencastWindowController::displayCountdownNumber(int number) {
  _countdownOverlayView->setCurrentNumber(QString::number(number));
  // Paced by the beep; a beep that cannot be heard (no sound device) must not stop the countdown.
  const double beepSeconds = mCountdownSound ? mCountdownSound->duration() : 0;
  // A beep of 0.5 s sets the timer to 800 ms, which leaves its finish report 300 ms to come first.
  // With no beep, or one without a length, _countdownFallbackMs is the delay instead.
  _countdownFallback.start(beepSeconds > 0 ? int(beepSeconds * 1000) + 300 : _countdownFallbackMs);
  if (mCountdownSound) {
    // A beep still sounding from the number before is cut off, so that this number gets a whole
    // one.
    mCountdownSound->stop();
    mCountdownSound->play();
  }
}

// Ends one beat of the countdown, on the beep's finish report or the fallback timer. Starting from
// 3, the first call shows 2, the second shows 1, and the third brings the count to 0 and queues
// the recording. Whether the beep played to its end makes no difference.
void BRVScreencastWindowController::sound(Sound *, bool) {
  // Drops a late report: once the count is 0 or another page is up, it must not start a recording
  // a second time.
  if (_steps->currentWidget() != _step2CountdownView || mCountdownNumber <= 0) {
    return;
  }
  // Stopped first, or the timer could count this same beat again.
  _countdownFallback.stop();
  const int before = mCountdownNumber;
  mCountdownNumber -= 1;
  if (before == 1) {
    QPointer<BRVScreencastWindowController> self(this);
    Dispatch::mainAsync([self] {
      if (self) {
        self->beginRecording();
      }
    });
  } else {
    displayCountdownNumber(mCountdownNumber);
  }
}

// Turns the countdown into a running clip, provided the application is active. If the user went
// elsewhere during the countdown, no clip is made: the review comes back when there is an earlier
// recording, the first page when there is none, and the pause alert follows.
void BRVScreencastWindowController::beginRecording() {
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
    _steps->setCurrentWidget(_step2View);
    mRecordingStartDateTime = QDateTime::currentDateTime();
    mScreenRecorderDurationTimer.start();
    updateRecordingDuration();
    // The window is not recorded: it goes while the clip records, and the recorded window takes the
    // keyboard back, so that its toolbar item and keys drive the panes (and stop the clip) meanwhile.
    window()->hide();
    if (auto *recorded = _viewToRecord ? qobject_cast<AppWindow *>(_viewToRecord->window()) : nullptr) {
      recorded->makeKeyAndOrderFront();
    }
    QPointer<BRVScreencastWindowController> self(this);
    // The wait gives the window system time to take the hidden window off the screen before
    // capture begins. The duration timer is already running by then.
    Dispatch::mainAfter(100, [self] {
      if (self) {
        self->_beginRecordingAfterHUDHidden();
      }
    });
    return;
  }
  if (_hasRecordedAtLeastOneClip) {
    loadScreencastIntoPlayer(currentRecordingPath());
  } else {
    swapView(_step2CountdownView, _step1View);
  }
  mScreenRecorder.reset();
  showRecordingPausedAlertWithReason(0);
}

void BRVScreencastWindowController::_beginRecordingAfterHUDHidden() {
  // The clip may have been called off during the wait, and its recorder with it.
  if (!mScreenRecorder) {
    return;
  }
  // A clip from the playhead goes into the recording the review showed, wherever it had to stay.
  const QString output = _timeToAppendCurrentSession.isNumeric() ? currentRecordingPath() : _videoFilePath;
  const Error error =
      mScreenRecorder->startWithOutputLocation(QUrl::fromLocalFile(output), _timeToAppendCurrentSession);
  // On failure nothing below has run: Do Not Disturb and the quit lock are untouched, and the
  // restoring calls in the error path pass over them.
  if (!error.isNull()) {
    mScreenRecorderDurationTimer.stop();
    showRecordingNotCompletedWithError(error);
    return;
  }
  BRVExtensions::logToFile(QStringLiteral("Started screen recording video capture..."));
  setToolbarItemRecording(true);
  if (_mainWindowRecordingTimeLabel) {
    _mainWindowRecordingTimeLabel->show();
  }
  // The switch works off the main thread, which drives the frames meanwhile; its queue keeps the order,
  // so the state found here is the one put back at the stop.
  auto found = std::make_shared<std::atomic<bool>>(false);
  _doNotDisturbActiveAtRecordingStart = found;
  DoNotDisturb::async([found] {
    found->store(DoNotDisturb::isEnabled());
    DoNotDisturb::setIsEnabled(true);
  });
  // A clip being recorded is the instructor's lesson: quitting waits until it is written.
  takeQuitLock();
}

// Switches the toolbar item between its start and stop looks. It does nothing when no item was
// given, and a missing icon leaves the old image with the new label.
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
  // Validated here, so that the enabled state does not wait for the next window update.
  _recorderToolbarItem->validate();
}

// Splits whole seconds into hours, minutes and seconds: 3725 is 1 hour with 125 s left, which
// gives 01:02:05. Zero or less gives an empty string.
QString BRVScreencastWindowController::recordingDurationText(qint64 t) {
  if (t <= 0) {
    return {};
  }
  const qint64 h = t / 3600;
  const qint64 r = t - 3600 * h;
  return Format::string(QStringLiteral("%02ld:%02ld:%02ld"), {h, r / 60, r % 60});
}

// Hours appear from 3600 s on: after the label, 125 gives 02:05 and 3725 gives 01:02:05. Unlike
// recordingDurationText(), this still returns a text for zero or less, ending in 00:00.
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

// Shows the length of the movie so far, with the part before an appended clip counted in: 3.7 s
// into a clip added at 62.4 s makes 66.1, floored to 66 and shown as 00:01:06.
void BRVScreencastWindowController::updateRecordingDuration() {
  // stopRecording() clears the start time, so a call after the stop leaves the labels alone.
  if (!mRecordingStartDateTime.isValid()) {
    return;
  }
  const double elapsed = double(mRecordingStartDateTime.msecsTo(QDateTime::currentDateTime())) / 1000.0;
  const qint64 t = qint64(std::floor(elapsed + (_appendAtTime.isNumeric() ? _appendAtTime.seconds() : 0.0)));
  // At 0 the text would be empty, so the field keeps what it shows.
  if (t > 0) {
    _recordingDurationTextField->setText(recordingDurationText(t));
  }
  if (_mainWindowRecordingTimeLabel) {
    _mainWindowRecordingTimeLabel->setText(mainWindowRecordingTimeText(t));
  }
}

// Asks the recorder to finish and shows the processing page meanwhile. The recorder object has to
// stay until its completion handler runs, because stopCompletion() reads the place of the file
// from it. Without a recorder there is nothing to stop and the page does not change.
void BRVScreencastWindowController::stopRecording(const ActionSender &) {
  if (!mScreenRecorder) {
    return;
  }
  mLevelMeteringTimer.stop();
  mScreenRecorderDurationTimer.stop();
  _catchUpProgressText->setText(localizedString(QStringLiteral("Processing video...")));
  _steps->setCurrentWidget(_step2CatchUpView);
  // beginRecording() hid the window for the clip; it has to come back for the pages that follow.
  window()->show();
  window()->raise();
  window()->activateWindow();
  QPointer<BRVScreencastWindowController> self(this);
  mScreenRecorder->stopWithCompletionHandler([self](const Error &error) {
    if (self) {
      self->stopCompletion(error);
    }
  });
  mRecordingStartDateTime = QDateTime();
}

// Puts the setting back as it was found when the clip started. Several ways of ending a clip call
// this, so the pointer is taken out of the member first and a second call does nothing. The value
// is read inside the queued work, after the work queued at the start has filled it in.
void BRVScreencastWindowController::restoreDoNotDisturb() {
  if (std::shared_ptr<std::atomic<bool>> found =
          std::exchange(_doNotDisturbActiveAtRecordingStart, nullptr)) {
    DoNotDisturb::async([found] { DoNotDisturb::setIsEnabled(found->load()); });
  }
}

// Undoes what the start of the clip changed before it looks at the error, so that Do Not Disturb,
// the toolbar item and the quit lock are put back whichever way it goes on.
void BRVScreencastWindowController::stopCompletion(const Error &error) {
  restoreDoNotDisturb();
  setToolbarItemRecording(false);
  if (_mainWindowRecordingTimeLabel) {
    _mainWindowRecordingTimeLabel->hide();
  }
  releaseQuitLock();
  // These two errors do not go straight to the failure alert: there may still be a recording to
  // show, and loadScreencastIntoPlayer() finds out whether it opens.
  const bool reviewable = error.isNull() || error.code() == qint64(ScreenRecorderError::notRecording) ||
                          error.code() == qint64(ScreenRecorderError::moveIntoPlaceFailed);
  if (!reviewable) {
    showRecordingNotCompletedWithError(error);
    return;
  }
  // The recording is where the recorder says: after a failed move not at the usual place. The review shows
  // that one, the next clip from the playhead goes into it and the outputs deliver it, so it is neither
  // hidden nor lost.
  if (mScreenRecorder && !mScreenRecorder->outputLocation().isEmpty()) {
    _reviewFilePath = mScreenRecorder->outputLocation().toLocalFile();
  }
  mScreenRecorder.reset();
  loadScreencastIntoPlayer(_reviewFilePath);
}

// ---- Review ----

void BRVScreencastWindowController::loadScreencastIntoPlayer(const QString &path) {
  const AssetPtr asset = readableRecording(path);
  if (!asset) {
    // The false rules out a return to the review from this alert, which could load the same file
    // and fail again.
    showRecordingNotCompletedWithError(
        Error::withDescription(QStringLiteral("Zembrix"), 0, QStringLiteral("Unknown video format")), false);
    return;
  }
  if (_playerLayer) {
    // The layer was given a bare pointer to the player, so it lets go before the assignment below
    // destroys the old one.
    _playerLayer->setPlayer(nullptr);
    _playerLayer->removeFromSuperlayer();
  }
  _player = std::make_unique<Player>(PlayerItem::create(asset));
  _playerLayer = Layer::make<PlayerLayer>();
  _playerLayer->setPlayer(_player.get());
  _playerLayer->setVideoGravity(VideoGravity::ResizeAspect);
  _playerLayer->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
  _playerLayer->setFrame(_moviePlayerView->layer()->bounds());
  // Stays transparent until the playhead has been placed, so that the movie's first picture does
  // not flash up before its last.
  _playerLayer->setOpacity(0);
  _moviePlayerView->layer()->addSublayer(_playerLayer);
  _hasRecordedAtLeastOneClip = true;
  SystemLog::write(QStringLiteral("Recorded movie should be appearing in player"), SystemLog::Level::Info);
  swapView(_steps->currentWidget(), _step3View);
  QPointer<BRVScreencastWindowController> self(this);
  // The review opens at the end, so recording on without moving the playhead continues where the
  // movie stops.
  Dispatch::mainAfter(100, [self] {
    if (self) {
      self->jumpToEndOfMovie();
    }
  });
  mPlaybackTimer.stop();
  mPlaybackTimer.start();
}

void BRVScreencastWindowController::jumpToStartOfMovie(const ActionSender &) {
  // Instead of a jump to the end still waiting for the movie, which would have shown it.
  if (disconnect(_jumpToEndWhenReady) && _playerLayer) {
    _playerLayer->setOpacity(1);
  }
  if (_player) {
    _player->seekToTime(MediaTime::zero());
  }
}

void BRVScreencastWindowController::jumpToEndOfMovie(const ActionSender &) {
  // This call takes the place of a jump still waiting. When it comes from the signal itself, the
  // connection is removed too, so repeated calls do not pile up connections.
  disconnect(_jumpToEndWhenReady);
  if (!_player || !_player->currentItem()) {
    return;
  }
  const PlayerItemPtr item = _player->currentItem();
  if (item->status() == PlayerItemStatus::Unknown) {
    // The movie's length is known once the item has opened it, on a busy machine only after the jump
    // that follows a take: the jump is made then, so that the playhead, its label and the place the
    // next clip records from are the end and not the start.
    _jumpToEndWhenReady =
        connect(item.get(), &PlayerItem::statusChanged, this, [this] { jumpToEndOfMovie(); });
    return;
  }
  // Zero tolerance on both sides asks for the very end and not a place near it, since
  // appendRecording() uses the playhead's time.
  _player->seekToTime(item->duration(), MediaTime::zero(), MediaTime::zero());
  if (_playerLayer) {
    _playerLayer->setOpacity(1);
  }
}

// Seeks to the slider's share of the movie, in the movie's own time units: position 2500 of 10000
// with a duration of 6000/600 gives 1500/600, which is 2.5 s. Playback is paused first, so that it
// does not run on from under the drag.
void BRVScreencastWindowController::scrubToMovieTime(const ActionSender &) {
  if (!_player || !_player->currentItem()) {
    return;
  }
  if (_player->rate() > 0) {
    _player->pause();
  }
  const MediaTime duration = _player->currentItem()->duration();
  // While the length is unknown there is nothing to take a share of, so the drag moves only the
  // slider.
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
  // The user's choice replaces a jump to the end that is still waiting, which would otherwise pull
  // the playhead away during playback.
  disconnect(_jumpToEndWhenReady);
  if (_player->rate() > 0) {
    _player->pause();
    showPlayPauseImages(false);
    return;
  }
  const MediaTime duration = _player->currentItem()->duration();
  // The review opens with the playhead at the end, where there is nothing left to play, so Play
  // goes back to the start first.
  if (duration.isNumeric() && _player->currentTime() >= duration) {
    _player->seekToTime(MediaTime::zero(), MediaTime::zero(), MediaTime::zero());
  }
  // The layer is still transparent if the jump that would have shown it was dropped above.
  if (_playerLayer) {
    _playerLayer->setOpacity(1);
  }
  _player->play();
  showPlayPauseImages(true);
}

// Carries the player's time back to the slider, label and button while the review is up. At 2.5 s
// of a 10 s movie the slider goes to 2500 of 10000.
void BRVScreencastWindowController::updateMovieCurrentTime() {
  if (!_player || !_player->currentItem()) {
    return;
  }
  const double duration = _player->currentItem()->duration().seconds();
  const double now = _player->currentTime().seconds();
  // A slider being dragged is left to the user. A duration that is zero or not finite cannot be
  // divided by, so the slider then stays where it is.
  if (duration > 0 && std::isfinite(duration) && std::isfinite(now) &&
      !_moviePlayheadSlider->isSliderDown()) {
    _moviePlayheadSlider->setValue(
        int(std::lround(std::clamp(now / duration, 0.0, 1.0) * _moviePlayheadSlider->maximum())));
  }
  _movieCurrentTime->setText(Zembrix::currentTimeString(*_player));
  // Taken from the rate, so the button also changes when playback stops without a click.
  showPlayPauseImages(_player->rate() > 0);
}

void BRVScreencastWindowController::showPlayPauseImages(bool playing) {
  _moviePlayPause->setImage(BRVWorkspaceImages::imageNamed(
      playing ? QStringLiteral("movie_pause_current_player") : QStringLiteral("movie_play_current_player")));
  _moviePlayPause->setAlternateImage(BRVWorkspaceImages::imageNamed(
      playing ? QStringLiteral("movie_pause_alternate") : QStringLiteral("movie_play_alternate")));
}

// Goes from the review to another clip that starts at the playhead. The old player is paused and
// taken off its layer but kept until the next review replaces it.
void BRVScreencastWindowController::appendRecording(const ActionSender &) {
  disconnect(_jumpToEndWhenReady);
  mPlaybackTimer.stop();
  // stopRecording() stopped the level timer, so the meters need it started again.
  mLevelMeteringTimer.start();
  swapView(_step3View, _step2SetupView);
  // The time is kept twice for two uses: _appendAtTime offsets the duration shown, and
  // _timeToAppendCurrentSession tells the recorder where to continue.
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

void BRVScreencastWindowController::applicationDidDeactivate(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive && mScreenRecorder && mScreenRecorder->isRecording()) {
    // Stops before the alert: runModal() waits for the user, and the clip must not go on
    // meanwhile.
    stopRecording();
    showRecordingPausedAlertWithReason(0);
  }
}

// Reason 0 gives the text about losing the foreground, any other value the one about the changed
// space. Ticking the box stores the current time, which silences the alert for
// kAutoPauseSuppressionSeconds; after that it shows again.
void BRVScreencastWindowController::showRecordingPausedAlertWithReason(int reason) {
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  const QDateTime suppressed =
      defaults->objectForKey(ScreenRecordingAutoPauseAlertSuppressionDate).toDateTime();
  // With no date stored the value is invalid and the alert is shown.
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

// Brings the session to rest, reports the error in a sheet and then either returns to the earlier
// recording or ends the session. The restoring calls may already have run in stopCompletion();
// repeating them leaves the same state.
void BRVScreencastWindowController::showRecordingNotCompletedWithError(const Error &error,
                                                                       bool mayReturnToReview) {
  // The sheet needs its window on screen, and a clip that has begun hides it.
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
  // A failed re-recording must not take the recording made so far with it: back to its review, when that
  // recording can be shown (else the same failure would come back after every OK).
  const bool keepsEarlier =
      mayReturnToReview && _hasRecordedAtLeastOneClip && readableRecording(currentRecordingPath()) != nullptr;
  if (keepsEarlier) {
    alert.setInformativeText(error.localizedDescription() + QStringLiteral("\n\n") +
                             localizedString(QStringLiteral("The recording made before is kept.")));
  }
  QPointer<BRVScreencastWindowController> self(this);
  // The answer can come long after this method has returned, so the block checks that the
  // controller still exists and carries the decision made above by value.
  alert.beginSheetModalForWindow(window(), [self, keepsEarlier](ModalResponse response) {
    if (!self) {
      return;
    }
    // Opening the folder does not replace the ending: the code below runs for either button.
    if (response == AlertSecondButtonReturn) {
      const QUrl folder = ScreenRecorder::temporaryScreenRecordingsLocation();
      DesktopOpening::openOrAlert(
          folder, DesktopOpening::folderNotShownAlert(
                      localizedString(QStringLiteral("The temporary recordings folder could not be opened.")),
                      folder.toLocalFile()));
    }
    if (keepsEarlier) {
      self->mScreenRecorder.reset();
      // Forgets the place of the failed clip; appendRecording() sets a new one from the playhead.
      self->_timeToAppendCurrentSession = MediaTime::indefinite();
      self->loadScreencastIntoPlayer(self->currentRecordingPath());
      return;
    }
    self->mLevelMeteringTimer.stop();
    self->_sessionEnded = true;
    if (Application *application = Application::shared()) {
      application->sendAction(QStringLiteral("finishScreenRecording:"), nullptr, {});
    }
  });
}

void BRVScreencastWindowController::cancelRecording(const ActionSender &) {
  mLevelMeteringTimer.stop();
  // Set before the action is sent, so that a close the action leads to passes windowShouldClose()
  // without cancelling a second time.
  _sessionEnded = true;
  if (Application *application = Application::shared()) {
    application->sendAction(QStringLiteral("finishScreenRecording:"), nullptr, {});
  }
}

// The flag pairs the two notices: a second take, or a release without a take, posts nothing, so an
// observer that counts them stays in balance.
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

// Reports the end of the session once. After Cancel, or a failure that ended the session, the
// action has already been sent and the first check returns.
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
    // A running clip refuses the close, since it has to be stopped first for its recording to be
    // finished.
    if (mScreenRecorder && mScreenRecorder->isRecording()) {
      return false;
    }
    cancelRecording();
  }
  return true;
}

// Gives back whatever the session still holds. It runs when the window closes and again from the
// destructor, so the steps allow for being done already.
void BRVScreencastWindowController::windowWillClose() {
  stopAudioLevelPreview();
  if (mScreenRecorder) {
    mScreenRecorder->terminateAndTidyUp();
    mScreenRecorder.reset();
  }
  // A clip cut off by the close may not get as far as stopCompletion(), so its Do Not Disturb
  // state and quit lock are given back here.
  restoreDoNotDisturb();
  if (_quitLocked) {
    releaseQuitLock();
  }
  mLevelMeteringTimer.stop();
  mScreenRecorderDurationTimer.stop();
  mPlaybackTimer.stop();
}
