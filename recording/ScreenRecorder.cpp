#include "recording/ScreenRecorder.h"
#include "recording/ScreenRecorderPrivate.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SystemLog.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieComposition.h"
#include "platform/media/MovieWriter.h"
#include "platform/ui/Alert.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "workspace/BRVWorkspaceCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Frames waiting for the writer beyond this make the capture wait for it, a frame's time at most; then
// the frame is dropped (and counted): a writer that stalls must never hold the stop behind it.
constexpr int kMaximumPendingFrames = 8;
constexpr int kReadinessWaitMs = 1000 / ScreenRecorder::fps;

// A picture of `size` with `frame` at `topLeft` at one pixel per pixel, black where the frame does not
// reach.
QImage onBlack(const QImage &frame, const QSize &size, const QPoint &topLeft) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::black);
  if (!frame.isNull()) {
    QPainter painter(&picture);
    const QRect source(QPoint(0, 0), frame.size());
    painter.drawImage(source.translated(topLeft), frame, source);
  }
  return picture;
}

// The part of `frame` the writer takes: its centre at the writer's size. A frame smaller than the writer
// in either direction (one handed in from outside the frame source) is centred on black instead, so
// nothing is ever read outside its pixels and every frame written has the writer's size.
QImage pictureForWriter(const QImage &frame, const QSize &size) {
  if (frame.size() == size) {
    return frame;
  }
  if (frame.width() >= size.width() && frame.height() >= size.height()) {
    const QRect crop((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2, size.width(),
                     size.height());
    if (frame.depth() != 32) {
      return frame.copy(crop);
    }
    // A view of the frame's pixels, not a copy: the frame outlives the picture.
    return QImage(frame.constBits() + qsizetype(crop.y()) * frame.bytesPerLine() + qsizetype(crop.x()) * 4,
                  crop.width(), crop.height(), frame.bytesPerLine(), frame.format());
  }
  return onBlack(frame, size,
                 QPoint((size.width() - frame.width()) / 2, (size.height() - frame.height()) / 2));
}

} // namespace

void recorderLog(RecorderLogLevel level, const QString &message) {
  if (int(level) < int(recorderLogThreshold)) {
    return;
  }
  SystemLog::log(QStringLiteral("%@"), {message},
                 level == RecorderLogLevel::error ? SystemLog::Level::Error : SystemLog::Level::Warning);
}

qint64 recorderHostTimeNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Error makeScreenRecorderError(ScreenRecorderError code) {
  static const char *const messages[] = {
      "The screen recorder is already recording",
      "The screen recorder is not recording",
      "The view to be recorded is not on screen",
      "The display stream failed",
      "The screen recording video writer failed",
      "The audio recorder failed",
      "Failed to export the video",
      "The video export succeeded, but the file could not be moved into place",
  };
  const auto index = static_cast<qint64>(code);
  return Error(
      ScreenRecorderErrorDomain, index,
      {{ErrorLocalizedDescriptionKey, QString::fromUtf8(messages[std::clamp<qint64>(index, 0, 7)])}});
}

ScreenRecorder::ScreenRecorder(QWidget *recordedView, const EdgeInsets &insets, QObject *parent)
    : QObject(parent), _recordedView(recordedView), _viewInsets(insets), _shared(std::make_shared<Shared>()) {
  _mainThreadDisplayStream.setTimerType(Qt::PreciseTimer);
  _mainThreadDisplayStream.setSingleShot(true);
  connect(&_mainThreadDisplayStream, &QTimer::timeout, this, &ScreenRecorder::captureTick);
}

ScreenRecorder::~ScreenRecorder() {
  terminateAndTidyUp();
}

QUrl ScreenRecorder::outputLocation() const {
  std::lock_guard lock(_shared->mutex);
  return _shared->outputLocation;
}

void ScreenRecorder::setOutputLocation(const QUrl &url) {
  std::lock_guard lock(_shared->mutex);
  _shared->outputLocation = url;
}

bool ScreenRecorder::isRecording() const {
  return _shared->recording;
}

QUrl ScreenRecorder::temporaryScreenRecordingsLocation() {
  const QString folder = NLTExtensions::nlt_cacheDirectory();
  return folder.isEmpty() ? QUrl::fromLocalFile(QDir::tempPath()) : QUrl::fromLocalFile(folder);
}

bool ScreenRecorder::checkForScreenRecordingPermission() {
  return true;
}

