#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>
#include <memory>

class MovieTranscoder;

// Shrinks a finished analysis recording to half its picture size (H.264, 6 Mbit/s, High 4.0; AAC
// stereo 44.1 kHz, 128 kbit/s; MPEG-4) in the background. Success replaces the file at
// `videoFilePath` by the smaller one with a rename, so the recording is never missing; on any
// failure the original stays as it was and nothing temporary is left behind.
//
// `completion` runs once, on the main thread: ok = true when the file now holds the compressed movie;
// otherwise `error` says why. A cancelled compression reports the media layer's Cancelled error
// (MediaErrorDomain, MediaErrorCode::Cancelled).
//
// The export session is returned so that the caller may cancel it; the compression runs on whether
// the caller keeps it or not.
std::shared_ptr<MovieTranscoder>
compressScreenRecording(const QString &videoFilePath,
                        std::function<void(bool ok, const Error &error)> completion);
