/*
 * Runs functions on the main thread or on thread pools, one pool per quality of service.
 * Main-thread work is posted to the application's event loop and so needs that loop to run; a
 * serial queue keeps its own list, emptied by a single pool task at a time. A thread-local pointer
 * records which queue a pool task belongs to, which lets sync() run nested work directly instead
 * of waiting for itself. Calls made through performInDefaultMode() wait in a shared map until
 * their delay has passed and no modal loop is open.
 */
#include "Dispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <array>
#include <deque>
#include <map>

namespace {

// Static initialisation runs on the thread that starts the program.
const Qt::HANDLE initialThread = QThread::currentThreadId();

// Set around each pool task and put back afterwards; null on a thread that is running no queue's
// work.
thread_local const DispatchQueue *currentQueue = nullptr;

QThreadPool *poolFor(QualityOfService qos) {
  static std::array<QThreadPool *, 5> pools = [] {
    std::array<QThreadPool *, 5> p{};
    const int ideal = std::max(2, QThread::idealThreadCount());
    const QThread::Priority priorities[] = {QThread::HighestPriority, QThread::HighPriority,
                                            QThread::NormalPriority, QThread::LowPriority,
                                            QThread::LowestPriority};
    for (int i = 0; i < 5; ++i) {
      p[i] = new QThreadPool();
      // The last class gets a quarter of the threads but at least one: 4 of 16, and 1 of 2.
      p[i]->setMaxThreadCount(i == 4 ? std::max(1, ideal / 4) : ideal);
      p[i]->setThreadPriority(priorities[i]);
      p[i]->setExpiryTimeout(30000);
    }
    return p;
  }();
  return pools[std::clamp(int(qos), 0, 4)];
}

// Default-mode calls waiting for their timer or for the modal loops to end.
struct Deferred {
  std::function<void()> work;
  // Tells a call made without a context from one whose context has died, as the QPointer is null
  // in both cases.
  bool hasContext = false;
  QPointer<QObject> context;
  // Only compared in cancelDeferred(), never dereferenced. It still matches after the QPointer has
  // cleared.
  const QObject *contextAddress = nullptr;
  bool due = false; // the delay has passed
};

QMutex deferredMutex;
std::map<quint64, Deferred> deferred; // ordered by id: calls run in the order they were made
quint64 nextDeferredId = 1;
int modalDepthValue = 0; // main thread only
// One posted flush runs all due calls, so a second is not posted while one is waiting.
bool flushQueued = false;

void runDueDeferred();

void queueFlush() {
  if (flushQueued || !QCoreApplication::instance()) {
    return;
  }
  flushQueued = true;
  // Posted rather than called, so leaveModal() returns before any held call runs.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { runDueDeferred(); }, Qt::QueuedConnection);
}

// Runs due calls one at a time; a call that opens a modal loop holds the rest until it ends.
void runDueDeferred() {
  flushQueued = false;
  // The depth is read again before each call because the previous one may have opened a modal
  // loop.
  while (modalDepthValue == 0) {
    std::function<void()> work;
    {
      QMutexLocker locker(&deferredMutex);
      auto it = deferred.begin();
      // Calls not yet due are passed over: if call 1 waits 500 ms and call 2 none, call 2 runs
      // first.
      while (it != deferred.end() && !it->second.due) {
        ++it;
      }
      if (it == deferred.end()) {
        return;
      }
      // A call whose context is gone is removed without being run.
      const bool alive = !it->second.hasContext || it->second.context;
      if (alive) {
        work = std::move(it->second.work);
      }
      deferred.erase(it);
    }
    if (work) {
      // Run after the mutex is released, since the work may itself call performInDefaultMode() or
      // cancelDeferred(), which lock it.
      work();
    }
  }
}

void deferredTimerFired(quint64 id) {
  {
    QMutexLocker locker(&deferredMutex);
    auto it = deferred.find(id);
    // The call was cancelled while its timer was running.
    if (it == deferred.end()) {
      return;
    }
    // Recorded even during a modal loop, so that the flush after the loop finds the call ready.
    it->second.due = true;
  }
  if (modalDepthValue == 0) {
    runDueDeferred();
  }
}

} // namespace

// ---- DispatchQueue

struct DispatchQueue::Private {
  Kind kind;
  QString label;
  QualityOfService qos;
  // Serial queues:
  QMutex mutex;
  QWaitCondition idle;
  std::deque<std::function<void()>> items;
  // True from the moment a drain task is requested until it finds the list empty. Changed only
  // under the mutex, so there is at most one drain task.
  bool running = false;
};

