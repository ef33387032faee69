#pragma once

// Records one view of the application (the workspace's two panes) with the microphone. The picture is
// rendered from our own widgets and layers 30 times a second (no display stream: it works the same on X11
// and Wayland, and never asks the user for a capture permission), thinned to at most 30 frames a second,
// and appended to an H.264 QuickTime file on a writer thread; the microphone goes to an AAC file. Stopping
// joins the two, splices the clip into the previous recording at the insert time, lets the last picture
// stand until the sound ends, and writes the result without re-encoding to the output location.
//
// Every operation is called on the main thread; every completion comes back there, exactly once.

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class AudioInputSource;

#include <functional>
#include <memory>
#include <optional>

inline const QString ScreenRecorderErrorDomain = QStringLiteral("com.tavoquelsin.screenrecording");

enum class ScreenRecorderError : qint64 {
  alreadyRecording = 0,
  notRecording = 1,
  viewNotOnScreen = 2,
  displayStreamFailed = 3,
  videoWriterFailed = 4,
  audioRecorderFailed = 5,
  exportFailed = 6,
  moveIntoPlaceFailed = 7,
};

// The error object of a case: its fixed English message as the description.
Error makeScreenRecorderError(ScreenRecorderError code);

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

class ScreenRecorder : public QObject {
  Q_OBJECT
public:
  using Completion = std::function<void(const Error &error)>;
  static constexpr int fps = 30;
  static constexpr int kVideoDimensionSizeMultiple = 16;

  ScreenRecorder(QWidget *recordedView, const EdgeInsets &insets, QObject *parent = nullptr);
  ~ScreenRecorder() override;

  // Null error when recording has started, else the case (0 to 5).
  Error startWithOutputLocation(const QUrl &outputLocation, const MediaTime &insertingIntoPreviousSesssionAt);
  void stopWithCompletionHandler(Completion completion);
  void terminateAndTidyUp();
  bool isRecording() const;

  MediaTime insertTime() const { return _insertTime; }
  void setInsertTime(const MediaTime &time) { _insertTime = time; }
  QUrl outputLocation() const;
  void setOutputLocation(const QUrl &url);

  // The per-application cache folder, where every temporary file of the recorder lies.
  static QUrl temporaryScreenRecordingsLocation();
  // Linux needs no permission to render our own windows: yes.
  static bool checkForScreenRecordingPermission();
  static void showAlertForMissingPermission();

  // The sizes for a recorded area: the frames as rendered (whole points) and as written (multiples of 16).
  static QSize streamSizeForArea(const QSizeF &area);
  static QSize writerSizeForArea(const QSizeF &area);
  // The recorded area of the view: its bounds less the insets (points, y-down widget coordinates).
  QRectF recordedRect() const;

  // The recorded area as the frame source renders it on a tick (null when there is nothing to render).
  // While recording, the rectangle found at the start at its size then; where the view no longer covers
  // it, the frame is black.
  QImage renderFrame() const;
  // One captured frame at a host time in nanoseconds (the frame source calls it; tests may too). Any
  // thread; the work happens on the capture queue.
  void handleStreamFrame(const QImage &frame, qint64 hostTimeNs, int dropCount = 0);
  // Frames written and frames dropped because the writer fell behind (for the benchmark and tests).
  qint64 writtenFrameCount() const;
  qint64 droppedFrameCount() const;
  // Waits until the capture and writer queues are idle (tests).
  void waitForQueuedFrames();
  // Where the clip's sound comes from (unset: the default microphone); called when recording starts.
  void setAudioInputSource(std::function<std::unique_ptr<AudioInputSource>()> source) {
    _audioInputSource = std::move(source);
  }
  // The frame source's pace; a test may stop it and feed frames itself.
  void setFrameSourceEnabled(bool enabled);

  struct Shared;
  struct StopRequest;

private:
  // Starting (main thread).
  Error startCapture();
  static bool setUpVideoWriter(Shared &shared, const QSizeF &size, const QUrl &url, Error *error);
  bool setUpAudioRecorder(Shared &shared, const QUrl &url, Error *error);
  static void tidyUpAfterFailedStart(Shared &shared);
  // Each frame: the capture queue hands it to the writer queue, which appends it.
  static void writeFrame(const std::shared_ptr<Shared> &shared, const QImage &frame, qint64 frameTime);
  static void appendFrame(const std::shared_ptr<Shared> &shared, const QImage &frame, qint64 frameTime);
  // The stages of a stop, in this order: the main thread, the writer queue (three steps), the main thread.
  void stopCapture(Completion completion);
  static void finishVideoWriter(const StopRequest &request);
  static void videoWriterDidFinish(const StopRequest &request, const QString &videoPath, bool finished,
                                   const Error &error);
  static void composeAndExport(const StopRequest &request, const QString &videoPath);
  static void exportDidComplete(const StopRequest &request, const QString &videoPath,
                                const QString &exportPath, bool exported, const Error &error);
  static void moveExportIntoPlace(const StopRequest &request, const QString &videoPath,
                                  const QString &exportPath);

  void captureTick();
  void scheduleNextTick();

  QPointer<QWidget> _recordedView;
  EdgeInsets _viewInsets;
  MediaTime _insertTime = MediaTime::zero();
  // The stand-in for the display stream: a timer on the main thread that renders the recorded area at
  // each tick of a 30 Hz clock while a recording runs.
  QTimer _mainThreadDisplayStream;
  bool _frameSourceEnabled = true;
  qint64 _frameClockStart = 0; // host time of the first tick
  qint64 _lastFrameTick = -1;  // the last tick rendered
  // The recorded rectangle found at the start (view coordinates): every frame of the recording shows it,
  // at the size it had then, whatever the view does meanwhile.
  std::optional<QRectF> _screenRect;
  std::function<std::unique_ptr<AudioInputSource>()> _audioInputSource;
  std::shared_ptr<Shared> _shared;
};
