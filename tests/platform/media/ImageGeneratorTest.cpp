/*
 * Compares still images taken from a movie with the frames that decodeAllFrames lists for the same
 * file. With both tolerances at zero a request must return exactly the frame on screen at that
 * time, whatever was asked before; with the default tolerances an earlier frame will do. The same
 * generator also serves batches through a callback, where every requested time gets one answer
 * even after a cancel. Separate tests cover rotation, size limits and files without a usable
 * picture.
 */
#include "platform/media/ImageGenerator.h"

#include "support/MediaTestClips.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>

using namespace MediaTestClips;

namespace {

// Gives each test a fresh clip, its decoded frames and an asset on it. A failed assertion in SetUp
// keeps the test body from running, so the tests may index reference up to 47 without checking.
class ImageGeneratorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ClipSpec spec; // 48 frames at 24 fps, key frames every 12, reordered frames
    path = makeClip(dir.path(), spec);
    ASSERT_FALSE(path.isEmpty());
    reference = decodeAllFrames(path);
    ASSERT_EQ(reference.size(), 48);
    asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  }

  // The index of the frame that an exact request for `time` must give.
  int expectedIndex(const MediaTime &time) const {
    // Picks the last frame that starts at or before the time, relying on reference being in
    // ascending order. A time before the first frame gives 0, and one past the end, infinity
    // included, gives the last frame.
    int index = 0;
    for (int i = 0; i < reference.size(); ++i) {
      if (reference[i].time <= time) {
        index = i;
      }
    }
    return index;
  }

  // Declared first and so destroyed last: the folder and the clip in it outlive the asset that
  // refers to them.
  QTemporaryDir dir;
  QString path;
  QList<ReferenceFrame> reference;
  AssetPtr asset;
};

TEST_F(ImageGeneratorTest, ExactFramesMatchSequentialDecodingInAnyOrder) {
  ImageGenerator generator(asset);
  // Zero tolerance on both sides demands the exact frame; otherwise a nearby frame would be a
  // valid answer and the comparisons below could fail.
  generator.setRequestedTimeToleranceBefore(MediaTime::zero());
  generator.setRequestedTimeToleranceAfter(MediaTime::zero());
  std::vector<int> order(reference.size());
  std::iota(order.begin(), order.end(), 0);
  // Shuffling makes the generator jump backwards and forwards between groups, so a frame that
  // depends on leftover decoder state would show up. The fixed seed repeats the same order on each
  // run.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int index : order) {
    MediaTime actual;
    Error error;
    const QImage image = generator.copyImageAtTime(reference[index].time, &actual, &error);
    ASSERT_FALSE(image.isNull()) << error.description().toStdString();
    EXPECT_EQ(actual, reference[index].time) << index;
    EXPECT_EQ(image, reference[index].image) << "frame " << index;
  }
}

TEST_F(ImageGeneratorTest, ExactTimesBetweenFramesAndPastTheEnd) {
  ImageGenerator generator(asset);
  generator.setRequestedTimeToleranceBefore(MediaTime::zero());
  generator.setRequestedTimeToleranceAfter(MediaTime::zero());
  const MediaTime frame = reference[1].time - reference[0].time;
  const MediaTime duration = asset->duration();
  // The cases below build on this: the last frame lasts one frame time, so the duration, 48 / 24 =
  // 2 s, is the first moment after it.
  ASSERT_EQ(duration, reference.last().time + frame);
  // Frames last 1/24 s. A time 1/24000 s before frame 12 must still give frame 11, from the
  // previous group, and 1/48 s after frame 24 starts is half-way through it. The duration and
  // everything later give frame 47.
  const struct {
    const char *name;
    MediaTime time;
  } cases[] = {
      {"zero", MediaTime::zero()},
      {"just before a key frame", reference[12].time - MediaTime::make(1, 24000)},
      {"on a key frame", reference[12].time},
      {"inside a frame after a key frame", reference[24].time + MediaTime::make(1, 48)},
      {"the last frame", reference.last().time},
      {"the duration", duration},
      {"past the end", duration + MediaTime::make(5, 1)},
      {"infinity", MediaTime::positiveInfinity()},
  };
  for (const auto &c : cases) {
    MediaTime actual;
    Error error;
    const QImage image = generator.copyImageAtTime(c.time, &actual, &error);
    ASSERT_FALSE(image.isNull()) << c.name << ": " << error.description().toStdString();
    const int expected = expectedIndex(c.time);
    EXPECT_EQ(actual, reference[expected].time) << c.name;
    EXPECT_EQ(image, reference[expected].image) << c.name;
  }
}

// Frame 17 lies between the key frames 12 and 24. Any frame from 12 to 17 is accepted, so the
// generator may stop at the key frame, but it must not return a later picture than the one asked
// for.
TEST_F(ImageGeneratorTest, DefaultToleranceMayGiveAKeyFrame) {
  ImageGenerator generator(asset);
  MediaTime actual;
  const QImage image = generator.copyImageAtTime(reference[17].time, &actual, nullptr);
  ASSERT_FALSE(image.isNull());
  EXPECT_LE(actual, reference[17].time);
  EXPECT_GE(actual, reference[12].time);
}

