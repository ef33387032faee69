#pragma once

// The decoding side of a player item (not part of the interface): one worker thread that opens the
// video, answers seeks, steps and playhead moves from the frame cache or by decoding, and fills the cache
// around the playhead while it has nothing else to do. Results go to the item on the main thread.

#include "platform/foundation/Error.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetTrack.h"
#include "platform/media/FrameCache.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class PlayerItem;
class VideoDecoder;
class FrameConverter;

class PlayerItemEngine {
public:
  enum class PresentKind { Seek, Step, Playhead };

  struct Callbacks {
    // Both run on the engine thread; they hop to the main thread themselves.
    std::function<void(const Error &error, const MediaTime &duration, const AssetTrack &videoTrack,
                       bool hasVideo)>
        ready;
    // `grey`: the picture in grey when `setWantsGrey` asked for it, else null.
    std::function<void(quint64 requestId, PresentKind kind, const QImage &image, const QImage &grey,
                       const MediaTime &time)>
        present;
  };

  PlayerItemEngine(const AssetPtr &asset, Callbacks callbacks);
  ~PlayerItemEngine();
  PlayerItemEngine(const PlayerItemEngine &) = delete;
  PlayerItemEngine &operator=(const PlayerItemEngine &) = delete;

  void start();
  // Tells the threads to stop and waits for them.
  void stop();
  // Tells the threads to stop and returns at once.
  void requestStop();
  // Stops the engine and lets its threads end on a thread of its own, so that the caller (the main thread)
  // never waits for a decode in progress or for a file that is slow to open. Engines still stopping when
  // the process exits are waited for then.
  static void release(std::shared_ptr<PlayerItemEngine> engine);

  void seek(quint64 requestId, const MediaTime &time, const MediaTime &toleranceBefore,
            const MediaTime &toleranceAfter);
  // Steps at once when the neighbouring frames are cached and no earlier seek or step is still on its way
  // (returns the new frame's time), else queues the step behind them and returns the invalid time.
  MediaTime step(quint64 requestId, int count);
  void setPlayhead(const MediaTime &time);
  void setPlaying(bool playing);
  // The size frames are decoded at (at most the natural size); empty for the natural size.
  void setDisplaySize(const QSize &size);
  // Whether each presented picture also comes in grey (made here, not by the painter).
  void setWantsGrey(bool wants) { _wantsGrey = wants; }

  qint64 cachedBytes() const { return _cache.bytes(); }
  int cachedFrames() const { return _cache.count(); }
  qint64 decodedFrames() const { return _decodedFrames.load(); }
  qint64 behindDecodedFrames() const { return _behindDecodedFrames.load(); }

private:
  struct StepRun {
    int count = 0;
    quint64 id = 0; // the latest step of the run
  };

  void run();
  bool openVideo();
  void processSeek(quint64 id, int64_t target, int64_t before, int64_t after, PresentKind kind);
  void processSteps(const std::deque<StepRun> &runs);
  bool prefetchOnce();
  void present(quint64 id, PresentKind kind, const FrameCache::Entry &entry);
  // Moves the playhead to a seek's frame and shows it (unless the clock is still inside it).
  void presentSeekResult(quint64 id, PresentKind kind, const FrameCache::Entry &entry);
  bool hasUrgentWork() const;
  bool hasUrgentStop() const;
  int64_t keepWindowPts() const;
  libav::FramePtr scaleForCache(const libav::FramePtr &frame);
  int64_t toleranceToPts(const MediaTime &tolerance) const;

  // The group of frames before the playhead is filled by a decoder of its own on a thread of its own, at
  // a lower priority than the playhead's decoding, while the item's decoder stays at the playhead.
  void runBehind();
  void requestBehind(int64_t beforePts, int64_t center);
  // Waits while the fill thread works on the frames before `pts`; false when nothing fills them.
  bool waitForBehind(int64_t pts);
  // With the lock held: the worker serves (or is about to serve) a seek or a step.
  bool playheadBusyLocked() const;
  // Whether a newer seek can be shown sooner than the decode for `currentTarget` can finish.
  bool newerSeekIsSooner(int64_t currentTarget);

  class Sink;

  AssetPtr _asset;
  Callbacks _callbacks;
  FrameCache _cache;
  std::unique_ptr<VideoDecoder> _decoder;
  std::unique_ptr<FrameConverter> _converter;  // images to present
  std::unique_ptr<FrameConverter> _downscaler; // frames into the cache at display size
  std::thread _thread;

  mutable std::mutex _mutex;
  std::condition_variable _wake;
  bool _stopping = false;
  bool _opened = false;
  bool _hasVideo = false;
  // Pending work, newest wins; steps queue behind a pending seek.
  struct PendingSeek {
    quint64 id = 0;
    MediaTime time;
    MediaTime toleranceBefore;
    MediaTime toleranceAfter;
    PresentKind kind = PresentKind::Seek;
  };
  std::optional<PendingSeek> _pendingSeek;
  // Steps waiting, in runs of one direction (a step at the first or last frame moves nothing, so a step
  // back after steps past the end must not cancel one of them).
  std::deque<StepRun> _pendingSteps;
  std::optional<std::pair<quint64, int64_t>> _pendingPresent; // a step resolved from the cache
  bool _displayChanged = false;
  bool _kick = false; // something changed that may give the prefetcher work again
  int64_t _behindExhaustedAt = -1;
  double _framesPerSecond = 30.0;
  int64_t _logicalPts = -1; // the frame the playhead shows (or will show after queued steps)
  // The worker is working out where a seek, queued steps or a decode for a new display size put the
  // playhead: until it is done `_logicalPts` is not where the playhead will be, and steps queue.
  bool _resolving = false;
  int64_t _presentedPts = -1; // the frame last handed to the item
  bool _playing = false;
  QSize _displaySize;
  QSize _appliedDisplaySize; // worker thread only: the display size frames are stored for
  std::atomic<bool> _abortDecode{false};
  std::atomic<qint64> _decodedFrames{0};
  std::atomic<qint64> _behindDecodedFrames{0};
  std::atomic<bool> _wantsGrey{false};

  struct BehindJob {
    quint64 generation = 0;
    int64_t beforePts = 0; // fill the frames before this one (the first of the run around the playhead)
    int64_t center = 0;
    QSize displaySize;
  };
  std::thread _behindThread;
  std::condition_variable _behindWake; // the fill thread waits for a job
  std::condition_variable _behindDone; // steps back wait for a fill
  std::optional<BehindJob> _behindJob; // waiting to start
  int64_t _behindFilling = -1;         // the job's `beforePts` being filled now; -1 none
  quint64 _behindGeneration = 0;       // bumped when the playhead jumps: older fills stop
  bool _playheadBusy = false;
  bool _stepWaitsForBehind = false; // a step back waits for the fill's frames
  std::chrono::steady_clock::time_point _lastUserSeek;
  std::atomic<quint64> _decidedSeek{0}; // the pending seek `newerSeekIsSooner` last judged
  bool _abandonForDecided = false;
};
