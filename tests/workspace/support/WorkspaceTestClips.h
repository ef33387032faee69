#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <functional>

// Real movies for the workspace tests: small H.264 clips written by the media layer's writer, and
// clips that FFmpeg's own encoders wrote (with sound, B-frames).
namespace WorkspaceTestClips {

// A clip of `frames` frames at `fps` in `folder`; empty (with a test failure) on error.
QString makeClip(const QString &folder, const QString &fileName, int frames, int fps, int width = 160,
                 int height = 96);
// A clip made by the ffmpeg command: its test source, `seconds` long, with a sine tone when `withSound`.
QString makeFfmpegClip(const QString &folder, const QString &fileName, double seconds, int fps,
                       bool withSound);
// A file that no decoder opens.
QString makeUnplayableFile(const QString &folder, const QString &fileName = QStringLiteral("broken.mov"));

// A picture of one colour as PNG data, as image data dropped onto a pane comes.
QByteArray pngData(int width, int height, const QColor &colour);

// Runs the event loop until `condition` holds or `timeoutMs` passed; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

} // namespace WorkspaceTestClips
