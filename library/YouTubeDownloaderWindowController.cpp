/*
 * Runs the sheet that takes a video address, has a separate service process download it, and keeps
 * the file's location for the import. Loading the window may first start a daily update of the
 * downloader, which keeps Download disabled until it answers. Both jobs share one connection; its
 * generation number lets the main thread drop answers that belong to a connection since given up.
 * A download's progress object drives the bar, and its reply either ends the sheet or brings the
 * address form back. Once the sheet has ended, later replies and actions are ignored.
 */
#include "library/YouTubeDownloaderWindowController.h"

#include "downloader/interface/VideoFailureError.h"
#include "downloader/interface/ZembrixVideoDownloaderAPI.h"
#include "downloader/interface/ZembrixVideoDownloaderAPIv1.h"
#include "library/LibraryImportPipeline.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "shell/support/NumberBRVExtensions.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_YouTubeDownloader.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace {

// One day, 86,400,000 ms, in the unit that msecsTo returns.
constexpr qint64 kUpdateIntervalMs = 86400 * 1000ll;
// The bar's steps: fine enough for a smooth bar on any screen.
constexpr int kProgressSteps = 1000;

// The handler goes by the notification's object and does not look at this name.
const QString kControlTextDidChange = QStringLiteral("NSControlTextDidChangeNotification");

// The text is passed as an argument, not as the format, so a percent sign in it is not read as a
// placeholder.
void logLine(const QString &text) {
  BRVExtensions::logStringToFile(QStringLiteral("%@"), {text});
}

} // namespace

YouTubeDownloaderWindowController::YouTubeDownloaderWindowController(const QString &windowNibName,
                                                                     QObject *parent)
    : WindowController(windowNibName, parent) {
  registerAction(QStringLiteral("downloadFile:"), this, &YouTubeDownloaderWindowController::downloadFile);
  registerAction(QStringLiteral("cancel:"), this, &YouTubeDownloaderWindowController::cancel);
}

// Dropping the progress disconnects its signal first. The callbacks still under way hold weak
// pointers, so they find nothing to act on once the object is gone.
YouTubeDownloaderWindowController::~YouTubeDownloaderWindowController() {
  setDownloadProgress(nullptr);
  if (_downloadServiceConnection) {
    _downloadServiceConnection->invalidate();
  }
}

// This and the accessors below return null until loadWindow has built the form.
QLabel *YouTubeDownloaderWindowController::titleTextField() const {
  return _form ? _form->titleTextField : nullptr;
}
QLineEdit *YouTubeDownloaderWindowController::videoURL() const {
  return _form ? _form->videoURL : nullptr;
}
QProgressBar *YouTubeDownloaderWindowController::progressIndicator() const {
  return _form ? _form->progressIndicator : nullptr;
}
QLabel *YouTubeDownloaderWindowController::downloadStatusTextField() const {
  return _form ? _form->downloadStatusTextField : nullptr;
}
QPushButton *YouTubeDownloaderWindowController::cancelButton() const {
  return _form ? _form->cancelButton : nullptr;
}
QPushButton *YouTubeDownloaderWindowController::downloadButton() const {
  return _form ? _form->downloadButton : nullptr;
}

