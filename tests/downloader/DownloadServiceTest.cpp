// Downloads through the real service program and the real client side, over the real socket, against
// an HTTP server on 127.0.0.1, with a stand-in yt-dlp installed as the active bundle.
#include "support/DownloaderTestSupport.h"
#include "tests/support/LocalHttpServer.h"

#include "downloader/interface/VideoFailureError.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace DownloaderTest;

namespace {

// The size is also the seed, so a given size yields the same bytes on every run and a mismatch can
// be reproduced.
QByteArray randomBytes(int size) {
  QByteArray bytes(size, '\0');
  QRandomGenerator generator(size);
  for (char &byte : bytes) {
    byte = static_cast<char>(generator.bounded(256));
  }
  return bytes;
}

// A missing file and an empty one both give an empty array, which lets callers poll for a file
// that is still to be written.
QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed when `file` goes out of scope; one that exists already is emptied.
void touch(const QString &path) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
}

// The most memory the process has held so far, in KiB (0 when it cannot be read).
qint64 peakMemoryKiB(pid_t pid) {
  const QList<QByteArray> lines = readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
  for (const QByteArray &line : lines) {
    if (line.startsWith("VmHWM:")) {
      // For "VmHWM:     5120 kB" this drops the six characters of the label and the padding,
      // splits at the space and takes "5120".
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
  }
  return 0;
}

// Alive and not yet a zombie.
bool isRunning(pid_t pid) {
  const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
  // The name in brackets may itself hold spaces or brackets, so the last one counts: in "42 (a) b)
  // Z 1" the state is two characters after it. A process that is gone has no stat file, which
  // gives -1 here and so false.
  const qsizetype end = stat.lastIndexOf(')');
  return end > 0 && stat.mid(end + 2, 1) != "Z";
}

// The UUID folders of the temporary folder.
QStringList downloadFolders() {
  // The list is sorted by name, so two of them taken at different times can be compared directly.
  return QDir(StandardPaths::temporaryDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The server and the installed bundle are set up once and shared by all the tests. The files of a
// case stay in the bundle until the suite ends, so each test needs case names of its own: a
// leftover hang.args, say, would end a wait before yt-dlp had started.
class DownloadServiceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Read by the service when the first connection starts it. The sanitizer's quarantine keeps up to
    // 256 MiB of freed memory on purpose; kept small, the service's peak shows what it really holds.
    QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    // Options already set are kept: "a=1" becomes "a=1:quarantine_size_mb=4", and an unset
    // variable gets no leading colon.
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=4");
    server = new LocalHttpServer();
    movie = randomBytes(300 * 1024);
    server->setResponse(QStringLiteral("/movie.mp4"), LocalHttpServer::respond(200, movie));
    LocalHttpServer::Response noLength = LocalHttpServer::respond(200, randomBytes(70 * 1024));
    noLength.sendLength = false;
    server->setResponse(QStringLiteral("/nolength.bin"), noLength);
    // The first 32 KiB come at once, so progress shows early. The other 4064 KiB follow at 1 KiB
    // every 50 ms, over three minutes in all, so a test can cancel long before the end.
    LocalHttpServer::Response slow = LocalHttpServer::respond(200, randomBytes(4 * 1024 * 1024));
    slow.firstPieceSize = 32 * 1024;
    slow.pieceSize = 1024;
    slow.intervalMs = 50;
    server->setResponse(QStringLiteral("/slow.bin"), slow);
    // Tests wait for over 200 MiB from this address, far beyond the 256 KiB given here.
    LocalHttpServer::Response endless = LocalHttpServer::respond(200, randomBytes(256 * 1024));
    endless.endless = true;
    server->setResponse(QStringLiteral("/endless.bin"), endless);
    LocalHttpServer::Response cut = LocalHttpServer::respond(200, randomBytes(10 * 1024));
    // Promises 1000000 bytes and delivers 10240, so the client sees the transfer break off. The
    // server's own length is turned off, or the header would be there twice.
    cut.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("1000000")));
    cut.sendLength = false;
    server->setResponse(QStringLiteral("/cut.bin"), cut);
    server->setResponse(QStringLiteral("/missing"), LocalHttpServer::respond(404, "gone"));
    server->setResponse(QStringLiteral("/redirect-forbidden"),
                        LocalHttpServer::redirect(QStringLiteral("/forbidden")));
    server->setResponse(QStringLiteral("/forbidden"), LocalHttpServer::respond(403, "no"));

    bundle = installedBundlePath();
    FileSystem::removeItem(bundle);
    ASSERT_TRUE(makeYtDlpBundle(bundle, QStringLiteral("99999999"), fakeYtDlpScript()));
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    // The installed path is not a temporary folder, so a bundle left there would still be found by
    // a later run.
    FileSystem::removeItem(bundle);
  }

  // A page whose stand-in answer names `mediaPath` of the test server.
  static QUrl page(const QString &name, const QString &mediaPath,
                   const QString &fileName = QStringLiteral("Swing.mp4")) {
    // The answer has three lines in a fixed order: title, media address, file name. It is written
    // before the address is returned, so it is in place by the time a download starts.
    writeFakeCase(bundle, name, ("A swing\n" + server->url(mediaPath) + "\n" + fileName + "\n").toUtf8());
    return QUrl(QStringLiteral("http://127.0.0.1:9/page/") + name);
  }

  static inline LocalHttpServer *server = nullptr;
  static inline QByteArray movie;
  static inline QString bundle;
};

