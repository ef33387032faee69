#pragma once

#include "downloader/VideoInformation.h"
#include "downloader/interface/VideoFailureError.h"
#include "downloader/interface/ZembrixVideoDownloaderAPIv1.h"

#include <QByteArray>
#include <QFile>
#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;
class YouTubeDLBundleManager;

// The object the service exports on each connection: asks yt-dlp for a video's media address, then
// fetches it into a UUID-named folder of the temporary folder with a cancellable progress. One download
// at a time per connection.
class ZembrixYouTubeDLDownloader : public ZembrixVideoDownloaderAPIv1,
                                   public std::enable_shared_from_this<ZembrixYouTubeDLDownloader> {
public:
  enum class StateKind { idle, fetchingInformation, downloading };
  struct State {
    StateKind kind = StateKind::idle;
    // Set while downloading.
    VideoInformation videoInfo;
    std::shared_ptr<Progress> progress;
    DownloadCompletionHandler completionHandler;
  };
  using QueryResult = std::variant<VideoInformation, VideoFailureError>;

  // With a manager made from the service's own bundle (none when that has no usable yt-dlp bundle).
  static std::shared_ptr<ZembrixYouTubeDLDownloader> create();
  static std::shared_ptr<ZembrixYouTubeDLDownloader> create(std::shared_ptr<YouTubeDLBundleManager> manager);
  ~ZembrixYouTubeDLDownloader() override;

  std::shared_ptr<Progress> downloadVideAtURL(const QUrl &url,
                                              DownloadCompletionHandler completionHandler) override;
  void checkAndPerformUpdatesFrom(const QUrl &feedURL, UpdateCompletionHandler completionHandler) override;

  std::shared_ptr<YouTubeDLBundleManager> youtubeDLManager() const { return _youtubeDLManager; }
  StateKind stateKind() const;

  // A yt-dlp that has not answered by then is killed (code 2).
  static void setYouTubeDLTimeLimitMs(int milliseconds);
  static int youTubeDLTimeLimitMs();

  // Reads yt-dlp's exit status and output as the download rules say (codes 2, 3 and 4, or the video).
  // `temporaryFolder` is where the UUID folder goes.
  static QueryResult interpretYouTubeDLOutput(int exitStatus, const QByteArray &standardOutput,
                                              const QByteArray &standardError,
                                              const QString &temporaryFolder);

private:
  explicit ZembrixYouTubeDLDownloader(std::shared_ptr<YouTubeDLBundleManager> manager);

  void performDownload(const std::shared_ptr<Progress> &progress, const QUrl &url,
                       const DownloadCompletionHandler &reply);
  QueryResult fetchVideoInformation(const QUrl &url, const std::shared_ptr<Progress> &progress);
  QueryResult queryYouTubeDL(const QUrl &url, const std::shared_ptr<Progress> &progress);
  void startDownload();
  void responseReceived();
  void dataReceived();
  void taskCompleted();
  // Result: a file URL or a failure.
  void finishDownload(std::variant<QUrl, VideoFailureError> result);
  void replyOnMain(const DownloadCompletionHandler &reply, VideoFailureError failure);
  // Removes what a failed download wrote: its file, and its UUID folder once that is empty.
  static void removeFailedDownload(const QString &location);

  const std::shared_ptr<YouTubeDLBundleManager> _youtubeDLManager;
  mutable std::mutex _mutex;
  State _state;
  // Transfer fields: used on the main thread only, where the session lives.
  QNetworkAccessManager *_urlSession = nullptr;
  QPointer<QNetworkReply> _downloadTask;
  std::unique_ptr<QFile> _downloadFileHandle;
  bool _responseHandled = false;
};
