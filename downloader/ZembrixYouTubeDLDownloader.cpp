#include "downloader/ZembrixYouTubeDLDownloader.h"

#include "downloader/YouTubeDLBundleManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Progress.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <atomic>

#include <unistd.h>

namespace {

// Generous: a slow page can take yt-dlp a while, a hung one must not block the connection for ever.
std::atomic<int> youTubeDLTimeLimit{180000};

} // namespace

void ZembrixYouTubeDLDownloader::setYouTubeDLTimeLimitMs(int milliseconds) {
  youTubeDLTimeLimit = milliseconds;
}
int ZembrixYouTubeDLDownloader::youTubeDLTimeLimitMs() {
  return youTubeDLTimeLimit.load();
}

ZembrixYouTubeDLDownloader::ZembrixYouTubeDLDownloader(std::shared_ptr<YouTubeDLBundleManager> manager)
    : _youtubeDLManager(std::move(manager)) {}

ZembrixYouTubeDLDownloader::~ZembrixYouTubeDLDownloader() {
  // The downloader goes with its connection. A transfer still running then has nobody to reply to:
  // it stops here, and its partial file goes with it.
  if (_urlSession) {
    _urlSession->deleteLater();
  }
  if (_state.kind == StateKind::downloading) {
    _downloadFileHandle.reset();
    removeFailedDownload(_state.videoInfo.downloadLocation);
  }
}

void ZembrixYouTubeDLDownloader::removeFailedDownload(const QString &location) {
  if (location.isEmpty()) {
    return;
  }
  QFile::remove(location);
  // The UUID folder was made for this one file: once empty it goes too, so cancelled, cut or failed
  // downloads leave nothing behind in the temporary folder. rmdir never takes a folder with anything in it.
  ::rmdir(QFile::encodeName(QFileInfo(location).absolutePath()).constData());
}

std::shared_ptr<ZembrixYouTubeDLDownloader> ZembrixYouTubeDLDownloader::create() {
  return create(YouTubeDLBundleManager::create());
}

std::shared_ptr<ZembrixYouTubeDLDownloader>
ZembrixYouTubeDLDownloader::create(std::shared_ptr<YouTubeDLBundleManager> manager) {
  return std::shared_ptr<ZembrixYouTubeDLDownloader>(new ZembrixYouTubeDLDownloader(std::move(manager)));
}

ZembrixYouTubeDLDownloader::StateKind ZembrixYouTubeDLDownloader::stateKind() const {
  std::lock_guard lock(_mutex);
  return _state.kind;
}

std::shared_ptr<Progress>
ZembrixYouTubeDLDownloader::downloadVideAtURL(const QUrl &url, DownloadCompletionHandler completionHandler) {
  {
    std::lock_guard lock(_mutex);
    if (_state.kind != StateKind::idle) {
      completionHandler(makeDownloadError(VideoFailureError::alreadyDownloading), QUrl());
      return std::make_shared<Progress>(0);
    }
    _state.kind = StateKind::fetchingInformation;
  }
  auto progress = std::make_shared<Progress>(0);
  progress->setCancellable(true);
  progress->setKind(ProgressKindFile);
  progress->setFileOperationKind(ProgressFileOperationKindDownloading);
  std::weak_ptr<ZembrixYouTubeDLDownloader> weak = weak_from_this();
  // A stalled transfer would otherwise only notice the cancel at its next piece, or never.
  progress->setCancellationHandler([weak] {
    Dispatch::mainAsync([weak] {
      if (auto self = weak.lock()) {
        self->finishDownload(VideoFailureError::cancelled);
      }
    });
  });
  auto self = shared_from_this();
  Dispatch::globalAsync(QualityOfService::UserInitiated, [self, progress, url, completionHandler] {
    self->performDownload(progress, url, completionHandler);
  });
  return progress;
}

void ZembrixYouTubeDLDownloader::checkAndPerformUpdatesFrom(const QUrl &feedURL,
                                                            UpdateCompletionHandler completionHandler) {
  if (!_youtubeDLManager) {
    completionHandler(0);
    return;
  }
  _youtubeDLManager->checkForUpdates(feedURL, std::move(completionHandler));
}

void ZembrixYouTubeDLDownloader::replyOnMain(const DownloadCompletionHandler &reply,
                                             VideoFailureError failure) {
  std::weak_ptr<ZembrixYouTubeDLDownloader> weak = weak_from_this();
  Dispatch::mainAsync([weak, reply, failure] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->_mutex);
      self->_state = State();
    }
    reply(makeDownloadError(failure), QUrl());
  });
}

void ZembrixYouTubeDLDownloader::performDownload(const std::shared_ptr<Progress> &progress, const QUrl &url,
                                                 const DownloadCompletionHandler &reply) {
  if (progress->isCancelled()) {
    replyOnMain(reply, VideoFailureError::cancelled);
    return;
  }
  QueryResult result = fetchVideoInformation(url, progress);
  if (auto *failure = std::get_if<VideoFailureError>(&result)) {
    replyOnMain(reply, *failure);
    return;
  }
  {
    std::lock_guard lock(_mutex);
    _state.kind = StateKind::downloading;
    _state.videoInfo = std::get<VideoInformation>(result);
    _state.progress = progress;
    _state.completionHandler = reply;
  }
  std::weak_ptr<ZembrixYouTubeDLDownloader> weak = weak_from_this();
  Dispatch::mainAsync([weak] {
    if (auto self = weak.lock()) {
      self->startDownload();
    }
  });
}

void ZembrixYouTubeDLDownloader::finishDownload(std::variant<QUrl, VideoFailureError> result) {
  State finished;
  {
    std::lock_guard lock(_mutex);
    if (_state.kind != StateKind::downloading) {
      return; // the first finish of a download wins
    }
    finished = std::move(_state);
    _state = State();
  }
  if (_downloadTask) {
    _downloadTask->disconnect();
    if (!_downloadTask->isFinished()) {
      _downloadTask->abort();
    }
  }
  _downloadTask = nullptr;
  if (_urlSession) {
    _urlSession->deleteLater();
    _urlSession = nullptr;
  }
  if (_downloadFileHandle) {
    _downloadFileHandle->close();
    _downloadFileHandle.reset();
  }
  if (const auto *fileURL = std::get_if<QUrl>(&result)) {
    finished.completionHandler(Error(), *fileURL);
    return;
  }
  // A failed download leaves no partial file behind, nor the folder made for it.
  removeFailedDownload(finished.videoInfo.downloadLocation);
  finished.completionHandler(makeDownloadError(std::get<VideoFailureError>(result)), QUrl());
}
