#include "platform/media/Player.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/FrameCache.h"
#include "platform/media/PictureBuffers.h"
#include "platform/media/PlayerItemEngine.h"
#include "platform/media/VideoOutput.h"

#include "support/MediaTestClips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace MediaTestClips;

namespace {

// The clip of `spec` from our own writer, and the same from FFmpeg's x264 (with reordered frames).
QStringList ownAndX264Clips(const QString &folder, const ClipSpec &spec) {
  const QString source = QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4")
                             .arg(spec.size.width())
                             .arg(spec.size.height())
                             .arg(spec.fps)
                             .arg(double(spec.frames) / spec.fps);
  return {makeClip(folder, spec),
          makeFfmpegFile(folder, QStringLiteral("x264.mp4"),
                         {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-g",
                          QString::number(spec.keyFrameInterval), "-bf", "2", "-pix_fmt", "yuv420p"})};
}

class PlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ClipSpec spec; // 48 frames at 24 fps, key frames at 0, 12, 24, 36
    path = makeClip(dir.path(), spec);
    ASSERT_FALSE(path.isEmpty());
    reference = decodeAllFrames(path);
    ASSERT_EQ(reference.size(), 48);
    item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path)));
    player = std::make_unique<Player>(item);
    ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItemStatus::Unknown; }));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
  }

  // Seeks exactly and waits for the completion.
  bool seekExactly(const MediaTime &time) {
    bool done = false;
    bool finished = false;
    player->seekToTime(time, MediaTime::zero(), MediaTime::zero(), [&](bool f) {
      done = true;
      finished = f;
    });
    return waitUntil([&] { return done; }) && finished;
  }

  // Waits until the output shows the frame at `index`.
  ::testing::AssertionResult shows(int index) {
    const bool ok =
        waitUntil([&] { return player->videoOutput()->currentImageTime() == reference[index].time; }, 5000);
    if (!ok) {
      return ::testing::AssertionFailure()
             << "shows " << player->videoOutput()->currentImageTime().description().toStdString()
             << " instead of frame " << index;
    }
    if (player->videoOutput()->currentImage() != reference[index].image) {
      return ::testing::AssertionFailure() << "the picture of frame " << index << " differs";
    }
    return ::testing::AssertionSuccess();
  }

  QTemporaryDir dir;
  QString path;
  QList<ReferenceFrame> reference;
  PlayerItemPtr item;
  std::unique_ptr<Player> player;
};

TEST_F(PlayerTest, BecomesReadyWithDurationGeometryAndTheFirstFrame) {
  EXPECT_EQ(item->duration(), MediaTime::make(2 * 2400, 2400));
  EXPECT_EQ(item->presentationSize(), QSizeF(160, 96));
  EXPECT_EQ(player->videoOutput()->naturalSize(), QSizeF(160, 96));
  EXPECT_TRUE(player->videoOutput()->preferredTransform().isIdentity());
  EXPECT_TRUE(shows(0));
  EXPECT_TRUE(item->canStepForward());
  EXPECT_TRUE(item->canStepBackward());
  EXPECT_EQ(player->status(), PlayerStatus::ReadyToPlay);
}

TEST_F(PlayerTest, ExactSeeksLandOnTheFrameAtOrBeforeTheTime) {
  const struct {
    MediaTime time;
    int frame;
  } cases[] = {
      {reference[30].time, 30},
      {reference[5].time + MediaTime::make(1, 2400), 5},
      {reference[12].time - MediaTime::make(1, 2400), 11},
      {reference[47].time, 47},
      {MediaTime::make(2, 1), 47},
      {MediaTime::make(10, 1), 47},
      {MediaTime::zero(), 0},
      {MediaTime::make(-1, 1), 0},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(seekExactly(c.time)) << c.frame;
    EXPECT_TRUE(shows(c.frame));
    EXPECT_EQ(item->currentTime(),
              MediaTime::maximum(MediaTime::minimum(c.time, item->duration()), MediaTime::zero()));
    if (c.time <= MediaTime::zero()) {
      // The start is given in the item's own timescale, like every other time it reports.
      EXPECT_EQ(item->currentTime().timescale, item->duration().timescale);
    }
  }
}

