// Stopping a recording: the capture ends, the video and sound files are finished, the clip is spliced into
// the previous recording and written without re-encoding, then put in place of the output location by a
// rename, so the previous recording is replaced only by a whole new one.

#include "recording/ExportSupport.h"
#include "recording/ScreenRecorder.h"
#include "recording/ScreenRecorderPrivate.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/SystemLog.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieComposition.h"
#include "platform/media/MovieWriter.h"
#include "shell/support/FileManagerNLTExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <chrono>
#include <mutex>
#include <optional>

namespace {

void logError(const QString &message) {
  SystemLog::log(QStringLiteral("%@"), {message}, SystemLog::Level::Error);
}

void logWarning(const QString &message) {
  SystemLog::log(QStringLiteral("%@"), {message}, SystemLog::Level::Warning);
}

qint64 hostTimeNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Moves the export onto the output location: a rename within one file system, else a copy beside the
// target renamed over it. Nothing at the target is removed before the new file is whole.
bool moveReplacing(const QString &from, const QString &to, Error *error) {
  if (FileSystem::renameReplacing(from, to, nullptr)) {
    return true;
  }
  if (!ExportSupport::copyReplacing(from, to, error)) {
    return false;
  }
  FileSystem::removeItem(from);
  return true;
}

} // namespace

