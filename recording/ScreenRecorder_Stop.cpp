// Stopping a recording: the capture ends, the video and sound files are finished, the clip is spliced into
// the previous recording and written without re-encoding, then put in place of the output location by a
// rename, so the previous recording is replaced only by a whole new one.

#include "recording/ExportSupport.h"
#include "recording/ScreenRecorder.h"
#include "recording/ScreenRecorderPrivate.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieComposition.h"
#include "platform/media/MovieWriter.h"
#include "shell/support/FileManagerNLTExtensions.h"

#include <QFileInfo>

#include <mutex>
#include <optional>

namespace {

// Fixes the log text at two decimals, so a length of 2.5 seconds reads 2.50.
QString seconds(const MediaTime &time) {
  return Format::string(QStringLiteral("%1.2f"), {time.seconds()});
}

// Moves the export onto the output location: a rename within one file system, else a copy beside the
// target renamed over it. Nothing at the target is removed before the new file is whole.
bool moveReplacing(const QString &from, const QString &to, Error *error) {
  // The rename gets no error object because its failure is expected, for instance when the two
  // paths lie on different file systems. Only the copy's error reaches the caller, since only that
  // failure is final.
  if (FileSystem::renameReplacing(from, to, nullptr)) {
    return true;
  }
  if (!ExportSupport::copyReplacing(from, to, error)) {
    return false;
  }
  // A copy leaves its source behind, unlike a rename. The result of the removal is ignored: the
  // recording is already in place, so a leftover temporary file must not turn success into
  // failure.
  FileSystem::removeItem(from);
  return true;
}

} // namespace

// The lambda takes a copy of the request, which keeps the shared state and the completion alive
// until the main thread gets to it. The terminated flag is tested there, inside complete(), so a
// teardown that happens while the call is waiting still silences it.
void ScreenRecorder::StopRequest::completeLater(ScreenRecorderError code) const {
  Dispatch::mainAsync([request = *this, code] { request.complete(makeScreenRecorderError(code)); });
}

void ScreenRecorder::stopWithCompletionHandler(Completion completion) {
  stopCapture(std::move(completion));
}

// Everything that belongs to the main thread is settled here before the writer queue takes over.
// The request carries copies of what later stages need, so they read neither the recorder object
// nor its members, which may change or go away meanwhile.
void ScreenRecorder::stopCapture(Completion completion) {
  StopRequest request;
  request.shared = _shared;
  request.completion = std::move(completion);
  Shared &shared = *request.shared;
  // Here the completion runs before this call returns, while a normal stop completes later.
  // Callers have to cope with both.
  if (!shared.recording) {
    request.complete(makeScreenRecorderError(ScreenRecorderError::notRecording));
    return;
  }
  shared.canIngestFrames = false;
  // Taken now and not on the writer queue, where the wait behind queued frames would be counted as
  // recording time and lengthen the movie.
  request.stopTime = recorderHostTimeNow();
  {
    std::lock_guard lock(shared.mutex);
    request.firstFrameTime = shared.firstFrameTime;
    // The start time moves into the request and is cleared for the next recording.
    // lastWrittenFrameNumber is left alone on purpose: finishVideoWriter reads it on the writer
    // queue and clears it there.
    shared.firstFrameTime.reset();
    shared.lastFrameTime.reset();
    shared.lastFrameNumber.reset();
    request.outputLocation = shared.outputLocation;
  }
  _mainThreadDisplayStream.stop();
  _screenRect.reset();
  // From here a second stop reports notRecording, so one recording never sends two requests down
  // the stages.
  shared.recording = false;

  // Without a target or a sound recorder there is nothing to join, so the stages are skipped and
  // the recording is dropped.
  if (request.outputLocation.isEmpty() || !shared.audioRecorder) {
    if (shared.audioRecorder) {
      shared.audioRecorder->stop();
      shared.audioRecorder.reset();
    }
    // The writer is used on this queue while recording runs, so it is also destroyed here, behind
    // work queued earlier. The completion below doesn't wait for that.
    shared.writerQueue->async([shared = request.shared] {
      std::lock_guard lock(shared->mutex);
      shared->videoWriter.reset();
      shared->videoFrameSize = {};
      shared->lastWrittenFrameNumber.reset();
      shared->isWritingFrame = false;
    });
    recorderLog(RecorderLogLevel::error, QStringLiteral("Audio recorder wasn't present."));
    request.complete(makeScreenRecorderError(ScreenRecorderError::audioRecorderFailed));
    return;
  }
  // The path has to be copied out now, because the recorder that knows it is destroyed a few lines
  // below.
  request.audioPath = shared.audioRecorder->url().toLocalFile();
  shared.audioRecorder->stop();
  // Read after stop(), so that an error raised while closing the file is caught too, and before
  // reset(), which destroys the recorder.
  request.audioError = shared.audioRecorder->lastError();
  shared.audioRecorder.reset();
  // A copy, so a later setInsertTime() can't move the splice point of a stop already under way.
  request.insertTime = _insertTime;

  // After every frame queued before the stop (each is skipped now).
  shared.writerQueue->async([request] { finishVideoWriter(request); });
}

