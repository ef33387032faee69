/*
 * Asks yt-dlp about a page address and turns its answer into either a VideoInformation or a
 * failure. fetchVideoInformation puts an exception guard around queryYouTubeDL, which runs the
 * program and passes its exit status and output to interpretYouTubeDLOutput. That last step is
 * static and uses nothing but its arguments, apart from the random folder name it makes up. No
 * step here writes to the disk or touches the download state; the result just names the place
 * where the transfer will later put the file.
 */
#include "downloader/ExceptionGuard.h"
#include "downloader/YouTubeDLBundleManager.h"
#include "downloader/YouTubeDLProcess.h"
#include "downloader/ZembrixYouTubeDLDownloader.h"
#include "platform/foundation/PathGuard.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"

#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <climits>

namespace {

// The longest file name the file system takes, in bytes.
constexpr qsizetype kMaximumFileNameBytes = NAME_MAX;

// Resolver failures: the macOS text, and glibc's.
const QStringList kNoNetworkTexts = {
    QStringLiteral("nodename nor servname provided"),
    QStringLiteral("Name or service not known"),
    QStringLiteral("Temporary failure in name resolution"),
    QStringLiteral("No address associated with hostname"),
};

// The lines of a text split at line feeds; a carriage return before the line feed (a yt-dlp run under a
// layer that writes CRLF line ends) belongs to the line end, not to the line.
QStringList linesOf(const QString &text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString &line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) {
      line.chop(1);
    }
  }
  return lines;
}

// Decodes the whole buffer or nothing. Stateless makes a sequence cut off at the end of the bytes
// count as an error, where a stateful decoder would hold it back for a next call that never comes.
std::optional<QString> strictUtf8(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return text;
}

} // namespace

ZembrixYouTubeDLDownloader::QueryResult
ZembrixYouTubeDLDownloader::interpretYouTubeDLOutput(int exitStatus, const QByteArray &standardOutput,
                                                     const QByteArray &standardError,
                                                     const QString &temporaryFolder) {
  const std::optional<QString> output = strictUtf8(standardOutput);
  const std::optional<QString> errors = strictUtf8(standardError);
  // Both streams must decode, even the one that the exit status makes irrelevant: a successful run
  // with malformed bytes on standard error still fails here.
  if (!output || !errors) {
    return VideoFailureError::processCommunicationFailed;
  }
  if (exitStatus != 0) {
    const QStringList lines = linesOf(*errors);
    for (const QString &line : lines) {
      // Warnings and other lines before the first "ERROR:" line are skipped. That first line alone
      // decides, so a resolver text in a later line does not change the result.
      if (!line.startsWith(QLatin1String("ERROR:"))) {
        continue;
      }
      for (const QString &text : kNoNetworkTexts) {
        if (line.contains(text)) {
          return VideoFailureError::noNetworkConnection;
        }
      }
      return VideoFailureError::videoNotFound;
    }
    // A failing exit without an "ERROR:" line counts as a missing video too.
    return VideoFailureError::videoNotFound;
  }
  const QStringList lines = linesOf(*output);
  // A line feed at the end yields one more, empty, line: "title\naddress\n" splits into three and
  // passes this test, then fails the check for an empty file name below.
  if (lines.size() <= 2) {
    return VideoFailureError::processCommunicationFailed;
  }
  VideoInformation info;
  info.title = lines.at(0);
  const QString address = lines.at(1);
  const QString fileName = lines.at(2);
  if (info.title.isEmpty() || address.isEmpty() || fileName.isEmpty()) {
    return VideoFailureError::processCommunicationFailed;
  }
  // Strict parsing rejects a malformed address, where the tolerant mode would try to repair it. A
  // relative address has no scheme and could not be fetched.
  info.downloadUrl = QUrl(address, QUrl::StrictMode);
  if (!info.downloadUrl.isValid() || info.downloadUrl.isRelative()) {
    return VideoFailureError::processCommunicationFailed;
  }
  // Only web addresses are fetched: a file:// or other scheme from the page must not reach the disk.
  const QString scheme = info.downloadUrl.scheme().toLower();
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      info.downloadUrl.host().isEmpty()) {
    return VideoFailureError::videoNotFound;
  }
  // The name becomes exactly one component inside the UUID folder.
  if (fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
    return VideoFailureError::processCommunicationFailed;
  }
  info.fileName = PathGuard::sanitizedComponent(fileName);
  // The limit counts encoded bytes, not characters: 200 two-byte letters take 400 bytes in UTF-8
  // and are refused where NAME_MAX is 255.
  if (!PathGuard::isSafeComponent(info.fileName) ||
      QFile::encodeName(info.fileName).size() > kMaximumFileNameBytes) {
    return VideoFailureError::processCommunicationFailed;
  }
  // A new UUID for each answer keeps two videos with the same file name apart. The folder is not
  // made here but by responseReceived, once the server has answered with status 200.
  info.downloadLocation = temporaryFolder + QLatin1Char('/') +
                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('/') +
                          info.fileName;
  return info;
}

