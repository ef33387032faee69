#pragma once

// Small movies written by FFmpeg's own encoder, for tests whose files must be real movies.

#include "platform/foundation/StandardPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

namespace library_test {

// The bytes of a half-second H.264 movie; `title` goes into its metadata, so each title's bytes are
// its own. Empty when ffmpeg is missing or fails.
inline QByteArray ffmpegMovie(const QString &title) {
  const QString out = QDir(StandardPaths::temporaryDirectory()).filePath("ffmpeg-movie-" + title + ".mov");
  if (!QFile::exists(out)) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=64x48:rate=10:duration=0.5", "-metadata", "title=" + title,
                            "-pix_fmt", "yuv420p", out});
    ffmpeg.waitForFinished(60000);
  }
  QFile file(out);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace library_test
