// The download sheet against a stand-in service that listens on the real service name over the real
// socket layer, so every reply, error and progress change crosses a connection as it does in the app.
#include "library/YouTubeDownloaderWindowController.h"

#include "downloader/interface/VideoFailureError.h"
#include "downloader/interface/ZembrixVideoDownloaderAPI.h"
#include "downloader/interface/ZembrixVideoDownloaderAPIv1.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/ipc/XPCListener.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/support/NumberBRVExtensions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// Defaults key for the date of the last update check. A test that needs a check to run removes
// this key before openSheet(), because SetUp stores the current time under it.
const QString kLastCheck = YouTubeDownloaderWindowController::LastVideoDownloaderUpdateCheck;
// failureAlerts() compares this text exactly, so an alert with any other wording is not counted as
// a failed download.
const QString kFailureMessage = QStringLiteral("Zembrix was unable to download this video.");

// What the stand-in service saw and what it holds unanswered. Calls arrive on connection threads.
struct ServiceState {
  // Guards the fields below, which connection threads write while the test thread polls them.
  // QMutex is not recursive, so a thread that holds it must not call a helper such as
  // updateChecks(), which locks it again.
  QMutex mutex;
  int updateChecks = 0;
  int downloads = 0;
  // Any value from 0 up is sent back at once. Tests change this without the lock, so it has to be
  // set before openSheet() can start a check.
  qint64 updateAnswer = 1; // -1: keep the check unanswered
  ZembrixVideoDownloaderAPIv1::UpdateCompletionHandler pendingUpdate;
  ZembrixVideoDownloaderAPIv1::DownloadCompletionHandler pendingDownload;
  // The very object handed back from the download call. Unit counts set on it are what the sheet's
  // status line shows, and a cancel pressed in the sheet arrives here.
  std::shared_ptr<Progress> serviceProgress;
  QUrl downloadURL;
  // Kept in the order of acceptance, so constLast() is the newest connection. Tests invalidate
  // that one to act out a service that goes away.
  QList<std::shared_ptr<XPCConnection>> connections;
};

// One of these is made for each accepted connection, but all share one ServiceState, so the counts
// run on when the sheet connects again.
class StandInDownloader : public ZembrixVideoDownloaderAPIv1 {
public:
  explicit StandInDownloader(std::shared_ptr<ServiceState> state) : _state(std::move(state)) {}
  // Never answers by itself: the reply is parked until the test calls replyToDownload(). There is
  // room for one parked reply, and a second call would replace the first.
  std::shared_ptr<Progress> downloadVideAtURL(const QUrl &url, DownloadCompletionHandler reply) override {
    auto progress = std::make_shared<Progress>(0);
    QMutexLocker lock(&_state->mutex);
    ++_state->downloads;
    _state->downloadURL = url;
    _state->pendingDownload = std::move(reply);
    _state->serviceProgress = progress;
    return progress;
  }
  void checkAndPerformUpdatesFrom(const QUrl &, UpdateCompletionHandler reply) override {
    QMutexLocker lock(&_state->mutex);
    ++_state->updateChecks;
    if (_state->updateAnswer >= 0) {
      // The reply runs with the mutex held, so nothing it calls on this thread may lock the state
      // again.
      reply(_state->updateAnswer);
    } else {
      _state->pendingUpdate = std::move(reply);
    }
  }

private:
  std::shared_ptr<ServiceState> _state;
};

class StandInDelegate : public XPCListenerDelegate {
public:
  explicit StandInDelegate(std::shared_ptr<ServiceState> state) : _state(std::move(state)) {}
  // The interface and the exported object are set before resume(), so that the first call to come
  // in already finds its target.
  bool shouldAcceptNewConnection(XPCListener *, const std::shared_ptr<XPCConnection> &connection) override {
    connection->setExportedInterface(ZembrixVideoDownloaderAPIv1::xpcInterface());
    connection->setExportedObject(
        std::make_shared<ZembrixVideoDownloaderAPIv1Exporter>(std::make_shared<StandInDownloader>(_state)));
    connection->resume();
    QMutexLocker lock(&_state->mutex);
    _state->connections.append(connection);
    return true;
  }

private:
  std::shared_ptr<ServiceState> _state;
};

