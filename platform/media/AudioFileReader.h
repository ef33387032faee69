#pragma once

// Reads a short sound file whole (AIFF, WAV, MP3, AAC: whatever FFmpeg reads) into interleaved signed
// 16-bit samples at the file's own rate, in mono or stereo, ready for an audio sink. The sounds of the
// interface (beeps, the countdown) are read so, without the media framework's decoder, which under Qt
// 6.4 needs GStreamer plug-ins that a desktop may lack (AIFF needs the "bad" set).

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

class AudioFileReader {
public:
  struct Sound {
    int sampleRate = 0;
    int channels = 0;   // 1 or 2; a file with more channels is mixed down to two
    QByteArray samples; // interleaved signed 16-bit, native byte order
    double durationSeconds() const;
  };

  // At most this many seconds are read: an interface sound is short, and a long file must not fill
  // the memory.
  static constexpr double kMaxSeconds = 60.0;

  // False (with `error`) when the file cannot be opened, holds no sound or cannot be decoded.
  static bool read(const QString &path, Sound *sound, Error *error = nullptr);
};