void ScreenRecorder::showAlertForMissingPermission() {
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Permission to record screen required")));
  alert.setInformativeText(localizedString(QStringLiteral(
      "Zembrix needs permission to record your Mac's screen.\n\nTo grant access, visit the Security & "
      "Privacy tab of the Privacy pane in System Preferences, and make sure Zembrix is granted "
      "permission in the Screen Recording section.")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.runModal();
}

QSize ScreenRecorder::streamSizeForArea(const QSizeF &area) {
  return QSize(std::max(0, int(area.width())), std::max(0, int(area.height())));
}

QSize ScreenRecorder::writerSizeForArea(const QSizeF &area) {
  const int w = int(std::floor(std::max(0.0, area.width())));
  const int h = int(std::floor(std::max(0.0, area.height())));
  return QSize(w - w % kVideoDimensionSizeMultiple, h - h % kVideoDimensionSizeMultiple);
}

QRectF ScreenRecorder::recordedRect() const {
  if (!_recordedView) {
    return {};
  }
  const QRectF bounds = _recordedView->rect();
  return QRectF(bounds.x() + _viewInsets.left, bounds.y() + _viewInsets.top,
                bounds.width() - _viewInsets.left - _viewInsets.right,
                bounds.height() - _viewInsets.top - _viewInsets.bottom);
}

qint64 ScreenRecorder::writtenFrameCount() const {
  return _shared->written;
}

qint64 ScreenRecorder::droppedFrameCount() const {
  return _shared->dropped;
}

void ScreenRecorder::waitForQueuedFrames() {
  _shared->displayStreamQueue->waitIdle();
  _shared->writerQueue->waitIdle();
}

void ScreenRecorder::setFrameSourceEnabled(bool enabled) {
  _frameSourceEnabled = enabled;
  if (!enabled) {
    _mainThreadDisplayStream.stop();
  } else {
    scheduleNextTick();
  }
}

Error ScreenRecorder::startWithOutputLocation(const QUrl &outputLocation,
                                              const MediaTime &insertingIntoPreviousSesssionAt) {
  _insertTime = insertingIntoPreviousSesssionAt;
  setOutputLocation(outputLocation);
  return startCapture();
}

Error ScreenRecorder::startCapture() {
  if (_shared->recording) {
    return makeScreenRecorderError(ScreenRecorderError::alreadyRecording);
  }
  // A new recording starts from fresh shared state; a stop still finishing keeps its own.
  auto shared = std::make_shared<Shared>();
  shared->outputLocation = outputLocation();
  const QRectF area = recordedRect();
  Error error;

  const QString videoPath = NLTExtensions::nlt_temporaryFilenameWithExtension(QStringLiteral("mp4"));
  if (videoPath.isEmpty() ||
      !setUpVideoWriter(*shared, area.size(), QUrl::fromLocalFile(videoPath), &error)) {
    tidyUpAfterFailedStart(*shared);
    recorderLog(RecorderLogLevel::error,
                QStringLiteral("Setting up video recorder failed with error: ") +
                    (videoPath.isEmpty() ? QStringLiteral("no temporary file name.") : error.description()));
    return makeScreenRecorderError(ScreenRecorderError::videoWriterFailed);
  }

  const QString audioPath = NLTExtensions::nlt_temporaryFilenameWithExtension(QStringLiteral("m4a"));
  if (audioPath.isEmpty() || !setUpAudioRecorder(*shared, QUrl::fromLocalFile(audioPath), &error)) {
    tidyUpAfterFailedStart(*shared);
    recorderLog(RecorderLogLevel::error,
                QStringLiteral("Setting up audio recorder failed with error: ") +
                    (audioPath.isEmpty() ? QStringLiteral("no temporary file name.") : error.description()));
    return makeScreenRecorderError(ScreenRecorderError::audioRecorderFailed);
  }

  QWidget *window = _recordedView ? _recordedView->window() : nullptr;
  if (!window || !window->isVisible() || !_recordedView->isVisible() || !_recordedView->screen()) {
    tidyUpAfterFailedStart(*shared);
    return makeScreenRecorderError(ScreenRecorderError::viewNotOnScreen);
  }

  _screenRect = area;
  shared->recording = true;
  _shared = shared;
  _frameClockStart = recorderHostTimeNow();
  _lastFrameTick = -1;
  scheduleNextTick();
  return {};
}

bool ScreenRecorder::setUpVideoWriter(Shared &shared, const QSizeF &size, const QUrl &url, Error *error) {
  const QSize writerSize = writerSizeForArea(size);
  if (writerSize.isEmpty()) {
    Error::withDescription(MediaErrorDomain, qint64(MediaErrorCode::CannotOpen),
                           QStringLiteral("The recorded area is empty."))
        .assignTo(error);
    return false;
  }
  auto writer = std::make_unique<MovieWriter>();
  MovieWriter::Settings settings;
  settings.size = writerSize;
  settings.frameRateNumerator = fps;
  settings.frameRateDenominator = 1;
  settings.keyFrameInterval = fps;
  settings.bFrames = false;
  settings.realTime = true;
  if (!writer->create(url.toLocalFile(), error)) {
    return false;
  }
  if (!writer->addVideoInput(settings, error)) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Video writer cannot accept our input. Bailing."));
    return false;
  }
  if (!writer->startWriting(error)) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Writer failed to start writing: ") +
                                             (error ? error->description() : QString()));
    return false;
  }
  shared.canIngestFrames = true;
  std::lock_guard lock(shared.mutex);
  shared.videoWriter = std::move(writer);
  shared.videoFrameSize = writerSize;
  return true;
}