// Must run before awakeFromNib and the download methods, which use the form without checking for
// it.
void YouTubeDownloaderWindowController::loadWindow() {
  auto *window = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::YouTubeDownloader>();
  _form->setupUi(content);
  window->setContentView(content);
  window->setWindowTitle(content->windowTitle());
  setWindow(window);
  _form->titleTextField->setText(localizedString(QStringLiteral("Video URL:")));
  QObject::connect(_form->downloadButton, &QPushButton::clicked, this, [this] { downloadFile(); });
  QObject::connect(_form->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  // Qt ignores the shortcut of a disabled button, so Escape does nothing either while a cancel is
  // waiting for its answer.
  _form->cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
  // Return in the address field is the Download button, when that is offered.
  QObject::connect(_form->videoURL, &QLineEdit::returnPressed, this, [this] {
    if (_form->downloadButton->isEnabled() && _form->downloadButton->isVisible()) {
      downloadFile();
    }
  });
  // The field goes along as the notification's object because the handler ignores any other
  // sender.
  QObject::connect(_form->videoURL, &QLineEdit::textChanged, this,
                   [this] { controlTextDidChange(Notification(kControlTextDidChange, _form->videoURL)); });
}

void YouTubeDownloaderWindowController::awakeFromNib() {
  // Fixed-pitch digits, so that the counts do not jitter as they change; a size below the window's
  // text, regular weight.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // A font sized in pixels reports a point size of -1, so the floor of 6 also gives a usable size
  // then. A 10-point font gives 9.
  font.setPointSizeF(std::max(6.0, QApplication::font().pointSizeF() - 1.0));
  font.setWeight(QFont::Normal);
  _form->downloadStatusTextField->setFont(font);
  updateVideoDownloaderIfAppropriate();
}

// ---- The daily update check ----

bool YouTubeDownloaderWindowController::shouldCheckForDownloaderUpdate() const {
  const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(LastVideoDownloaderUpdateCheck);
  // A missing, mistyped or invalid date counts as never checked, so the check is due.
  if (stored.typeId() != QMetaType::QDateTime || !stored.toDateTime().isValid()) {
    return true;
  }
  // A date in the future is not due until it lies a whole day in the past.
  return stored.toDateTime().msecsTo(QDateTime::currentDateTimeUtc()) >= kUpdateIntervalMs;
}

// The early returns store no date, so a missing feed address or service is tried again the next
// time a window loads. Only a check that is really sent uses up the day.
void YouTubeDownloaderWindowController::updateVideoDownloaderIfAppropriate() {
  if (!shouldCheckForDownloaderUpdate()) {
    logLine(QStringLiteral("Not checking for downloader update."));
    return;
  }
  const QString feedText =
      Bundle::mainBundle().objectForInfoDictionaryKey(VideoDownloaderUpdateFeedURL).toString();
  const QUrl feedURL(feedText, QUrl::StrictMode);
  // An address without a scheme parses as a relative URL and is refused here, unlike one typed by
  // the user.
  if (feedText.isEmpty() || !feedURL.isValid() || feedURL.isRelative()) {
    logLine(QStringLiteral("Unable to get feed URL"));
    return;
  }
  ZembrixVideoDownloaderAPIv1Proxy *downloader = xpcServiceAllowingCreation(true);
  if (!downloader) {
    logLine(QStringLiteral("Unable to get downloader"));
    return;
  }
  // controlTextDidChange reads this flag, so typing during the update cannot enable Download
  // again.
  _isUpdating = true;
  _form->downloadButton->setEnabled(false);
  _form->downloadStatusTextField->setText(localizedString(QStringLiteral("Updating video downloader…")));
  _form->downloadStatusTextField->setVisible(true);
  // Stored before the call: a check that fails or never answers still counts for the day.
  UserDefaults::standardUserDefaults()->setDate(QDateTime::currentDateTimeUtc(),
                                                LastVideoDownloaderUpdateCheck);
  logLine(QStringLiteral("Checking for downloader update…"));
  QPointer<YouTubeDownloaderWindowController> weak(this);
  // Read after xpcServiceAllowingCreation, which may have made a new connection and raised the
  // number.
  const quint64 generation = _connectionGeneration;
  downloader->checkAndPerformUpdatesFrom(feedURL, [weak, generation](qint64 result) {
    Dispatch::mainAsync([weak, generation, result] {
      if (!weak || weak->_ended || weak->_connectionGeneration != generation) {
        return;
      }
      // The result only chooses the log line. Whatever its value, the form is unlocked below.
      switch (result) {
      case 0:
        logLine(QStringLiteral("Downloader update check failed."));
        break;
      case 1:
        logLine(QStringLiteral("Downloader update check completed - was already up-to-date."));
        break;
      case 2:
        logLine(QStringLiteral("Downloader update check completed - updated to latest version."));
        break;
      default:
        break;
      }
      weak->_isUpdating = false;
      // Runs after the flag is cleared, so the button follows whatever was typed while the update
      // ran.
      weak->controlTextDidChange(Notification(kControlTextDidChange, weak->_form->videoURL));
      weak->_form->downloadStatusTextField->setVisible(false);
    });
  });
}

// ---- The address field ----

QUrl YouTubeDownloaderWindowController::acceptableAddress(const QString &text) {
  // Whatever the URL parser takes, as the user typed it (an address without a scheme too; yt-dlp
  // tries it as a web address). It reaches yt-dlp after "--", so it is never taken for an option.
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    return {};
  }
  // Strict parsing refuses what tolerant parsing would repair, such as a space inside the address.
  // An empty QUrl stands for refusal, and callers test for that.
  const QUrl url(trimmed, QUrl::StrictMode);
  return url.isValid() ? url : QUrl();
}