// Runs on the writer queue, as do the following stages up to the end of the export. A long export
// therefore holds back whatever is queued behind it.
void ScreenRecorder::finishVideoWriter(const StopRequest &request) {
  Shared &shared = *request.shared;
  std::unique_ptr<MovieWriter> writer;
  std::optional<qint64> lastWritten;
  {
    std::lock_guard lock(shared.mutex);
    // Ownership leaves the shared state under the lock, and the slow finish() runs after the lock
    // is released, so other threads needing the mutex don't wait for the file to be closed.
    writer = std::move(shared.videoWriter);
    lastWritten = shared.lastWrittenFrameNumber;
    shared.videoFrameSize = {};
    shared.lastWrittenFrameNumber.reset();
    shared.isWritingFrame = false;
  }
  if (!writer) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Video recorder wasn't present."));
    request.completeLater(ScreenRecorderError::videoWriterFailed);
    return;
  }
  const QString videoPath = writer->path();
  qint64 endFrame = -1;
  // Integer division rounds down to the frame being shown at the stop. At 30 frames a second a
  // frame lasts 33333333 ns, so a stop 2.5 s after the first frame gives 75 and one after 2.49 s
  // gives 74. If no frame was written, endFrame stays -1.
  if (lastWritten && request.firstFrameTime) {
    // The movie ends when stop was asked for, measured from the first frame.
    endFrame = (request.stopTime - *request.firstFrameTime) / kNanosecondsPerFrame;
    recorderLog(RecorderLogLevel::info,
                QStringLiteral("Asked to stop at effective frame number ") + QString::number(endFrame) +
                    QStringLiteral(", last written frame is ") + QString::number(*lastWritten));
  }
  Error error;
  const bool finished = writer->finish(&error, endFrame);
  // The writer is gone before the next stage opens its file for reading; the path was copied above
  // for this reason.
  writer.reset();
  videoWriterDidFinish(request, videoPath, finished, error);
}

void ScreenRecorder::videoWriterDidFinish(const StopRequest &request, const QString &videoPath, bool finished,
                                          const Error &error) {
  // A picture that couldn't be finished ends the stop. A sound error is only logged below, because
  // the file may still hold usable sound; composeAndExport decides that from its track length.
  if (!finished) {
    recorderLog(RecorderLogLevel::error,
                QStringLiteral("Video writer got error when finishing writing: ") + error.description());
    request.completeLater(ScreenRecorderError::videoWriterFailed);
    return;
  }
  if (!request.audioError.isNull()) {
    recorderLog(RecorderLogLevel::error,
                QStringLiteral("The audio recorder failed: ") + request.audioError.description());
  }
  composeAndExport(request, videoPath);
}

