// The re-encoding export: half-size H.264 High with stereo AAC from clips FFmpeg's own encoders wrote,
// sizes that halve to odd or fractional numbers, movies without sound, damaged inputs and cancel.

#include "platform/media/MovieTranscoder.h"

#include "platform/media/LibavSupport.h"

#include "support/MediaTestClips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

extern "C" {
#include <libavutil/display.h>
}

using namespace MediaTestClips;

namespace {

// What a movie file holds, read with libav.
struct TrackFacts {
  // A track keeps these defaults unless readFacts finds a stream of its kind, so `present` tells a
  // missing track from one whose values happen to be zero.
  bool present = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int profile = 0;
  int level = 0;
  int width = 0;
  int height = 0;
  int channels = 0;
  int sampleRate = 0;
  int64_t bitRate = 0;
  double seconds = 0; // the track's duration (else from the first packet's start to the last one's end)
  int packets = 0;
  double rotation = 0;
};

// One slot per kind of track. Where a file holds two video or two audio streams, only the one with
// the lower index is recorded.
struct MovieFacts {
  QString format;
  TrackFacts video;
  TrackFacts audio;
};

// Reads the whole file once to count packets and find where each stream starts and ends, then
// copies the codec parameters of the streams. A file that cannot be opened is a non-fatal failure:
// the caller gets the default facts and its own checks go on from there.
MovieFacts readFacts(const QString &path) {
  MovieFacts facts;
  Error error;
  libav::InputContextPtr input = libav::openInput(path, &error);
  if (!input) {
    ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << error.description().toStdString();
    return facts;
  }
  facts.format = QString::fromUtf8(input->iformat->name);
  // The bounds start at opposite extremes, so the first packet of a stream replaces both. A stream
  // without packets keeps them, and subtracting them would overflow; that is why the duration
  // below looks at the packet count first.
  std::vector<int64_t> first(input->nb_streams, INT64_MAX);
  std::vector<int64_t> end(input->nb_streams, INT64_MIN);
  std::vector<int> packets(input->nb_streams, 0);
  libav::PacketPtr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const int i = packet->stream_index;
    // Packets come in decoding order. With B-frames the first packet read need not be shown first
    // nor the last one last, so the smallest start and the largest end are kept.
    first[i] = std::min(first[i], packet->pts);
    end[i] = std::max(end[i], packet->pts + packet->duration);
    ++packets[i];
    // The same packet object serves every read, so its reference to the data is dropped before the
    // next one.
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream *stream = input->streams[i];
    const AVCodecParameters *p = stream->codecpar;
    TrackFacts *track = p->codec_type == AVMEDIA_TYPE_VIDEO   ? &facts.video
                        : p->codec_type == AVMEDIA_TYPE_AUDIO ? &facts.audio
                                                              : nullptr;
    // Skips subtitles, data and other kinds, and also a further stream of a kind already recorded.
    if (!track || track->present) {
      continue;
    }
    track->present = true;
    track->codec = p->codec_id;
    track->profile = p->profile;
    track->level = p->level;
    track->width = p->width;
    track->height = p->height;
    track->channels = p->ch_layout.nb_channels;
    track->sampleRate = p->sample_rate;
    track->bitRate = p->bit_rate;
    track->packets = packets[i];
    // Durations count in units of the stream's time base: 25600 units of 1/12800 s are 2 s.
    // Without a stated duration the packets' extent is used, and a stream with no packets gives 0.
    track->seconds = stream->duration > 0 ? double(stream->duration) * av_q2d(stream->time_base)
                     : packets[i]         ? double(end[i] - first[i]) * av_q2d(stream->time_base)
                                          : 0;
    size_t size = 0;
    // The display matrix is optional side data. Without it the rotation stays 0; with it libav
    // gives the angle in degrees, signed by direction.
    if (const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
      track->rotation = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    }
  }
  return facts;
}

// Input arguments for a generated test picture. They go before the encoder options in the list,
// because ffmpeg applies options to the file named after them. Size and rate are filled in by one
// call and the duration by a second: 2 s at the default rate gives 60 pictures.
QStringList picture(const QString &size, double seconds, const QString &rate = QStringLiteral("30")) {
  return {"-f", "lavfi", "-i",
          QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size, rate).arg(seconds)};
}