TEST_F(PlayerTest, StepsLandOnNeighbouringFramesAcrossKeyFrames) {
  ASSERT_TRUE(seekExactly(reference[11].time));
  const struct {
    int count;
    int frame;
  } steps[] = {{1, 12}, {1, 13}, {-1, 12}, {-1, 11}, {-1, 10}, {-5, 5}, {3, 8}, {-20, 0}, {-1, 0}};
  for (const auto &s : steps) {
    item->stepByCount(s.count);
    ASSERT_TRUE(shows(s.frame)) << "after " << s.count;
    EXPECT_EQ(item->currentTime(), reference[s.frame].time);
  }
  ASSERT_TRUE(seekExactly(reference[46].time));
  item->stepByCount(1);
  ASSERT_TRUE(shows(47));
  item->stepByCount(1);
  item->stepByCount(-2);
  ASSERT_TRUE(shows(45));

  // Past the last frame (from the end, where a seek to the duration leaves the clock) and before the
  // first, a step leaves the time where it is.
  ASSERT_TRUE(seekExactly(item->duration()));
  ASSERT_TRUE(shows(47));
  item->stepByCount(1);
  EXPECT_EQ(item->currentTime(), item->duration());
  ASSERT_TRUE(seekExactly(MediaTime::zero()));
  item->stepByCount(-1);
  EXPECT_EQ(item->currentTime(), MediaTime::zero());
  item->stepByCount(1);
  ASSERT_TRUE(shows(1));
  EXPECT_EQ(item->currentTime(), reference[1].time);
}

TEST_F(PlayerTest, StepsBackwardsFromAColdSeekInABurst) {
  ASSERT_TRUE(seekExactly(reference[40].time));
  for (int i = 0; i < 16; ++i) {
    item->stepByCount(-1);
  }
  ASSERT_TRUE(shows(24));
  EXPECT_EQ(item->currentTime(), reference[24].time);
  EXPECT_GT(item->cachedFrameCount(), 0);
}

TEST_F(PlayerTest, TheGroupBeforeTheKeyFrameOfASettledSeekIsCachedForStepsBack) {
  // Frame 23 lies in the group before key frame 24: only the prefetcher's backward decode can supply it.
  for (const int key : {24, 12}) {
    ASSERT_TRUE(seekExactly(reference[key].time));
    ASSERT_TRUE(waitUntil([&] { return item->cachedFrameCount() == reference.size(); }, 10000))
        << item->cachedFrameCount();
    item->stepByCount(-1);
    // Answered from the cache: the time moves before the call returns.
    EXPECT_EQ(item->currentTime(), reference[key - 1].time);
    EXPECT_TRUE(shows(key - 1));
  }
}

TEST_F(PlayerTest, ALaterSeekCancelsTheEarlierOne) {
  std::vector<bool> results;
  player->seekToTime(reference[40].time, MediaTime::zero(), MediaTime::zero(),
                     [&](bool f) { results.push_back(f); });
  player->seekToTime(reference[3].time, MediaTime::zero(), MediaTime::zero(),
                     [&](bool f) { results.push_back(f); });
  ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
  EXPECT_FALSE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_TRUE(shows(3));
}