TEST_F(DownloadServiceTest, DownloadsTheMovieIntoAPrivateUuidFolderWithProgress) {
  ServiceClient client;
  const QUrl url = page(QStringLiteral("ok"), QStringLiteral("/movie.mp4"), QStringLiteral("Swing [1].mp4"));
  auto call = client.download(url);
  // The progress object is there as soon as the call is made, before any reply.
  ASSERT_TRUE(call->progress);
  ASSERT_TRUE(call->waitForReply());
  EXPECT_EQ(call->replies.load(), 1);
  ASSERT_FALSE(call->error) << qPrintable(call->error.description());
  ASSERT_TRUE(call->fileURL.isLocalFile());
  const QString path = call->fileURL.toLocalFile();
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Swing [1].mp4"));
  const QString folder = QFileInfo(path).absolutePath();
  // The parent of the file's folder is the temporary folder itself, so the file lies exactly one
  // level down.
  EXPECT_EQ(QFileInfo(folder).absolutePath(), QDir(StandardPaths::temporaryDirectory()).absolutePath());
  // A UUID without braces has 32 hex digits and 4 hyphens.
  EXPECT_EQ(QFileInfo(folder).fileName().size(), 36);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  // Only the owner may list or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(readFile(path), movie);
  // Progress is waited for separately, so the test doesn't depend on the last update arriving
  // before the reply.
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return call->progress->completedUnitCount() == movie.size(); }));
  EXPECT_EQ(call->progress->totalUnitCount(), movie.size());

  // yt-dlp got exactly these arguments, as separate words.
  EXPECT_EQ(readFile(bundle + QStringLiteral("/Contents/Resources/ok.args")),
            "--get-filename\n--get-title\n--get-url\n-f best\n--\n" + url.toString().toUtf8() + "\n");
  EXPECT_EQ(client.errorHandlerCalls(), 0);
}

TEST_F(DownloadServiceTest, FileNameBecomesOneComponentAndExtraLinesAreIgnored) {
  ServiceClient client;
  // Written directly, since page() can't add the fourth line.
  writeFakeCase(bundle, QStringLiteral("escape"),
                ("A swing\n" + server->url(QStringLiteral("/movie.mp4")) + "\n../../escape.mp4\nextra line\n")
                    .toUtf8());
  auto call = client.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/escape")));
  ASSERT_TRUE(call->waitForReply());
  ASSERT_FALSE(call->error) << qPrintable(call->error.description());
  const QFileInfo file(call->fileURL.toLocalFile());
  EXPECT_FALSE(file.fileName().contains(QLatin1Char('/')));
  // This is what catches the "../../": had it been followed, the file would lie outside its UUID
  // folder and its grandparent would be another one.
  EXPECT_EQ(QFileInfo(file.absolutePath()).absolutePath(),
            QDir(StandardPaths::temporaryDirectory()).absolutePath());
  EXPECT_EQ(readFile(file.absoluteFilePath()), movie);
}