void ScreenRecorder::stopWithCompletionHandler(Completion completion) {
  const std::shared_ptr<Shared> shared = _shared;
  // Exactly one completion, on the main thread, unless the recorder was torn down first.
  const auto complete = [shared, completion](const Error &error) {
    if (completion && !shared->terminated) {
      completion(error);
    }
  };
  const auto completeLater = [complete](ScreenRecorderError code) {
    Dispatch::mainAsync([complete, code] { complete(makeScreenRecorderError(code)); });
  };
  if (!shared->recording) {
    complete(makeScreenRecorderError(ScreenRecorderError::notRecording));
    return;
  }
  shared->canIngestFrames = false;
  const qint64 stopTime = hostTimeNow();
  std::optional<qint64> firstFrame;
  QUrl output;
  {
    std::lock_guard lock(shared->mutex);
    firstFrame = shared->firstFrameTime;
    shared->firstFrameTime.reset();
    shared->lastFrameTime.reset();
    shared->lastFrameNumber.reset();
    output = shared->outputLocation;
  }
  _frameSource.stop();
  shared->recording = false;

  if (output.isEmpty() || !shared->audioRecorder) {
    if (shared->audioRecorder) {
      shared->audioRecorder->stop();
      shared->audioRecorder.reset();
    }
    shared->writerQueue->async([shared] {
      std::lock_guard lock(shared->mutex);
      shared->videoWriter.reset();
      shared->videoFrameSize = {};
      shared->lastWrittenFrameNumber.reset();
      shared->isWritingFrame = false;
    });
    logError(QStringLiteral("Audio recorder wasn't present."));
    complete(makeScreenRecorderError(ScreenRecorderError::audioRecorderFailed));
    return;
  }
  const QString audioPath = shared->audioRecorder->url().toLocalFile();
  shared->audioRecorder->stop();
  const Error audioError = shared->audioRecorder->lastError();
  shared->audioRecorder.reset();
  const MediaTime insertTime = _insertTime;

  // After every frame queued before the stop (each is skipped now).
  shared->writerQueue->async(
      [shared, firstFrame, stopTime, output, audioPath, audioError, insertTime, complete, completeLater] {
        std::unique_ptr<MovieWriter> writer;
        std::optional<qint64> lastWritten;
        {
          std::lock_guard lock(shared->mutex);
          writer = std::move(shared->videoWriter);
          lastWritten = shared->lastWrittenFrameNumber;
          shared->videoFrameSize = {};
          shared->lastWrittenFrameNumber.reset();
          shared->isWritingFrame = false;
        }
        if (!writer) {
          logError(QStringLiteral("Video recorder wasn't present."));
          completeLater(ScreenRecorderError::videoWriterFailed);
          return;
        }
        const QString videoPath = writer->path();
        qint64 endFrame = -1;
        if (lastWritten && firstFrame) {
          // The movie ends when stop was asked for, measured from the first frame.
          endFrame = (stopTime - *firstFrame) / (1000000000LL / fps);
        }
        Error error;
        if (!writer->finish(&error, endFrame)) {
          logError(QStringLiteral("Video writer got error when finishing writing: ") + error.description());
          completeLater(ScreenRecorderError::videoWriterFailed);
          return;
        }
        writer.reset();
        if (!audioError.isNull()) {
          logError(QStringLiteral("The audio recorder failed: ") + audioError.description());
        }

        // Compose.
        const QString previous = output.toLocalFile();
        const bool hasPrevious = QFileInfo(previous).isFile();
        const MediaTime newVideo = MovieComposition::trackDuration(videoPath, MovieComposition::Track::Video);
        const MediaTime newAudio = MovieComposition::trackDuration(audioPath, MovieComposition::Track::Audio);
        if (!newVideo.isNumeric() || !newAudio.isNumeric() || newVideo <= MediaTime::zero() ||
            newAudio <= MediaTime::zero()) {
          logError(QStringLiteral("Missing assets!!"));
          completeLater(ScreenRecorderError::exportFailed);
          return;
        }
        MovieComposition composition;
        MediaTime join = MediaTime::zero();
        const bool splices = insertTime.isNumeric() && insertTime > MediaTime::zero() && hasPrevious;
        if (splices) {
          join = insertTime;
          const MediaTime previousVideo =
              MovieComposition::trackDuration(previous, MovieComposition::Track::Video);
          if (previousVideo.isNumeric()) {
            const MediaTime length = MediaTime::minimum(insertTime, previousVideo);
            if (length > MediaTime::zero() &&
                !composition.insertTimeRange(MovieComposition::Track::Video, previous,
                                             {MediaTime::zero(), length}, MediaTime::zero(), &error)) {
              logError(QStringLiteral("Couldn't insert video!!"));
              completeLater(ScreenRecorderError::exportFailed);
              return;
            }
          }
        }
        if (!composition.insertTimeRange(MovieComposition::Track::Video, videoPath,
                                         {MediaTime::zero(), newVideo}, join, &error)) {
          logError(QStringLiteral("Couldn't insert new video: ") + error.description());
          completeLater(ScreenRecorderError::exportFailed);
          return;
        }
        if (splices) {
          const MediaTime previousAudio =
              MovieComposition::trackDuration(previous, MovieComposition::Track::Audio);
          if (previousAudio.isNumeric()) {
            const MediaTime length = MediaTime::minimum(insertTime, previousAudio);
            if (length > MediaTime::zero() &&
                !composition.insertTimeRange(MovieComposition::Track::Audio, previous,
                                             {MediaTime::zero(), length}, MediaTime::zero(), &error)) {
              logError(QStringLiteral("Couldn't insert audio!!"));
              completeLater(ScreenRecorderError::exportFailed);
              return;
            }
          }
        }
        if (!composition.insertTimeRange(MovieComposition::Track::Audio, audioPath,
                                         {MediaTime::zero(), newAudio}, join, &error)) {
          logError(QStringLiteral("Couldn't insert original audio!"));
          completeLater(ScreenRecorderError::exportFailed);
          return;
        }
        // The last picture stands until the sound ends.
        const MediaTime videoEnd = composition.duration(MovieComposition::Track::Video);
        const MediaTime stretch = composition.duration(MovieComposition::Track::Audio) - videoEnd;
        if (stretch > MediaTime::zero()) {
          composition.extendLastSample(MovieComposition::Track::Video, stretch);
        }
        const QString exportPath = NLTExtensions::nlt_temporaryFilenameWithExtension(QStringLiteral("m4v"));
        if (exportPath.isEmpty()) {
          logError(QStringLiteral("Unable to create exporter!"));
          completeLater(ScreenRecorderError::exportFailed);
          return;
        }
        if (!composition.exportPassthrough(exportPath, &shared->exportCancelled, {}, &error)) {
          logError(QStringLiteral("Export failed with error: ") + error.description());
          completeLater(ScreenRecorderError::exportFailed);
          return;
        }
        // The clip's own files go; the previous recording is replaced by the rename below, not before.
        FileSystem::removeItem(videoPath);
        FileSystem::removeItem(audioPath);
        const std::weak_ptr<Shared> weak = shared;
        Dispatch::mainAsync([shared, exportPath, output, complete] {
          Error moveError;
          if (!moveReplacing(exportPath, output.toLocalFile(), &moveError)) {
            logWarning(QStringLiteral("WARNING: Failed to move recording to final location. Changing "
                                      "outputLocation to where it is now."));
            {
              std::lock_guard lock(shared->mutex);
              shared->outputLocation = QUrl::fromLocalFile(exportPath);
            }
            complete(makeScreenRecorderError(ScreenRecorderError::moveIntoPlaceFailed));
            return;
          }
          complete(Error());
        });
      });
}