// Every line of the diagnostic log so far.
QString diagnosticLog() {
  QString text;
  // Hidden also makes the iterator descend into hidden folders, so a log kept below a dot folder
  // in the home directory is found too.
  QDirIterator it(QDir::homePath(), {QStringLiteral("Zembrix Log *.log")}, QDir::Files | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) {
      text += QString::fromUtf8(file.readAll());
    }
  }
  return text;
}

// Each test runs a listener, a parent window and at most one sheet at a time. The usual path is
// openSheet(), startDownload(), then replyToDownload(), with the outcome read from `ends`,
// `returnCode` and the alerts the presenter recorded. Replies and progress cross a connection, so
// tests wait for them by running the event loop.
class YouTubeDownloaderSheetTest : public ::testing::Test {
protected:
  void SetUp() override {
    listener = std::make_unique<XPCListener>(ZembrixVideoDownloaderAPI::v1ServiceIdentifier());
    listener->setDelegate(&delegate);
    Error error;
    // A fatal failure in SetUp keeps the test body from running, so no test opens a sheet without
    // a listening service.
    ASSERT_TRUE(listener->start(&error)) << qPrintable(error.description());
    // Checked today already, unless a test says otherwise.
    UserDefaults::standardUserDefaults()->setDate(QDateTime::currentDateTimeUtc(), kLastCheck);
    parent.show();
  }
  void TearDown() override {
    // The sheet goes first, so that the connections invalidated below cannot be reported to it as
    // a failed download.
    sheet.reset();
    {
      QMutexLocker lock(&state->mutex);
      state->pendingDownload = {};
      state->pendingUpdate = {};
      for (const auto &connection : std::as_const(state->connections)) {
        connection->invalidate();
      }
    }
    listener.reset();
  }

  // Opens the sheet on the parent window as the library does.
  void openSheet() {
    // Replaces the sheet of an earlier case. Loops that open several sheets must set `ends` back
    // to 0 themselves, and `returnCode` keeps its old value until the new sheet ends.
    sheet = std::make_unique<YouTubeDownloaderWindowController>();
    parent.beginSheet(sheet->window(), [this](ModalResponse code) {
      returnCode = code;
      // Counts the calls instead of setting a flag, so that a test can tell a sheet that ended
      // once from one that ended twice.
      ++ends;
    });
  }
  // Types an address and presses Download; waits until the service has the call.
  // Return in the field starts it as the button does.
  void startDownload(const QString &address = QStringLiteral("https://videos.example.com/watch?v=swing"),
                     bool byReturn = false) {
    sheet->videoURL()->setText(address);
    // ASSERT_TRUE leaves only this helper. The calling test goes on and fails at its own later
    // checks.
    ASSERT_TRUE(sheet->downloadButton()->isEnabled());
    if (byReturn) {
      QTest::keyClick(sheet->videoURL(), Qt::Key_Return);
    } else {
      sheet->downloadButton()->click();
    }
    // Works only if no reply is parked from before, or the wait would be over at once.
    // replyToDownload() empties the slot, which lets a loop start one download after another.
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
      QMutexLocker lock(&state->mutex);
      return state->pendingDownload != nullptr;
    }));
  }
  // Needs a finished startDownload(), which guarantees a parked reply. The reply is moved out
  // under the lock and called after the lock is released, so each download is answered once and
  // the call cannot block on the mutex.
  void replyToDownload(const Error &error, const QUrl &file) {
    ZembrixVideoDownloaderAPIv1::DownloadCompletionHandler reply;
    {
      QMutexLocker lock(&state->mutex);
      reply = std::exchange(state->pendingDownload, {});
    }
    reply(error, file);
  }
  int updateChecks() {
    QMutexLocker lock(&state->mutex);
    return state->updateChecks;
  }
  // Counts since the last presenter.clear(), so loops over several cases clear the presenter first
  // and then expect exactly one.
  int failureAlerts() const {
    int count = 0;
    for (const AlertRequest &alert : presenter.shownAlerts()) {
      count += alert.messageText == kFailureMessage ? 1 : 0;
    }
    return count;
  }
  // The form with the address field and Download back, the sheet still open.
  void expectForm(const QString &address) {
    EXPECT_EQ(ends, 0);
    // isVisibleTo() asks whether the widget would show if the window did, so the result depends on
    // the sheet's own hiding and not on the state of the window.
    EXPECT_TRUE(sheet->videoURL()->isVisibleTo(sheet->window()));
    EXPECT_EQ(sheet->videoURL()->text(), address);
    EXPECT_TRUE(sheet->downloadButton()->isVisibleTo(sheet->window()));
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet->progressIndicator()->isVisibleTo(sheet->window()));
    EXPECT_FALSE(sheet->downloadStatusTextField()->isVisibleTo(sheet->window()));
    EXPECT_EQ(sheet->titleTextField()->text(), QStringLiteral("Video URL:"));
    // A failure that keeps the sheet open still drops the connection, so the next download has to
    // make a new one.
    EXPECT_FALSE(sheet->downloadServiceConnection());
  }

  std::shared_ptr<ServiceState> state = std::make_shared<ServiceState>();
  // Built from `state`, which must therefore stay declared above it. The same holds for
  // `presenter` and the scope that points to it.
  StandInDelegate delegate{state};
  std::unique_ptr<XPCListener> listener;
  ScriptedPresenter presenter;
  PresenterScope presenterScope{&presenter};
  AppWindow parent;
  std::unique_ptr<YouTubeDownloaderWindowController> sheet;
  ModalResponse returnCode = ModalResponseStop;
  int ends = 0;
};