DispatchQueue::DispatchQueue(Kind kind, const QString &label, QualityOfService qos) : d(new Private) {
  d->kind = kind;
  d->label = label;
  d->qos = qos;
}

DispatchQueue::DispatchQueue(const QString &label, QualityOfService qos)
    : DispatchQueue(Kind::Serial, label, qos) {}

// A serial queue waits until its items have run, because the drain task uses this object. It must
// not be destroyed from one of its own items: `running` stays true until that item returns, so the
// wait would not end.
DispatchQueue::~DispatchQueue() {
  if (d->kind != Kind::Serial) {
    return;
  }
  QMutexLocker locker(&d->mutex);
  while (d->running || !d->items.empty()) {
    d->idle.wait(&d->mutex);
  }
}

DispatchQueue *DispatchQueue::main() {
  static DispatchQueue *queue =
      new DispatchQueue(Kind::Main, QStringLiteral("main"), QualityOfService::UserInteractive);
  return queue;
}

DispatchQueue *DispatchQueue::global(QualityOfService qos) {
  static std::array<DispatchQueue *, 5> queues = [] {
    std::array<DispatchQueue *, 5> q{};
    for (int i = 0; i < 5; ++i) {
      q[i] = new DispatchQueue(Kind::Concurrent, QStringLiteral("global-%1").arg(i), QualityOfService(i));
    }
    return q;
  }();
  return queues[std::clamp(int(qos), 0, 4)];
}

QString DispatchQueue::label() const {
  return d->label;
}
DispatchQueue::Kind DispatchQueue::kind() const {
  return d->kind;
}

// The main queue is recognised by thread, the others by the task being run, as pool threads serve
// many queues.
bool DispatchQueue::isCurrent() const {
  if (d->kind == Kind::Main) {
    return Dispatch::isMainThread();
  }
  return currentQueue == this;
}

void DispatchQueue::async(std::function<void()> work) {
  switch (d->kind) {
  case Kind::Main:
    Dispatch::mainAsync(std::move(work));
    return;
  case Kind::Concurrent:
    poolFor(d->qos)->start([this, work = std::move(work)] {
      const DispatchQueue *outer = currentQueue;
      currentQueue = this;
      work();
      currentQueue = outer;
    });
    return;
  case Kind::Serial: {
    QMutexLocker locker(&d->mutex);
    d->items.push_back(std::move(work));
    // The drain task already under way will reach this item. Of three quick calls on an idle
    // queue, the first starts the task and the others usually just append.
    if (d->running) {
      return;
    }
    d->running = true;
    break;
  }
  }
  // One drain task per burst keeps the items in order on one thread at a time.
  poolFor(d->qos)->start([this] {
    const DispatchQueue *outer = currentQueue;
    currentQueue = this;
    for (;;) {
      std::function<void()> item;
      {
        QMutexLocker locker(&d->mutex);
        // The empty check and the clearing of `running` share one lock. Were they apart, an item
        // added in between would see a running task and then be left in the list.
        if (d->items.empty()) {
          d->running = false;
          d->idle.wakeAll();
          break;
        }
        item = std::move(d->items.front());
        d->items.pop_front();
      }
      // Run without the lock, so an item can add more work to its own queue.
      item();
    }
    currentQueue = outer;
  });
}

void DispatchQueue::sync(std::function<void()> work) {
  // Queueing here would make a serial queue wait for an item that cannot start before the current
  // one ends.
  if (isCurrent()) {
    work();
    return;
  }
  if (d->kind == Kind::Main) {
    Dispatch::mainSync(std::move(work));
    return;
  }
  QSemaphore done;
  // Capturing by reference works because this call does not return until the work has finished.
  async([&] {
    work();
    done.release();
  });
  done.acquire();
}

// The delay is timed on the main thread, and only then does the work move to this queue, which
// must still exist by then. The context can stop the call only during the delay, not once it has
// been handed over.
void DispatchQueue::after(int delayMs, std::function<void()> work, QObject *context) {
  if (d->kind == Kind::Main) {
    Dispatch::mainAfter(delayMs, std::move(work), context);
    return;
  }
  Dispatch::mainAfter(
      delayMs, [this, work = std::move(work)]() mutable { async(std::move(work)); }, context);
}

// ---- Dispatch

