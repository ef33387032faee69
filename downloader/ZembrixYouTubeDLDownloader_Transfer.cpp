#include "downloader/ExceptionGuard.h"
#include "downloader/ZembrixYouTubeDLDownloader.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Progress.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// The longest silence allowed between two pieces of the answer.
constexpr int kTransferTimeoutMs = 10000;
// What the network layer may hold for us before it stops reading from the socket: the body goes to the
// file as it arrives, so memory stays flat and a cancel waits behind little work at any speed.
constexpr qint64 kReadBufferSize = 256 * 1024;

} // namespace

void ZembrixYouTubeDLDownloader::startDownload() {
  QUrl address;
  std::shared_ptr<Progress> progress;
  {
    std::lock_guard lock(_mutex);
    if (_state.kind != StateKind::downloading) {
      return;
    }
    address = _state.videoInfo.downloadUrl;
    progress = _state.progress;
  }
  if (progress->isCancelled()) {
    finishDownload(VideoFailureError::cancelled);
    return;
  }
  // Ephemeral: a manager of its own, with an empty cookie jar and no cache, for this one transfer.
  _urlSession = new QNetworkAccessManager();
  _responseHandled = false;
  QNetworkRequest request(address);
  request.setTransferTimeout(kTransferTimeoutMs);
  _downloadTask = _urlSession->get(request);
  _downloadTask->setReadBufferSize(kReadBufferSize);
  std::weak_ptr<ZembrixYouTubeDLDownloader> weak = weak_from_this();
  QObject::connect(_downloadTask, &QNetworkReply::readyRead, _urlSession, [weak] {
    if (auto self = weak.lock()) {
      self->dataReceived();
    }
  });
  QObject::connect(_downloadTask, &QNetworkReply::finished, _urlSession, [weak] {
    if (auto self = weak.lock()) {
      self->taskCompleted();
    }
  });
}

void ZembrixYouTubeDLDownloader::responseReceived() {
  _responseHandled = true;
  std::shared_ptr<Progress> progress;
  QString location;
  {
    std::lock_guard lock(_mutex);
    if (_state.kind != StateKind::downloading) {
      return;
    }
    progress = _state.progress;
    location = _state.videoInfo.downloadLocation;
  }
  if (progress->isCancelled()) {
    finishDownload(VideoFailureError::cancelled);
    return;
  }
  const QVariant status = _downloadTask->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || status.toInt() != 200) {
    finishDownload(VideoFailureError::videoNotFound);
    return;
  }
  // The UUID folder is private to this user: the movie may be anything the instructor fetched.
  if (!FileSystem::createDirectory(QFileInfo(location).absolutePath(), true, nullptr, 0700)) {
    finishDownload(VideoFailureError::fileWriteFailed);
    return;
  }
  auto file = std::make_unique<QFile>(location);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    finishDownload(VideoFailureError::fileWriteFailed);
    return;
  }
  _downloadFileHandle = std::move(file);
  const QVariant length = _downloadTask->header(QNetworkRequest::ContentLengthHeader);
  progress->setUnitCounts(0, length.isValid() ? length.toLongLong() : -1);
}

void ZembrixYouTubeDLDownloader::dataReceived() {
  if (!_downloadTask) {
    return;
  }
  if (!_responseHandled) {
    responseReceived();
  }
  std::shared_ptr<Progress> progress;
  {
    std::lock_guard lock(_mutex);
    if (_state.kind != StateKind::downloading || !_downloadTask) {
      return;
    }
    progress = _state.progress;
  }
  if (progress->isCancelled()) {
    finishDownload(VideoFailureError::cancelled);
    return;
  }
  const QByteArray piece = _downloadTask->readAll();
  if (piece.isEmpty()) {
    return;
  }
  const bool written = ExceptionGuard::guardForExceptions([&] {
    if (_downloadFileHandle && _downloadFileHandle->write(piece) != piece.size()) {
      throw GuardedException({{QStringLiteral("NSFilePath"), _downloadFileHandle->fileName()}});
    }
  });
  if (!written) {
    finishDownload(VideoFailureError::fileWriteFailed);
    return;
  }
  progress->setCompletedUnitCount(progress->completedUnitCount() + piece.size());
}

void ZembrixYouTubeDLDownloader::taskCompleted() {
  if (!_downloadTask) {
    return;
  }
  const bool failed = _downloadTask->error() != QNetworkReply::NoError;
  const bool answered = _downloadTask->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  // A transfer that never got an answer (refused, timed out) is a transfer failure, not a missing video.
  if (!_responseHandled && (answered || !failed)) {
    responseReceived();
  }
  if (stateKind() != StateKind::downloading) {
    return;
  }
  if (!failed) {
    dataReceived();
    if (stateKind() != StateKind::downloading) {
      return;
    }
  }
  if (failed) {
    finishDownload(VideoFailureError::downloadFailed);
    return;
  }
  QString location;
  std::shared_ptr<Progress> progress;
  {
    std::lock_guard lock(_mutex);
    location = _state.videoInfo.downloadLocation;
    progress = _state.progress;
  }
  // An answer that declared its length and ended short of it (or past it) was cut off: the network
  // layer does not always say so when the server closes the connection early (it may end such a
  // reply as a complete one, depending on how the close and the last piece meet).
  if (progress && progress->totalUnitCount() > 0 &&
      progress->completedUnitCount() != progress->totalUnitCount()) {
    finishDownload(VideoFailureError::downloadFailed);
    return;
  }
  if (_downloadFileHandle && !_downloadFileHandle->flush()) {
    finishDownload(VideoFailureError::fileWriteFailed);
    return;
  }
  finishDownload(QUrl::fromLocalFile(location));
}