TEST_F(PlayerTest, ASeekStartedFromTheCompletionOfAReplacedSeekKeepsItsOwnCompletion) {
  // (a slider that issues its next position when the last seek reports)
  std::vector<std::string> calls;
  const auto record = [&](const char *name) {
    return [&calls, name](bool finished) {
      calls.push_back(std::string(name) + (finished ? " done" : " replaced"));
    };
  };
  player->seekToTime(reference[40].time, MediaTime::zero(), MediaTime::zero(), [&](bool finished) {
    record("first")(finished);
    player->seekToTime(reference[10].time, MediaTime::zero(), MediaTime::zero(), record("from completion"));
  });
  player->seekToTime(reference[3].time, MediaTime::zero(), MediaTime::zero(), record("second"));
  ASSERT_TRUE(waitUntil([&] { return calls.size() >= 3; })) << calls.size() << " completions";
  EXPECT_EQ(calls, (std::vector<std::string>{"first replaced", "second replaced", "from completion done"}));
  EXPECT_TRUE(shows(10));
  EXPECT_EQ(item->currentTime(), reference[10].time);
}

TEST_F(PlayerTest, PlaysToTheEndPausesAndPostsTheItem) {
  int ends = 0;
  const void *object = nullptr;
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, PlayerItemDidPlayToEndTimeNotification, {}, [&](const Notification &n) {
        ++ends;
        object = n.object().address();
      });
  std::vector<double> observed;
  const int token = player->addPeriodicTimeObserver(
      MediaTime::make(1, 10), [&](const MediaTime &t) { observed.push_back(t.seconds()); });
  player->setRate(4.0F);
  EXPECT_EQ(player->rate(), 4.0F);
  ASSERT_TRUE(waitUntil([&] { return ends == 1; }, 10000));
  EXPECT_EQ(object, item.get());
  EXPECT_EQ(player->rate(), 0.0F);
  EXPECT_EQ(item->currentTime(), item->duration());
  EXPECT_TRUE(shows(47));
  EXPECT_GE(observed.size(), 3u);
  EXPECT_DOUBLE_EQ(observed.back(), 2.0);
  player->removeTimeObserver(token);
}

TEST_F(PlayerTest, DecodesAtTheDisplaySizeWhenSmaller) {
  // Either orientation of the view: 48 x 80 and 80 x 48 both need 80 x 48 frames of a 160 x 96 clip.
  player->videoOutput()->setDisplaySize(QSize(48, 80));
  ASSERT_TRUE(seekExactly(reference[20].time));
  ASSERT_TRUE(waitUntil([&] { return player->videoOutput()->currentImage().size() == QSize(80, 48); }, 3000))
      << player->videoOutput()->currentImage().width() << "x"
      << player->videoOutput()->currentImage().height();
  player->videoOutput()->setDisplaySize(QSize(1000, 1000));
  ASSERT_TRUE(waitUntil([&] { return player->videoOutput()->currentImage().size() == QSize(160, 96); }));
  EXPECT_TRUE(shows(20));
}

// A view that grows makes the item decode the frame it shows again, sharper. When the main thread seeks
// before that picture reaches it (busy loading the other pane of a swap), the picture must not take
// the playhead back to its older time.
TEST_F(PlayerTest, AFrameDecodedAgainForANewSizeLeavesALaterSeekWhereItPutThePlayhead) {
  player->videoOutput()->setDisplaySize(QSize(48, 80));
  ASSERT_TRUE(waitUntil([&] {
    return item->cachedFrameCount() == 48 && player->videoOutput()->currentImage().size() == QSize(80, 48);
  }));
  const qint64 decoded = item->decodedFrameCount();
  player->videoOutput()->setDisplaySize(QSize(1000, 1000));
  // Busy without the event loop until the sharper frame is decoded: its picture is then on its way.
  QElapsedTimer busy;
  busy.start();
  while (item->decodedFrameCount() == decoded && busy.elapsed() < 20000) {
    std::this_thread::yield();
  }
  ASSERT_GT(item->decodedFrameCount(), decoded);
  ASSERT_TRUE(seekExactly(reference[30].time));
  ASSERT_TRUE(waitUntil([&] { return player->videoOutput()->currentImage().size() == QSize(160, 96); }));
  EXPECT_TRUE(shows(30));
  EXPECT_EQ(item->currentTime(), reference[30].time);
}

