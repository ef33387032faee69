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

// A serial queue on a thread of its own. Destroyed from one of its own items, it lets that item finish
// and ends by itself.
class SerialWorker {
public:
  SerialWorker() : _thread([this] { run(); }) {}
  ~SerialWorker() {
    {
      std::lock_guard lock(_mutex);
      _stopping = true;
    }
    _wake.notify_all();
    if (_thread.get_id() == std::this_thread::get_id()) {
      _thread.detach();
    } else {
      _thread.join();
    }
  }
  void async(std::function<void()> work) {
    {
      std::lock_guard lock(_mutex);
      _items.push_back(std::move(work));
    }
    _wake.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _items.empty() && !_busy; });
  }

private:
  void run() {
    std::unique_lock lock(_mutex);
    for (;;) {
      _wake.wait(lock, [this] { return _stopping || !_items.empty(); });
      if (_items.empty()) {
        return;
      }
      std::function<void()> work = std::move(_items.front());
      _items.pop_front();
      _busy = true;
      lock.unlock();
      work();
      work = nullptr;
      lock.lock();
      _busy = false;
      _idle.notify_all();
    }
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  std::condition_variable _idle;
  std::deque<std::function<void()>> _items;
  bool _stopping = false;
  bool _busy = false;
  std::thread _thread;
};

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
  std::unique_ptr<SerialWorker> captureQueue = std::make_unique<SerialWorker>();
  std::unique_ptr<SerialWorker> writerQueue = std::make_unique<SerialWorker>();
};