void ScreenRecorder::composeAndExport(const StopRequest &request, const QString &videoPath) {
  const QString &audioPath = request.audioPath;
  const MediaTime &insertTime = request.insertTime;
  recorderLog(RecorderLogLevel::debug, QStringLiteral("Reading newly recorded assets…"));
  const MediaTime newVideo = MovieComposition::trackDuration(videoPath, MovieComposition::Track::Video);
  const MediaTime newAudio = MovieComposition::trackDuration(audioPath, MovieComposition::Track::Audio);
  // Both tracks must have a real, positive length. A clip with picture but no sound, or the
  // reverse, fails as a whole, and the previous recording stays untouched.
  if (!newVideo.isNumeric() || !newAudio.isNumeric() || newVideo <= MediaTime::zero() ||
      newAudio <= MediaTime::zero()) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Missing assets!!"));
    request.completeLater(ScreenRecorderError::exportFailed);
    return;
  }
  recorderLog(RecorderLogLevel::debug, QStringLiteral("Creating composition…"));
  MovieComposition composition;
  Error error;
  const QString previous = request.outputLocation.toLocalFile();
  // All three conditions are needed to keep the old recording. If one fails, the new clip starts
  // at zero and the export takes the place of the whole previous file.
  const bool splices =
      insertTime.isNumeric() && insertTime > MediaTime::zero() && QFileInfo(previous).isFile();
  const MediaTime join = splices ? insertTime : MediaTime::zero();
  // The previous recording up to the insert time, each track as far as it goes.
  const auto insertPrevious = [&](MovieComposition::Track track, const QString &what) {
    const MediaTime length = MovieComposition::trackDuration(previous, track);
    if (!length.isNumeric()) {
      return true; // no such track: it contributes nothing
    }
    recorderLog(RecorderLogLevel::debug, QStringLiteral("Inserting previous ") + what +
                                             QStringLiteral(" recording of ") + seconds(insertTime) +
                                             QStringLiteral(" seconds into composition…"));
    // The tracks of one file can differ in length. With an insert time of 10 s and previous sound
    // of 9.8 s, 9.8 s are taken, yet the new clip still goes in at 10 s, so its picture and sound
    // start together.
    const MediaTime part = MediaTime::minimum(insertTime, length);
    // An empty part counts as success without touching the composition.
    return part <= MediaTime::zero() ||
           composition.insertTimeRange(track, previous, {MediaTime::zero(), part}, MediaTime::zero(), &error);
  };
  // Video, then audio: the previous recording's part, then the new clip's at the splice point.
  struct TrackPlan {
    MovieComposition::Track track;
    QString what;
    QString path;
    MediaTime length;
    QString previousFailed;
    QString newFailed; // the new clip's: the reason is added for the picture
  };
  const TrackPlan plans[] = {
      {MovieComposition::Track::Video, QStringLiteral("video"), videoPath, newVideo,
       QStringLiteral("Couldn't insert video!!"), QStringLiteral("Couldn't insert new video: ")},
      {MovieComposition::Track::Audio, QStringLiteral("audio"), audioPath, newAudio,
       QStringLiteral("Couldn't insert audio!!"), QStringLiteral("Couldn't insert original audio!")},
  };
  // Both tracks use the same join time. The first failure gives up the composition, which so far
  // exists only in this function, so no output file has to be undone.
  for (const TrackPlan &plan : plans) {
    if (splices && !insertPrevious(plan.track, plan.what)) {
      recorderLog(RecorderLogLevel::error, plan.previousFailed);
      request.completeLater(ScreenRecorderError::exportFailed);
      return;
    }
    recorderLog(RecorderLogLevel::debug, QStringLiteral("Inserting new ") + plan.what +
                                             QStringLiteral(" recording of ") + seconds(plan.length) +
                                             QStringLiteral(" seconds into composition at ") + seconds(join) +
                                             QStringLiteral(" seconds…"));
    if (!composition.insertTimeRange(plan.track, plan.path, {MediaTime::zero(), plan.length}, join, &error)) {
      recorderLog(RecorderLogLevel::error,
                  plan.newFailed +
                      (plan.track == MovieComposition::Track::Video ? error.description() : QString()));
      request.completeLater(ScreenRecorderError::exportFailed);
      return;
    }
  }
  // The last picture stands until the sound ends.
  const MediaTime stretch = composition.duration(MovieComposition::Track::Audio) -
                            composition.duration(MovieComposition::Track::Video);
  // For example, a clip with 5.0 s of picture and 5.2 s of sound joined at 10 s ends at 15.0 s and
  // 15.2 s, so the last picture is held for 0.2 s. When the sound is the shorter one, the
  // difference isn't positive and nothing is changed.
  if (stretch > MediaTime::zero()) {
    recorderLog(RecorderLogLevel::debug, QStringLiteral("Extending video track by ") + seconds(stretch) +
                                             QStringLiteral(" to encompass all of the audio…"));
    composition.extendLastSample(MovieComposition::Track::Video, stretch);
  }
  const QString exportPath = NLTExtensions::nlt_temporaryFilenameWithExtension(QStringLiteral("m4v"));
  if (exportPath.isEmpty()) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Unable to create exporter!"));
    request.completeLater(ScreenRecorderError::exportFailed);
    return;
  }
  recorderLog(RecorderLogLevel::debug, QStringLiteral("Starting export of composition…"));
  // The call blocks this queue until the export ends. It is given the address of the shared cancel
  // flag, an atomic that another thread can set meanwhile; the request keeps the flag's owner
  // alive.
  const bool exported = composition.exportPassthrough(
      exportPath, &request.shared->exportCancelled,
      [](double progress) {
        recorderLog(RecorderLogLevel::debug, QStringLiteral("Export progress: ") + QString::number(progress));
      },
      &error);
  exportDidComplete(request, videoPath, exportPath, exported, error);
}