// Steps come as a held arrow key sends them, however fast: every one counts. Here they queue behind a
// seek whose frame is being decoded, and one more arrives while the worker is still decoding the queued
// ones; the playhead ends exactly as many frames on, held at the first and the last frame.
TEST(PlayerStepBurstTest, EveryStepCountsAlsoWhileEarlierOnesAreDecoded) {
  QTemporaryDir dir;
  ClipSpec spec; // key frames at 0 and 180
  spec.size = QSize(320, 180);
  spec.fps = 60;
  spec.frames = 360;
  spec.keyFrameInterval = 180;
  const QStringList paths = ownAndX264Clips(dir.path(), spec);
  // From a start frame, runs of steps (+n: n steps forwards, -n: n backwards), then one more step (0:
  // none) once the worker has begun decoding the queued ones.
  const struct {
    const char *name;
    int start;
    QList<int> runs;
    int oneMore;
  } bursts[] = {
      {"forwards", 240, {60}, 1},
      {"backwards", 300, {-60}, -1},
      {"both ways", 240, {40, -70}, -1},
      {"past the last frame", 350, {20}, 1},
      {"past the last frame and back", 350, {20, -5}, 0},
      {"before the first frame and back", 8, {-20, 3}, 0},
  };
  // Without sleeping: the last step must come while the worker is busy with the ones before it.
  const auto spinUntil = [](const std::function<bool()> &condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > 20000) {
        return false;
      }
      QCoreApplication::processEvents();
    }
    return true;
  };
  for (const QString &path : paths) {
    ASSERT_FALSE(path.isEmpty());
    const QList<ReferenceFrame> reference = decodeAllFrames(path);
    ASSERT_EQ(reference.size(), spec.frames);
    const int last = spec.frames - 1;
    for (const auto &burst : bursts) {
      SCOPED_TRACE(QFileInfo(path).fileName().toStdString() + ": " + burst.name);
      // A new item each time: past its first two seconds nothing is cached but what the seek decodes.
      const PlayerItemPtr item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path)));
      Player player(item);
      ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
      bool done = false;
      item->seekToTime(reference[burst.start].time, MediaTime::zero(), MediaTime::zero(),
                       [&](bool) { done = true; });
      int expected = burst.start;
      for (const int run : burst.runs) {
        const int direction = run > 0 ? 1 : -1;
        for (int i = 0; i < std::abs(run); ++i) {
          item->stepByCount(direction);
          expected = std::clamp(expected + direction, 0, last);
        }
      }
      ASSERT_TRUE(spinUntil([&] { return done; }));
      if (burst.oneMore != 0) {
        const qint64 decoded = item->decodedFrameCount();
        ASSERT_TRUE(spinUntil([&] {
          return item->decodedFrameCount() >= decoded + 2 || item->currentTime() == reference[expected].time;
        }));
        item->stepByCount(burst.oneMore);
        expected = std::clamp(expected + burst.oneMore, 0, last);
      }
      const VideoOutput *output = player.videoOutput();
      EXPECT_TRUE(waitUntil(
          [&] {
            return item->currentTime() == reference[expected].time &&
                   output->currentImageTime() == reference[expected].time;
          },
          5000))
          << "frame " << expected << " expected; the playhead is at "
          << item->currentTime().description().toStdString() << ", the picture at "
          << output->currentImageTime().description().toStdString();
    }
  }
}