bool Dispatch::isMainThread() {
  // The application's thread decides once there is an application; before that, the thread that
  // ran static initialisation.
  if (QCoreApplication *app = QCoreApplication::instance()) {
    return QThread::currentThread() == app->thread();
  }
  return QThread::currentThreadId() == initialThread;
}

void Dispatch::mainAsync(std::function<void()> work, QObject *context) {
  QCoreApplication *app = QCoreApplication::instance();
  // Without an application there is no loop to post to, and the work is dropped.
  if (!app) {
    return;
  }
  if (context) {
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        app,
        [guard, work = std::move(work)] {
          // Checked when the work is about to run, so a context destroyed while it was queued
          // cancels it.
          if (guard) {
            work();
          }
        },
        Qt::QueuedConnection);
    return;
  }
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void Dispatch::mainSync(std::function<void()> work) {
  // A blocking call to one's own thread would deadlock. From other threads, the main loop must be
  // running and must not be waiting for the caller.
  if (isMainThread()) {
    work();
    return;
  }
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    return;
  }
  QMetaObject::invokeMethod(app, std::move(work), Qt::BlockingQueuedConnection);
}

void Dispatch::mainAfter(int delayMs, std::function<void()> work, QObject *context) {
  // The timer has to start on the main thread, so the whole call is posted there first; the delay
  // counts from its arrival.
  if (!isMainThread()) {
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    mainAsync([delayMs, guard, hasContext, work = std::move(work)]() mutable {
      if (hasContext && !guard) {
        return;
      }
      mainAfter(delayMs, std::move(work), guard.data());
    });
    return;
  }
  QObject *receiver = context ? context : QCoreApplication::instance();
  if (!receiver) {
    return;
  }
  // Destroying the receiver before the timer fires cancels the call. A negative delay counts as
  // zero.
  QTimer::singleShot(std::max(0, delayMs), Qt::PreciseTimer, receiver, std::move(work));
}

void Dispatch::globalAsync(QualityOfService qos, std::function<void()> work) {
  DispatchQueue::global(qos)->async(std::move(work));
}

void Dispatch::performInDefaultMode(std::function<void()> work, int delayMs, QObject *context) {
  quint64 id;
  {
    QMutexLocker locker(&deferredMutex);
    id = nextDeferredId++;
    Deferred entry;
    entry.work = std::move(work);
    entry.hasContext = context != nullptr;
    entry.context = context;
    entry.contextAddress = context;
    deferred.emplace(id, std::move(entry));
  }
  // The entry is stored before its timer starts, so the timer can find it. The timer gets no
  // context: if it died with one, the entry would never become due and would stay in the map.
  mainAfter(delayMs, [id] { deferredTimerFired(id); });
}

// Removes waiting calls only. Their timers still fire and find nothing, and a call already taken
// out to run is not stopped. A null context matches nothing.
void Dispatch::cancelDeferred(QObject *context) {
  QMutexLocker locker(&deferredMutex);
  for (auto it = deferred.begin(); it != deferred.end();) {
    if (it->second.hasContext && it->second.contextAddress == context) {
      it = deferred.erase(it);
    } else {
      ++it;
    }
  }
}

int Dispatch::pendingDeferredCount() {
  QMutexLocker locker(&deferredMutex);
  return int(deferred.size());
}

void Dispatch::enterModal() {
  ++modalDepthValue;
}

void Dispatch::leaveModal() {
  if (modalDepthValue == 0) {
    qWarning("Dispatch::leaveModal without enterModal");
    return;
  }
  // Only leaving the outermost loop releases the held calls: from 2 to 1 nothing happens, from 1
  // to 0 the flush is posted.
  if (--modalDepthValue == 0) {
    queueFlush();
  }
}

int Dispatch::modalDepth() {
  return modalDepthValue;
}

bool Dispatch::runEventLoopUntil(const std::function<bool()> &condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (condition()) {
      return true;
    }
    if (clock.elapsed() >= timeoutMs) {
      // The condition gets a last check at the deadline. With a timeout of 0 no events are
      // processed at all.
      return condition();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // processEvents() can leave objects waiting after deleteLater(), so they are deleted
    // explicitly here, for all receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // processEvents may return at once without events to wait for; do not spin the CPU then.
    QThread::usleep(200);
  }
}

void Dispatch::runEventLoopFor(int durationMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition ends the wait; the extra second keeps the timeout from deciding first. For 200
  // ms the timeout would come at 1200.
  runEventLoopUntil([&] { return clock.elapsed() >= durationMs; }, durationMs + 1000);
}