TEST_F(DownloadServiceTest, CarriageReturnsBeforeLineFeedsEndTheLines) {
  ServiceClient client;
  // A carriage return left in place would become part of the media address and turn the name into
  // "Swing.mp4" plus an invisible character.
  writeFakeCase(bundle, QStringLiteral("crlf"),
                ("A swing\r\n" + server->url(QStringLiteral("/movie.mp4")) + "\r\nSwing.mp4\r\n").toUtf8());
  auto call = client.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/crlf")));
  ASSERT_TRUE(call->waitForReply());
  ASSERT_FALSE(call->error) << qPrintable(call->error.description());
  EXPECT_EQ(QFileInfo(call->fileURL.toLocalFile()).fileName(), QStringLiteral("Swing.mp4"));
  EXPECT_EQ(readFile(call->fileURL.toLocalFile()), movie);
}

TEST_F(DownloadServiceTest, UnknownLengthLeavesTheProgressIndeterminate) {
  ServiceClient client;
  auto call = client.download(page(QStringLiteral("nolength"), QStringLiteral("/nolength.bin")));
  ASSERT_TRUE(call->waitForReply());
  ASSERT_FALSE(call->error) << qPrintable(call->error.description());
  // The transfer is over by now, so the byte count is known although the total never was.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return call->progress->completedUnitCount() == 70 * 1024; }));
  EXPECT_EQ(call->progress->totalUnitCount(), -1);
  EXPECT_TRUE(call->progress->isIndeterminate());
}

