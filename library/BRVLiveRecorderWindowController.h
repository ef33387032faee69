#pragma once

// The live camera recorder: a camera preview, an optional start delay counted down with beeps, and
// takes of 5 seconds written to "LiveRecording-<UUID>.mov" in the private temporary folder. Every
// finished take becomes an ImportData row (not saved), so it appears in the open import sheet at once.
// The window cannot be closed while a countdown runs or a take is being recorded or written; Done
// closes it (once the last take's file is written) and tells the delegate how many takes were handed
// over. From the first Record until the window closes, by Done or otherwise, quitting is refused.

#include "platform/capture/CaptureMovieFileOutput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/WindowController.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

class BRVCountdownOverlayView;
class BRVLiveRecorderWindowController;
class CaptureVideoPreviewLayer;
class LayerHostWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class Sound;

namespace Ui {
class BRVLiveRecorderWindowController;
}

inline const QString ReverseLiveRecording = QStringLiteral("ReverseLiveRecording");

class BRVLiveRecorderWindowControllerDelegate {
public:
  virtual ~BRVLiveRecorderWindowControllerDelegate() = default;
  virtual void liveRecorder(BRVLiveRecorderWindowController *recorder,
                            qint64 didFinishWithRecordingAmount) = 0;
};

class BRVLiveRecorderWindowController : public WindowController, public CaptureFileOutputRecordingDelegate {
  Q_OBJECT

public:
  // Loads the window and builds the capture session with the default camera and microphone.
  BRVLiveRecorderWindowController();
  ~BRVLiveRecorderWindowController() override;

  BRVLiveRecorderWindowControllerDelegate *delegate() const { return _delegate; }
  void setDelegate(BRVLiveRecorderWindowControllerDelegate *delegate) { _delegate = delegate; }

  // Outlets.
  QSlider *delaySlider() const;
  QProgressBar *audioLevelIndicator() const;
  QPushButton *recordButton() const;
  LayerHostWidget *previewView() const;
  BRVCountdownOverlayView *coutdownOverlay() const { return _countdownOverlay; }
  QLabel *recordingProgressLabel() const;
  QComboBox *devicesPopUpButton() const;
  QPushButton *doneButton() const;
  QCheckBox *reverseCheckbox() const;

  CaptureSession *session() const { return _session.get(); }
  std::shared_ptr<CaptureMovieFileOutput> movieFileOutput() const { return _movieFileOutput; }
  CaptureDeviceInputPtr videoDeviceInput() const { return _videoDeviceInput; }
  CaptureDeviceInputPtr audioDeviceInput() const { return _audioDeviceInput; }
  CaptureVideoPreviewLayer *previewLayer() const { return _previewLayer.get(); }
  QList<CaptureDevicePtr> videoDevices() const { return _videoDevices; }
  QList<CaptureDevicePtr> audioDevices() const { return _audioDevices; }

  CaptureDevicePtr selectedVideoDevice() const;
  void setSelectedVideoDevice(const CaptureDevicePtr &device);
  CaptureDevicePtr selectedAudioDevice() const;
  void setSelectedAudioDevice(const CaptureDevicePtr &device);
  bool selectedVideoDeviceProvidesAudio() const;
  bool hasRecordingDevice() const;

  // A take is being recorded or its file written.
  bool isRecording() const;
  // YES starts the countdown or the take; NO ends the take (its file is finished afterwards).
  void setRecording(bool recording);
  // A countdown runs, a take records, or a Record or Done waits for the last take's file.
  bool isBusy() const;

  bool shouldReverseLiveRecording() const;
  void setShouldReverseLiveRecording(bool reverse);

  int currentDelayCountdown() const { return _currentDelayCountdown; }
  int currentRecordingDuration() const { return _currentRecordingDuration; }
  qint64 numberOfFinishedRecordings() const { return _numberOfFinishedRecordings; }
  // The level indicator's value, 0 to 20.
  double audioLevelValue() const { return _audioLevelValue; }
  // The beep's volume with `secondsLeft` of the countdown left: (10 − n) / 10, kept within 0 and 1.
  static double beepVolumeForCountdown(int secondsLeft);

  void refreshDevices();
  void updateAudioLevels();
  void doneRecording(const ActionSender &sender = {});

  // Window delegate.
  bool windowShouldClose(AppWindow *sender) override;
  void windowWillClose(const Notification &notification) override;

  // Capture delegate (called on the output's queue).
  bool captureOutputShouldProvideSampleAccurateRecordingStart(CaptureMovieFileOutput *output) override;
  void captureOutputDidStartRecording(CaptureMovieFileOutput *output, const QUrl &url) override;
  void captureOutputDidPauseRecording(CaptureMovieFileOutput *output, const QUrl &url) override;
  void captureOutputDidResumeRecording(CaptureMovieFileOutput *output, const QUrl &url) override;
  void captureOutputWillFinishRecording(CaptureMovieFileOutput *output, const QUrl &url,
                                        const Error &error) override;
  void captureOutputDidFinishRecording(CaptureMovieFileOutput *output, const QUrl &url,
                                       const Error &error) override;

Q_SIGNALS:
  // A countdown sound was started (the resource's name and its volume).
  void countdownSoundPlayed(const QString &name, double volume);
  // A take's file was handed over as an import row, or failed (after the error was presented).
  void takeEnded(bool imported);

protected:
  void loadWindow() override;
  void windowDidLoad() override;

private:
  void recordingDelayTimerFired();
  void recordingSecondsTimerFired();
  void startRecording();
  void finishRecording();
  void takeDidFinish(const QUrl &url, const Error &error);
  void insertImportRowForFile(const QString &path);
  void updateControls();
  void applyPreviewTransform();
  void rebuildDevicesPopUp();
  void playCountdownSound(const QString &name, double volume);
  void presentAndLog(const Error &error, const QString &format);
  void postEndNotice();
  // Opens `device` and adds it to the session (the preset lowered to High when the device lacks it);
  // a device that cannot be opened is reported with `failureFormat` from the event loop.
  CaptureDeviceInputPtr addSessionInput(const CaptureDevicePtr &device, const QString &failureFormat);

  std::unique_ptr<Ui::BRVLiveRecorderWindowController> _form;
  BRVCountdownOverlayView *_countdownOverlay = nullptr;
  std::unique_ptr<CaptureSession> _session;
  std::shared_ptr<CaptureMovieFileOutput> _movieFileOutput;
  CaptureDeviceInputPtr _videoDeviceInput;
  CaptureDeviceInputPtr _audioDeviceInput;
  std::shared_ptr<CaptureVideoPreviewLayer> _previewLayer;
  QList<CaptureDevicePtr> _videoDevices;
  QList<CaptureDevicePtr> _audioDevices;
  QTimer _audioLevelTimer;
  QTimer _delayStartTimer;
  QTimer _recordingSecondsTimer;
  int _currentDelayCountdown = 0;
  int _currentRecordingDuration = 0;
  qint64 _numberOfFinishedRecordings = 0;
  double _audioLevelValue = 0;
  // Takes started whose file has not been reported yet.
  int _takesInFlight = 0;
  // Record or Done pressed while the last take's file was still being finished.
  bool _startWhenFileFinished = false;
  bool _closeWhenFileFinished = false;
  // A take began since the last end notice: quitting waits for the next one.
  bool _endNoticeOwed = false;
  bool _closed = false;
  BRVLiveRecorderWindowControllerDelegate *_delegate = nullptr;
  std::vector<ScopedObserver> _observers;
  QList<Sound *> _sounds;
};