// Input arguments for a 440 Hz tone. The sine source is mono, which lets the tests see that the
// export makes two channels of one.
QStringList tone(double seconds, int sampleRate = 48000) {
  return {"-f", "lavfi", "-i",
          QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(seconds)};
}

// Encoder options for a source with picture and sound; they follow both inputs. 4:2:0 pictures
// share colour samples between pairs of pixels, so the sources using this list have even sizes.
const QStringList h264Aac{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"};

// Keeps the fraction: 641 x 361 becomes 320.5 x 180.5. Rounding is left to the exporter, which is
// what the size test checks. The other picture settings stay at their defaults.
MovieTranscoder::VideoSettings halfOf(double width, double height) {
  MovieTranscoder::VideoSettings video;
  video.width = width * 0.5;
  video.height = height * 0.5;
  return video;
}

// Each test gets its own folder for sources and results. The completion flag and the last error
// are shared by the exports of a test, so these have to run one after another.
class MovieTranscoderTest : public ::testing::Test {
protected:
  // Starts an export of `input` into `outputName` in the test folder; `finished` turns true in the
  // completion.
  std::unique_ptr<MovieTranscoder> start(const QString &input, const QString &outputName,
                                         const MovieTranscoder::VideoSettings &video) {
    // Everything is set before the export begins. The caller receives the session and has to hold
    // on to it while the export runs, as the cancel test does.
    auto session = std::make_unique<MovieTranscoder>(Asset::assetWithURL(QUrl::fromLocalFile(input)));
    session->setOutputFileType(MovieTranscoder::FileType::MPEG4);
    session->setOutputURL(QUrl::fromLocalFile(_dir.filePath(outputName)));
    session->setVideoSettings(video);
    session->setAudioSettings(MovieTranscoder::AudioSettings());
    // Cleared before the export starts. Clearing it afterwards could wipe out a completion that
    // had already come, and the wait would then run into its limit.
    _finished = false;
    session->exportAsynchronously([this] { _finished = true; });
    return session;
  }

  // Runs one export to its end. Running out of time is only a non-fatal failure here, and the
  // status is returned as it stands, so the caller's comparison reports the case too.
  MovieTranscoder::Status exportAndWait(const QString &input, const QString &outputName,
                                        const MovieTranscoder::VideoSettings &video) {
    const auto session = start(input, outputName, video);
    EXPECT_TRUE(waitUntil([this] { return _finished.load(); }, 120000)) << outputName.toStdString();
    // The session ends with this function, so its error is copied into the fixture for the test to
    // read.
    _lastError = session->error();
    return session->status();
  }

  QTemporaryDir _dir;
  // Atomic, so that the completion may set it on another thread than the one that polls it.
  std::atomic<bool> _finished{false};
  Error _lastError;
};

// Source and result are both read with readFacts, so picture count and lengths are compared with
// what ffmpeg really wrote rather than with the nominal 2 seconds.
TEST_F(MovieTranscoderTest, HalvesAFullHdRecordingIntoH264HighWithStereoAac) {
  // Mono sound at 48 kHz, as a microphone gives it, must come out stereo at 44.1 kHz.
  const QString input =
      makeFfmpegFile(_dir.path(), "full-hd.mov", picture("1920x1080", 2) + tone(2) + h264Aac);
  ASSERT_FALSE(input.isEmpty());
  // Fatal on failure, since the checks below need a finished file to read.
  ASSERT_EQ(exportAndWait(input, "half.mov", halfOf(1920, 1080)), MovieTranscoder::Status::Completed)
      << _lastError.description().toStdString();
  EXPECT_TRUE(_lastError.isNull());

  const MovieFacts source = readFacts(input);
  const MovieFacts result = readFacts(_dir.filePath("half.mov"));
  // libav uses one demuxer for the whole MP4 and QuickTime family and names it with a
  // comma-separated list, hence a search in the name and not an equality.
  EXPECT_TRUE(result.format.contains("mp4")) << result.format.toStdString();
  EXPECT_EQ(result.video.codec, AV_CODEC_ID_H264);
  EXPECT_EQ(result.video.width, 960);
  EXPECT_EQ(result.video.height, 540);
  EXPECT_EQ(result.video.profile, FF_PROFILE_H264_HIGH);
  // libav gives H.264 levels times ten, so 40 is level 4.0.
  EXPECT_EQ(result.video.level, 40);
  EXPECT_EQ(result.video.packets, source.video.packets) << "every picture is kept";
  // The tolerance is the length of one picture at 30 per second.
  EXPECT_NEAR(result.video.seconds, source.video.seconds, 1.0 / 30);
  // A simple test picture needs less than the target: the rate only has to stay near it or under.
  const double videoRate = double(QFileInfo(_dir.filePath("half.mov")).size()) * 8 / result.video.seconds;
  // The rate comes from the size of the whole file, so sound and container count too. The ceiling
  // is 9,000,000 bits per second, which for 2 seconds is a file of 2,250,000 bytes.
  EXPECT_LT(videoRate, 6'000'000 * 1.5);

  EXPECT_EQ(result.audio.codec, AV_CODEC_ID_AAC);
  EXPECT_EQ(result.audio.channels, 2);
  EXPECT_EQ(result.audio.sampleRate, 44100);
  EXPECT_NEAR(double(result.audio.bitRate), 128'000, 20'000);
  // AAC holds 1024 samples in a frame, about 23 ms at 44.1 kHz, so after resampling the length
  // need not match exactly. A thirtieth of a second leaves room for one such frame.
  EXPECT_NEAR(result.audio.seconds, source.audio.seconds, 1.0 / 30);
}

// Each row names a source size and the size expected after halving and going down to the next even
// number: 1202 halves to 601 and becomes 600, and 641 halves to 320.5 and becomes 320.
TEST_F(MovieTranscoderTest, HalfSizesAreRoundedDownToEvenPixels) {
  const struct {
    int width;
    int height;
    int expectedWidth;
    int expectedHeight;
    bool turned; // the source carries a display rotation of 90 degrees, which the result keeps
  } cases[] = {
      {1202, 676, 600, 338, false}, // 601 x 338: an odd width
      {1200, 802, 600, 400, false}, // 600 x 401: an odd height
      {641, 361, 320, 180, false},  // 320.5 x 180.5: fractions
      {640, 360, 320, 180, true},
  };
  for (const auto &c : cases) {
    const QString size = QStringLiteral("%1x%2").arg(c.width).arg(c.height);
    const std::string label = size.toStdString();
    // 4:4:4 pictures, so that odd sources are possible at all.
    QString input = makeFfmpegFile(
        _dir.path(), "source-" + size + ".mov",
        picture(size, 0.5) + QStringList{"-vf", QStringLiteral("scale=%1:%2").arg(c.width).arg(c.height),
                                         "-c:v", "libx264", "-pix_fmt", "yuv444p"});
    ASSERT_FALSE(input.isEmpty()) << label;
    // A second ffmpeg run copies the stream and only adds the rotation. The stored pictures stay
    // 640 x 360, so the expected 320 x 180 is not swapped although the movie is shown upright.
    if (c.turned) {
      input = makeFfmpegFile(_dir.path(), "turned-" + size + ".mov",
                             {"-i", input, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
      ASSERT_FALSE(input.isEmpty()) << label;
    }
    // The size makes the name unique among the rows. A repeated size would meet the result of the
    // earlier row, and an output name that is taken makes the export fail.
    const QString output = "result-" + size + ".mp4";
    ASSERT_EQ(exportAndWait(input, output, halfOf(c.width, c.height)), MovieTranscoder::Status::Completed)
        << label << ": " << _lastError.description().toStdString();
    const MovieFacts result = readFacts(_dir.filePath(output));
    EXPECT_EQ(result.video.width, c.expectedWidth) << label;
    EXPECT_EQ(result.video.height, c.expectedHeight) << label;
    // Half a second at 30 pictures per second is 15.
    EXPECT_EQ(result.video.packets, 15) << label;
    EXPECT_FALSE(result.audio.present) << label << ": a movie without sound gets no sound track";
    // Only the amount of the turn is compared, because the sign depends on the direction in which
    // the angle is counted.
    EXPECT_NEAR(std::abs(result.video.rotation), c.turned ? 90 : 0, 0.01) << label;
  }
}

// Every failing row must end as Failed with a readable error and leave the output name as it was.
// A movie with sound only comes last, as the input that looks unusual but has to succeed.
TEST_F(MovieTranscoderTest, DamagedOrUnusableInputsFailAndLeaveNothing) {
  const QString whole = makeFfmpegFile(_dir.path(), "whole.mov", picture("320x240", 1) + tone(1) + h264Aac);
  ASSERT_FALSE(whole.isEmpty());
  QFile wholeFile(whole);
  ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
  const QByteArray bytes = wholeFile.readAll();
  // The file object closes when the lambda returns, so the data is on disk before an export opens
  // the path.
  const auto write = [this](const QString &name, const QByteArray &data) {
    QFile file(_dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return file.fileName();
  };
  const QString truncated = write("truncated.mov", bytes.left(bytes.size() / 3));
  // One byte repeated 64 KiB long has no container structure for a demuxer to find.
  const QString noise = write("noise.mov", QByteArray(64 * 1024, '\x5a'));
  const QString soundOnly = makeAudioOnlyFile(_dir.path());
  QFile taken(_dir.filePath("taken.mp4"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("someone else's file");
  // Closed here so that the text is written out before the export meets this file.
  taken.close();

  // The first three rows spoil the input, the next two the size and the last one the output name.
  // Half of 3 x 3 is 1.5 x 1.5, which leaves no even size above zero.
  const struct {
    QString input;
    const char *output;
    MovieTranscoder::VideoSettings video;
    bool outputStays; // the output name was taken before: that file is kept untouched
  } cases[] = {
      {truncated, "from-truncated.mp4", halfOf(320, 240), false},
      {noise, "from-noise.mp4", halfOf(320, 240), false},
      {_dir.filePath("missing.mov"), "from-missing.mp4", halfOf(320, 240), false},
      {whole, "from-zero-size.mp4", halfOf(0, 0), false},
      {whole, "from-tiny-size.mp4", halfOf(3, 3), false},
      {whole, "taken.mp4", halfOf(320, 240), true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(exportAndWait(c.input, c.output, c.video), MovieTranscoder::Status::Failed) << c.output;
    EXPECT_TRUE(_lastError) << c.output;
    EXPECT_FALSE(_lastError.localizedDescription().isEmpty()) << c.output;
    // One comparison covers both outcomes: a failed export leaves no file, but the file that was
    // there before must still exist.
    EXPECT_EQ(QFile::exists(_dir.filePath(c.output)), c.outputStays) << c.output;
  }
  QFile kept(_dir.filePath("taken.mp4"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // Existence alone would also hold for a file that had been overwritten, so the content is
  // compared as well.
  EXPECT_EQ(kept.readAll(), QByteArray("someone else's file"));

  // Sound alone is still a movie to export: its sound is encoded, the picture settings go unused.
  ASSERT_EQ(exportAndWait(soundOnly, "sound.mp4", halfOf(320, 240)), MovieTranscoder::Status::Completed)
      << _lastError.description().toStdString();
  const MovieFacts sound = readFacts(_dir.filePath("sound.mp4"));
  EXPECT_FALSE(sound.video.present);
  EXPECT_EQ(sound.audio.channels, 2);
  EXPECT_EQ(sound.audio.sampleRate, 44100);
}

// The source is long enough for the cancel to land between the first progress and the end of the
// export.
TEST_F(MovieTranscoderTest, CancelStopsTheExportAndRemovesThePartialFile) {
  const QString input = makeFfmpegFile(_dir.path(), "long.mov", picture("1280x720", 10) + tone(10) + h264Aac);
  ASSERT_FALSE(input.isEmpty());
  const auto session = start(input, "cancelled.mp4", halfOf(1280, 720));
  EXPECT_EQ(session->status(), MovieTranscoder::Status::Exporting);
  // The wait also stops on completion. An export that fails or ends early is then reported by the
  // next line at once instead of using up the time limit.
  ASSERT_TRUE(waitUntil([&] { return session->progress() > 0 || _finished.load(); }, 60000));
  ASSERT_FALSE(_finished.load()) << "the export ended before it could be cancelled";
  session->cancelExport();
  // The cancel call is not taken as the end of the work. Status, error and file are looked at only
  // after the completion has come.
  ASSERT_TRUE(waitUntil([this] { return _finished.load(); }, 60000));
  EXPECT_EQ(session->status(), MovieTranscoder::Status::Cancelled);
  EXPECT_EQ(session->error().code(), qint64(MediaErrorCode::Cancelled));
  EXPECT_LT(session->progress(), 1.0F);
  EXPECT_FALSE(QFile::exists(_dir.filePath("cancelled.mp4")));
}

} // namespace
