/*
 * Exercises a progress object that derives a fraction from completed and total units, reports
 * changes through signals and can be cancelled. The tests watch the signals as well as the values,
 * since repeated or missing notifications count as errors here. The last one updates a single
 * object from several threads at once.
 */
#include "platform/foundation/Progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The fraction stays within 0 and 1: 150 of 100 gives 1.0 and -3 of 10 gives 0.0. A total of zero
// gives 0.0 instead of a division by zero.
TEST(Progress, FractionFollowsTheUnitCounts) {
  Progress progress;
  EXPECT_TRUE(progress.isIndeterminate());
  EXPECT_EQ(progress.fractionCompleted(), 0.0);
  const struct {
    qint64 completed, total;
    double fraction;
  } cases[] = {{0, 100, 0.0}, {25, 100, 0.25}, {100, 100, 1.0}, {150, 100, 1.0}, {5, 0, 0.0}, {-3, 10, 0.0}};
  for (const auto &c : cases) {
    progress.setUnitCounts(c.completed, c.total);
    EXPECT_DOUBLE_EQ(progress.fractionCompleted(), c.fraction) << c.completed << "/" << c.total;
  }
  std::vector<double> seen;
  // Connected after the table, whose last row left the fraction at 0.0. Setting 0 of 4 keeps it
  // there and sends nothing, then 1 of 4 sends 0.25 and 1 of 2 sends 0.5.
  QObject::connect(&progress, &Progress::fractionCompletedChanged, [&](double f) { seen.push_back(f); });
  progress.setUnitCounts(0, 4);
  progress.setCompletedUnitCount(1);
  progress.setCompletedUnitCount(1); // no change, no signal
  progress.setTotalUnitCount(2);
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5}));
}

TEST(Progress, CancelRunsTheHandlerOnce) {
  Progress progress(10);
  progress.setKind(ProgressKindFile);
  progress.setFileOperationKind(ProgressFileOperationKindDownloading);
  int handled = 0, signalled = 0;
  progress.setCancellationHandler([&] {
    ++handled;
    // The cancelled state must already be set when the handler is called.
    EXPECT_TRUE(progress.isCancelled()); // the handler may read the progress
  });
  QObject::connect(&progress, &Progress::cancelledChanged, [&] { ++signalled; });
  progress.cancel();
  // The second call must change nothing: the handler and the signal each count one.
  progress.cancel();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(signalled, 1);
  int late = 0;
  progress.setCancellationHandler([&] { ++late; }); // set after cancelling: runs at once
  EXPECT_EQ(late, 1);
  EXPECT_EQ(progress.kind(), ProgressKindFile);
}

TEST(Progress, UpdatesFromManyThreadsAreNotLost) {
  Progress progress(800);
  std::atomic<int> changes = 0;
  // A direct connection runs the lambda on the thread that emits. A queued one would wait for this
  // thread's event loop, which the test does not run, and the count would stay at 0.
  QObject::connect(
      &progress, &Progress::changed, &progress, [&] { ++changes; }, Qt::DirectConnection);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is copied, since the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Keys such as "3-42" differ for every thread and step, so 8 times 100 updates must leave
        // 800 entries. A lost update would show in the size.
        progress.setUserInfoObject(i, QStringLiteral("%1-%2").arg(t).arg(i));
        EXPECT_LE(progress.fractionCompleted(), 1.0);
      }
    });
  }
  for (auto &t : threads) {
    t.join();
  }
  EXPECT_EQ(changes, 800);
  EXPECT_EQ(progress.userInfo().size(), 800);
}

} // namespace
