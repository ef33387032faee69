// Interface sounds read whole with FFmpeg: the shipped countdown beep and files that FFmpeg's own
// encoders wrote, in the forms a sound file comes in; files that hold no sound fail cleanly.
#include "platform/media/AudioFileReader.h"
#include "platform/foundation/Bundle.h"
#include "tests/platform/media/support/MediaTestClips.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using MediaTestClips::makeFfmpegFile;

// The loudest sample, 0..32767 (the test tone peaks at 4096, less once mixed).
int peak(const QByteArray &samples) {
  // A trailing odd byte is left out by the bound i + 1 < size, and an empty array gives 0. memcpy
  // takes each sample without requiring the byte pointer to be aligned for qint16.
  int loudest = 0;
  for (qsizetype i = 0; i + 1 < samples.size(); i += 2) {
    qint16 value = 0;
    std::memcpy(&value, samples.constData() + i, sizeof value);
    loudest = std::max(loudest, std::abs(int(value)));
  }
  return loudest;
}

TEST(AudioFileReaderTest, ReadsSoundFilesAsSixteenBitMonoOrStereo) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  struct Case {
    const char *name;
    QStringList ffmpeg; // empty: the shipped beep
    int rate;
    int channels;
    double seconds;
  };
  // A template: toneOf fills the rate at index 3 and the channel count at index 5, so adding or
  // reordering arguments here must move those two indices as well.
  const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=660:duration=0.5:sample_rate=%1", "-ac", "%2"};
  const auto toneOf = [&](int rate, int channels, const QStringList &codec) {
    QStringList arguments = tone;
    arguments[3] = arguments[3].arg(rate);
    arguments[5] = arguments[5].arg(channels);
    return arguments + codec;
  };
  // The expected rate is the file's own, so nothing may be resampled. Channels are kept up to two:
  // the six of surround.wav must come out as 2.
  const Case cases[] = {
      {"beep.aiff", {}, 22050, 1, 0.22},
      {"tone.aiff", toneOf(22050, 1, {"-c:a", "pcm_s16be"}), 22050, 1, 0.5},
      {"tone.mp3", toneOf(44100, 2, {"-c:a", "libmp3lame"}), 44100, 2, 0.5},
      {"tone.wav", toneOf(48000, 2, {"-c:a", "pcm_f32le"}), 48000, 2, 0.5},
      {"tone.m4a", toneOf(44100, 1, {"-c:a", "aac"}), 44100, 1, 0.5},
      {"surround.wav", toneOf(48000, 6, {"-c:a", "pcm_s16le"}), 48000, 2, 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path =
        c.ffmpeg.isEmpty()
            ? Bundle::mainBundle().pathForResource(QStringLiteral("beep"), QStringLiteral("aiff"))
            : makeFfmpegFile(folder.path(), QString::fromLatin1(c.name), c.ffmpeg);
    ASSERT_FALSE(path.isEmpty());
    AudioFileReader::Sound sound;
    Error error;
    ASSERT_TRUE(AudioFileReader::read(path, &sound, &error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(sound.sampleRate, c.rate);
    EXPECT_EQ(sound.channels, c.channels);
    // Samples are interleaved 16-bit values, so the data must end on a whole frame: 2 bytes for
    // mono, 4 for stereo.
    EXPECT_EQ(sound.samples.size() % (2 * c.channels), 0);
    // Encoders add a few milliseconds of priming and padding.
    EXPECT_NEAR(sound.durationSeconds(), c.seconds, 0.06);
    EXPECT_GT(peak(sound.samples), 500); // the tone, not silence
  }
}

// Three different failures must look alike to the caller: text under a sound file's extension, a
// readable movie with only a video stream, and a path where nothing exists. Each gives false, a
// set error and no samples.
TEST(AudioFileReaderTest, AFileWithoutSoundFailsWithAnError) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile text(folder.filePath("notes.aiff"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a sound at all\n");
  // Closing writes out the buffered text, so the reader meets the real contents and not an empty
  // file.
  text.close();
  const QString picture =
      makeFfmpegFile(folder.path(), "picture.mov",
                     {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.2", "-c:v", "mpeg4"});
  ASSERT_FALSE(picture.isEmpty());
  for (const QString &path : {text.fileName(), picture, folder.filePath("missing.mp3")}) {
    SCOPED_TRACE(path.toStdString());
    AudioFileReader::Sound sound;
    Error error;
    EXPECT_FALSE(AudioFileReader::read(path, &sound, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(sound.samples.isEmpty());
  }
}

} // namespace
