/*
 * Draws numbered test pictures, turns them into movie files, and decodes movie files back into
 * pictures with times. One path feeds the drawn frames through MovieWriter's open, append and
 * finish steps; the other hands a command line to the external ffmpeg program, which the
 * sound-only file also uses. Decoding calls libavformat and libavcodec directly, so its result
 * does not depend on the writer. Errors from writing, running ffmpeg or opening an input become
 * non-fatal test failures with an empty result, so a caller carries on unless it checks what it
 * got.
 */
#include "MediaTestClips.h"

#include "platform/media/FrameConverter.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace MediaTestClips {

QImage patternFrame(const QSize &size, int index) {
  QImage image(size, QImage::Format_RGB32);
  // 37 shares no factor with 360, so a hue comes back only after 360 frames; frame 10 gives 370 %
  // 360 = 10.
  image.fill(QColor::fromHsv((index * 37) % 360, 200, 200));
  QPainter painter(&image);
  const int bar = std::max(4, size.width() / 10);
  // The inner max keeps the modulus above zero when the picture is no wider than the bar. At width
  // 160 the bar is 16 wide and wraps at 144, so frame 21 puts it at 147 % 144 = 3.
  painter.fillRect((index * 7) % std::max(1, size.width() - bar), 0, bar, size.height(), Qt::white);
  // The frame number in binary as black and white blocks along the bottom.
  const int block = std::max(4, size.width() / 16);
  // The lowest bit is leftmost and a set bit is black: frame 5 (binary 101) blackens blocks 0 and
  // 2. Twelve bits tell frames 0 to 4095 apart.
  for (int bit = 0; bit < 12; ++bit) {
    painter.fillRect(bit * block, size.height() - block, block, block,
                     (index >> bit) & 1 ? Qt::black : Qt::white);
  }
  return image;
}

QString makeClip(const QString &folder, const ClipSpec &spec) {
  const QString path = QDir(folder).filePath(spec.fileName);
  MovieWriter writer;
  MovieWriter::Settings settings;
  settings.size = spec.size;
  settings.codec = spec.codec;
  settings.frameRateNumerator = spec.fps;
  settings.keyFrameInterval = spec.keyFrameInterval;
  settings.bFrames = spec.bFrames;
  settings.rotationDegrees = spec.rotationDegrees;
  Error error;
  if (!writer.open(path, settings, &error)) {
    ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << error.description().toStdString();
    return {};
  }
  for (int i = 0; i < spec.frames; ++i) {
    if (!writer.appendImage(patternFrame(spec.size, i), &error)) {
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

QString makeFfmpegFile(const QString &folder, const QString &fileName, const QStringList &arguments) {
  const QString path = QDir(folder).filePath(fileName);
  QProcess process;
  // With -nostdin and -y ffmpeg neither reads the terminal nor stops to ask before overwriting.
  // The output path comes last because ffmpeg applies options to the file that follows them.
  process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                                      QStringLiteral("error"), QStringLiteral("-y")} +
                                              arguments + QStringList{path});
  // The wait also returns false when the program could not be started, so a missing ffmpeg is
  // reported here as well as a run over 60 seconds.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed for " << fileName.toStdString() << ": "
                  << process.readAllStandardError().toStdString();
    return {};
  }
  return path;
}

QString makeAudioOnlyFile(const QString &folder, const QString &fileName) {
  return makeFfmpegFile(folder, fileName,
                        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:a"),
                         QStringLiteral("aac")});
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
  return QTest::qWaitFor(condition, timeoutMs);
}

QList<ReferenceFrame> decodeAllFrames(const QString &path) {
  QList<ReferenceFrame> frames;
  AVFormatContext *input = nullptr;
  const QByteArray name = QFile::encodeName(path);
  if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return frames;
  }
  avformat_find_stream_info(input, nullptr);
  const AVCodec *codec = nullptr;
  const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  // A file without a video track gives an empty list and no test failure, unlike a file that
  // cannot be opened.
  if (index < 0) {
    avformat_close_input(&input);
    return frames;
  }
  AVStream *stream = input->streams[index];
  AVCodecContext *decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, stream->codecpar);
  decoder->thread_count = 1;
  decoder->pkt_timebase = stream->time_base;
  avcodec_open2(decoder, codec, nullptr);
  FrameConverter converter;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  // One packet may yield no picture or several, because B-frames are decoded out of display order;
  // the loop therefore drains the decoder until it has nothing ready.
  const auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      // Times on the file's own timeline: a QuickTime or MPEG-4 start offset stays in them.
      const int64_t pts = frame->best_effort_timestamp;
      // Only the denominator of the time base is passed on, which presumes a numerator of 1, as in
      // 1/600.
      frames.append({MediaTime::make(pts, stream->time_base.den), converter.toImage(frame)});
    }
  };
  while (av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(decoder, packet);
      receive();
    }
    av_packet_unref(packet);
  }
  // A null packet tells the decoder that the input has ended. Without it, the pictures still held
  // back for reordering would be missing from the end of the list.
  avcodec_send_packet(decoder, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return frames;
}

} // namespace MediaTestClips