TEST(PlayerFailureTest, DamagedMissingAndSoundOnlyFiles) {
  QTemporaryDir dir;
  QFile damaged(dir.filePath("damaged.mov"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray("\x00\x00\x00\x18"
                           "ftypqt  ",
                           12) +
                QByteArray(2000, '\x17'));
  damaged.close();
  for (const QString &file : {damaged.fileName(), dir.filePath("missing file.mov")}) {
    const PlayerItemPtr item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(file)));
    ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItemStatus::Unknown; })) << file.toStdString();
    EXPECT_EQ(item->status(), PlayerItemStatus::Failed);
    EXPECT_TRUE(item->error());
    EXPECT_FALSE(item->duration().isNumeric());
  }
  const QString sound = makeAudioOnlyFile(dir.path());
  const PlayerItemPtr item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(sound)));
  Player player(item);
  ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItemStatus::Unknown; }));
  EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
  EXPECT_FALSE(item->hasVideo());
  EXPECT_TRUE(item->hasAudio());
  EXPECT_EQ(item->presentationSize(), QSizeF(0, 0));
  EXPECT_GT(item->duration().seconds(), 0.9);
  bool done = false;
  player.seekToTime(MediaTime::make(1, 2), [&](bool finished) { done = finished; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(player.currentTime(), MediaTime::make(1, 2));
  // Sound plays on the same clock (through the device where the machine has one) to the end.
  bool ended = false;
  QObject::connect(item.get(), &PlayerItem::didPlayToEndTime, [&] { ended = true; });
  player.setRate(0.5F);
  player.setRate(2.0F);
  ASSERT_TRUE(waitUntil([&] { return ended; }, 10000));
  EXPECT_EQ(player.rate(), 0.0F);
  EXPECT_EQ(player.currentTime(), item->duration());
}

} // namespace

namespace {

// A 640 x 480 clip of 96 frames (key frames every 24) under a 16 MB budget: room for about 34 frames.
class PlayerCacheBudgetTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClipSpec spec;
    spec.size = QSize(640, 480);
    spec.frames = 96;
    spec.keyFrameInterval = 24;
    path = makeClip(dir.path(), spec);
    ASSERT_FALSE(path.isEmpty());
    reference = decodeAllFrames(path);
    ASSERT_EQ(reference.size(), 96);
    saved = budget.limitBytes();
    budget.setLimitBytes(16 * 1024 * 1024);
  }
  void TearDown() override { budget.setLimitBytes(saved); }

  QTemporaryDir dir;
  QString path;
  QList<ReferenceFrame> reference;
  FrameCacheBudget &budget = FrameCacheBudget::shared();
  qint64 saved = 0;
};

TEST_F(PlayerCacheBudgetTest, PanesShareTheBudgetAndStillStepExactly) {
  {
    const PlayerItemPtr left = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path)));
    const PlayerItemPtr right = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path)));
    Player leftPlayer(left);
    Player rightPlayer(right);
    ASSERT_TRUE(waitUntil([&] {
      return left->status() == PlayerItemStatus::ReadyToPlay &&
             right->status() == PlayerItemStatus::ReadyToPlay;
    }));
    EXPECT_EQ(budget.allowanceBytes(), 8 * 1024 * 1024);
    bool done = false;
    leftPlayer.seekToTime(reference[60].time, MediaTime::zero(), MediaTime::zero(),
                          [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Let both prefetchers run into the limit.
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 1500; });
    const qint64 slack = 8 * 700 * 1024; // one batch of frames may land before the trim
    EXPECT_LE(left->cachedFrameBytes(), budget.allowanceBytes() + slack);
    EXPECT_LE(right->cachedFrameBytes(), budget.allowanceBytes() + slack);
    EXPECT_LT(left->cachedFrameCount(), 96);
    for (int frame = 59; frame >= 30; --frame) {
      left->stepByCount(-1);
      ASSERT_TRUE(waitUntil(
          [&] { return leftPlayer.videoOutput()->currentImageTime() == reference[frame].time; }, 5000))
          << frame;
    }
    EXPECT_EQ(leftPlayer.videoOutput()->currentImage(), reference[30].image);
  }
}