ZembrixYouTubeDLDownloader::QueryResult
ZembrixYouTubeDLDownloader::fetchVideoInformation(const QUrl &url,
                                                  const std::shared_ptr<Progress> &progress) {
  // The variant needs a value before the guarded call fills it. An exception during the query
  // makes the guard return false and is reported as a damaged component, so it does not leave this
  // method.
  QueryResult result = VideoFailureError::componentDamaged;
  if (!ExceptionGuard::guardForExceptions([&] { result = queryYouTubeDL(url, progress); })) {
    return VideoFailureError::componentDamaged;
  }
  return result;
}

ZembrixYouTubeDLDownloader::QueryResult
ZembrixYouTubeDLDownloader::queryYouTubeDL(const QUrl &url, const std::shared_ptr<Progress> &progress) {
  // Must come first, as the lines below use the manager without another check.
  if (!_youtubeDLManager) {
    return VideoFailureError::componentDamaged;
  }
  SystemLog::write(
      QStringLiteral("Using yt-dlp bundle version %1.").arg(_youtubeDLManager->currentVersion()));

  const QString program = _youtubeDLManager->currentYouTubeDLLocation();
  // yt-dlp prints title, address and file name in this order whatever the order of the options,
  // and interpretYouTubeDLOutput reads the lines by position. The "--" ends the options, so an
  // address starting with a dash is not taken for one.
  const QStringList arguments = {
      QStringLiteral("--get-filename"), QStringLiteral("--get-title"), QStringLiteral("--get-url"),
      QStringLiteral("-f best"),        QStringLiteral("--"),          url.toString(QUrl::FullyEncoded)};
  YouTubeDLProcess::Limits limits;
  limits.timeLimitMs = youTubeDLTimeLimitMs();
  // The call blocks until the process has ended or was stopped, so the lambda may capture by
  // reference. Without a progress the query cannot be cancelled.
  const YouTubeDLProcess::Result run =
      YouTubeDLProcess::run(program, arguments, limits, [&] { return progress && progress->isCancelled(); });
  switch (run.outcome) {
  case YouTubeDLProcess::Outcome::cancelled:
    SystemLog::write(QStringLiteral("yt-dlp stopped: the download was cancelled."));
    return VideoFailureError::cancelled;
  case YouTubeDLProcess::Outcome::timedOut:
    SystemLog::write(QStringLiteral("yt-dlp stopped: it did not answer in time."));
    return VideoFailureError::processCommunicationFailed;
  case YouTubeDLProcess::Outcome::outputTooLarge:
    SystemLog::write(QStringLiteral("yt-dlp stopped: its answer was too long."));
    return VideoFailureError::processCommunicationFailed;
  case YouTubeDLProcess::Outcome::exited:
    break;
  }
  const QByteArray &standardOutput = run.standardOutput;
  const QByteArray &standardError = run.standardError;
  const int exitStatus = run.exitStatus;
  QueryResult result = interpretYouTubeDLOutput(exitStatus, standardOutput, standardError,
                                                StandardPaths::temporaryDirectory());
  // A cancel can arrive after the process has exited. It replaces a found video, so no transfer
  // starts for it, but a failure keeps its own code.
  if (std::holds_alternative<VideoInformation>(result) && progress && progress->isCancelled()) {
    return VideoFailureError::cancelled;
  }
  return result;
}
