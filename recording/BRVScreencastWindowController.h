#pragma once

// The Record Analysis window: the instructor records the workspace's two panes with a voice-over, reviews
// the result, re-records from any point of it and delivers it to the library, an e-mail or the disk. It
// walks through its steps (setup, preparing, countdown, recording with the window hidden, processing,
// review, outputs, compressing); every session ends with finishScreenRecording: up the responder chain.

#include "platform/media/MediaTime.h"
#include "platform/ui/WindowController.h"
#include "recording/ScreenRecorder.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

class AudioInputSource;
class SharedAudioInput;
class BRVCountdownOverlayView;
class LayerHostWidget;
class Player;
class PlayerLayer;
class QCheckBox;
class QComboBox;
#include <QLabel>
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class Sound;
class TintableButton;
class ToolbarItem;

inline const QString ImportIntoLibraryScreenRecordingUserDefault =
    QStringLiteral("ImportIntoLibraryScreenRecordingUserDefault");
inline const QString AttachToEmailScreenRecordingUserDefault =
    QStringLiteral("AttachToEmailScreenRecordingUserDefault");
inline const QString SaveToDiskScreenRecordingUserDefault =
    QStringLiteral("SaveToDiskScreenRecordingUserDefault");
inline const QString SelectedVideoEncodingDefinitionPath =
    QStringLiteral("SelectedVideoEncodingDefinitionPath");
inline const QString ScreenRecordingAutoPauseAlertSuppressionDate =
    QStringLiteral("ScreenRecordingAutoPauseAlertSuppressionDate");

// An item of the encodings menu: the definition file it stands for.
struct BRVEncodingMenuItem {
  QString title;
  QString filePath; // empty for the separator
  qint64 tag = 0;
  bool isSeparator() const { return filePath.isEmpty(); }
};

class BRVScreencastWindowController : public WindowController {
  Q_OBJECT
public:
  explicit BRVScreencastWindowController(const QString &windowNibName = QStringLiteral("BRVScreencastWindow"),
                                         QObject *parent = nullptr);
  ~BRVScreencastWindowController() override;

  void setViewToRecord(QWidget *view) { _viewToRecord = view; }
  void setViewRecordingInsets(const EdgeInsets &insets) { _viewRecordingInsets = insets; }
  void setRecorderToolbarItem(ToolbarItem *item);
  void setMainWindowRecordingTimeLabel(QLabel *label) { _mainWindowRecordingTimeLabel = label; }

  bool shouldEnableScreenRecorderButton() const;
  void handleScreenRecorderButtonPushed(const ActionSender &sender = {});

  // Actions of the window's controls.
  void startRecording(const ActionSender &sender = {});
  void cancelRecording(const ActionSender &sender = {});
  void stopRecording(const ActionSender &sender = {});
  void appendRecording(const ActionSender &sender = {});
  void scrubToMovieTime(const ActionSender &sender = {});
  void jumpToStartOfMovie(const ActionSender &sender = {});
  void jumpToEndOfMovie(const ActionSender &sender = {});
  void playPauseMovie(const ActionSender &sender = {});
  void showRecordingActions(const ActionSender &sender = {});
  void changeOption(const ActionSender &sender = {});
  void selectLibraryItem(const ActionSender &sender = {});
  void finishRecordingProcess(const ActionSender &sender = {});
  void discardRecording(const ActionSender &sender = {});

  // The encodings menu: the resources' definitions, a separator, then the user's own.
  static QList<BRVEncodingMenuItem> generateEncodingQualityMenu();
  // "Fast" for "01 Fast.plist".
  static QString encodingTitleForFileName(const QString &fileName);
  // The labels for `seconds` of recording: the window's own ("00:01:15") and the main window's
  // ("Recording Time: 01:15"); the window's is empty while nothing has been recorded.
  static QString recordingDurationText(qint64 seconds);
  static QString mainWindowRecordingTimeText(qint64 seconds);

  QString videoFilePath() const { return _videoFilePath; }
  MediaTime timeToAppendCurrentSession() const { return _timeToAppendCurrentSession; }
  MediaTime appendAtTime() const { return _appendAtTime; }
  bool hasRecordedAtLeastOneClip() const { return _hasRecordedAtLeastOneClip; }
  ScreenRecorder *screenRecorder() const { return mScreenRecorder.get(); }
  Player *reviewPlayer() const { return _player.get(); }
  // The step on show: its object name ("step1View", "step3View", ...).
  QString currentStepName() const;
  // The current level meters' value (0..20).
  double audioLevel() const { return _audioLevel; }

  // Outlets the tests drive.
  QCheckBox *importIntoLibraryButton() const { return _importIntoLibraryButton; }
  QCheckBox *attachToEmailButton() const { return _attachToEmailButton; }
  QCheckBox *saveToDiskButton() const { return _saveToDiskButton; }
  QComboBox *libraryLocationPopupButton() const { return _libraryLocationPopupButton; }
  QComboBox *encodingQualityPopupButton() const { return _encodingQualityPopupButton; }
  QComboBox *videoQualityPopupButton() const { return _videoQualityPopupButton; }
  QPushButton *finishRecordingProcessButton() const { return _finishRecordingProcessButton; }
  QSlider *moviePlayheadSlider() const { return _moviePlayheadSlider; }
  QLabel *movieCurrentTime() const { return _movieCurrentTime; }
  QLabel *recordingDurationTextField() const { return _recordingDurationTextField; }

