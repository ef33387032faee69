/*
 * Checks how work reaches the main thread and the queues: deferred calls that modal loops hold
 * back, plain calls to the main thread, and serial and global queues. The tests run on the main
 * thread, so work posted to it waits until a test turns the event loop with runEventLoopUntil or
 * runEventLoopFor. Modal depth is shared by the whole process, so each entry needs its matching
 * exit or later deferred calls stay held.
 */
#include "platform/foundation/Dispatch.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(DispatchDefaultMode, DeferredCallWaitsWhileAModalLoopRuns) {
  bool ranDeferred = false, ranPlain = false, deferredRanInsideModal = false;
  bool inModal = false;
  // An alert: a nested event loop bracketed as a modal loop, closed 100 ms later.
  QTimer::singleShot(0, [&] {
    ModalScope modal;
    inModal = true;
    Dispatch::performInDefaultMode([&] {
      ranDeferred = true;
      deferredRanInsideModal = inModal;
    });
    Dispatch::mainAsync([&] { ranPlain = true; });
    QEventLoop alert;
    QTimer::singleShot(100, &alert, &QEventLoop::quit);
    alert.exec();
    // Cleared while the modal scope is still open. The deferred call can therefore see true only
    // if it ran from the nested loop, which is the failure this test looks for.
    inModal = false;
  });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return ranDeferred; }, 3000));
  EXPECT_TRUE(ranPlain);
  EXPECT_FALSE(deferredRanInsideModal);
  EXPECT_EQ(Dispatch::modalDepth(), 0);
}

// The call with the 100 ms delay is posted first and still has to run second, so order follows the
// due time and not the posting. The bound of 90 leaves 10 ms for a timer that fires a little
// early.
TEST(DispatchDefaultMode, RunsInOrderAfterTheDelay) {
  std::vector<int> order;
  QElapsedTimer clock;
  clock.start();
  qint64 lateMs = 0;
  Dispatch::performInDefaultMode(
      [&] {
        order.push_back(2);
        lateMs = clock.elapsed();
      },
      100);
  Dispatch::performInDefaultMode([&] { order.push_back(1); });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return order.size() == 2; }, 3000));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_GE(lateMs, 90);
}

// One call is cancelled through its context object and the other loses its context before the 10
// ms are up. Waiting 60 ms goes well past both due times, and the pending count shows that neither
// leaves an entry behind.
TEST(DispatchDefaultMode, CancelledOrOrphanedCallsNeverRun) {
  int calls = 0;
  QObject keeper;
  auto dying = std::make_unique<QObject>();
  Dispatch::performInDefaultMode([&] { ++calls; }, 10, &keeper);
  Dispatch::performInDefaultMode([&] { ++calls; }, 10, dying.get());
  Dispatch::cancelDeferred(&keeper);
  dying.reset();
  Dispatch::runEventLoopFor(60);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Dispatch::pendingDeferredCount(), 0);
}

TEST(DispatchDefaultMode, HeldCallsRunWhenTheOutermostLoopEnds) {
  int calls = 0;
  Dispatch::enterModal();
  Dispatch::enterModal();
  Dispatch::performInDefaultMode([&] { ++calls; });
  Dispatch::runEventLoopFor(30);
  // Depth goes from 2 to 1 here, so the call stays held. The second leaveModal brings it to 0 and
  // releases the call to the event loop.
  Dispatch::leaveModal();
  Dispatch::runEventLoopFor(30);
  EXPECT_EQ(calls, 0);
  Dispatch::leaveModal();
  EXPECT_EQ(calls, 0); // not from inside leaveModal
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return calls == 1; }, 1000));
}