TEST_F(DownloadServiceTest, FailuresMapToTheirCodes) {
  // Put before some of the errors below to show that lines which are not errors are passed over.
  const QByteArray warning = "WARNING: [generic] Falling back on generic information extractor\n";
  struct Case {
    const char *name;
    QByteArray standardOutput;
    QByteArray standardError;
    // With 1 the error text decides, as long as the output can be decoded. With 0 the three lines
    // of the output are judged, and then the transfer they lead to.
    int status;
    VideoFailureError expected;
  };
  const QByteArray media = server->url(QStringLiteral("/movie.mp4")).toUtf8();
  // The first line starting with "ERROR:" decides, so a resolver message in a later one changes
  // nothing, nor does an indented one. Only failed name lookups count as no network; a refused
  // connection to the page does not. Output that isn't UTF-8 is a communication failure even if
  // yt-dlp also failed with a readable error. For the media itself, an HTTP error, directly or
  // after a redirect, means not found, while a broken or refused connection means the download
  // failed.
  const QList<Case> cases = {
      {"unsupported",
       {},
       warning + "ERROR: Unsupported URL: http://127.0.0.1:8765/page.html\n",
       1,
       VideoFailureError::videoNotFound},
      {"http404",
       {},
       "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused by "
       "<HTTPError 404: "
       "'File not found'>); please report this issue on ...\n",
       1,
       VideoFailureError::videoNotFound},
      {"refused",
       {},
       "ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused> "
       "(caused by "
       "URLError(ConnectionRefusedError(111, 'Connection refused')))\n",
       1,
       VideoFailureError::videoNotFound},
      {"macresolver",
       {},
       warning + "ERROR: Unable to download webpage: <urlopen error [Errno 8] nodename nor servname "
                 "provided, or not known>\n",
       1,
       VideoFailureError::noNetworkConnection},
      {"glibcunknown",
       {},
       "ERROR: <urlopen error [Errno -2] Name or service not known>\n",
       1,
       VideoFailureError::noNetworkConnection},
      {"glibctemporary",
       {},
       "ERROR: <urlopen error [Errno -3] Temporary failure in name resolution>\n",
       1,
       VideoFailureError::noNetworkConnection},
      {"glibcnoaddress",
       {},
       "ERROR: <urlopen error [Errno -5] No address associated with hostname>\n",
       1,
       VideoFailureError::noNetworkConnection},
      {"firsterrordecides",
       {},
       "ERROR: Unsupported URL: x\nERROR: nodename nor servname provided\n",
       1,
       VideoFailureError::videoNotFound},
      {"indentederror",
       {},
       "   ERROR: nodename nor servname provided\n",
       1,
       VideoFailureError::videoNotFound},
      {"emptyerror", {}, {}, 1, VideoFailureError::videoNotFound},
      {"twolines", "A swing\n" + media, {}, 0, VideoFailureError::processCommunicationFailed},
      {"nooutput", {}, {}, 0, VideoFailureError::processCommunicationFailed},
      {"emptytitle", "\n" + media + "\nSwing.mp4\n", {}, 0, VideoFailureError::processCommunicationFailed},
      {"emptyname", "A swing\n" + media + "\n\n", {}, 0, VideoFailureError::processCommunicationFailed},
      {"notaurl", "A swing\nnot a url\nSwing.mp4\n", {}, 0, VideoFailureError::processCommunicationFailed},
      {"dotdotname", "A swing\n" + media + "\n..\n", {}, 0, VideoFailureError::processCommunicationFailed},
      {"badutf8",
       "A sw\xff\xfeing\n" + media + "\nSwing.mp4\n",
       {},
       0,
       VideoFailureError::processCommunicationFailed},
      {"badutf8failed", "\xc3\x28\n", "ERROR: Unsupported URL: x\n", 1,
       VideoFailureError::processCommunicationFailed},
      {"badutf8stderr", {}, "ERROR: \xff\n", 1, VideoFailureError::processCommunicationFailed},
      {"filescheme", "A swing\nfile:///etc/passwd\npasswd\n", {}, 0, VideoFailureError::videoNotFound},
      {"media404",
       "A swing\n" + server->url(QStringLiteral("/missing")).toUtf8() + "\nSwing.mp4\n",
       {},
       0,
       VideoFailureError::videoNotFound},
      {"media302to403",
       "A swing\n" + server->url(QStringLiteral("/redirect-forbidden")).toUtf8() + "\nSwing.mp4\n",
       {},
       0,
       VideoFailureError::videoNotFound},
      {"mediacut",
       "A swing\n" + server->url(QStringLiteral("/cut.bin")).toUtf8() + "\nSwing.mp4\n",
       {},
       0,
       VideoFailureError::downloadFailed},
      {"longname",
       "A swing\n" + media + "\n" + QByteArray(5000, 'a') + ".mp4\n",
       {},
       0,
       VideoFailureError::processCommunicationFailed},
      {"mediarefused",
       "A swing\nhttp://127.0.0.1:9/movie.mp4\nSwing.mp4\n",
       {},
       0,
       VideoFailureError::downloadFailed},
  };
  const QStringList foldersBefore = downloadFolders();
  // One connection serves all the cases, so each failure has to leave it idle, or the next case
  // would be answered as already downloading.
  ServiceClient client;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFakeCase(bundle, QString::fromLatin1(c.name), c.standardOutput, c.standardError, c.status);
    auto call = client.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/") + QLatin1String(c.name)));
    ASSERT_TRUE(call->waitForReply());
    // The reply's fields are guarded by this mutex, so they are read while holding it.
    QMutexLocker lock(&call->mutex);
    EXPECT_EQ(call->error.domain(), ZembrixVideoDownloaderErrorDomain);
    EXPECT_EQ(call->error.code(), valueOfVideoFailureError(c.expected));
    EXPECT_EQ(call->error.localizedDescription(), messageForVideoFailureError(c.expected));
    EXPECT_TRUE(call->fileURL.isEmpty());
  }
  EXPECT_EQ(client.errorHandlerCalls(), 0);
  // A failed transfer (the cut one) leaves neither its file nor its folder.
  EXPECT_EQ(downloadFolders(), foldersBefore);
}