TEST_F(ImageGeneratorTest, AsynchronousBatchAnswersEveryTimeInOrderAndCancels) {
  ImageGenerator generator(asset);
  generator.setRequestedTimeToleranceBefore(MediaTime::zero());
  generator.setRequestedTimeToleranceAfter(MediaTime::zero());
  std::mutex mutex;
  std::condition_variable done;
  QList<std::pair<MediaTime, ImageGeneratorResult>> answers;
  QList<QImage> images;
  // Deliberately not in time order: answers must follow the order of the request, not that of the
  // timeline.
  const QList<MediaTime> times{reference[40].time, reference[3].time, reference[25].time};
  generator.generateImagesAsynchronouslyForTimes(times, [&](const MediaTime &requested, const QImage &image,
                                                            const MediaTime &, ImageGeneratorResult result,
                                                            const Error &) {
    // The callback may run on another thread, so the lists are changed only under the mutex that
    // the waiting test also holds while it counts them.
    std::lock_guard lock(mutex);
    answers.append({requested, result});
    images.append(image);
    done.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 3; }));
  }
  // Read without the lock: all three answers have arrived, so no further callback is due.
  EXPECT_EQ(answers[0].first, times[0]);
  EXPECT_EQ(answers[1].first, times[1]);
  EXPECT_EQ(answers[2].first, times[2]);
  EXPECT_EQ(images[0], reference[40].image);
  EXPECT_EQ(images[1], reference[3].image);
  EXPECT_EQ(images[2], reference[25].image);
  for (const auto &answer : answers) {
    EXPECT_EQ(answer.second, ImageGeneratorResult::Succeeded);
  }

  // A long batch cancelled at once: every time is still answered, the later ones as cancelled.
  answers.clear();
  QList<MediaTime> many;
  for (int i = 0; i < 200; ++i) {
    // Steps of 13 exceed the group length of 12, so neighbouring requests fall in different
    // groups: 0, 13, 26, 39, 4. As 13 and 48 share no factor, all 48 frames come up before one
    // repeats.
    many.append(reference[(i * 13) % 48].time);
  }
  generator.generateImagesAsynchronouslyForTimes(many, [&](const MediaTime &requested, const QImage &,
                                                           const MediaTime &, ImageGeneratorResult result,
                                                           const Error &) {
    std::lock_guard lock(mutex);
    answers.append({requested, result});
    done.notify_all();
  });
  generator.cancelAllImageGeneration();
  std::unique_lock lock(mutex);
  // A cancelled time that got no answer would leave the count below 200 and run into the timeout.
  // Some early requests may finish before the cancel takes effect, so only the last result is
  // checked.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() == 200; }));
  EXPECT_EQ(answers.last().second, ImageGeneratorResult::Cancelled);
}

TEST(ImageGeneratorGeometryTest, PreferredTransformAndMaximumSize) {
  QTemporaryDir dir;
  ClipSpec spec;
  spec.size = QSize(160, 96);
  spec.frames = 4;
  spec.rotationDegrees = 90;
  const QString path = makeClip(dir.path(), spec);
  ASSERT_FALSE(path.isEmpty());
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  // The limit applies after the turn and keeps the proportions: 160 x 96 within 80 x 80 is halved
  // to 80 x 48, and the turned 96 x 160 to 48 x 80. A default QSize sets no limit, and a limit
  // larger than the picture does not enlarge it.
  const struct {
    bool applies;
    QSize maximum;
    QSize expected;
  } cases[] = {
      {false, {}, {160, 96}},     {true, {}, {96, 160}},           {false, {80, 80}, {80, 48}},
      {true, {80, 80}, {48, 80}}, {true, {1000, 1000}, {96, 160}},
  };
  for (const auto &c : cases) {
    ImageGenerator generator(asset);
    generator.setAppliesPreferredTrackTransform(c.applies);
    generator.setMaximumSize(c.maximum);
    const QImage image = generator.copyImageAtTime(MediaTime::zero(), nullptr, nullptr);
    EXPECT_EQ(image.size(), c.expected) << c.applies << " " << c.maximum.width();
  }
  // Turned clockwise: the untransformed top-left corner ends up at the top-right.
  ImageGenerator plain(asset);
  ImageGenerator turned(asset);
  turned.setAppliesPreferredTrackTransform(true);
  const QImage a = plain.copyImageAtTime(MediaTime::zero(), nullptr, nullptr);
  const QImage b = turned.copyImageAtTime(MediaTime::zero(), nullptr, nullptr);
  EXPECT_EQ(a.pixel(0, 0), b.pixel(b.width() - 1, 0));
}

// The files fail at different stages: one cannot be opened, one holds 4096 equal bytes that form
// no movie, and one is readable but has no pictures. Callers see the same outcome each time, a
// null image and an error in MediaErrorDomain.
TEST(ImageGeneratorFailureTest, MissingDamagedAndSoundOnlyFilesFail) {
  QTemporaryDir dir;
  QFile damaged(dir.filePath("damaged.mov"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray(4096, '\x42'));
  damaged.close();
  const QString sound = makeAudioOnlyFile(dir.path());
  for (const QString &path : {dir.filePath("missing.mov"), damaged.fileName(), sound}) {
    ImageGenerator generator(Asset::assetWithURL(QUrl::fromLocalFile(path)));
    Error error;
    const QImage image = generator.copyImageAtTime(MediaTime::zero(), nullptr, &error);
    EXPECT_TRUE(image.isNull()) << path.toStdString();
    EXPECT_TRUE(error) << path.toStdString();
    EXPECT_EQ(error.domain(), MediaErrorDomain);
  }
}

} // namespace
