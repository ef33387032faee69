// A player whose clock follows another player's: in step at every tick of the master, at its own rate,
// with its own position kept through seeks, pauses and the master going away.
#include "platform/media/Player.h"

#include "support/MediaTestClips.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace MediaTestClips;

namespace {

class PlayerClockFollowing : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Two movies that FFmpeg's own encoder wrote, one with sound.
    const QString video =
        makeFfmpegFile(dir.path(), QStringLiteral("a.mp4"),
                       {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=size=160x96:rate=30"), QStringLiteral("-t"),
                        QStringLiteral("8"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    const QString withSound = makeFfmpegFile(
        dir.path(), QStringLiteral("b.mov"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=160x96:rate=25"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440"), QStringLiteral("-t"),
         QStringLiteral("8"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-bf"),
         QStringLiteral("2"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});
    ASSERT_FALSE(video.isEmpty());
    ASSERT_FALSE(withSound.isEmpty());
    master = std::make_unique<Player>(PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(video))));
    follower =
        std::make_unique<Player>(PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(withSound))));
    ASSERT_TRUE(waitUntil([&] {
      return master->status() == PlayerStatus::ReadyToPlay && follower->status() == PlayerStatus::ReadyToPlay;
    }));
  }

  // Seeks exactly and waits for the completion.
  static void seek(Player &player, double seconds) {
    bool done = false;
    player.seekToTime(MediaTime::makeWithSeconds(seconds, 600), MediaTime::zero(), MediaTime::zero(),
                      [&](bool) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }

  // Plays on until the master has moved `seconds` on and ticked a few times (a loaded machine ticks
  // seldom), checking at each of its ticks that the follower moved `ratio` times as far since the start
  // of the check (within a millisecond of rounding).
  void expectInStep(double seconds, double ratio) {
    const double master0 = master->currentTime().seconds();
    const double follower0 = follower->currentTime().seconds();
    double worst = 0;
    int ticks = 0;
    const QMetaObject::Connection connection = QObject::connect(master.get(), &Player::clockAdvanced, [&] {
      const double masterMoved = master->currentTime().seconds() - master0;
      const double followerMoved = follower->currentTime().seconds() - follower0;
      worst = std::max(worst, std::abs(followerMoved - ratio * masterMoved));
      ++ticks;
    });
    EXPECT_TRUE(waitUntil([&] { return master->currentTime().seconds() - master0 >= seconds && ticks > 3; }));
    QObject::disconnect(connection);
    EXPECT_GT(ticks, 3);
    EXPECT_LE(worst, 0.001);
  }

  QTemporaryDir dir;
  std::unique_ptr<Player> master;
  std::unique_ptr<Player> follower;
};

TEST_F(PlayerClockFollowing, FollowerMovesWithTheMastersTicksFromItsOwnPositionAndAtItsOwnRate) {
  seek(*follower, 2.0);
  follower->setMasterPlayer(master.get());
  EXPECT_EQ(follower->masterPlayer(), master.get());
  // The follower starts first and runs on its own clock for a while, so that the two timers do not fire
  // together; once the master plays it moves only with the master.
  follower->play();
  ASSERT_TRUE(waitUntil([&] { return follower->currentTime().seconds() >= 2.05; }));
  master->play();
  expectInStep(0.4, 1.0);

  // A slower follower moves half as far; a faster master makes the follower no faster.
  follower->setRate(0.5F);
  expectInStep(0.3, 0.5);
  master->setRate(2.0F);
  expectInStep(0.6, 0.25);
  follower->setRate(1.0F);
  master->setRate(1.0F);

  // The master's seek back does not take the follower with it; the two go on in step from where they are.
  const double before = follower->currentTime().seconds();
  seek(*master, 0.5);
  EXPECT_GE(follower->currentTime().seconds(), before);
  EXPECT_LT(master->currentTime().seconds(), before - 1.0);
  expectInStep(0.3, 1.0);
}

TEST_F(PlayerClockFollowing, FollowerGoesOnByItselfWhenTheMasterPausesOrGoesAway) {
  follower->setMasterPlayer(master.get());
  master->play();
  follower->play();
  expectInStep(0.2, 1.0);

  master->pause();
  const double paused = follower->currentTime().seconds();
  EXPECT_TRUE(waitUntil([&] { return follower->currentTime().seconds() >= paused + 0.2; }));
  master->play();
  expectInStep(0.2, 1.0);

  master.reset();
  EXPECT_EQ(follower->masterPlayer(), nullptr);
  const double orphaned = follower->currentTime().seconds();
  EXPECT_TRUE(waitUntil([&] { return follower->currentTime().seconds() >= orphaned + 0.2; }));
  EXPECT_GT(follower->rate(), 0);
}

TEST_F(PlayerClockFollowing, FollowingInACircleIsRefused) {
  follower->setMasterPlayer(master.get());
  master->setMasterPlayer(follower.get());
  EXPECT_EQ(master->masterPlayer(), nullptr);
  master->setMasterPlayer(master.get());
  EXPECT_EQ(master->masterPlayer(), nullptr);
  follower->setMasterPlayer(nullptr);
  EXPECT_EQ(follower->masterPlayer(), nullptr);
}

} // namespace
