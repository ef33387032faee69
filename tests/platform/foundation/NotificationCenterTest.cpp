/*
 * Exercises a notification centre that hands posts to observers chosen by name and sender. Each
 * test builds its own centre, registers lambdas that count or record their calls, posts, and
 * compares what arrived. The cases cover matching, the three ways a registration can end (token,
 * owner, scope), delivery on the posting thread or queued to the main thread, and posting while
 * other threads register and remove. Queued delivery needs the event loop to run, so those tests
 * drive it themselves.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Dispatch.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Supplies a sender type that is not a QObject, to show that a pointer to any plain struct can
// serve as the object of a notification.
struct Recorder {
  struct Plain {
    int value = 0;
  };
};

TEST(NotificationCenter, FiltersByNameAndObject) {
  NotificationCenter center;
  QObject sender, other;
  Recorder::Plain plain;
  QStringList seen;
  // Builds an observer that appends its tag. The tag is copied into the lambda because the
  // parameter is gone by the time a post arrives, while the list is held by reference so that all
  // observers write to the same one.
  auto record = [&seen](const QString &tag) { return [&seen, tag](const Notification &) { seen << tag; }; };
  center.addObserver(nullptr, "A", {}, record("A-any"));
  center.addObserver(nullptr, "A", &sender, record("A-sender"));
  // An empty name matches every name, just as an empty object in the first registration matches
  // every sender.
  center.addObserver(nullptr, {}, &sender, record("any-sender"));
  center.addObserver(nullptr, "A", &plain, record("A-plain"));
  center.addObserver(nullptr, "Removed", QStringLiteral("/movies/a.mov"), record("path"));

  center.post("A", &sender);
  // Observers are called in the order in which they were registered, so the list is compared with
  // its order.
  EXPECT_EQ(seen, (QStringList{"A-any", "A-sender", "any-sender"}));
  seen.clear();
  center.post("A", &other);
  EXPECT_EQ(seen, QStringList{"A-any"});
  seen.clear();
  center.post("A", &plain);
  EXPECT_EQ(seen, (QStringList{"A-any", "A-plain"}));
  seen.clear();
  // Strings match by value: the path b.mov reaches nobody, and a.mov reaches the observer although
  // it is a separate string object.
  center.post("Removed", QStringLiteral("/movies/b.mov"));
  center.post("Removed", QStringLiteral("/movies/a.mov"));
  EXPECT_EQ(seen, QStringList{"path"});
}

TEST(NotificationCenter, CarriesObjectsAndPointersInUserInfo) {
  NotificationCenter center;
  QObject video;
  video.setObjectName("video");
  QObject *received = nullptr;
  QString path;
  center.addObserver(nullptr, "LibraryViewCtrlRightPressedNotification", {}, [&](const Notification &n) {
    received = n.userInfoObject<QObject>("VideoManagedObject");
    path = n.userInfo().value("MovieFileName").toString();
    // The sender comes back as a typed pointer, separate from the same object carried in the user
    // info.
    EXPECT_EQ(n.object().as<QObject>(), &video);
  });
  center.post("LibraryViewCtrlRightPressedNotification", &video,
              {{"MovieFileName", "/m/a.mov"}, {"VideoManagedObject", QVariant::fromValue(&video)}});
  EXPECT_EQ(received, &video);
  EXPECT_EQ(path, "/m/a.mov");
}

// In the outer post the first observer runs and removes the second, which is then skipped although
// it was registered when the post began. The third removes itself and posts again, and that nested
// post reaches only the first. This gives first = 2, second = 0, self = 1 and one registration
// left.
TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalledAgain) {
  NotificationCenter center;
  int first = 0, second = 0, self = 0;
  // Declared before the lambdas because they capture the tokens by reference, and the tokens get
  // their values only when the registrations return.
  ObserverToken secondToken, selfToken;
  center.addObserver(nullptr, "N", {}, [&](const Notification &) {
    ++first;
    // Runs a second time in the nested post, so removing a token that is already gone must do no
    // harm.
    center.removeObserver(secondToken);
  });
  secondToken = center.addObserver(nullptr, "N", {}, [&](const Notification &) { ++second; });
  selfToken = center.addObserver(nullptr, "N", {}, [&](const Notification &) {
    ++self;
    center.removeObserver(selfToken);
    center.post("N"); // a nested post sees the removals already
  });
  center.post("N");
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(self, 1);
  EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenter, RegistrationsEndWithTheirOwnerAndTheirScope) {
  NotificationCenter center;
  int calls = 0;
  auto owner = std::make_unique<QObject>();
  // The first argument ties the registration to the life of that object; a null owner, as in most
  // of these tests, leaves it to be removed by token or scope.
  center.addObserver(owner.get(), "N", {}, [&](const Notification &) { ++calls; });
  {
    ScopedObserver scoped =
        center.addScopedObserver(nullptr, "N", {}, [&](const Notification &) { ++calls; });
    center.post("N");
    // Both observers heard this post. The scoped one ends with the block and the other with its
    // owner, so the next post leaves the count at 2.
    EXPECT_EQ(calls, 2);
  }
  owner.reset();
  center.post("N");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenter, MainQueueObserversRunOnTheMainThread) {
  NotificationCenter center;
  std::atomic<int> mainCalls = 0, postingCalls = 0;
  QThread *mainThread = QThread::currentThread();
  // A plain pointer suffices although another thread writes it, because it is read only after
  // join, which orders the write before the read.
  QThread *postingThreadSeen = nullptr;
  center.addObserver(
      nullptr, "N", {},
      [&](const Notification &) {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        ++mainCalls;
      },
      NotificationDelivery::Main);
  center.addObserver(nullptr, "N", {}, [&](const Notification &) {
    postingThreadSeen = QThread::currentThread();
    ++postingCalls;
  });
  // The main thread waits in join without running its event loop, so the main-queue observer
  // cannot run yet and its count is still 0 below.
  std::thread worker([&] { center.post("N"); });
  worker.join();
  EXPECT_EQ(postingCalls, 1);
  EXPECT_NE(postingThreadSeen, mainThread);
  EXPECT_EQ(mainCalls, 0); // queued, not yet run
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return mainCalls == 1; }, 2000));
}

TEST(NotificationCenter, QueuedDeliveryHonoursARemovalInBetween) {
  NotificationCenter center;
  int calls = 0;
  const ObserverToken token = center.addObserver(
      nullptr, "N", {}, [&](const Notification &) { ++calls; }, NotificationDelivery::Main);
  std::thread worker([&] { center.post("N"); });
  worker.join();
  // The call is already queued at this point, so the removal has to be checked again when the
  // queue is processed.
  center.removeObserver(token);
  // Gives the queued call its chance to run; without this the count would be 0 whether or not the
  // removal worked.
  Dispatch::runEventLoopFor(50);
  EXPECT_EQ(calls, 0);
}

// Four threads post 500 times each, and the steady observer must hear all 2000 while the list of
// observers keeps changing under them.
TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
  NotificationCenter center;
  std::atomic<int> calls = 0;
  std::atomic<bool> stop = false;
  const ObserverToken steady = center.addObserver(nullptr, "N", {}, [&](const Notification &) { ++calls; });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        center.post("N", {}, {{"i", i}});
      }
    });
  }
  std::thread churn([&] {
    // Each turn adds two observers and ends both, one through the token and one when its owner is
    // destroyed at the end of the turn. No turn leaves anything behind, so only the steady
    // observer is counted at the end.
    while (!stop) {
      auto owner = std::make_unique<QObject>();
      center.addObserver(owner.get(), "N", {}, [](const Notification &) {});
      const ObserverToken t = center.addObserver(nullptr, {}, {}, [](const Notification &) {});
      center.removeObserver(t);
    }
  });
  for (auto &p : posters) {
    p.join();
  }
  // Set only after the posters have finished, so that the churn goes on for as long as they are
  // posting.
  stop = true;
  churn.join();
  EXPECT_EQ(calls, 2000);
  EXPECT_EQ(center.observerCount(), 1);
  center.removeObserver(steady);
}

TEST(NotificationCenter, ObjectsCompareByIdentityOrValue) {
  QObject a, b;
  int plain = 0;
  EXPECT_EQ(NotificationObject(&a), NotificationObject(&a));
  EXPECT_NE(NotificationObject(&a), NotificationObject(&b));
  EXPECT_EQ(NotificationObject("/x"), NotificationObject(QStringLiteral("/x")));
  EXPECT_NE(NotificationObject("/x"), NotificationObject(&a));
  EXPECT_EQ(NotificationObject(), NotificationObject(nullptr));
  EXPECT_EQ(NotificationObject(&plain).as<int>(), &plain);
  // The pointer's type is remembered, so asking for another type gives null rather than a
  // reinterpreted address.
  EXPECT_EQ(NotificationObject(&plain).as<double>(), nullptr);
  // A typed null pointer counts as no object, the same as the default value.
  EXPECT_TRUE(NotificationObject(static_cast<QObject *>(nullptr)).isNull());
}

} // namespace