TEST_F(YouTubeDownloaderSheetTest, TheUpdateCheckRunsOnceADay) {
  struct Case {
    const char *name;
    // The stored value, made when the case runs (`now` is that moment).
    std::function<QVariant(const QDateTime &now)> stored;
    bool due;
  };
  const QList<Case> cases = {
      {"never checked", [](const QDateTime &) { return QVariant(); }, true},
      {"86399 s ago", [](const QDateTime &now) { return QVariant(now.addSecs(-86399)); }, false},
      {"86400 s ago", [](const QDateTime &now) { return QVariant(now.addSecs(-86400)); }, true},
      {"a string", [](const QDateTime &) { return QVariant(QStringLiteral("2026-01-01")); }, true},
      // Not due until it lies a whole day in the past.
      {"in the future", [](const QDateTime &now) { return QVariant(now.addSecs(3600)); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Taken just before the sheet opens, because the 86399 s case has a single second to spare: a
    // date made earlier could reach 86400 s, a full day, and turn due.
    const QVariant stored = c.stored(QDateTime::currentDateTimeUtc());
    // An invalid value stands for no stored date, so the key is removed rather than written.
    if (stored.isValid()) {
      UserDefaults::standardUserDefaults()->setObject(stored, kLastCheck);
    } else {
      UserDefaults::standardUserDefaults()->removeObjectForKey(kLastCheck);
    }
    // The count carries over from earlier cases, so each case is measured against its own starting
    // point.
    const int before = updateChecks();
    openSheet();
    // Checked before the event loop runs: the sheet connects while it opens, and only when a check
    // is due.
    EXPECT_EQ(sheet->downloadServiceConnection() != nullptr, c.due);
    if (c.due) {
      ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return updateChecks() == before + 1; }));
      const QDateTime stored = UserDefaults::standardUserDefaults()->dateForKey(kLastCheck);
      // Starting a check replaces the stored value with the current time, whatever was there, the
      // string included. Five seconds allow for a slow run.
      EXPECT_LE(std::abs(stored.secsTo(QDateTime::currentDateTimeUtc())), 5);
      // Lets the check finish, so that cancel() below meets an idle sheet.
      ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !sheet->isUpdating(); }));
    }
    sheet->cancel();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(returnCode, 0);
    ends = 0;
  }
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
}