// Decides whether Download is enabled, from the update flag and the current text. It is also
// called directly when the update ends and when the form is restored, since the text does not
// change then.
void YouTubeDownloaderWindowController::controlTextDidChange(const Notification &notification) {
  if (!_form || notification.object().qobject() != _form->videoURL) {
    return;
  }
  _form->downloadButton->setEnabled(!_isUpdating && !acceptableAddress(_form->videoURL->text()).isEmpty());
}

// ---- The connection ----

ZembrixVideoDownloaderAPIv1Proxy *
YouTubeDownloaderWindowController::xpcServiceAllowingCreation(bool allowCreation) {
  // A connection that ended while nothing was asked of it (the service left or went down in between)
  // is made anew, as the service is started again on demand.
  if (_downloader && allowCreation && !_downloadServiceConnection->isValid()) {
    // The proxy and the connection are set and cleared together, so a proxy implies a connection
    // to ask. The reset clears the proxy, which makes the block below create a new pair.
    resetXPCState();
  }
  if (!_downloader && allowCreation) {
    auto connection =
        XPCConnection::connectionWithServiceName(ZembrixVideoDownloaderAPI::v1ServiceIdentifier());
    connection->setRemoteObjectInterface(ZembrixVideoDownloaderAPIv1::xpcInterface());
    connection->resume();
    _downloadServiceConnection = connection;
    // Callbacks carry the number they were made with. If this is 4, a reset makes it 5 and the
    // next connection 6, so a late callback with 4 matches neither.
    const quint64 generation = ++_connectionGeneration;
    QPointer<YouTubeDownloaderWindowController> weak(this);
    _downloader = std::make_unique<ZembrixVideoDownloaderAPIv1Proxy>(
        connection->remoteObjectProxyWithErrorHandler([weak, generation](const Error &error) {
          Dispatch::mainAsync([weak, generation, error] {
            // A connection that was reset on purpose reports its pending calls too: not a failure.
            if (weak && weak->_connectionGeneration == generation && weak->_downloader) {
              weak->handleXPCFailureWithError(error);
            }
          });
        }));
  }
  return _downloader.get();
}

// Gives up the connection and raises the generation, so that callbacks still queued for it are
// dropped. Errors reported because of the invalidation are compared on the main thread later, when
// the number has already moved on.
void YouTubeDownloaderWindowController::resetXPCState() {
  if (_downloadServiceConnection) {
    _downloadServiceConnection->invalidate();
  }
  _downloadServiceConnection.reset();
  _downloader.reset();
  ++_connectionGeneration;
}

// The connection's error goes to the log only. The empty error and address passed on become a
// general failure with code 0, which shows the alert and ends the sheet. This holds for a failure
// during the update check too, as it uses the same connection.
void YouTubeDownloaderWindowController::handleXPCFailureWithError(const Error &error) {
  if (_ended) {
    return;
  }
  SystemLog::log(QStringLiteral("XPC error: %@"), {error.description()});
  handleDownloadCompleteWithError(Error(), QUrl(), true);
  resetXPCState();
}

// ---- Downloading ----

void YouTubeDownloaderWindowController::downloadFile(const ActionSender &) {
  // The button, the Return key and the registered action all lead here, and the action does not
  // look at the button's state. So a running download and the address are checked again; a held
  // progress object means a download is running.
  if (_ended || _downloadProgress) {
    return;
  }
  const QUrl url = acceptableAddress(_form->videoURL->text());
  if (url.isEmpty()) {
    return;
  }
  ZembrixVideoDownloaderAPIv1Proxy *downloader = xpcServiceAllowingCreation(true);
  if (!downloader) {
    handleXPCFailureWithError(Error());
    return;
  }
  QPointer<YouTubeDownloaderWindowController> weak(this);
  const quint64 generation = _connectionGeneration;
  // The reply is queued to the main thread, so it is handled after showDownloadingForm has run,
  // even if the service answers at once.
  setDownloadProgress(
      downloader->downloadVideAtURL(url, [weak, generation](const Error &error, const QUrl &file) {
        Dispatch::mainAsync([weak, generation, error, file] {
          if (weak && weak->_connectionGeneration == generation) {
            weak->handleDownloadCompleteWithError(error, file, true);
          }
        });
      }));
  showDownloadingForm();
}

void YouTubeDownloaderWindowController::showDownloadingForm() {
  // Taken before Download is hidden, as that can move Cancel; restoreForm puts it back from this.
  _cancelButtonFrame = _form->cancelButton->geometry();
  _form->titleTextField->setText(localizedString(QStringLiteral("Download in progress...")));
  _form->videoURL->setVisible(false);
  _form->progressIndicator->setVisible(true);
  _form->downloadStatusTextField->setVisible(true);
  // Cancel takes Download's place: the row's last button.
  _form->downloadButton->setVisible(false);
  _form->progressIndicator->setRange(0, kProgressSteps);
  _form->progressIndicator->setValue(0);
  _form->downloadStatusTextField->setText(localizedString(QStringLiteral("Downloading video...")));
}

