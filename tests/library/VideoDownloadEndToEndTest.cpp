// End to end: the download sheet, the real service program and Debian's yt-dlp from the built-in bundle
// fetch the movie that a page served on 127.0.0.1 shows.
#include "library/YouTubeDownloaderWindowController.h"

#include "library/ImportWindowController.h"
#include "library/LibraryViewController.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDVideo.h"
#include "support/ImportFixture.h"

#include "downloader/interface/ZembrixVideoDownloaderAPI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/ipc/XPCServiceLocator.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ScriptedPresenter.h"
#include "tests/support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs ffmpeg to the end and returns the bytes of the file it wrote. The synthetic source gives 30
// frames a second for one second, so about 30 frames of 320x240. An empty array stands for
// failure, which the callers assert against.
QByteArray makeMovie(const QString &path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=320x240:rate=30"), QStringLiteral("-t"), QStringLiteral("1"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
  // waitForFinished is false both when the program could not start and when a minute has passed,
  // so the exit code is only looked at for a process that ended.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
    return {};
  }
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page on the test's server that shows the movie at `mediaPath` in an HTML5 video element.
void servePage(LocalHttpServer &server, const QString &pagePath, const QString &mediaPath) {
  // The source is a path without host or port, so it resolves against the address the page itself
  // came from. The downloader has to read the page to find the movie.
  LocalHttpServer::Response page = LocalHttpServer::respond(
      200,
      "<!DOCTYPE html><html><head><title>Driver swing</title></head><body><video controls><source src=\"" +
          mediaPath.toUtf8() + "\" type=\"video/mp4\"></video></body></html>");
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
  server.setResponse(pagePath, page);
}

// The service program of this build serves the sheet; false when ffmpeg cannot make the test movie.
bool prepareService() {
  // cleanPath folds the "..": a test binary in /b/tests gives /b, and the service program is then
  // /b/libexec/zembrix/ZembrixVideoDownloader.
  const QString build = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
  XPCServiceLocator::setExecutableForService(ZembrixVideoDownloaderAPI::v1ServiceIdentifier(),
                                             build +
                                                 QStringLiteral("/libexec/zembrix/ZembrixVideoDownloader"));
  // Checked today already: the feed's address is not reachable from a test.
  UserDefaults::standardUserDefaults()->setDate(
      QDateTime::currentDateTimeUtc(), YouTubeDownloaderWindowController::LastVideoDownloaderUpdateCheck);
  // Looks only for ffmpeg on the PATH. The service path and the date above are set in either case,
  // and an ffmpeg that is present but fails shows up later as an empty movie.
  return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Members are destroyed in reverse order, so the sheet goes before its parent window, and the
// scope goes before the presenter whose address it holds.
class VideoDownloadEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies can
    // rely on a non-empty movie and an open sheet.
    if (!prepareService()) {
      GTEST_SKIP() << "ffmpeg is not installed";
    }
    movie = makeMovie(work.filePath(QStringLiteral("swing.mp4")));
    ASSERT_FALSE(movie.isEmpty());
    parent.show();
    parent.beginSheet(sheet.window(), [this](ModalResponse code) { returnCode = code; });
  }

  QTemporaryDir work;
  QByteArray movie;
  LocalHttpServer server;
  ScriptedPresenter presenter;
  PresenterScope scope{&presenter};
  AppWindow parent;
  YouTubeDownloaderWindowController sheet;
  // Replaced by the sheet's completion handler. The tests read it only after hasEnded() has turned
  // true.
  ModalResponse returnCode = ModalResponseStop;
};

TEST_F(VideoDownloadEndToEndTest, TheSheetAndTheServiceFetchTheMovieOfAPage) {
  LocalHttpServer::Response media = LocalHttpServer::respond(200, movie);
  media.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("video/mp4")));
  server.setResponse(QStringLiteral("/media/swing.mp4"), media);
  servePage(server, QStringLiteral("/lesson/driver.html"), QStringLiteral("/media/swing.mp4"));
  sheet.videoURL()->setText(server.url(QStringLiteral("/lesson/driver.html")));
  // Setting the text must be enough to enable the button. A click on a disabled button does
  // nothing, and the wait below would run to its limit.
  ASSERT_TRUE(sheet.downloadButton()->isEnabled());
  sheet.downloadButton()->click();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return sheet.hasEnded(); }, 180000));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
  ASSERT_EQ(returnCode, 1);
  QFile downloaded(sheet.downloadedFileLocation().toLocalFile());
  ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly)) << qPrintable(downloaded.fileName());
  // Comparing all bytes shows that the file arrived complete and was not converted on the way.
  EXPECT_EQ(downloaded.readAll(), movie);
}

