/*
 * Exercises a cache of decoded frames that answers only what it can prove from the links between
 * frames. Each insert names the pts decoded just before it, and lookups, neighbours and runs
 * follow those links, so a gap left by a seek stays visible until it is decoded. Trimming works in
 * bytes against a budget shared by all caches in the process. The tests that lower that budget
 * therefore save the limit and put it back after their caches are gone.
 */
#include "platform/media/FrameCache.h"

#include <gtest/gtest.h>

namespace {

// Allocates real picture buffers, since the byte counts are under test, but leaves the pixels
// unset because no test reads them. A duration of 0 stands for unknown: such a frame covers time
// only through a known successor.
FrameCache::Entry entryAt(int64_t pts, int64_t duration = 0, int side = 16) {
  libav::FramePtr frame = libav::makeFrame();
  frame->width = side;
  frame->height = side;
  frame->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(frame.get(), 0);
  return {frame, pts, duration};
}

// Frames first, first + step, ... up to last, decoded in one run (the one at 0 is the stream's start).
void insertRun(FrameCache &cache, int64_t first, int64_t last, int64_t step, int side = 16) {
  // -1 says that no predecessor is known, so a run never links itself to frames already in the
  // cache.
  int64_t previous = -1;
  for (int64_t pts = first; pts <= last; pts += step) {
    cache.insert(entryAt(pts, 0, side), previous, pts == 0);
    previous = pts;
  }
}

// Frames every 10 units: a run 0..40 (the stream's start), a gap, a run 100..130 decoded after a seek.
class FrameCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    insertRun(cache, 0, 40, 10);
    insertRun(cache, 100, 130, 10);
  }
  FrameCache cache;
};

// A frame covers a time if its successor is known: 39 gives 30 because 40 is linked behind it.
// Nothing is linked behind 40, so 40 itself and 45 give no answer, although 40 is cached.
TEST_F(FrameCacheTest, CoversOnlyTimesItCanBeSureOf) {
  const struct {
    int64_t time;
    int64_t expected; // -1: not sure
  } cases[] = {
      {0, 0}, {5, 0}, {39, 30}, {40, -1}, {45, -1}, {99, -1}, {100, 100}, {125, 120}, {130, -1}, {500, -1},
  };
  for (const auto &c : cases) {
    const auto found = cache.covering(c.time);
    EXPECT_EQ(found ? found->pts : -1, c.expected) << c.time;
  }
  // Marking 130 as the last frame replaces the missing successor, so 500, unsure a moment ago, now
  // resolves to it.
  cache.markLast(130);
  EXPECT_EQ(cache.covering(500)->pts, 130) << "the last frame covers everything after it";
  // Unlinked on both sides, this frame can rely only on its duration: it covers 70 up to but not
  // including 80.
  cache.insert(entryAt(70, 10), -1, false);
  ASSERT_TRUE(cache.covering(75));
  EXPECT_EQ(cache.covering(75)->pts, 70) << "a frame's own duration covers its span";
  EXPECT_FALSE(cache.covering(80));
}

TEST_F(FrameCacheTest, NeighboursAndRunsStopAtGaps) {
  EXPECT_EQ(cache.neighbour(20, 1)->pts, 30);
  EXPECT_EQ(cache.neighbour(20, -1)->pts, 10);
  EXPECT_FALSE(cache.neighbour(40, 1));
  EXPECT_FALSE(cache.neighbour(100, -1));
  // The flag separates the two reasons for an empty answer: nothing exists there, or the neighbour
  // is simply not known.
  bool boundary = false;
  EXPECT_FALSE(cache.neighbour(0, -1, &boundary));
  EXPECT_TRUE(boundary) << "nothing comes before the stream's first frame";
  // The counts leave out the frame asked about: 100 lies before 110, while 120 and 130 lie after
  // it.
  const FrameCache::Run run = cache.runAround(110);
  EXPECT_TRUE(run.found);
  EXPECT_EQ(run.first, 100);
  EXPECT_EQ(run.last, 130);
  EXPECT_EQ(run.before, 1);
  EXPECT_EQ(run.after, 2);
  EXPECT_FALSE(run.reachesStart);
  EXPECT_TRUE(cache.runAround(20).reachesStart);

  // Decoding the gap joins the runs.
  int64_t previous = 40;
  // The loop ends by inserting 100 a second time, now with 90 as its predecessor. That insert
  // supplies the link the second run lacked, so the run around 110 reaches back to 0.
  for (int64_t pts = 50; pts <= 100; pts += 10) {
    cache.insert(entryAt(pts), previous, false);
    previous = pts;
  }
  EXPECT_EQ(cache.runAround(110).first, 0);
}