TEST_F(PlayerCacheBudgetTest, AFullCacheMakesRoomAroundANewPlayhead) {
  {
    const PlayerItemPtr item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path)));
    Player player(item);
    ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
    const auto seekAndSettle = [&](int frame) {
      bool done = false;
      player.seekToTime(reference[frame].time, MediaTime::zero(), MediaTime::zero(),
                        [&](bool) { done = true; });
      ASSERT_TRUE(waitUntil([&] { return done; }));
      // Settled: the cache stops changing.
      int count = -1;
      QElapsedTimer quiet;
      while (count != item->cachedFrameCount() || quiet.elapsed() < 400) {
        if (count != item->cachedFrameCount()) {
          count = item->cachedFrameCount();
          quiet.start();
        }
        waitUntil([] { return false; }, 20);
      }
    };
    seekAndSettle(12); // fills the share with the frames around frame 12
    seekAndSettle(72); // a key frame: the frames before it are in a group nothing has decoded yet
    item->stepByCount(-1);
    // Answered from the cache once the group behind has been filled; on a loaded machine the fill may
    // still be running when the cache looked settled, so the answer is awaited rather than expected at once.
    EXPECT_TRUE(waitUntil([&] { return item->currentTime() == reference[71].time; }, 5000));
    ASSERT_TRUE(
        waitUntil([&] { return player.videoOutput()->currentImageTime() == reference[71].time; }, 5000));
    EXPECT_EQ(player.videoOutput()->currentImage(), reference[71].image);
  }
}

} // namespace

namespace {

TEST(PlayerBehindFillTest, TheFillOfTheGroupBehindYieldsToASeekAndFollowsTheNewPlayhead) {
  QTemporaryDir dir;
  ClipSpec spec; // key frames at 0 and 180: a long group behind the second one
  spec.size = QSize(640, 360);
  spec.fps = 60;
  spec.frames = 360;
  spec.keyFrameInterval = 180;
  const QString path = makeClip(dir.path(), spec);
  ASSERT_FALSE(path.isEmpty());
  const PlayerItemPtr item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path)));
  Player player(item);
  ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
  const auto frameTime = [&](int index) { return MediaTime::make(index * 100, spec.fps * 100); };
  bool done = false;
  item->seekToTime(frameTime(180), MediaTime::zero(), MediaTime::zero(), [&](bool) { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  // Once the seek settled, the frames before the key frame are decoded in the background.
  ASSERT_TRUE(waitUntil([&] { return item->behindDecodedFrameCount() > 0; }));

  // A seek now (far into the second group: the item's decoder must decode some 170 frames) is served
  // first: the fill decodes next to nothing meanwhile. Counted while the seek is surely still decoding
  // (its decoder has done fewer than 100 of them), not when its completion is heard: a busy main thread
  // hears of it after the fill has begun on the group before the new playhead.
  const qint64 behindBefore = item->behindDecodedFrameCount();
  const qint64 allBefore = item->decodedFrameCount();
  done = false;
  item->seekToTime(frameTime(350), MediaTime::zero(), MediaTime::zero(), [&](bool) { done = true; });
  qint64 behindDuringSeek = 0;
  qint64 seekDecoded = 0;
  QElapsedTimer watch;
  watch.start();
  while (seekDecoded < 100 && watch.elapsed() < 30000) {
    behindDuringSeek = item->behindDecodedFrameCount() - behindBefore;
    seekDecoded = item->decodedFrameCount() - allBefore - behindDuringSeek;
  }
  EXPECT_GE(seekDecoded, 100) << "the seek decoded its frames";
  EXPECT_LE(behindDuringSeek, 3);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_TRUE(waitUntil([&] { return player.videoOutput()->currentImageTime() == frameTime(350); }));

  // Then the fill follows the new playhead: the group before it comes into the cache, and steps back
  // through it are answered at once. The fill decodes the group from the key frame at 180 to 319 and one
  // frame more, which joins its frames to those of the seek (141, counted from before the fill could start);
  // the cache may still hold frames the first fill stored before the seek, so its count alone does not
  // tell that the group is in.
  const qint64 behindAtSeek = behindBefore + behindDuringSeek;
  ASSERT_TRUE(waitUntil(
      [&] {
        return item->behindDecodedFrameCount() - behindAtSeek >= 141 && item->cachedFrameCount() >= 180;
      },
      30000))
      << item->behindDecodedFrameCount() - behindAtSeek << " frames filled, " << item->cachedFrameCount()
      << " cached";
  int atOnce = 0; // answered from the cache: the time moves before the call returns
  for (int index = 349; index >= 180; --index) {
    item->stepByCount(-1);
    atOnce += item->currentTime() == frameTime(index) ? 1 : 0;
    ASSERT_TRUE(waitUntil([&] { return item->currentTime() == frameTime(index); })) << index;
  }
  // (the last frame of the fill may still be joining the run when the first steps arrive)
  EXPECT_GE(atOnce, 160);
}

} // namespace