TEST_F(DownloadServiceTest, CancelDuringTheTransferRepliesSevenOnceAndRemovesThePartialFile) {
  // The folders are listed before the download starts, so the one made for it counts as new.
  const QDir temporary(StandardPaths::temporaryDirectory());
  const QStringList foldersBefore = temporary.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ServiceClient client;
  auto call = client.download(
      page(QStringLiteral("slow"), QStringLiteral("/slow.bin"), QStringLiteral("Partial.mp4")));
  // Cancelling only after the first bytes makes sure the transfer is hit and not the yt-dlp query
  // before it.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return call->progress->completedUnitCount() > 0; }, 30000));
  EXPECT_EQ(call->progress->totalUnitCount(), 4 * 1024 * 1024);
  call->progress->cancel();
  ASSERT_TRUE(call->waitForReply(10000));
  // Leaves time for a wrong second reply to arrive before the replies are counted.
  Dispatch::runEventLoopFor(300);
  EXPECT_EQ(call->replies.load(), 1);
  EXPECT_EQ(call->error.code(), valueOfVideoFailureError(VideoFailureError::cancelled));
  EXPECT_EQ(call->error.userInfo().size(), 1);
  // Neither the partial file nor the UUID folder made for it stays.
  EXPECT_EQ(temporary.entryList(QDir::Dirs | QDir::NoDotAndDotDot), foldersBefore);
}

TEST_F(DownloadServiceTest, BusyConnectionAnswersOneAtOnceWhileAnotherConnectionDownloads) {
  ServiceClient busy;
  auto running = busy.download(page(QStringLiteral("slow2"), QStringLiteral("/slow.bin")));
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return running->progress->completedUnitCount() > 0; }, 30000));

  auto second = busy.download(page(QStringLiteral("ok2"), QStringLiteral("/movie.mp4")));
  // The running transfer takes minutes, so a request that was queued behind it, not refused, would
  // miss this limit.
  ASSERT_TRUE(second->waitForReply(5000));
  EXPECT_EQ(second->error.code(), valueOfVideoFailureError(VideoFailureError::alreadyDownloading));
  ASSERT_TRUE(second->progress);
  // The refused call has a progress object of its own, which must not pick up the bytes of the
  // running one.
  EXPECT_EQ(second->progress->completedUnitCount(), 0);

  // Being busy belongs to the connection, not to the service: a second client gets its movie while
  // the first still waits.
  ServiceClient other;
  auto parallel = other.download(page(QStringLiteral("ok3"), QStringLiteral("/movie.mp4")));
  ASSERT_TRUE(parallel->waitForReply());
  EXPECT_FALSE(parallel->error) << qPrintable(parallel->error.description());
  EXPECT_EQ(running->replies.load(), 0) << "the first download is still running";

  // The slow transfer is ended here, so it doesn't run on into the next tests.
  running->progress->cancel();
  ASSERT_TRUE(running->waitForReply(10000));
  EXPECT_EQ(running->error.code(), valueOfVideoFailureError(VideoFailureError::cancelled));
}

TEST_F(DownloadServiceTest, CancelStopsAHangingYtDlp) {
  ServiceClient client;
  QFile hang(bundle + QStringLiteral("/Contents/Resources/hang.hang"));
  ASSERT_TRUE(hang.open(QIODevice::WriteOnly));
  hang.close();
  auto call = client.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/hang")));
  // The recorded arguments show that yt-dlp is running; cancelling sooner could end the call
  // before it was started.
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] { return QFileInfo::exists(bundle + QStringLiteral("/Contents/Resources/hang.args")); }, 10000));
  call->progress->cancel();
  ASSERT_TRUE(call->waitForReply(10000));
  EXPECT_EQ(call->error.code(), valueOfVideoFailureError(VideoFailureError::cancelled));

  // The connection is idle again.
  auto next = client.download(page(QStringLiteral("afterhang"), QStringLiteral("/movie.mp4")));
  ASSERT_TRUE(next->waitForReply());
  EXPECT_FALSE(next->error) << qPrintable(next->error.description());
}

