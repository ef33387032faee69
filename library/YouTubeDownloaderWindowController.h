#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/WindowController.h"

#include <QRect>
#include <QUrl>

#include <memory>

class Notification;
class Progress;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class XPCConnection;
class ZembrixVideoDownloaderAPIv1Proxy;

// The context with which the library's sheet completion learns that the download sheet ended.
inline const QString YouTubeDownloaderContextInfo = QStringLiteral("YouTubeDownloaderContextInfo");

namespace Ui {
class YouTubeDownloader;
}

// The video download sheet: takes the address of a web page, has the downloader service fetch its
// video into a local file with progress and Cancel, and ends with return code 1 and
// downloadedFileLocation once the file is there (0 otherwise). When it opens it also asks the service,
// at most once a day, to update its yt-dlp.
//
// Everything runs on the main thread: replies, the connection's error handler and progress changes
// arrive on the connection's thread and are moved here first, with the sheet held weakly.
class YouTubeDownloaderWindowController : public WindowController {
  Q_OBJECT
public:
  static inline const QString LastVideoDownloaderUpdateCheck =
      QStringLiteral("LastVideoDownloaderUpdateCheck");
  static inline const QString VideoDownloaderUpdateFeedURL = QStringLiteral("VideoDownloaderUpdateFeedURL");

  explicit YouTubeDownloaderWindowController(
      const QString &windowNibName = QStringLiteral("YouTubeDownloader"), QObject *parent = nullptr);
  ~YouTubeDownloaderWindowController() override;

  // Outlets (valid once the window is loaded).
  QLabel *titleTextField() const;
  QLineEdit *videoURL() const;
  QProgressBar *progressIndicator() const;
  QLabel *downloadStatusTextField() const;
  QPushButton *cancelButton() const;
  QPushButton *downloadButton() const;

  bool isUpdating() const { return _isUpdating; }
  // The downloaded movie once the sheet has ended with 1.
  QUrl downloadedFileLocation() const { return _downloadedFileLocation; }
  std::shared_ptr<Progress> downloadProgress() const { return _downloadProgress; }
  std::shared_ptr<XPCConnection> downloadServiceConnection() const { return _downloadServiceConnection; }
  // Whether the sheet has ended (it ends once).
  bool hasEnded() const { return _ended; }

  // Actions: the Download and Cancel buttons.
  void downloadFile(const ActionSender &sender = {});
  void cancel(const ActionSender &sender = {});
  // Text changes of the address field: Download is enabled for a usable address while no update runs.
  void controlTextDidChange(const Notification &notification);

  bool shouldCheckForDownloaderUpdate() const;
  void updateVideoDownloaderIfAppropriate();

  // The service's proxy, making the connection first when there is none and `allowCreation` is set.
  ZembrixVideoDownloaderAPIv1Proxy *xpcServiceAllowingCreation(bool allowCreation);
  void resetXPCState();
  void handleXPCFailureWithError(const Error &error);
  void handleDownloadCompleteWithError(const Error &error, const QUrl &downloadLocation, bool showDialog);
  void updateProgressBar();

  // The address as the sheet would fetch it: the trimmed text when the URL parser takes it; empty
  // otherwise.
  static QUrl acceptableAddress(const QString &text);
  // Whether `fileURL` names a regular file directly inside a UUID-named folder of the user's temporary
  // folder, where the service puts downloads.
  static bool isServiceDownloadLocation(const QUrl &fileURL);

protected:
  void loadWindow() override;
  void awakeFromNib() override;

private:
  void setDownloadProgress(std::shared_ptr<Progress> progress);
  void scheduleProgressUpdate();
  void showDownloadingForm();
  void restoreForm();
  void endSheetWithReturnCode(int returnCode);
  void showDownloadFailureAlert();

  std::unique_ptr<Ui::YouTubeDownloader> _form;
  QRect _cancelButtonFrame;
  bool _isUpdating = false;
  bool _ended = false;
  bool _progressUpdateScheduled = false;
  QUrl _downloadedFileLocation;
  std::shared_ptr<Progress> _downloadProgress;
  std::shared_ptr<XPCConnection> _downloadServiceConnection;
  std::unique_ptr<ZembrixVideoDownloaderAPIv1Proxy> _downloader;
  // Counts the connections made: answers of an earlier (reset) connection are ignored.
  quint64 _connectionGeneration = 0;
};