TEST_F(YouTubeDownloaderSheetTest, WithoutAFeedAddressNothingIsCheckedOrStored) {
  QTemporaryDir bundle;
  QFile info(bundle.filePath(QStringLiteral("Info.plist")));
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
             "<string>com.tavoquelsin.Zembrix</string></dict></plist>");
  info.close();
  // Must be in place before openSheet(), since the feed address is looked up while the sheet
  // opens. This property list holds an identifier and no feed address.
  Bundle::setMainBundlePath(bundle.path());
  UserDefaults::standardUserDefaults()->removeObjectForKey(kLastCheck);
  openSheet();
  Bundle::setMainBundlePath(QString());
  EXPECT_FALSE(sheet->downloadServiceConnection());
  // No date is stored when no check could start, so the next sheet to open still counts as due.
  EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey(kLastCheck).isValid());
  EXPECT_TRUE(diagnosticLog().contains(QStringLiteral("Unable to get feed URL")));
}

TEST_F(YouTubeDownloaderSheetTest, AnUnknownUpdateResultRestoresTheFormAndLogsNothing) {
  UserDefaults::standardUserDefaults()->removeObjectForKey(kLastCheck);
  state->updateAnswer = -1;
  // Used as an offset, so that only text logged from here on is examined and entries of earlier
  // tests do not matter.
  const qsizetype logBefore = diagnosticLog().size();
  openSheet();
  sheet->videoURL()->setText(QStringLiteral("https://videos.example.com/swing"));
  EXPECT_TRUE(sheet->isUpdating());
  EXPECT_FALSE(sheet->downloadButton()->isEnabled()) << "no download while the update runs";
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
    QMutexLocker lock(&state->mutex);
    return state->pendingUpdate != nullptr;
  }));
  {
    QMutexLocker lock(&state->mutex);
    // Takes the parked reply out and calls it in one step with 3, a result for which the sheet
    // logs no line and shows no status.
    std::exchange(state->pendingUpdate, {})(3);
  }
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !sheet->isUpdating(); }));
  // The address typed while the update ran is still in the field, so Download becomes available
  // without further typing.
  EXPECT_TRUE(sheet->downloadButton()->isEnabled());
  EXPECT_FALSE(sheet->downloadStatusTextField()->isVisibleTo(sheet->window()));
  EXPECT_TRUE(sheet->downloadServiceConnection()) << "kept for the download that follows";
  const QString logged = diagnosticLog().mid(logBefore);
  EXPECT_TRUE(logged.contains(QStringLiteral("Checking for downloader update")));
  EXPECT_FALSE(logged.contains(QStringLiteral("Downloader update check"))) << qPrintable(logged);
}

TEST_F(YouTubeDownloaderSheetTest, DownloadIsOfferedForWhatTheUrlParserTakesAfterTrimming) {
  openSheet();
  // A scheme is not required. Blanks around the address are dropped, which leaves nothing of the
  // blank-only entry, but a blank inside the host or a bracket that is never closed makes the
  // address invalid.
  const QList<QPair<const char *, bool>> cases = {
      {"https://videos.example.com/watch?v=1", true},
      {"http://127.0.0.1:8080/page.html", true},
      {"  https://videos.example.com/swing  ", true},
      {"videos.example.com/watch?v=x", true},
      {"", false},
      {" \t ", false},
      {"https://exa mple.com/", false},
      {"http://[::1/swing", false},
  };
  for (const auto &[text, enabled] : cases) {
    SCOPED_TRACE(text);
    sheet->videoURL()->setText(QString::fromUtf8(text));
    // Checked straight after setText(), so the button has to follow the field without a key press
    // or a turn of the event loop.
    EXPECT_EQ(sheet->downloadButton()->isEnabled(), enabled);
  }
  // An address without a scheme goes to the service as typed, without the blanks around it.
  startDownload(QStringLiteral(" videos.example.com/watch?v=x "));
  QMutexLocker lock(&state->mutex);
  // Without a scheme QUrl sees no host: the whole address is a path and a query, and it is
  // compared in that form.
  EXPECT_EQ(state->downloadURL, QUrl(QStringLiteral("videos.example.com/watch?v=x")));
}

