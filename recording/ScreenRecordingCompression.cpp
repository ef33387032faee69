/*
 * Re-encodes a recorded movie into a temporary file and renames the result over the recording. All
 * settings go into the transcoding session before the export starts; the session is then returned
 * at once, while the outcome is still open. When the export ends, its status selects the result,
 * and every result travels through one helper that posts it to the main thread.
 */
#include "recording/ScreenRecordingCompression.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/media/MovieTranscoder.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "shell/support/StringBRVExtensions.h"

#include <QUrl>

std::shared_ptr<MovieTranscoder>
compressScreenRecording(const QString &videoFilePath,
                        std::function<void(bool ok, const Error &error)> completion) {
  // Copies the completion and the error into the posted call, since the caller has long returned
  // by then. An empty completion is allowed and skipped.
  const auto report = [completion](bool ok, const Error &error) {
    Dispatch::mainAsync([completion, ok, error] {
      if (completion) {
        completion(ok, error);
      }
    });
  };
  const auto logFailure = [](const Error &error) {
    BRVExtensions::logStringToFile(
        QStringLiteral("Screencast encoding to final output size failed with error: %@"),
        {error.localizedDescription()});
  };

  const AssetPtr asset = Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(videoFilePath));
  auto session = std::make_shared<MovieTranscoder>(asset);
  const QString outputPath = NLTExtensions::nlt_temporaryFilenameWithExtension(QStringLiteral("mov"));
  // The session is returned even though no export was started, so the caller needs no null check.
  // The failure still arrives later through the completion, never during this call.
  if (outputPath.isEmpty()) {
    const Error error =
        Error::withDescription(ErrorCocoaDomain, 513, QStringLiteral("No temporary file could be made."));
    logFailure(error);
    report(false, error);
    return session;
  }
  const QSizeF naturalSize = Zembrix::naturalSizeOfFirstVisualTrack(*asset);
  MovieTranscoder::VideoSettings video;
  // Halving both sides leaves a quarter of the pixels: 1280 by 720 becomes 640 by 360.
  video.width = naturalSize.width() * 0.5;
  video.height = naturalSize.height() * 0.5;
  video.averageBitRate = 6'000'000;
  video.profile = MovieTranscoder::H264Profile::High;
  video.level = 40;
  MovieTranscoder::AudioSettings audio;
  audio.channels = 2;
  audio.sampleRate = 44100;
  audio.bitRate = 128'000;
  // The content is MPEG-4 whatever the temporary name's extension says.
  session->setOutputFileType(MovieTranscoder::FileType::MPEG4);
  session->setOutputURL(QUrl::fromLocalFile(outputPath));
  session->setVideoSettings(video);
  session->setAudioSettings(audio);

  // The completion holds the session until the export has ended; it runs on the export's thread.
  session->exportAsynchronously([session, videoFilePath, outputPath, report, logFailure] {
    switch (session->status()) {
    case MovieTranscoder::Status::Completed: {
      BRVExtensions::logToFile(QStringLiteral("Screencast successfully encoded to desired output size."));
      // A rename over the recording: it is replaced whole or not at all.
      Error moveError;
      if (!FileSystem::renameReplacing(outputPath, videoFilePath, &moveError)) {
        BRVExtensions::logStringToFile(
            QStringLiteral("Compressed screencast could not replace the recording: %@"),
            {moveError.localizedDescription()});
        // The recording is still the original here, so the unused smaller copy is deleted.
        FileSystem::removeItem(outputPath);
        report(false, moveError);
        return;
      }
      report(true, Error());
      return;
    }
    // Kept apart from the failures below so that a cancellation is logged as such; the caller
    // still gets ok = false with the session's error.
    case MovieTranscoder::Status::Cancelled:
      BRVExtensions::logToFile(QStringLiteral("Screencast encoding to final output size was cancelled"));
      report(false, session->error());
      return;
    default:
      logFailure(session->error());
      report(false, session->error());
      return;
    }
  });
  return session;
}