namespace {

// A paused item's decoders (the playhead's and the fill's, each with its threads) hold pictures of the
// full size while they work; once nothing is left to do they give them back, and only the cache's frames
// at the display size stay. Clips of our own writer and of FFmpeg's x264, both with reordered frames.
TEST(PlayerItemMemoryTest, AnIdleItemKeepsNoDecodedPicturesBesideItsCache) {
  QTemporaryDir dir;
  ClipSpec spec;
  spec.size = QSize(1280, 720);
  spec.fps = 60;
  spec.frames = 120;
  spec.keyFrameInterval = 60;
  const QStringList paths = ownAndX264Clips(dir.path(), spec);
  const size_t picture = size_t(1280) * 720 * 3 / 2;
  for (const QString &path : paths) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_FALSE(path.isEmpty());
    const PlayerItemPtr item = PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path)));
    Player player(item);
    player.videoOutput()->setDisplaySize(QSize(320, 180));
    ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
    bool done = false;
    item->seekToTime(MediaTime::make(90, 60), MediaTime::zero(), MediaTime::zero(),
                     [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const auto besideCache = [&] {
      const size_t outstanding = libav::pictureStoreOutstandingBytes();
      const size_t cached = static_cast<size_t>(item->cachedFrameBytes());
      return outstanding > cached ? outstanding - cached : 0;
    };
    EXPECT_TRUE(waitUntil([&] { return item->cachedFrameCount() == 120 && besideCache() <= 2 * picture; }))
        << besideCache() / picture << " pictures beside " << item->cachedFrameCount() << " cached frames";
  }
}

TEST(PlayerItemLifetimeTest, ReleasingAnEngineNeverWaitsForItsWorker) {
  // What a destroyed item does with its decoding engine, here with a worker held inside its first
  // report (as it may be inside a long decode, or opening a file on a volume that does not answer).
  QTemporaryDir dir;
  const QString path = makeClip(dir.path(), ClipSpec());
  ASSERT_FALSE(path.isEmpty());
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool letGo = false;
  bool rescued = false;
  PlayerItemEngine::Callbacks callbacks;
  callbacks.ready = [&](const Error &, const MediaTime &, const AssetTrack &, bool) {
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return letGo; });
  };
  auto engine = std::make_shared<PlayerItemEngine>(Asset::assetWithURL(QUrl::fromLocalFile(path)), callbacks);
  engine->start();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
  }
  // Should the release wait for the worker, this lets the worker go so that the test ends.
  std::thread rescuer([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return letGo; })) {
      rescued = true;
      letGo = true;
      changed.notify_all();
    }
  });
  std::weak_ptr<PlayerItemEngine> watched = engine;
  PlayerItemEngine::release(std::move(engine));
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(rescued) << "the release waited for the worker";
    letGo = true;
  }
  changed.notify_all();
  rescuer.join();
  // The worker then ends and the engine goes.
  EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));
}

} // namespace
