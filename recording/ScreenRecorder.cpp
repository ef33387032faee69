#include "recording/ScreenRecorder.h"
#include "recording/ScreenRecorderPrivate.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SystemLog.h"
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

constexpr qint64 kNanosecondsPerFrame = 1000000000LL / ScreenRecorder::fps;
// Frames waiting for the writer beyond this are dropped (and counted) rather than queued without bound:
// a writer that stalls must never hold the stop behind it.
constexpr int kMaximumPendingFrames = 8;

enum class RecorderLogLevel { debug = 0, info = 1, warning = 2, error = 3 };
constexpr RecorderLogLevel recorderLogThreshold = RecorderLogLevel::warning;

void recorderLog(RecorderLogLevel level, const QString &message) {
  if (int(level) < int(recorderLogThreshold)) {
    return;
  }
  SystemLog::log(QStringLiteral("%@"), {message},
                 level == RecorderLogLevel::error ? SystemLog::Level::Error : SystemLog::Level::Warning);
}

qint64 hostTimeNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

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
  _frameSource.setTimerType(Qt::PreciseTimer);
  _frameSource.setSingleShot(true);
  connect(&_frameSource, &QTimer::timeout, this, &ScreenRecorder::captureTick);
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
  _shared->captureQueue->waitIdle();
  _shared->writerQueue->waitIdle();
}

void ScreenRecorder::setFrameSourceEnabled(bool enabled) {
  _frameSourceEnabled = enabled;
  if (!enabled) {
    _frameSource.stop();
  } else {
    scheduleNextTick();
  }
}

Error ScreenRecorder::startWithOutputLocation(const QUrl &outputLocation,
                                              const MediaTime &insertingIntoPreviousSesssionAt) {
  _insertTime = insertingIntoPreviousSesssionAt;
  setOutputLocation(outputLocation);
  if (_shared->recording) {
    return makeScreenRecorderError(ScreenRecorderError::alreadyRecording);
  }
  // A new recording starts from fresh shared state; a stop still finishing keeps its own.
  auto shared = std::make_shared<Shared>();
  shared->outputLocation = outputLocation;
  const QRectF area = recordedRect();
  const auto failStart = [&](ScreenRecorderError code) {
    if (shared->audioRecorder) {
      shared->audioRecorder->stop();
      shared->audioRecorder.reset();
    }
    if (shared->videoWriter) {
      shared->videoWriter->cancel();
      shared->videoWriter.reset();
    }
    return makeScreenRecorderError(code);
  };

  const QSize writerSize = writerSizeForArea(area.size());
  const QString videoPath = NLTExtensions::nlt_temporaryFilenameWithExtension(QStringLiteral("mp4"));
  Error error;
  if (writerSize.isEmpty() || videoPath.isEmpty()) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Setting up video recorder failed with error: ") +
                                             QStringLiteral("the recorded area is empty or has no file."));
    return failStart(ScreenRecorderError::videoWriterFailed);
  }
  {
    auto writer = std::make_unique<MovieWriter>();
    MovieWriter::Settings settings;
    settings.size = writerSize;
    settings.frameRateNumerator = fps;
    settings.frameRateDenominator = 1;
    settings.keyFrameInterval = fps;
    settings.bFrames = false;
    settings.realTime = true;
    if (!writer->create(videoPath, &error)) {
      recorderLog(RecorderLogLevel::error,
                  QStringLiteral("Setting up video recorder failed with error: ") + error.description());
      return failStart(ScreenRecorderError::videoWriterFailed);
    }
    if (!writer->addVideoInput(settings, &error)) {
      recorderLog(RecorderLogLevel::error, QStringLiteral("Video writer cannot accept our input. Bailing."));
      return failStart(ScreenRecorderError::videoWriterFailed);
    }
    if (!writer->startWriting(&error)) {
      recorderLog(RecorderLogLevel::error,
                  QStringLiteral("Writer failed to start writing: ") + error.description());
      return failStart(ScreenRecorderError::videoWriterFailed);
    }
    shared->videoWriter = std::move(writer);
    shared->videoFrameSize = writerSize;
  }

  const QString audioPath = NLTExtensions::nlt_temporaryFilenameWithExtension(QStringLiteral("m4a"));
  if (audioPath.isEmpty()) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Setting up audio recorder failed with error: ") +
                                             QStringLiteral("no temporary file name."));
    return failStart(ScreenRecorderError::audioRecorderFailed);
  }
  shared->audioRecorder =
      std::make_unique<AudioRecorder>(QUrl::fromLocalFile(audioPath), AudioRecorder::Settings{});
  if (!shared->audioRecorder->record(&error)) {
    recorderLog(RecorderLogLevel::error,
                QStringLiteral("Setting up audio recorder failed with error: ") + error.description());
    return failStart(ScreenRecorderError::audioRecorderFailed);
  }

  QWidget *window = _recordedView ? _recordedView->window() : nullptr;
  if (!window || !window->isVisible() || !_recordedView->isVisible() || !_recordedView->screen()) {
    return failStart(ScreenRecorderError::viewNotOnScreen);
  }

  shared->canIngestFrames = true;
  shared->recording = true;
  _shared = shared;
  _frameClockStart = hostTimeNow();
  _lastFrameTick = -1;
  scheduleNextTick();
  return {};
}