TEST_F(DownloadServiceTest, AClientThatGoesAwayMidTransferLeavesNoPartialFile) {
  const QStringList foldersBefore = downloadFolders();
  // Held by pointer so that the client can be destroyed in the middle of the test while `call`
  // lives on.
  auto client = std::make_unique<ServiceClient>();
  auto call =
      client->download(page(QStringLiteral("gone"), QStringLiteral("/slow.bin"), QStringLiteral("Gone.mp4")));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return call->progress->completedUnitCount() > 0; }, 30000));
  QString partial;
  // The folder's name is random, so it is found as the one that wasn't there before.
  for (const QString &folder : downloadFolders()) {
    if (!foldersBefore.contains(folder)) {
      partial = QDir(StandardPaths::temporaryDirectory()).filePath(folder + QStringLiteral("/Gone.mp4"));
    }
  }
  // If no new folder turned up, `partial` is empty and the test stops here, before the waits below
  // could pass for nothing.
  ASSERT_TRUE(QFile::exists(partial));
  // No cancel is sent: losing the connection is all the service has to go by.
  client.reset();
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return !QFile::exists(partial); }, 10000));
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return downloadFolders() == foldersBefore; }, 10000));
}

TEST_F(DownloadServiceTest, AFullSpeedTransferKeepsTheServiceSmallAndStillCancels) {
  ServiceClient client;
  auto call = client.download(page(QStringLiteral("endless"), QStringLiteral("/endless.bin")));
  constexpr qint64 MiB = 1024 * 1024;
  // The first 8 MiB are left out of the measurement, so that start-up and the first buffers are
  // already in the peak it begins with.
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return call->progress->completedUnitCount() > 8 * MiB; }, 30000));
  const pid_t service = client.connection()->processIdentifier();
  const qint64 peakBefore = peakMemoryKiB(service);
  // 0 means the status could not be read, and the difference below would then say nothing.
  ASSERT_GT(peakBefore, 0);
  ASSERT_TRUE(
      Dispatch::runEventLoopUntil([&] { return call->progress->completedUnitCount() > 200 * MiB; }, 180000));
  // The body goes to the file as it comes: what the service holds does not grow with it.
  EXPECT_LT(peakMemoryKiB(service) - peakBefore, 64 * 1024);
  call->progress->cancel();
  ASSERT_TRUE(call->waitForReply(10000));
  EXPECT_EQ(call->error.code(), valueOfVideoFailureError(VideoFailureError::cancelled));
}

TEST_F(DownloadServiceTest, EndlessYtDlpOutputFailsTheQueryAtOnce) {
  ServiceClient client;
  touch(bundle + QStringLiteral("/Contents/Resources/flood.flood"));
  auto call = client.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/flood")));
  // Well before the time limit of yt-dlp (three minutes).
  ASSERT_TRUE(call->waitForReply(60000));
  EXPECT_EQ(call->error.code(), valueOfVideoFailureError(VideoFailureError::processCommunicationFailed));
  // The limit is in KiB, so this is 1 GiB: the output has to be cut off, not collected.
  EXPECT_LT(peakMemoryKiB(client.connection()->processIdentifier()), 1024 * 1024);
}

TEST_F(DownloadServiceTest, CancelEndsWhatYtDlpStartedToo) {
  ServiceClient client;
  const QString childFile = bundle + QStringLiteral("/Contents/Resources/spawn.child");
  touch(bundle + QStringLiteral("/Contents/Resources/spawn.spawn"));
  auto call = client.download(QUrl(QStringLiteral("http://127.0.0.1:9/page/spawn")));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !readFile(childFile).trimmed().isEmpty(); }, 10000));
  const pid_t child = readFile(childFile).trimmed().toInt();
  ASSERT_GT(child, 0);
  // Checked before the cancel, or a child that had ended by itself would pass for one that was
  // stopped.
  ASSERT_TRUE(isRunning(child));
  call->progress->cancel();
  ASSERT_TRUE(call->waitForReply(10000));
  EXPECT_EQ(call->error.code(), valueOfVideoFailureError(VideoFailureError::cancelled));
  // The reply may come before the child is gone, so its end is waited for. A zombie counts as
  // ended, since it only waits to be collected by its parent.
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return !isRunning(child); }, 10000));
}

} // namespace