void ScreenRecorder::exportDidComplete(const StopRequest &request, const QString &videoPath,
                                       const QString &exportPath, bool exported, const Error &error) {
  // Leaving here comes before the removals below, so a failed export doesn't delete the clip's
  // picture and sound files.
  if (!exported) {
    recorderLog(RecorderLogLevel::error, QStringLiteral("Export failed with error: ") + error.description());
    request.completeLater(ScreenRecorderError::exportFailed);
    return;
  }
  // The clip's own files go; the previous recording is replaced by the rename, not before.
  recorderLog(RecorderLogLevel::debug, QStringLiteral("Tidying up files…"));
  FileSystem::removeItem(videoPath);
  FileSystem::removeItem(request.audioPath);
  // The last stage goes to the main thread, where the completion has to run. The lambda owns
  // copies of the request and paths, as this function's arguments are gone by then.
  Dispatch::mainAsync(
      [request, videoPath, exportPath] { moveExportIntoPlace(request, videoPath, exportPath); });
}

void ScreenRecorder::moveExportIntoPlace(const StopRequest &request, const QString &videoPath,
                                         const QString &exportPath) {
  Error error;
  if (!moveReplacing(exportPath, request.outputLocation.toLocalFile(), &error)) {
    recorderLog(RecorderLogLevel::warning, QStringLiteral("WARNING: Failed to move recording to final "
                                                          "location. Changing outputLocation to where it "
                                                          "is now."));
    {
      // The export still lies at its temporary path, so the recorder now points there and the
      // recording stays reachable. A caller that gets moveIntoPlaceFailed finds it by asking
      // outputLocation() again.
      std::lock_guard lock(request.shared->mutex);
      request.shared->outputLocation = QUrl::fromLocalFile(exportPath);
    }
    request.complete(makeScreenRecorderError(ScreenRecorderError::moveIntoPlaceFailed));
    return;
  }
  // Only names for the log: both clip files were removed in the stage before.
  recorderLog(RecorderLogLevel::debug, QStringLiteral("Temp video: ") + videoPath);
  recorderLog(RecorderLogLevel::debug, QStringLiteral("Temp audio: ") + request.audioPath);
  recorderLog(RecorderLogLevel::debug, QStringLiteral("Merged: ") + request.outputLocation.toLocalFile());
  request.complete(Error());
}