// The frame source stands in for a display stream: its frames belong to the ticks of a 30 Hz clock that
// starts with the recording, and each carries its tick's time, the moment the picture is meant for, as a
// display stream's frames carry their refresh's. Kept frames are thus whole frames apart, whatever the
// timer's jitter; a tick the main thread was too busy to render is reported as dropped.
void ScreenRecorder::captureTick() {
  if (!_shared->recording || !_recordedView) {
    return;
  }
  const qint64 tick = (hostTimeNow() - _frameClockStart) / kNanosecondsPerFrame;
  if (tick > _lastFrameTick) {
    const int missed = _lastFrameTick < 0 ? 0 : int(tick - _lastFrameTick - 1);
    _lastFrameTick = tick;
    handleStreamFrame(renderFrame(), _frameClockStart + tick * kNanosecondsPerFrame, missed);
  }
  scheduleNextTick();
}

void ScreenRecorder::scheduleNextTick() {
  if (!_frameSourceEnabled || !_shared->recording) {
    return;
  }
  const qint64 due = _frameClockStart + (_lastFrameTick + 1) * kNanosecondsPerFrame - hostTimeNow();
  _frameSource.start(int(std::clamp<qint64>((due + 999999) / 1000000, 0, 1000 / fps + 1)));
}

QImage ScreenRecorder::renderFrame() const {
  const QRect area = recordedRect().toAlignedRect();
  const QSize streamSize = streamSizeForArea(recordedRect().size());
  if (!_recordedView || area.isEmpty() || streamSize.isEmpty()) {
    return {};
  }
  // Our own rendering of the widgets and their layers straight into the frame (the workspace's one
  // renderer): one pixel per point, also on a high-density screen, no mouse pointer.
  QImage frame = BRVWorkspaceCapture::renderArea(_recordedView, QRect(area.topLeft(), streamSize), 1.0);
  if (!frame.isNull() && frame.size() != streamSize) {
    frame = frame.scaled(streamSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return frame;
}

void ScreenRecorder::handleStreamFrame(const QImage &frame, qint64 hostTimeNs, int dropCount) {
  const std::shared_ptr<Shared> shared = _shared;
  if (frame.isNull()) {
    return;
  }
  shared->captureQueue->async([shared, frame, hostTimeNs, dropCount] {
    qint64 frameNumber = 0;
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->recording) {
        return;
      }
      if (!shared->firstFrameTime || !shared->lastFrameTime) {
        shared->firstFrameTime = hostTimeNs;
        frameNumber = 0;
      } else if (hostTimeNs < *shared->lastFrameTime + kNanosecondsPerFrame) {
        return; // under 1/30 s after the last kept frame
      } else {
        frameNumber = (hostTimeNs - *shared->firstFrameTime) / kNanosecondsPerFrame;
      }
      if (shared->lastFrameNumber && frameNumber <= *shared->lastFrameNumber) {
        frameNumber = *shared->lastFrameNumber + 1;
      }
      shared->lastFrameTime = hostTimeNs;
      shared->lastFrameNumber = frameNumber;
      if (shared->isWritingFrame) {
        recorderLog(RecorderLogLevel::info,
                    QStringLiteral("Received frame before we finished writing the last one"));
      }
      shared->isWritingFrame = true;
    }
    if (dropCount >= 1) {
      recorderLog(
          RecorderLogLevel::warning,
          Format::string(QStringLiteral("WARNING: We're dropping frames! (%ld dropped since last update)"),
                         {dropCount}));
    }
    if (shared->pendingFrames.load() >= kMaximumPendingFrames) {
      shared->dropped += 1;
      recorderLog(RecorderLogLevel::warning,
                  QStringLiteral("WARNING: Video input isn't ready for a new frame — dropping it"));
      return;
    }
    shared->pendingFrames += 1;
    const std::weak_ptr<Shared> weak = shared;
    shared->writerQueue->async([weak, frame, frameNumber] {
      const std::shared_ptr<Shared> shared = weak.lock();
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
        recorderLog(RecorderLogLevel::error,
                    QStringLiteral("Don't have infrastructure, unable to write frame."));
      } else if (!shared->canIngestFrames) {
        recorderLog(RecorderLogLevel::info,
                    QStringLiteral("Recording is in the process of stopping - not writing frame"));
      } else {
        // The writer's size is the frame's rounded down to multiples of 16: keep the centre.
        const QRect crop((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2,
                         size.width(), size.height());
        // A view of the frame's pixels, not a copy: the frame lives until this item ends.
        const QImage picture =
            frame.size() == size ? frame
            : frame.depth() == 32
                ? QImage(frame.constBits() + qsizetype(crop.y()) * frame.bytesPerLine() + crop.x() * 4,
                         crop.width(), crop.height(), frame.bytesPerLine(), frame.format())
                : frame.copy(crop);
        Error error;
        if (writer->appendImageAtFrame(picture, frameNumber, &error)) {
          std::lock_guard lock(shared->mutex);
          shared->lastWrittenFrameNumber = frameNumber;
          shared->written += 1;
        }
      }
      std::lock_guard lock(shared->mutex);
      shared->isWritingFrame = false;
    });
  });
}

void ScreenRecorder::terminateAndTidyUp() {
  const std::shared_ptr<Shared> shared = _shared;
  shared->terminated = true;
  shared->exportCancelled = true;
  shared->canIngestFrames = false;
  shared->recording = false;
  _frameSource.stop();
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