TEST_F(VideoDownloadEndToEndTest, AServiceKilledMidDownloadGivesTheAlertAndEndsWithZero) {
  // The zero bytes behind the movie only add length. 4 MiB in pieces of 1024 bytes is about 4096
  // pieces, and at one per 100 ms they need nearly seven minutes, so the download is still running
  // when the service is killed.
  LocalHttpServer::Response slow = LocalHttpServer::respond(200, movie + QByteArray(4 * 1024 * 1024, '\0'));
  slow.firstPieceSize = 16 * 1024;
  slow.pieceSize = 1024;
  slow.intervalMs = 100;
  server.setResponse(QStringLiteral("/media/slow.mp4"), slow);
  servePage(server, QStringLiteral("/lesson/slow.html"), QStringLiteral("/media/slow.mp4"));
  sheet.videoURL()->setText(server.url(QStringLiteral("/lesson/slow.html")));
  sheet.downloadButton()->click();
  // The progress object may not exist yet, hence the null check first. A count above zero shows
  // that the transfer has really begun.
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] { return sheet.downloadProgress() && sheet.downloadProgress()->completedUnitCount() > 0; },
      180000));
  const pid_t service = sheet.downloadServiceConnection()->processIdentifier();
  // This must stop the test before the kill: a pid of 0 would signal the test's own process group,
  // and -1 every process it may signal.
  ASSERT_GT(service, 0);
  // SIGKILL cannot be caught, so the service gets no chance to send a last reply. The sheet has to
  // notice the loss by itself.
  ASSERT_EQ(::kill(service, SIGKILL), 0);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return sheet.hasEnded(); }, 30000));
  EXPECT_EQ(returnCode, 0);
  // An assertion, not an expectation, because constFirst() below needs a list that is not empty.
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_EQ(presenter.shownAlerts().constFirst().messageText,
            QStringLiteral("Zembrix was unable to download this video."));
}

// The whole way from the library's Download action: the sheet, the service, the staging 0.1 s after
// the sheet ended and the import into a folder of a real data bundle.
class VideoDownloadIntoLibraryTest : public import_test::ImportFixture {};

TEST_F(VideoDownloadIntoLibraryTest, TheDownloadedMovieLandsInTheLibrary) {
  if (!prepareService()) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const QByteArray movie = makeMovie(root.filePath(QStringLiteral("swing.mp4")));
  ASSERT_FALSE(movie.isEmpty());
  LocalHttpServer server;
  server.setResponse(QStringLiteral("/media/swing.mp4"), LocalHttpServer::respond(200, movie));
  servePage(server, QStringLiteral("/lesson/driver.html"), QStringLiteral("/media/swing.mp4"));
  BRVCDModel *pro = addModel(QStringLiteral("Pro"));

  ScriptedPresenter presenter;
  PresenterScope scope(&presenter);
  AppWindow window;
  LibraryViewController library;
  window.setContentView(library.view());
  window.show();
  // The action is sent by name, as a menu item would send it, and the result tells whether the
  // controller handled it.
  ASSERT_TRUE(library.tryToPerform(QStringLiteral("downloadFromYouTube:"), {}));
  YouTubeDownloaderWindowController *sheet = library.youTubeDownloaderWindowController();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(window.attachedSheet(), sheet->window());
  sheet->videoURL()->setText(server.url(QStringLiteral("/lesson/driver.html")));
  sheet->downloadButton()->click();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return sheet->hasEnded(); }, 180000));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  // The import sheet follows with the one downloaded file staged.
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] { return library.importPipeline()->importWindowController() != nullptr; }, 10000));
  ImportWindowController *import = library.importPipeline()->importWindowController();
  // Exactly one item is expected, and the calls to first() below depend on it.
  ASSERT_EQ(import->numberOfAvailableItems(), 1);
  import->arrangedObjects().first()->setToImport(true);
  import->arrangedObjects().first()->setParentObject(pro);
  import->closeImport();
  // The import goes on after closeImport() returns, so the event loop runs until the record
  // appears in the chosen model.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return pro->videos().size() == 1; }, 30000));
  BRVCDVideo *video = pro->videos().first();
  EXPECT_EQ(import_test::readFile(video->fullFileLocation().toLocalFile()), movie);
}

} // namespace