TEST_F(YouTubeDownloaderSheetTest, TheStatusLineFollowsTheServicesProgress) {
  openSheet();
  startDownload();
  EXPECT_FALSE(sheet->downloadButton()->isVisibleTo(sheet->window()));
  EXPECT_EQ(sheet->titleTextField()->text(), QStringLiteral("Download in progress..."));
  using NumberBRVExtensions::humanReadableBase10;
  struct Case {
    qint64 completed;
    qint64 total;
    QString status;
    bool determinate;
  };
  // The percentage is cut, not rounded: 999 of 1000 is 99.9% and shows as 99%. A total of -1 gives
  // no percentage, and the last case returns to it after a known total, so the bar must also go
  // back to indeterminate.
  const QList<Case> cases = {
      {0, -1, QStringLiteral("Preparing to download..."), false},
      {2500000, 10000000,
       QStringLiteral("Downloaded 25% (%1 of %2)")
           .arg(humanReadableBase10(2500000), humanReadableBase10(10000000)),
       true},
      {999, 1000,
       QStringLiteral("Downloaded 99% (%1 of %2)").arg(humanReadableBase10(999), humanReadableBase10(1000)),
       true},
      {2500000, -1, QStringLiteral("Downloaded %1").arg(humanReadableBase10(2500000)), false},
  };
  // Copied out under the lock so that setUnitCounts() below runs without it.
  std::shared_ptr<Progress> serviceProgress;
  {
    QMutexLocker lock(&state->mutex);
    serviceProgress = state->serviceProgress;
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(qPrintable(c.status));
    serviceProgress->setUnitCounts(c.completed, c.total);
    EXPECT_TRUE(Dispatch::runEventLoopUntil([&] {
      return sheet->downloadStatusTextField()->text() == c.status;
    })) << qPrintable(sheet->downloadStatusTextField()->text());
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator, so a maximum
    // above 0 marks a known total.
    EXPECT_EQ(sheet->progressIndicator()->maximum() > 0, c.determinate);
  }
}

TEST_F(YouTubeDownloaderSheetTest, CancelDuringTheTransferEndsWithZeroAndNoAlert) {
  openSheet();
  startDownload(QStringLiteral("https://videos.example.com/watch?v=swing"), true);
  sheet->cancelButton()->click();
  EXPECT_FALSE(sheet->cancelButton()->isEnabled());
  EXPECT_EQ(ends, 0) << "the sheet waits for the service's answer";
  // The cancel travels over the connection to the service's own Progress. Only the service's
  // answer, sent below, ends the sheet.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
    QMutexLocker lock(&state->mutex);
    return state->serviceProgress->isCancelled();
  }));
  // This code is the one error that ends the sheet without an alert. The others are covered by
  // EachFailureCodeAlertsAndKeepsOrEndsTheSheet.
  replyToDownload(makeDownloadError(VideoFailureError::cancelled), QUrl());
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return ends == 1; }));
  EXPECT_EQ(returnCode, 0);
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
  EXPECT_FALSE(sheet->downloadServiceConnection());
}

TEST_F(YouTubeDownloaderSheetTest, CancelWithoutADownloadEndsAtOnce) {
  openSheet();
  sheet->cancelButton()->click();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(returnCode, 0);
}

TEST_F(YouTubeDownloaderSheetTest, EscapeInTheSheetIsCancel) {
  openSheet();
  sheet->window()->activateWindow();
  // Keyboard focus takes effect only in an active window, so the test waits for that before it
  // focuses the field.
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->window()));
  sheet->videoURL()->setFocus();
  // Sent to the address field, to show that the field lets Escape through to the sheet.
  QTest::keyClick(sheet->videoURL(), Qt::Key_Escape);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return ends == 1; }));
  EXPECT_EQ(returnCode, 0);
}