// Returns to the address form with the typed text untouched, so the user can correct it and try
// again. Cancel is enabled again because cancel() may have disabled it.
void YouTubeDownloaderWindowController::restoreForm() {
  _form->titleTextField->setText(localizedString(QStringLiteral("Video URL:")));
  _form->videoURL->setVisible(true);
  // An unset rectangle is not valid, so Cancel stays where it is if no download form was shown
  // before.
  if (_cancelButtonFrame.isValid()) {
    _form->cancelButton->setGeometry(_cancelButtonFrame);
  }
  _form->cancelButton->setEnabled(true);
  _form->downloadButton->setVisible(true);
  _form->downloadStatusTextField->setVisible(false);
  _form->progressIndicator->setVisible(false);
  _form->progressIndicator->setRange(0, kProgressSteps);
  _form->progressIndicator->setValue(0);
  controlTextDidChange(Notification(kControlTextDidChange, _form->videoURL));
}

// Replaces the tracked download; null ends the tracking and lets downloadFile start another. The
// old object is disconnected first, so its later changes no longer schedule updates.
void YouTubeDownloaderWindowController::setDownloadProgress(std::shared_ptr<Progress> progress) {
  if (_downloadProgress) {
    QObject::disconnect(_downloadProgress.get(), nullptr, this, nullptr);
  }
  _downloadProgress = std::move(progress);
  if (_downloadProgress) {
    // Counts change on the connection's thread; the bar follows on the main thread.
    QObject::connect(
        _downloadProgress.get(), &Progress::changed, this, [this] { scheduleProgressUpdate(); },
        Qt::QueuedConnection);
  }
  // Shows the first status without waiting for a change. With null the update returns early and
  // leaves the bar as it is.
  scheduleProgressUpdate();
}

// Merges bursts: fifty changes before the main thread gets to the update cause one redraw, which
// reads the latest counts.
void YouTubeDownloaderWindowController::scheduleProgressUpdate() {
  if (_progressUpdateScheduled) {
    return;
  }
  _progressUpdateScheduled = true;
  QPointer<YouTubeDownloaderWindowController> weak(this);
  Dispatch::mainAsync([weak] {
    if (weak) {
      // Cleared before the redraw, so that a change arriving from then on schedules another one.
      weak->_progressUpdateScheduled = false;
      weak->updateProgressBar();
    }
  });
}

void YouTubeDownloaderWindowController::updateProgressBar() {
  if (!_form || !_downloadProgress) {
    return;
  }
  const qint64 total = _downloadProgress->totalUnitCount();
  const qint64 completed = _downloadProgress->completedUnitCount();
  const double fraction = _downloadProgress->fractionCompleted();
  QProgressBar *bar = _form->progressIndicator;
  // A real position needs a known total and some data received. A total of zero or below means the
  // size is not known, and the bar shows it is busy instead.
  if (total != 0 && completed != 0 && total > 0) {
    bar->setRange(0, kProgressSteps);
    // A fraction of 0.256 puts the bar at 256 of 1000, while the text below says 25%. The text
    // rounds down, so 99.9% does not read as 100%.
    bar->setValue(static_cast<int>(std::lround(fraction * kProgressSteps)));
  } else {
    bar->setRange(0, 0); // indeterminate: the bar shows its busy animation
  }
  const QString downloaded = localizedString(QStringLiteral("Downloaded"));
  QString status;
  // The counts are cast to unsigned only where they are at least 1, so a negative total cannot
  // turn into a huge size. It gives the text without a total.
  if (completed >= 1 && total >= 1) {
    status = Format::string(QStringLiteral("%@ %ld%% (%@ of %@)"),
                            {downloaded, static_cast<qlonglong>(std::floor(fraction * 100.0)),
                             NumberBRVExtensions::humanReadableBase10(static_cast<quint64>(completed)),
                             NumberBRVExtensions::humanReadableBase10(static_cast<quint64>(total))});
  } else if (completed >= 1) {
    status = Format::string(QStringLiteral("%@ %@"), {downloaded, NumberBRVExtensions::humanReadableBase10(
                                                                      static_cast<quint64>(completed))});
  } else {
    status = localizedString(QStringLiteral("Preparing to download..."));
  }
  _form->downloadStatusTextField->setText(status);
}