TEST(DispatchDefaultMode, CallsMadeOnAWorkerRunOnTheMainThread) {
  QThread *mainThread = QThread::currentThread();
  std::atomic<QThread *> ranOn = nullptr;
  Dispatch::enterModal();
  std::thread worker([&] { Dispatch::performInDefaultMode([&] { ranOn = QThread::currentThread(); }, 10); });
  // The worker has ended before the loop turns again, so the delayed call cannot depend on the
  // thread that posted it.
  worker.join();
  Dispatch::runEventLoopFor(40);
  EXPECT_EQ(ranOn.load(), nullptr); // held by the modal loop
  Dispatch::leaveModal();
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return ranOn.load() != nullptr; }, 1000));
  EXPECT_EQ(ranOn.load(), mainThread);
}

TEST(DispatchMain, SyncFromAWorkerRunsOnTheMainThread) {
  QThread *mainThread = QThread::currentThread();
  std::atomic<bool> done = false;
  QThread *ranOn = nullptr;
  std::thread worker([&] {
    Dispatch::mainSync([&] { ranOn = QThread::currentThread(); });
    done = true;
  });
  // The loop must turn before the join: the worker blocks in mainSync until the main thread runs
  // its block, so joining first would deadlock.
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return done.load(); }, 3000));
  worker.join();
  EXPECT_EQ(ranOn, mainThread);
  bool inline_ = false;
  Dispatch::mainSync([&] { inline_ = true; }); // on the main thread: at once
  EXPECT_TRUE(inline_);
}

TEST(DispatchMain, AfterDelayFromAnyThreadAndWithAContext) {
  std::atomic<int> calls = 0;
  auto context = std::make_unique<QObject>();
  std::thread worker([&] { Dispatch::mainAfter(20, [&] { ++calls; }); });
  worker.join();
  // Adding 100 rather than 1 sets a stray call apart: the total would be 101 instead of 1. The
  // context dies before the delay ends, and the last 40 ms give such a call time to show up.
  Dispatch::mainAfter(
      20, [&] { calls += 100; }, context.get());
  context.reset();
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return calls >= 1; }, 2000));
  Dispatch::runEventLoopFor(40);
  EXPECT_EQ(calls, 1);
}

TEST(DispatchQueues, SerialQueueRunsItemsOneAtATimeInOrder) {
  std::vector<int> order;
  std::atomic<int> running = 0, maxRunning = 0;
  {
    DispatchQueue queue("test.serial", QualityOfService::UserInitiated);
    for (int i = 0; i < 50; ++i) {
      queue.async([&, i] {
        // If two items overlapped, running would reach 2 and maxRunning would keep it. The vector
        // below has no lock of its own and relies on the same one-at-a-time rule.
        maxRunning = std::max(maxRunning.load(), ++running);
        EXPECT_TRUE(queue.isCurrent());
        order.push_back(i);
        --running;
      });
    }
    int syncValue = 0;
    queue.sync([&] {
      syncValue = int(order.size());
      queue.sync([&] { ++syncValue; }); // re-entrant sync runs inline
    });
    // The sync block starts after the 50 queued items, so it reads 50, and the nested block adds
    // 1.
    EXPECT_EQ(syncValue, 51);
    EXPECT_FALSE(queue.isCurrent());
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[i], i);
  }
  EXPECT_EQ(maxRunning, 1);
}

TEST(DispatchQueues, GlobalQueuesRunConcurrently) {
  std::atomic<int> done = 0;
  std::mutex m;
  std::set<QThread *> threads;
  for (int i = 0; i < 8; ++i) {
    Dispatch::globalAsync(QualityOfService::Utility, [&] {
      {
        std::lock_guard<std::mutex> lock(m);
        threads.insert(QThread::currentThread());
      }
      QThread::msleep(20);
      // Counted after the insert, so once done is 8 no block touches the set again and the test
      // can read it without the lock.
      ++done;
    });
  }
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return done == 8; }, 5000));
  EXPECT_EQ(threads.count(QThread::currentThread()), 0u);
  EXPECT_EQ(DispatchQueue::global(QualityOfService::Utility)->kind(), DispatchQueue::Kind::Concurrent);
}

} // namespace
