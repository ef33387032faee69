#pragma once

#include "downloader/BundleInfo.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

// Knows the built-in yt-dlp bundle (among the service's resources) and the installed update (in the
// user's Application Support folder), picks the active one (the higher version wins) and installs newer
// signed bundles from the update feed.
class YouTubeDLBundleManager : public std::enable_shared_from_this<YouTubeDLBundleManager> {
public:
  using UpdateReply = std::function<void(qint64 result)>;

  static inline const QString youTubeDLBundleName = QStringLiteral("yt-dlp.bundle");

  // None when the service bundle has no usable "yt-dlp.bundle" among its resources.
  static std::shared_ptr<YouTubeDLBundleManager> create();
  static std::shared_ptr<YouTubeDLBundleManager> create(const Bundle &serviceBundle);

  // The Ed25519 public key that installed updates must be signed with; without one no update installs.
  static void setTrustedPublicKey(const QByteArray &publicKey);
  static QByteArray trustedPublicKey();
  // How long the feed and archive transfers wait for a connection, and for each piece after that
  // (30 s unless set), before the check replies 0.
  static void setNetworkIdleTimeoutMs(int milliseconds);
  // The feed and archive transfers of every manager (made on the main thread on first use).
  static QNetworkAccessManager *sharedNetworkManager();

  BundleInfo builtInYouTubeDLBundle() const { return _builtIn; }
  std::optional<BundleInfo> externalYouTubeDLBundle() const;
  QString externalBundleLocation() const { return _externalBundleLocation; }

  void reloadExternalBundle();
  qint64 currentVersion() const;
  QString currentYouTubeDLLocation() const;

  // Reads the feed, installs a newer bundle when offered, and replies one UpdateCheckResult value.
  void checkForUpdates(const QUrl &feedURL, UpdateReply reply);

private:
  explicit YouTubeDLBundleManager(BundleInfo builtIn);
  BundleInfo activeBundle() const;
  void handleFeedResponse(const QByteArray &body, qint64 versionAtStart, const UpdateReply &reply);
  void installUpdate(const QUrl &downloadUrl, const UpdateReply &reply);
  void handleDownloadedUpdate(const QString &archivePath, const QString &unpackFolder,
                              const UpdateReply &reply);
  static void removeUpdateStagingFiles(const QString &archivePath, const QString &unpackFolder);

  const BundleInfo _builtIn;
  QString _externalBundleLocation;
  mutable std::mutex _mutex;
  std::optional<BundleInfo> _external;
};
