#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <optional>

// Error domain of every failed download reply.
inline const QString ZembrixVideoDownloaderErrorDomain =
    QStringLiteral("com.tavoquelsin.ZembrixVideoDownloader");

// Why a download failed; the value travels as the code of the reply's error object.
enum class VideoFailureError : qint64 {
  componentDamaged = 0,
  alreadyDownloading = 1,
  processCommunicationFailed = 2,
  noNetworkConnection = 3,
  videoNotFound = 4,
  fileWriteFailed = 5,
  downloadFailed = 6,
  cancelled = 7,
};

// No value for integers outside 0...7.
std::optional<VideoFailureError> videoFailureErrorFromValue(qint64 value);
inline qint64 valueOfVideoFailureError(VideoFailureError failure) {
  return static_cast<qint64>(failure);
}

// The fixed English message of a failure (never looked up in a string table).
QString messageForVideoFailureError(VideoFailureError failure);

// The error object of a failed download: the service's domain, the failure's value as code, and the
// message as the only userInfo entry.
Error makeDownloadError(VideoFailureError failure);