bool ScreenRecorder::setUpAudioRecorder(Shared &shared, const QUrl &url, Error *error) {
  auto recorder = _audioInputSource
                      ? std::make_unique<AudioRecorder>(url, AudioRecorder::Settings{}, _audioInputSource())
                      : std::make_unique<AudioRecorder>(url, AudioRecorder::Settings{});
  if (!recorder->record(error)) {
    return false;
  }
  shared.audioRecorder = std::move(recorder);
  return true;
}

void ScreenRecorder::tidyUpAfterFailedStart(Shared &shared) {
  shared.canIngestFrames = false;
  shared.recording = false;
  if (shared.audioRecorder) {
    shared.audioRecorder->stop();
    shared.audioRecorder.reset();
  }
  std::unique_ptr<MovieWriter> writer;
  {
    std::lock_guard lock(shared.mutex);
    writer = std::move(shared.videoWriter);
    shared.videoFrameSize = {};
    shared.lastWrittenFrameNumber.reset();
    shared.firstFrameTime.reset();
    shared.lastFrameTime.reset();
    shared.lastFrameNumber.reset();
    shared.isWritingFrame = false;
  }
  if (writer) {
    writer->cancel();
  }
}

// The frame source stands in for a display stream: its frames belong to the ticks of a 30 Hz clock that
// starts with the recording, and each carries its tick's time, the moment the picture is meant for, as a
// display stream's frames carry their refresh's. Kept frames are thus whole frames apart, whatever the
// timer's jitter; a tick the main thread was too busy to render is reported as dropped.
void ScreenRecorder::captureTick() {
  if (!_shared->recording || !_recordedView) {
    return;
  }
  const qint64 now = recorderHostTimeNow();
  const qint64 tick = (now - _frameClockStart) / kNanosecondsPerFrame;
  if (tick > _lastFrameTick) {
    const int missed = _lastFrameTick < 0 ? 0 : int(tick - _lastFrameTick - 1);
    _lastFrameTick = tick;
    handleStreamFrame(renderFrame(), _frameClockStart + tick * kNanosecondsPerFrame, missed);
    // Rendering the picture is this recorder's buffering: it must stay well inside a frame's time.
    const qint64 elapsed = recorderHostTimeNow() - now;
    if (elapsed * 2 >= kNanosecondsPerFrame) {
      recorderLog(RecorderLogLevel::warning, QStringLiteral("WARNING: Buffering took ") +
                                                 QString::number(elapsed * 100 / kNanosecondsPerFrame) +
                                                 QStringLiteral("% of our per-frame time budget."));
    }
  }
  scheduleNextTick();
}

void ScreenRecorder::scheduleNextTick() {
  if (!_frameSourceEnabled || !_shared->recording) {
    return;
  }
  const qint64 due = _frameClockStart + (_lastFrameTick + 1) * kNanosecondsPerFrame - recorderHostTimeNow();
  _mainThreadDisplayStream.start(int(std::clamp<qint64>((due + 999999) / 1000000, 0, 1000 / fps + 1)));
}

QImage ScreenRecorder::renderFrame() const {
  const QRectF rect = _screenRect.value_or(recordedRect());
  const QSize streamSize = streamSizeForArea(rect.size());
  if (!_recordedView || streamSize.isEmpty()) {
    return {};
  }
  // Our own rendering of the widgets and their layers straight into the frame (the workspace's one
  // renderer): one pixel per point, also on a high-density screen, no mouse pointer.
  const QRect area(rect.toAlignedRect().topLeft(), streamSize);
  const QImage frame = BRVWorkspaceCapture::renderArea(_recordedView, area, 1.0);
  if (frame.size() == streamSize) {
    return frame;
  }
  // The view no longer covers the whole rectangle (a resize that the main window undoes an event later
  // can land on a tick): the frame keeps its size, and what the view left is black.
  return onBlack(frame, streamSize, QPoint(0, 0));
}