TEST_F(FrameCacheTest, KeepOnlyDropsEverythingOutsideTheRangeAndItsLinks) {
  const qint64 before = cache.bytes();
  // Both ends of the range are inclusive, as 20 and 110 stay.
  cache.keepOnly(20, 110);
  EXPECT_EQ(cache.count(), 5); // 20, 30, 40, 100, 110
  EXPECT_LT(cache.bytes(), before);
  EXPECT_FALSE(cache.covering(5)) << "the first frame went";
  EXPECT_EQ(cache.neighbour(30, -1)->pts, 20);
  EXPECT_FALSE(cache.neighbour(110, 1)) << "120 went, so 110 has no known successor";
  EXPECT_FALSE(cache.covering(115));
  cache.keepOnly(200, 300);
  EXPECT_EQ(cache.count(), 0);
  EXPECT_EQ(cache.bytes(), 0);
}

TEST(FrameCacheTrimTest, TrimDropsTheFramesFarthestFromThePlayhead) {
  FrameCacheBudget &budget = FrameCacheBudget::shared();
  const qint64 saved = budget.limitBytes();
  // A 1024 x 1024 frame in 4:2:0 takes about 1.5 MiB, so the twenty frames inserted below need
  // about 30 MiB and cannot all stay.
  budget.setLimitBytes(16 * 1024 * 1024); // about ten frames of 1024 x 1024
  {
    FrameCache cache;
    insertRun(cache, 0, 19, 1, 1024);
    EXPECT_GT(cache.bytes(), budget.allowanceBytes());
    cache.trim(12);
    EXPECT_LE(cache.bytes(), budget.allowanceBytes());
    EXPECT_GE(cache.count(), 8);
    EXPECT_TRUE(cache.covering(12)) << "the playhead's frame stays";
    EXPECT_FALSE(cache.closestWithin(0, 0, 0)) << "the far start goes first";
    EXPECT_FALSE(cache.closestWithin(19, 19, 19)) << "and the far end";
    const FrameCache::Run run = cache.runAround(12);
    EXPECT_FALSE(run.reachesStart);
    // An even number of frames cannot be centred exactly: 8 to 17 around 12 has 4 before and 5
    // after, hence the allowance of 1.
    EXPECT_LE(std::abs((12 - run.first) - (run.last - 12)), 1) << "what stays is centred on the playhead";
    EXPECT_GE(budget.usedBytes(), cache.bytes());
  }
  budget.setLimitBytes(saved);
}

// A pane that has filled its share and sits idle gives up the part that exceeds its new share as soon as
// another pane's cache joins, so the two together stay within the budget.
TEST(FrameCacheTrimTest, ACacheThatJoinsMakesTheOthersGiveUpWhatExceedsTheirNewShare) {
  FrameCacheBudget &budget = FrameCacheBudget::shared();
  const qint64 saved = budget.limitBytes();
  budget.setLimitBytes(16 * 1024 * 1024); // about ten frames of 1024 x 1024
  {
    FrameCache first;
    insertRun(first, 0, 19, 1, 1024);
    first.trim(12);
    const qint64 alone = first.bytes();
    // Checks the precondition: unless the first cache holds more than half the limit, a second one
    // would not force it to shrink.
    EXPECT_GT(alone, budget.limitBytes() / 2);
    // Constructing the second cache is enough; it holds no frames, and trim is not called on the
    // first again.
    FrameCache second;
    EXPECT_LE(first.bytes(), budget.allowanceBytes());
    EXPECT_LT(first.bytes(), alone);
    EXPECT_TRUE(first.covering(12)) << "the frames about its playhead stay";
  }
  budget.setLimitBytes(saved);
}

// A quarter of memory, held between 16 MiB and 1536 MiB: 2048 gives 512, 64 GiB would give 16 GiB
// and is capped, and 32 would give 8 and is raised to 16. Unknown memory (0) gets the upper bound,
// not the lower.
TEST(FrameCacheBudgetTest, TheDefaultIsAQuarterOfTheMachinesMemoryAtMostOneAndAHalfGiB) {
  constexpr qint64 MiB = 1024 * 1024;
  const struct {
    qint64 physical;
    qint64 limit;
  } cases[] = {
      {2048 * MiB, 512 * MiB},  {4096 * MiB, 1024 * MiB},
      {6144 * MiB, 1536 * MiB}, {64 * 1024 * MiB, 1536 * MiB},
      {32 * MiB, 16 * MiB}, // never below the least a cache needs
      {0, 1536 * MiB},      // unknown
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FrameCacheBudget::defaultLimitFor(c.physical), c.limit) << c.physical / MiB;
  }
  EXPECT_GT(FrameCacheBudget::physicalMemoryBytes(), 0);
}

} // namespace