  // The pace of the countdown when a beep cannot be heard (tests shorten it).
  void setCountdownFallbackMs(int ms) { _countdownFallbackMs = ms; }
  // The fade between steps (0: none).
  void setStepFadeDurationMs(int ms) { _stepFadeDurationMs = ms; }
  // The movie the review shows and the outputs deliver: `videoFilePath`, or where the recorder had to
  // leave the recording when it could not be moved there.
  QString currentRecordingPath() const {
    return _reviewFilePath.isEmpty() ? _videoFilePath : _reviewFilePath;
  }
  // The session has ended (finishScreenRecording: was sent).
  bool isSessionEnded() const { return _sessionEnded; }
  // The review's play/pause button.
  TintableButton *moviePlayPause() const { return _moviePlayPause; }

Q_SIGNALS:
  // A step of the fade between two steps has been painted (the old step's opacity, falling).
  void stepFadeFrame(double oldStepOpacity);

protected:
  void loadWindow() override;
  void windowDidLoad() override;
  bool windowShouldClose(AppWindow *window) override;

private:
  void buildSteps();
  void swapView(QWidget *oldView, QWidget *withView);
  void setupRecording();
  void displayCountdownNumber(int number);
  // The countdown beep ended (also when no beep could be heard).
  void sound(Sound *sound, bool didFinishPlaying);
  void beginRecording();
  void _beginRecordingAfterHUDHidden();
  void updateRecordingDuration();
  void stopCompletion(const Error &error);
  void loadScreencastIntoPlayer(const QString &path);
  void updateMovieCurrentTime();
  // The pause images while the review plays, else the play images.
  void showPlayPauseImages(bool playing);
  void showRecordingPausedAlertWithReason(int reason);
  // `mayReturnToReview`: a recording made before may be shown again (not when showing it failed).
  void showRecordingNotCompletedWithError(const Error &error, bool mayReturnToReview = true);
  void sendRecordingFinishedAction();
  void completeRecordingWithSelectedActions();
  void encodeFinalVideoToSize(int sizeTag);
  void showCompressionError();
  void setupAudioLevelPreview();
  void stopAudioLevelPreview();
  void audioLevelTimer();
  void applicationDidDeactivate(Qt::ApplicationState state);
  void releaseQuitLock();
  void takeQuitLock();
  void restoreDoNotDisturb();
  void setToolbarItemRecording(bool recording);
  void fillLocationMenu();
  void windowWillClose();

  QPointer<QWidget> _viewToRecord;
  EdgeInsets _viewRecordingInsets;
  QPointer<ToolbarItem> _recorderToolbarItem;
  QPointer<QLabel> _mainWindowRecordingTimeLabel;
  QString _videoFilePath;
  QString _reviewFilePath; // what the review shows (the output, or where a failed move left it)
  MediaTime _timeToAppendCurrentSession = MediaTime::indefinite();
  MediaTime _appendAtTime = MediaTime::zero();
  bool _hasRecordedAtLeastOneClip = false;
  // Found by the switch's queue when the clip started; null while no clip has switched it.
  std::shared_ptr<std::atomic<bool>> _doNotDisturbActiveAtRecordingStart;
  bool _quitLocked = false;
  bool _sessionEnded = false;
  std::unique_ptr<ScreenRecorder> mScreenRecorder;
  std::unique_ptr<Player> _player;
  std::shared_ptr<PlayerLayer> _playerLayer;
  // A jump to the end that waits for the review's item to know its length.
  QMetaObject::Connection _jumpToEndWhenReady;
  std::unique_ptr<Sound> mCountdownSound;
  int mCountdownNumber = 0;
  int _countdownFallbackMs = 700;
  int _stepFadeDurationMs = 250;
  QTimer _countdownFallback;
  QDateTime mRecordingStartDateTime;
  QTimer mLevelMeteringTimer;
  QTimer mScreenRecorderDurationTimer;
  QTimer mPlaybackTimer;
  std::unique_ptr<SharedAudioInput> _previewAudioRecorder; // the microphone, opened once
  std::unique_ptr<AudioInputSource> _previewMeter;
  std::shared_ptr<std::atomic<float>> _previewLevel;
  double _audioLevel = 0;

  QStackedWidget *_steps = nullptr;
  QWidget *_step1View = nullptr;
  QWidget *_step2SetupView = nullptr;
  QWidget *_step2CountdownView = nullptr;
  QWidget *_step2View = nullptr;
  QWidget *_step2CatchUpView = nullptr;
  QWidget *_step3View = nullptr;
  QWidget *_step4View = nullptr;
  QWidget *_step4EncodingView = nullptr;
  BRVCountdownOverlayView *_countdownOverlayView = nullptr;
  QProgressBar *_audioLevelMeterPreRecording = nullptr;
  QProgressBar *_audioLevelMeterDuringRecording = nullptr;
  QLabel *_recordingDurationTextField = nullptr;
  QLabel *_catchUpProgressText = nullptr;
  LayerHostWidget *_moviePlayerView = nullptr;
  QSlider *_moviePlayheadSlider = nullptr;
  TintableButton *_movieJumpToStart = nullptr;
  TintableButton *_moviePlayPause = nullptr;
  TintableButton *_movieJumpToEnd = nullptr;
  QLabel *_movieStartTime = nullptr;
  QLabel *_movieCurrentTime = nullptr;
  QCheckBox *_importIntoLibraryButton = nullptr;
  QComboBox *_libraryLocationPopupButton = nullptr;
  QCheckBox *_attachToEmailButton = nullptr;
  QCheckBox *_saveToDiskButton = nullptr;
  QComboBox *_encodingQualityPopupButton = nullptr;
  QComboBox *_videoQualityPopupButton = nullptr;
  QPushButton *_finishRecordingProcessButton = nullptr;
  QList<BRVEncodingMenuItem> _encodings;
};
