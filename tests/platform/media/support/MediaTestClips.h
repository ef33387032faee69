#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/MovieWriter.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// Small real movies for the media tests, written with the media layer's own writer or the ffmpeg command.
namespace MediaTestClips {

struct ClipSpec {
  QString fileName = QStringLiteral("clip.mov");
  QSize size{160, 96};
  int frames = 48;
  int fps = 24;
  int keyFrameInterval = 12;
  bool bFrames = true;
  double rotationDegrees = 0;
  MovieWriter::Codec codec = MovieWriter::Codec::H264;
};

// A picture that differs visibly from frame to frame (moving bars and a frame counter in blocks).
QImage patternFrame(const QSize &size, int index);

// Writes the clip into `folder`; returns its path, or an empty string (with a test failure) on error.
QString makeClip(const QString &folder, const ClipSpec &spec);

// Runs the ffmpeg command with `arguments` (inputs, filters, codecs) writing `folder`/`fileName`: files
// that FFmpeg's own muxers and encoders wrote. Returns the path, or an empty string (with a test failure).
QString makeFfmpegFile(const QString &folder, const QString &fileName, const QStringList &arguments);

// A sound-only file (a 1 s sine tone in AAC) made with the ffmpeg command.
QString makeAudioOnlyFile(const QString &folder, const QString &fileName = QStringLiteral("tone.m4a"));

struct ReferenceFrame {
  MediaTime time;
  QImage image;
};
// Every frame of the file's first video track, decoded in order from the start without seeking, with
// its time on the file's timeline (counted from the container's 0).
QList<ReferenceFrame> decodeAllFrames(const QString &path);

// Runs the event loop until `condition` holds or `timeoutMs` passed; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

} // namespace MediaTestClips

#include <ostream>

inline void PrintTo(const MediaTime &time, std::ostream *os) {
  *os << time.description().toStdString();
}
