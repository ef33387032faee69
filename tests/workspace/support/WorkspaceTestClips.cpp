/*
 * Writes the movie files and PNG data that tests load, and waits for what happens asynchronously.
 * One clip maker feeds generated images to MovieWriter in the order open, append, finish; the
 * other starts the ffmpeg command and blocks until it ends. On failure the file makers record a
 * test failure and return an empty path, so a caller that goes on must check for it.
 */
#include "WorkspaceTestClips.h"

#include "platform/media/MovieWriter.h"
#include "tests/support/PngBytes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace WorkspaceTestClips {

QString makeClip(const QString &folder, const QString &fileName, int frames, int fps, int width, int height) {
  const QString path = QDir(folder).filePath(fileName);
  MovieWriter writer;
  MovieWriter::Settings settings;
  settings.size = QSize(width, height);
  settings.frameRateNumerator = fps;
  settings.keyFrameInterval = 12;
  Error error;
  if (!writer.open(path, settings, &error)) {
    ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << error.description().toStdString();
    return {};
  }
  for (int i = 0; i < frames; ++i) {
    QImage image(settings.size, QImage::Format_RGB32);
    // The hue moves on by 37 degrees a frame, so neighbouring frames differ clearly: frame 9 has
    // 333, frame 10 has 370 % 360 = 10. No hue comes back before frame 360.
    image.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
    if (!writer.appendImage(image, &error)) {
      ADD_FAILURE() << "cannot append frame " << i << ": " << error.description().toStdString();
      return {};
    }
  }
  if (!writer.finish(&error)) {
    ADD_FAILURE() << "cannot finish " << path.toStdString() << ": " << error.description().toStdString();
    return {};
  }
  return path;
}

QString makeFfmpegClip(const QString &folder, const QString &fileName, double seconds, int fps,
                       bool withSound) {
  const QString path = QDir(folder).filePath(fileName);
  QStringList arguments{QStringLiteral("-y"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("testsrc2=size=160x96:rate=%1").arg(fps)};
  if (withSound) {
    arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
              << QStringLiteral("sine=frequency=440");
  }
  // Placed after the inputs, -t limits the output, which ends both the picture and the tone;
  // neither source ends by itself.
  arguments << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v")
            << QStringLiteral("libx264") << QStringLiteral("-bf") << QStringLiteral("2")
            << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
  if (withSound) {
    arguments << QStringLiteral("-c:a") << QStringLiteral("aac");
  }
  arguments << path;
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
  // False after 60 seconds and also when the command cannot be started, as on a machine without
  // ffmpeg.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    return {};
  }
  return path;
}

QString makeUnplayableFile(const QString &folder, const QString &fileName) {
  const QString path = QDir(folder).filePath(fileName);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    ADD_FAILURE() << "cannot write " << path.toStdString();
    return {};
  }
  // The same byte throughout gives no container header to recognise. The file is flushed and
  // closed when it goes out of scope, before the caller gets to use the path.
  file.write(QByteArray(4096, 'x'));
  return path;
}

QByteArray pngData(int width, int height, const QColor &colour) {
  return test_images::pngBytes(QSize(width, height), colour);
}

// Events are handled while waiting, so timers and queued signals that the condition depends on can
// still arrive.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
  return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace WorkspaceTestClips
