#pragma once

// The screen recorder's shared state and its serial queues (used by ScreenRecorder*.cpp only).

#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieWriter.h"
#include "recording/ScreenRecorder.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// A serial queue on a thread of its own. Its state belongs to the thread as much as to the queue, so the
// queue may be destroyed from one of its own items (the last reference to the recorder's state can go
// there): that item finishes and the thread ends by itself.
class SerialWorker {
public:
  SerialWorker() : _state(std::make_shared<State>()) {
    _state->thread = std::thread([state = _state] { state->run(); });
  }
  ~SerialWorker() {
    {
      std::lock_guard lock(_state->mutex);
      _state->stopping = true;
    }
    _state->wake.notify_all();
    if (_state->thread.get_id() == std::this_thread::get_id()) {
      _state->thread.detach();
    } else {
      _state->thread.join();
    }
  }
  void async(std::function<void()> work) {
    {
      std::lock_guard lock(_state->mutex);
      _state->items.push_back(std::move(work));
    }
    _state->wake.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(_state->mutex);
    _state->idle.wait(lock, [this] { return _state->items.empty() && !_state->busy; });
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> items;
    bool stopping = false;
    bool busy = false;
    std::thread thread;

    void run() {
      std::unique_lock lock(mutex);
      for (;;) {
        wake.wait(lock, [this] { return stopping || !items.empty(); });
        if (items.empty()) {
          return;
        }
        std::function<void()> work = std::move(items.front());
        items.pop_front();
        busy = true;
        lock.unlock();
        work();
        work = nullptr; // may destroy the SerialWorker; this State lives on
        lock.lock();
        busy = false;
        idle.notify_all();
      }
    }
  };
  std::shared_ptr<State> _state;
};

// The recorder's log: the system log, one line per message. Messages below the threshold are left out.
enum class RecorderLogLevel { debug = 0, info = 1, warning = 2, error = 3 };
inline constexpr RecorderLogLevel recorderLogThreshold = RecorderLogLevel::warning;
void recorderLog(RecorderLogLevel level, const QString &message);

// The host clock the frames are timed with, in nanoseconds.
qint64 recorderHostTimeNow();
inline constexpr qint64 kNanosecondsPerFrame = 1000000000LL / ScreenRecorder::fps;

// What the recording's stages share across the main thread, the capture queue and the writer queue.
// Each stage holds it while it works, so a stop in progress keeps what it needs.
struct ScreenRecorder::Shared {
  std::mutex mutex;
  // Guarded by mutex.
  std::optional<qint64> firstFrameTime;
  std::optional<qint64> lastFrameTime;
  std::optional<qint64> lastFrameNumber;
  std::optional<qint64> lastWrittenFrameNumber;
  QUrl outputLocation;
  std::unique_ptr<MovieWriter> videoWriter; // used on the writer queue once recording runs
  QSize videoFrameSize;
  bool isWritingFrame = false;

  std::atomic<bool> recording{false};
  std::atomic<bool> canIngestFrames{false};
  std::atomic<bool> terminated{false};
  std::atomic<bool> exportCancelled{false};
  std::atomic<int> pendingFrames{0};
  std::atomic<qint64> written{0};
  std::atomic<qint64> dropped{0};

  std::unique_ptr<AudioRecorder> audioRecorder; // main thread only
  std::unique_ptr<SerialWorker> displayStreamQueue = std::make_unique<SerialWorker>();
  std::unique_ptr<SerialWorker> writerQueue = std::make_unique<SerialWorker>();
};

// One stop on its way through the stages: what the capture's end handed on, and the caller's
// completion (main thread, exactly once unless the recorder was torn down).
struct ScreenRecorder::StopRequest {
  std::shared_ptr<Shared> shared;
  std::optional<qint64> firstFrameTime;
  qint64 stopTime = 0;
  QUrl outputLocation;
  QString audioPath;
  Error audioError;
  MediaTime insertTime = MediaTime::zero();
  Completion completion;

  void complete(const Error &error) const {
    if (completion && !shared->terminated) {
      completion(error);
    }
  }
  // From a queue of the recorder: the completion goes to the main thread.
  void completeLater(ScreenRecorderError code) const;
};
