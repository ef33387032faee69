#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Quality of service of the global queues (higher classes get more threads and run first).
enum class QualityOfService {
  UserInteractive = 0,
  UserInitiated = 1,
  Default = 2,
  Utility = 3,
  Background = 4
};

// A queue of work items. The main queue runs them on the main thread through its event loop; global
// queues are concurrent (a thread pool per quality of service); a queue made with the constructor is
// serial: its items run one after another, in order, on a pool thread.
class DispatchQueue {
public:
  enum class Kind { Main, Concurrent, Serial };

  // A new private serial queue. Destroying it waits for the items already queued.
  explicit DispatchQueue(const QString &label, QualityOfService qos = QualityOfService::Default);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue &) = delete;
  DispatchQueue &operator=(const DispatchQueue &) = delete;

  static DispatchQueue *main();
  static DispatchQueue *global(QualityOfService qos = QualityOfService::Default);

  QString label() const;
  Kind kind() const;

  // Queues `work` and returns at once.
  void async(std::function<void()> work);
  // Runs `work` and waits for it. On the main queue from the main thread, and on a serial queue from
  // its own running item, it runs inline (no deadlock).
  void sync(std::function<void()> work);
  // Queues `work` after `delayMs`; with a context object, nothing runs once the context is destroyed
  // (main queue only: the context must live on the main thread).
  void after(int delayMs, std::function<void()> work, QObject *context = nullptr);

  // Whether the calling thread is running an item of this queue (always true for the main queue on the
  // main thread).
  bool isCurrent() const;

private:
  struct Private;
  explicit DispatchQueue(Kind kind, const QString &label, QualityOfService qos);
  std::unique_ptr<Private> d;
};

// Main-thread helpers and the modal-loop rule for deferred calls.
//
// Deferred calls "in the default mode" (performInDefaultMode) wait while a modal alert, a sheet's modal
// loop or a menu is up: the ui layer brackets every such loop with enterModal()/leaveModal() (or a
// ModalScope), and pending default-mode calls run once the depth is back to 0. Plain main-queue work
// (mainAsync, mainAfter) runs in every mode, like the platform's common modes.
class Dispatch {
public:
  static bool isMainThread();

  static void mainAsync(std::function<void()> work, QObject *context = nullptr);
  // Runs on the main thread and waits; inline when already on it.
  static void mainSync(std::function<void()> work);
  static void mainAfter(int delayMs, std::function<void()> work, QObject *context = nullptr);
  static void globalAsync(QualityOfService qos, std::function<void()> work);

  // Runs `work` on the main thread at least `delayMs` later, once no modal loop or menu is running.
  // With a context: nothing runs after the context is destroyed, and cancelDeferred(context) drops the
  // pending calls. Callable from any thread.
  static void performInDefaultMode(std::function<void()> work, int delayMs = 0, QObject *context = nullptr);
  // Drops every pending default-mode call made with `context`.
  static void cancelDeferred(QObject *context);
  // Number of default-mode calls waiting (timer not yet fired or held by a modal loop).
  static int pendingDeferredCount();

  // Modal-depth counter (main thread only). Leaving the outermost loop releases the held calls, which
  // run from the event loop, not from inside leaveModal().
  static void enterModal();
  static void leaveModal();
  static int modalDepth();
  static bool isInModalLoop() { return modalDepth() > 0; }

  // Test helper: runs the calling thread's event loop (processing events and deferred deletions) until
  // `condition` holds or `timeoutMs` has passed. Returns the condition's last value.
  static bool runEventLoopUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
  // Runs the event loop for `durationMs` (test helper).
  static void runEventLoopFor(int durationMs);
};

// Brackets a modal loop or a menu's tracking: enterModal() now, leaveModal() when destroyed.
class ModalScope {
public:
  ModalScope() { Dispatch::enterModal(); }
  ~ModalScope() { Dispatch::leaveModal(); }
  ModalScope(const ModalScope &) = delete;
  ModalScope &operator=(const ModalScope &) = delete;
};
