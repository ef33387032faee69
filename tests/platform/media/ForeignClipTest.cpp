// Movies written by FFmpeg's own muxers and encoders (not by our writer): start offsets, edit lists,
// variable frame rates and reordered frames, played and stepped on the file's own timeline.

#include "platform/media/ImageGenerator.h"
#include "platform/media/Player.h"
#include "platform/media/VideoOutput.h"

#include "support/MediaTestClips.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace MediaTestClips;

namespace {

struct ForeignClip {
  const char *name;
  QStringList arguments;
  MediaTime duration;   // what the file's header says
  MediaTime firstFrame; // where its first picture lies on the timeline
  int frames;
};

const QStringList kSource{"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30"};
const QStringList kH264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

QList<ForeignClip> foreignClips(const QString &folder) {
  // A 2 s source with a key frame every second, cut at 0.5 s by a stream copy below.
  const QString source = makeFfmpegFile(folder, QStringLiteral("source.mp4"),
                                        kSource + QStringList{"-t", "2", "-g", "30", "-bf", "2"} + kH264);
  return {
      // 7.5 s of nothing (an empty first edit), then 2 s of pictures.
      {"offset.mp4", kSource + QStringList{"-t", "2", "-output_ts_offset", "7.5"} + kH264,
       MediaTime::make(19, 2), MediaTime::make(15, 2), 60},
      {"offset.mov", kSource + QStringList{"-t", "1", "-output_ts_offset", "0.5"} + kH264,
       MediaTime::make(3, 2), MediaTime::make(1, 2), 30},
      // Three reordered frames between references.
      {"bframes.mp4", kSource + QStringList{"-t", "1", "-bf", "3", "-g", "12"} + kH264, MediaTime::make(1, 1),
       MediaTime::zero(), 30},
      // Frames 10-19 dropped: frame 9 lasts 11 frames of time.
      {"variable.mp4",
       kSource + QStringList{"-t", "1", "-vf", "select='not(between(n\\,10\\,19))'", "-fps_mode", "vfr"} +
           kH264,
       MediaTime::make(1, 1), MediaTime::zero(), 20},
      // An edit list that starts in the middle of a group: the frames before 0.5 s are decoded, not shown.
      {"cut.mp4", QStringList{"-ss", "0.5", "-i", source, "-c", "copy"}, MediaTime::make(3, 2),
       MediaTime::zero(), 45},
  };
}

class ForeignClipTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
};

TEST_F(ForeignClipTest, DurationsFrameTimesSeeksAndStepsFollowTheFilesTimeline) {
  std::mt19937 random(7);
  for (const ForeignClip &clip : foreignClips(dir.path())) {
    SCOPED_TRACE(clip.name);
    const QString path = makeFfmpegFile(dir.path(), QString::fromLatin1(clip.name), clip.arguments);
    ASSERT_FALSE(path.isEmpty());
    const QList<ReferenceFrame> reference = decodeAllFrames(path);
    ASSERT_EQ(reference.size(), clip.frames);
    ASSERT_EQ(reference.first().time, clip.firstFrame);

    const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
    ASSERT_TRUE(asset->isPlayable());
    EXPECT_EQ(asset->duration(), clip.duration) << asset->duration().description().toStdString();
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Video).value(0).timeRange.start, clip.firstFrame);

    // Still frames come from the same timeline.
    ImageGenerator generator(asset);
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    const int middle = clip.frames / 2;
    MediaTime actual;
    const QImage still = generator.copyImageAtTime(reference[middle].time, &actual, nullptr);
    EXPECT_EQ(actual, reference[middle].time);
    EXPECT_EQ(still.convertToFormat(QImage::Format_RGB32), reference[middle].image);

    const PlayerItemPtr item = PlayerItem::create(asset);
    Player player(item);
    ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItemStatus::Unknown; }));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    EXPECT_EQ(item->duration(), clip.duration);
    const auto shows = [&](int index) {
      return waitUntil([&] { return player.videoOutput()->currentImageTime() == reference[index].time; },
                       5000) &&
             player.videoOutput()->currentImage() == reference[index].image;
    };
    const auto seekExactly = [&](const MediaTime &time) {
      bool done = false;
      player.seekToTime(time, MediaTime::zero(), MediaTime::zero(), [&](bool) { done = true; });
      return waitUntil([&] { return done; });
    };
    EXPECT_TRUE(shows(0));

    // Before the first picture (the empty edit) the first picture stands; the clock keeps the time asked.
    ASSERT_TRUE(seekExactly(MediaTime::zero()));
    EXPECT_TRUE(shows(0));
    EXPECT_EQ(item->currentTime(), MediaTime::zero());

    std::uniform_int_distribution<int> pick(0, clip.frames - 2);
    for (int round = 0; round < 6; ++round) {
      const int index = pick(random);
      // Half-way to the next frame still shows this one.
      const MediaTime next = index + 1 < clip.frames ? reference[index + 1].time : clip.duration;
      const MediaTime between =
          reference[index].time +
          MediaTime::make((next - reference[index].time).convertScale(600000).value / 2, 600000);
      ASSERT_TRUE(seekExactly(round % 2 ? between : reference[index].time));
      ASSERT_TRUE(shows(index)) << "seek to frame " << index;
      const int forward = std::min(index + 1, clip.frames - 1);
      item->stepByCount(1);
      ASSERT_TRUE(shows(forward)) << "step after frame " << index;
      EXPECT_EQ(item->currentTime(), reference[forward].time);
      const int back = std::max(forward - 2, 0);
      item->stepByCount(-2);
      ASSERT_TRUE(shows(back)) << "two steps back from frame " << forward;
      EXPECT_EQ(item->currentTime(), reference[back].time);
    }
  }
}

} // namespace
