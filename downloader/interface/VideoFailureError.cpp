/*
 * Converts download failures between their integer codes, their messages and the error objects
 * sent in replies.
 */
#include "downloader/interface/VideoFailureError.h"

std::optional<VideoFailureError> videoFailureErrorFromValue(qint64 value) {
  // The bounds must follow the enum: a new failure with value 8 would be turned away here until
  // the upper one is raised.
  if (value < 0 || value > 7) {
    return std::nullopt;
  }
  return static_cast<VideoFailureError>(value);
}

QString messageForVideoFailureError(VideoFailureError failure) {
  // Without a default label, compilers that check switches over enums can warn when a new failure
  // has no message.
  switch (failure) {
  case VideoFailureError::componentDamaged:
    return QStringLiteral("The video download component is damaged.");
  case VideoFailureError::alreadyDownloading:
    return QStringLiteral("A video is already being downloaded.");
  case VideoFailureError::processCommunicationFailed:
    return QStringLiteral("Unable to communicate with the underlying process.");
  case VideoFailureError::noNetworkConnection:
    return QStringLiteral("No network connection.");
  case VideoFailureError::videoNotFound:
    return QStringLiteral("No video could be found at the given URL.");
  case VideoFailureError::fileWriteFailed:
    return QStringLiteral("Could not write the video file to disk.");
  case VideoFailureError::downloadFailed:
    return QStringLiteral("A failure occurred when downloading the video.");
  case VideoFailureError::cancelled:
    return QStringLiteral("The download was cancelled.");
  }
  // Reached only by a value cast from an integer outside the enum; the message is then a null
  // string.
  return {};
}

Error makeDownloadError(VideoFailureError failure) {
  return Error::withDescription(ZembrixVideoDownloaderErrorDomain, valueOfVideoFailureError(failure),
                                messageForVideoFailureError(failure));
}