TEST_F(YouTubeDownloaderSheetTest, EachFailureCodeAlertsAndKeepsOrEndsTheSheet) {
  const QString address = QStringLiteral("https://videos.example.com/watch?v=none");
  struct Case {
    const char *name;
    Error error; // none: a reply with neither error nor file
    bool keepsSheet;
  };
  const QList<Case> cases = {
      {"0 component damaged", makeDownloadError(VideoFailureError::componentDamaged), false},
      {"1 already downloading", makeDownloadError(VideoFailureError::alreadyDownloading), true},
      {"2 communication", makeDownloadError(VideoFailureError::processCommunicationFailed), false},
      {"3 no network", makeDownloadError(VideoFailureError::noNetworkConnection), true},
      {"4 no video", makeDownloadError(VideoFailureError::videoNotFound), true},
      {"5 write failed", makeDownloadError(VideoFailureError::fileWriteFailed), false},
      {"6 download failed", makeDownloadError(VideoFailureError::downloadFailed), true},
      {"neither error nor file", Error(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    presenter.clear();
    ends = 0;
    openSheet();
    startDownload(address);
    replyToDownload(c.error, QUrl());
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return failureAlerts() == 1; }));
    const AlertRequest alert = presenter.shownAlerts().constLast();
    EXPECT_EQ(alert.informativeText,
              QStringLiteral("There was a problem downloading the video. Please verify "
                             "that the URL is correct or try again later."));
    EXPECT_EQ(alert.buttonTitles, QStringList{QStringLiteral("OK")});
    // A kept sheet must show the form with the address intact. The test then cancels it, so both
    // kinds of case arrive at one end with code 0. For the others there is no further wait: the
    // sheet must have ended by the time the alert is seen.
    if (c.keepsSheet) {
      expectForm(address);
      sheet->cancel();
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(returnCode, 0);
  }
}

// Files the stand-in service can name in a successful reply.
class DownloadedFilesTest : public YouTubeDownloaderSheetTest {
protected:
  static QString movie() {
    // Made once per process and then shared. A failure is remembered as well, as an empty path,
    // which makes the later tests of this class skip. Half a second at 30 frames a second gives 15
    // small frames.
    static const QString path = [] {
      // Lies directly in the temporary folder, not in a UUID folder, which is why the same file
      // also serves as a case that must be refused.
      const QString made = QDir(StandardPaths::temporaryDirectory()).filePath(QStringLiteral("made.mp4"));
      QProcess ffmpeg;
      ffmpeg.start(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=160x120:rate=30"), QStringLiteral("-t"),
                    QStringLiteral("0.5"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), made});
      return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? made : QString();
    }();
    return path;
  }
  // A copy of `source` (or `data`) named `name` in a new UUID folder of the temporary folder.
  static QString inDownloadFolder(const QString &name, const QString &source, const QByteArray &data = {}) {
    const QString folder = QDir(StandardPaths::temporaryDirectory())
                               .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    if (!source.isEmpty()) {
      QFile::copy(source, path);
    } else {
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(data);
    }
    return path;
  }
  void SetUp() override {
    YouTubeDownloaderSheetTest::SetUp();
    // The base SetUp has already run, and TearDown still follows a skip, so the listener is
    // released either way. Looking for the program first avoids starting one that is not there.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || movie().isEmpty()) {
      GTEST_SKIP() << "ffmpeg cannot make a movie here";
    }
  }
};

TEST_F(DownloadedFilesTest, AMovieInTheServicesFolderEndsWithOne) {
  openSheet();
  startDownload();
  const QUrl file = QUrl::fromLocalFile(inDownloadFolder(QStringLiteral("Swing.mp4"), movie()));
  replyToDownload(Error(), file);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return ends == 1; }));
  EXPECT_EQ(returnCode, 1);
  EXPECT_EQ(sheet->downloadedFileLocation(), file);
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
  EXPECT_FALSE(sheet->downloadServiceConnection());
}

