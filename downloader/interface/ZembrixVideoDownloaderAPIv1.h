#pragma once

#include "platform/foundation/Error.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/ipc/XPCInterface.h"

#include <QUrl>

#include <functional>
#include <memory>

class Progress;

// The service's remote interface. Both programs describe it with the same selectors and argument kinds.
class ZembrixVideoDownloaderAPIv1 {
public:
  // Exactly one of the two is present: the error (a download error object) or the movie's file URL.
  using DownloadCompletionHandler = std::function<void(const Error &error, const QUrl &fileURL)>;
  // An UpdateCheckResult value.
  using UpdateCompletionHandler = std::function<void(qint64 result)>;

  static inline const QString downloadSelector = QStringLiteral("downloadVideAtURL:completionHandler:");
  static inline const QString updateSelector =
      QStringLiteral("checkAndPerformUpdatesFrom:completionHandler:");

  virtual ~ZembrixVideoDownloaderAPIv1() = default;

  // Fetches the video shown by the page at `url`; returns at once with the progress of the download.
  virtual std::shared_ptr<Progress> downloadVideAtURL(const QUrl &url,
                                                      DownloadCompletionHandler completionHandler) = 0;
  // Installs a newer yt-dlp bundle when the feed at `feedURL` offers one.
  virtual void checkAndPerformUpdatesFrom(const QUrl &feedURL, UpdateCompletionHandler completionHandler) = 0;

  // The interface as the connection matches it.
  static XPCInterface xpcInterface();
};

// Service side: turns the calls arriving on a connection into calls of the exported downloader.
class ZembrixVideoDownloaderAPIv1Exporter : public XPCExportedObject {
public:
  explicit ZembrixVideoDownloaderAPIv1Exporter(std::shared_ptr<ZembrixVideoDownloaderAPIv1> object)
      : _object(std::move(object)) {}
  std::shared_ptr<ZembrixVideoDownloaderAPIv1> object() const { return _object; }
  bool handleCall(const QString &selector, const QCborArray &arguments,
                  const std::shared_ptr<XPCIncomingCall> &call) override;

private:
  std::shared_ptr<ZembrixVideoDownloaderAPIv1> _object;
};

// Client side: the remote proxy of a connection, seen as the interface. Replies and the proxy's error
// handler run on the connection's thread.
class ZembrixVideoDownloaderAPIv1Proxy : public ZembrixVideoDownloaderAPIv1 {
public:
  explicit ZembrixVideoDownloaderAPIv1Proxy(XPCRemoteProxy proxy) : _proxy(std::move(proxy)) {}

  std::shared_ptr<Progress> downloadVideAtURL(const QUrl &url,
                                              DownloadCompletionHandler completionHandler) override;
  void checkAndPerformUpdatesFrom(const QUrl &feedURL, UpdateCompletionHandler completionHandler) override;

private:
  XPCRemoteProxy _proxy;
};

// How the replies' values travel (shared by both sides).
namespace ZembrixVideoDownloaderAPIv1Coding {
QCborValue encodeError(const Error &error);
// False when `value` is neither null nor an encoded error.
bool decodeError(const QCborValue &value, Error *error);
} // namespace ZembrixVideoDownloaderAPIv1Coding