void ScreenRecorder::handleStreamFrame(const QImage &frame, qint64 hostTimeNs, int dropCount) {
  const std::shared_ptr<Shared> shared = _shared;
  if (frame.isNull()) {
    return;
  }
  shared->displayStreamQueue->async([shared, frame, hostTimeNs, dropCount] {
    qint64 frameTime = 0;
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->recording) {
        return;
      }
      if (!shared->firstFrameTime || !shared->lastFrameTime) {
        shared->firstFrameTime = hostTimeNs;
        frameTime = 0;
      } else if (hostTimeNs < *shared->lastFrameTime + kNanosecondsPerFrame) {
        return; // under 1/30 s after the last kept frame
      } else {
        frameTime = (hostTimeNs - *shared->firstFrameTime) / kNanosecondsPerFrame;
      }
      if (shared->lastFrameNumber && frameTime <= *shared->lastFrameNumber) {
        frameTime = *shared->lastFrameNumber + 1;
      }
      shared->lastFrameTime = hostTimeNs;
      shared->lastFrameNumber = frameTime;
    }
    if (dropCount >= 1) {
      recorderLog(
          RecorderLogLevel::warning,
          Format::string(QStringLiteral("WARNING: We're dropping frames! (%ld dropped since last update)"),
                         {dropCount}));
    }
    recorderLog(RecorderLogLevel::debug, QStringLiteral("Frame time is ") + QString::number(frameTime) +
                                             QStringLiteral("/") + QString::number(fps));
    writeFrame(shared, frame, frameTime);
  });
}

void ScreenRecorder::writeFrame(const std::shared_ptr<Shared> &shared, const QImage &frame,
                                qint64 frameTime) {
  {
    std::lock_guard lock(shared->mutex);
    if (shared->isWritingFrame) {
      recorderLog(RecorderLogLevel::info,
                  QStringLiteral("Received frame before we finished writing the last one"));
    }
    shared->isWritingFrame = true;
  }
  // The writer takes a few frames ahead; beyond that the capture waits for it, checking every
  // millisecond, for a frame's time at most. The wait is logged once a frame, not at every check.
  for (int waitedMs = 0; shared->pendingFrames.load() >= kMaximumPendingFrames; ++waitedMs) {
    if (waitedMs >= kReadinessWaitMs || !shared->canIngestFrames) {
      shared->dropped += 1;
      std::lock_guard lock(shared->mutex);
      shared->isWritingFrame = shared->pendingFrames.load() > 0;
      return;
    }
    if (waitedMs == 0) {
      recorderLog(RecorderLogLevel::warning,
                  QStringLiteral("WARNING: Video input isn't ready for a new frame — waiting until it is"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  shared->pendingFrames += 1;
  const std::weak_ptr<Shared> weak = shared;
  shared->writerQueue->async([weak, frame, frameTime] { appendFrame(weak.lock(), frame, frameTime); });
}

void ScreenRecorder::appendFrame(const std::shared_ptr<Shared> &shared, const QImage &frame,
                                 qint64 frameTime) {
  if (!shared) {
    return;
  }
  shared->pendingFrames -= 1;
  MovieWriter *writer = nullptr;
  QSize size;
  {
    std::lock_guard lock(shared->mutex);
    writer = shared->videoWriter.get();
    size = shared->videoFrameSize;
  }
  if (!writer) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Don't have infrastructure, unable to write frame."));
  } else if (!shared->canIngestFrames) {
    recorderLog(RecorderLogLevel::info,
                QStringLiteral("Recording is in the process of stopping - not writing frame"));
  } else {
    Error error;
    if (writer->appendImageAtFrame(pictureForWriter(frame, size), frameTime, &error)) {
      std::lock_guard lock(shared->mutex);
      shared->lastWrittenFrameNumber = frameTime;
      shared->written += 1;
    }
  }
  std::lock_guard lock(shared->mutex);
  shared->isWritingFrame = shared->pendingFrames.load() > 0;
}

void ScreenRecorder::terminateAndTidyUp() {
  const std::shared_ptr<Shared> shared = _shared;
  shared->terminated = true;
  shared->exportCancelled = true;
  shared->canIngestFrames = false;
  shared->recording = false;
  _mainThreadDisplayStream.stop();
  _screenRect.reset();
  if (shared->audioRecorder) {
    shared->audioRecorder->stop();
    shared->audioRecorder.reset();
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->firstFrameTime.reset();
    shared->lastFrameTime.reset();
    shared->lastFrameNumber.reset();
  }
  // The writer belongs to the writer queue: it is cancelled there, after whatever it is doing.
  shared->writerQueue->async([shared] {
    std::unique_ptr<MovieWriter> writer;
    {
      std::lock_guard lock(shared->mutex);
      writer = std::move(shared->videoWriter);
      shared->videoFrameSize = {};
      shared->lastWrittenFrameNumber.reset();
      shared->isWritingFrame = false;
    }
    if (writer) {
      writer->cancel();
    }
  });
}