TEST_F(DownloadedFilesTest, AFileThatCannotBeImportedOrLiesElsewhereIsAFailedDownload) {
  // The helper returns the path of the file, so absolutePath() yields the new UUID folder around
  // it.
  const QString linkFolder = QFileInfo(inDownloadFolder(QStringLiteral("x"), QString(), "x")).absolutePath();
  QFile::link(movie(), linkFolder + QStringLiteral("/Linked.mp4"));
  // Each path breaks one condition: wrong content in a proper folder, a real movie in the wrong
  // place, a link instead of a file, a folder, and a path where nothing exists.
  const QList<QPair<const char *, QString>> cases = {
      {"a web page",
       inDownloadFolder(QStringLiteral("Swing.html"), QString(), "<html><body>no video</body></html>")},
      {"outside a UUID folder", movie()},
      {"a link to a movie", linkFolder + QStringLiteral("/Linked.mp4")},
      {"a folder", QFileInfo(inDownloadFolder(QStringLiteral("x"), QString(), "x")).absolutePath()},
      {"missing",
       QDir(StandardPaths::temporaryDirectory())
           .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/Gone.mp4"))},
  };
  for (const auto &[name, path] : cases) {
    SCOPED_TRACE(name);
    presenter.clear();
    ends = 0;
    openSheet();
    startDownload();
    // The service reports success each time, so the refusal has to come from the sheet's own look
    // at the file.
    replyToDownload(Error(), QUrl::fromLocalFile(path));
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return ends == 1; }));
    EXPECT_EQ(returnCode, 0);
    EXPECT_EQ(failureAlerts(), 1);
    EXPECT_TRUE(sheet->downloadedFileLocation().isEmpty());
  }
}

TEST_F(YouTubeDownloaderSheetTest, AServiceThatGoesAwayMidDownloadGivesTheAlertAndEndsWithZero) {
  openSheet();
  startDownload();
  {
    QMutexLocker lock(&state->mutex);
    state->connections.constLast()->invalidate();
  }
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return ends == 1; }));
  EXPECT_EQ(returnCode, 0);
  // The lost connection and the unanswered download could each be reported. The extra time lets a
  // second report arrive, and the checks after it prove that only one alert and one end came of
  // it.
  Dispatch::runEventLoopFor(200);
  EXPECT_EQ(failureAlerts(), 1);
  EXPECT_EQ(ends, 1);
}

TEST_F(YouTubeDownloaderSheetTest, AConnectionThatEndedWhileIdleIsMadeAnewForTheDownload) {
  UserDefaults::standardUserDefaults()->removeObjectForKey(kLastCheck);
  openSheet();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !sheet->isUpdating(); }));
  // The service goes away between the update check and the download.
  {
    QMutexLocker lock(&state->mutex);
    state->connections.constLast()->invalidate();
  }
  // The sheet still holds the old connection object. Waiting until it knows that this one is
  // invalid makes sure the download starts with a dead connection in hand.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !sheet->downloadServiceConnection()->isValid(); }));
  startDownload();
  {
    QMutexLocker lock(&state->mutex);
    // One connection from the update check and one made for the download.
    EXPECT_EQ(state->connections.size(), 2);
  }
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
}

TEST_F(YouTubeDownloaderSheetTest, CancelDuringTheUpdateCheckEndsOnceWithoutAnAlert) {
  UserDefaults::standardUserDefaults()->removeObjectForKey(kLastCheck);
  state->updateAnswer = -1;
  openSheet();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
    QMutexLocker lock(&state->mutex);
    return state->pendingUpdate != nullptr;
  }));
  sheet->cancelButton()->click();
  // Ends at once, unlike a cancel during a transfer, which waits for the service to answer.
  EXPECT_EQ(ends, 1);
  // The reset connection reports its unanswered check; that is no failed download.
  Dispatch::runEventLoopFor(300);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(returnCode, 0);
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
}

} // namespace