// A running download is only asked to stop, and the sheet stays until the reply comes through
// handleDownloadCompleteWithError. With no download running, the sheet ends at once.
void YouTubeDownloaderWindowController::cancel(const ActionSender &) {
  if (_ended) {
    return;
  }
  if (_downloadProgress && _downloadServiceConnection) {
    // The service answers with code 7, which ends the sheet.
    _form->cancelButton->setEnabled(false);
    _downloadProgress->cancel();
    return;
  }
  // Also drops the answer of an update check still under way.
  resetXPCState();
  endSheetWithReturnCode(0);
}

// Accepts only a regular file directly inside a UUID-named folder that itself lies directly in the
// temporary directory. The file must exist already.
bool YouTubeDownloaderWindowController::isServiceDownloadLocation(const QUrl &fileURL) {
  if (!fileURL.isLocalFile()) {
    return false;
  }
  const QFileInfo file(fileURL.toLocalFile());
  struct stat info {};
  // lstat does not follow links, so a link is refused even when it points to a regular file.
  if (::lstat(QFile::encodeName(file.absoluteFilePath()).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  const QFileInfo folder(file.absolutePath());
  // QUuid also parses the form in braces, which has 38 characters. The length of 36 admits only
  // the plain form with hyphens.
  if (folder.isSymLink() || QUuid::fromString(folder.fileName()).isNull() || folder.fileName().size() != 36) {
    return false;
  }
  const QString temporary = QFileInfo(StandardPaths::temporaryDirectory()).canonicalFilePath();
  // Both sides are resolved, so a temporary directory reached through a link still matches. A path
  // that does not exist resolves to an empty string, and the first test keeps two empty strings
  // from counting as equal.
  return !temporary.isEmpty() && QFileInfo(folder.absolutePath()).canonicalFilePath() == temporary;
}

void YouTubeDownloaderWindowController::handleDownloadCompleteWithError(const Error &error,
                                                                        const QUrl &downloadLocation,
                                                                        bool showDialog) {
  if (_ended) {
    return; // a sheet ends once
  }
  _form->downloadStatusTextField->setVisible(false);
  Error failure = error;
  if (!failure && !downloadLocation.isEmpty()) {
    // Only a movie or picture where the service puts downloads is handed on to the import.
    if (isServiceDownloadLocation(downloadLocation) &&
        LibraryImportPipeline::fileUrlsAreValidForImport({downloadLocation})) {
      // Stored before the sheet ends, so the location is there for whatever runs on return code 1.
      _downloadedFileLocation = downloadLocation;
      endSheetWithReturnCode(1);
      setDownloadProgress(nullptr);
      resetXPCState();
      return;
    }
    SystemLog::log(QStringLiteral("Refused the downloaded file %@"), {downloadLocation.toLocalFile()});
  }
  if (!failure) {
    // Reached with no file, or with one that was refused above. Code 0 leads to the default case
    // below, which ends the sheet.
    failure = Error::withDescription(ZembrixVideoDownloaderErrorDomain, 0,
                                     QStringLiteral("A failure occurred when downloading the video."));
  }
  const qint64 code = failure.code();
  // A cancelled download gets no alert, as the user asked for it.
  if (showDialog && code != valueOfVideoFailureError(VideoFailureError::cancelled)) {
    showDownloadFailureAlert();
  }
  // These four codes keep the sheet open for another try; any other code ends it with 0. Both ways
  // clear the progress and the connection, so a new try starts on a new connection.
  switch (code) {
  case 1:
  case 3:
  case 4:
  case 6:
    restoreForm();
    setDownloadProgress(nullptr);
    resetXPCState();
    break;
  default:
    endSheetWithReturnCode(0);
    setDownloadProgress(nullptr);
    resetXPCState();
    break;
  }
}

void YouTubeDownloaderWindowController::showDownloadFailureAlert() {
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Zembrix was unable to download this video.")));
  alert.setInformativeText(
      localizedString(QStringLiteral("There was a problem downloading the video. Please verify that the URL "
                                     "is correct or try again later.")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.runModal();
}

void YouTubeDownloaderWindowController::endSheetWithReturnCode(int returnCode) {
  if (_ended) {
    return;
  }
  // Set before the window call, so anything that call leads back to here finds the sheet already
  // ended. Nothing here clears it, so a controller serves one sheet.
  _ended = true;
  window()->endAsSheet(static_cast<ModalResponse>(returnCode));
}
