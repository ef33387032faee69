#include "platform/media/PlayerItemEngine.h"

#include "platform/media/FrameConverter.h"
#include "platform/media/GreyPicture.h"
#include "platform/media/VideoDecoder.h"

#include <QFileInfo>

#include <QThread>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

constexpr double kPausedPrefetchSeconds = 2.0; // each side of the playhead while paused
constexpr double kPlayingLookaheadSeconds = 0.5;
constexpr int kAheadChunkFrames = 8;
constexpr int kKeepWindowFrames = 30; // frames before a seek's or a step's target kept at once
// How long after the last seek the group behind the playhead starts filling (a slider moves every 17 ms).
constexpr std::chrono::milliseconds kSettleTime{30};
// A decoder with nothing to do for this long gives back the pictures and tables it and its threads hold
// (a 4K decoder with a thread per core holds hundreds of megabytes); the cache answers meanwhile.
constexpr std::chrono::milliseconds kIdleReleaseTime{1000};

// Memory freed by decoders and their threads stays with the allocator's per-thread arenas, in pieces
// between live blocks, and is not given back on its own: give it back once something large went.
void returnFreedMemoryToTheSystem() {
  malloc_trim(0);
}

} // namespace

namespace {

// A pool whose threads live as long as the process.
QThreadPool *makePool(int threads) {
  auto *created = new QThreadPool();
  created->setMaxThreadCount(threads);
  created->setExpiryTimeout(-1);
  return created;
}

// Shrinking a decoded frame costs about as much as decoding it: frames are shrunk in batches on a small
// pool of their own, each thread with its own scaler.
QThreadPool &scalerPool() {
  static QThreadPool *pool = makePool(std::clamp(QThread::idealThreadCount() / 2, 2, 8));
  return *pool;
}

// The fill of the group behind the playhead shrinks its frames on a pool of its own, so that the frames
// of a seek or a step never queue behind them.
QThreadPool &behindScalerPool() {
  static QThreadPool *pool = makePool(std::clamp(QThread::idealThreadCount() / 4, 2, 4));
  return *pool;
}

libav::FramePtr shrink(const libav::FramePtr &frame, const QSize &size) {
  thread_local FrameConverter converter;
  return converter.scaled(frame.get(), size);
}

// Frames being shrunk at once per sink: enough to keep the pool busy while the decoder goes on.
constexpr size_t kShrinkInFlight = 12;

// The bounds frames are decoded into for a view of `display` pixels: a square of its longer side, so that
// the picture stays sharp whichever way the view turns it (a portrait clip recorded sideways, a pane
// rotated by 90 degrees).
QSize decodeBounds(const QSize &display) {
  if (display.isEmpty()) {
    return {};
  }
  const int side = std::max(display.width(), display.height());
  return {side, side};
}

} // namespace

// Stores every decoded frame in the cache (shrunk to the display size) as the decoder produces it. The
// shrinking runs on the pool while the decoder goes on; frames enter the cache in decode order (their
// neighbour links need that).
class PlayerItemEngine::Sink : public VideoDecoder::FrameSink {
public:
  // Frames before `keepFromPts` are decoded but not kept: a seek or a step shows its frame sooner, and the
  // prefetcher fills that stretch in afterwards.
  Sink(PlayerItemEngine &engine, int64_t center, int64_t keepFromPts = -1)
      : Sink(engine, *engine._decoder, engine._appliedDisplaySize, center, keepFromPts, {}) {}
  // For a decoder of its own (the background fill of the group behind the playhead); frames are stored
  // only while `valid` holds.
  Sink(PlayerItemEngine &engine, const VideoDecoder &decoder, const QSize &displaySize, int64_t center,
       std::function<bool()> valid)
      : Sink(engine, decoder, displaySize, center, -1, std::move(valid)) {}
  ~Sink() override { flush(); }

  void frameDecoded(const DecodedFrame &frame, bool contiguous, bool isFirst) override {
    ++_engine._decodedFrames;
    if (_valid) {
      ++_engine._behindDecodedFrames;
    }
    if (frame.pts < _keepFrom) {
      _previousPts = frame.pts;
      return;
    }
    const QSize native(frame.frame->width, frame.frame->height);
    const QSize target = FrameConverter::fittedSize(native, _bounds);
    auto pending = std::make_shared<Pending>();
    pending->entry = FrameCache::Entry{frame.frame, frame.pts, frame.duration};
    pending->previousPts = contiguous ? _previousPts : -1;
    pending->isFirst = isFirst;
    _previousPts = frame.pts;
    if (target == native) {
      pending->claimed = true;
      pending->done = true;
    } else {
      pending->target = target;
      (_valid ? behindScalerPool() : scalerPool()).start([pending] {
        if (!pending->claimed.exchange(true)) {
          complete(*pending);
        }
      });
    }
    _queue.push_back(std::move(pending));
    while (_queue.size() > kShrinkInFlight) {
      storeFront();
    }
  }

  void reachedEnd(int64_t lastPts) override { _engine._cache.markLast(lastPts); }

  // The frame at `pts` at the cache's size, without waiting for the frames queued before it: a seek shows
  // its target first and stores the frames before it afterwards. Empty when the sink has no such frame
  // (it went into the cache already, or was not kept).
  std::optional<FrameCache::Entry> takeAhead(int64_t pts) {
    for (auto it = _queue.rbegin(); it != _queue.rend(); ++it) {
      Pending &pending = **it;
      if (pending.entry.pts != pts) {
        continue;
      }
      if (!pending.claimed.exchange(true)) {
        complete(pending); // here, rather than behind the pool's queue
      }
      std::unique_lock lock(pending.mutex);
      pending.finished.wait(lock, [&] { return pending.done; });
      return pending.entry;
    }
    return std::nullopt;
  }

  // Waits for the frames still being shrunk and puts them into the cache.
  void flush() {
    if (_queue.empty()) {
      return;
    }
    while (!_queue.empty()) {
      storeFront();
    }
  }

private:
  Sink(PlayerItemEngine &engine, const VideoDecoder &decoder, const QSize &displaySize, int64_t center,
       int64_t keepFromPts, std::function<bool()> valid)
      : _engine(engine), _bounds(decodeBounds(displaySize)), _center(center), _keepFrom(keepFromPts),
        _previousPts(decoder.lastOutputPts()), _valid(std::move(valid)) {}

  struct Pending {
    FrameCache::Entry entry;
    int64_t previousPts = -1;
    bool isFirst = false;
    QSize target;
    std::atomic<bool> claimed{false}; // whoever sets it shrinks the frame: the pool or `takeAhead`
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
  };

  static void complete(Pending &pending) {
    libav::FramePtr small = shrink(pending.entry.frame, pending.target);
    std::lock_guard lock(pending.mutex);
    pending.entry.frame = std::move(small);
    pending.done = true;
    pending.finished.notify_all();
  }

  void storeFront() {
    std::shared_ptr<Pending> front = std::move(_queue.front());
    _queue.pop_front();
    {
      std::unique_lock lock(front->mutex);
      front->finished.wait(lock, [&] { return front->done; });
    }
    if (front->entry.frame && (!_valid || _valid())) {
      _engine._cache.insert(front->entry, front->previousPts, front->isFirst);
    }
    _engine._cache.trim(_center);
  }

  PlayerItemEngine &_engine;
  QSize _bounds;
  int64_t _center;
  int64_t _keepFrom;
  int64_t _previousPts;
  std::function<bool()> _valid;
  std::deque<std::shared_ptr<Pending>> _queue;
};

PlayerItemEngine::PlayerItemEngine(const AssetPtr &asset, Callbacks callbacks)
    : _asset(asset), _callbacks(std::move(callbacks)), _decoder(std::make_unique<VideoDecoder>()),
      _converter(std::make_unique<FrameConverter>()), _downscaler(std::make_unique<FrameConverter>()) {}

PlayerItemEngine::~PlayerItemEngine() {
  stop();
}

void PlayerItemEngine::start() {
  _thread = std::thread([this] { run(); });
  _behindThread = std::thread([this] { runBehind(); });
}

void PlayerItemEngine::requestStop() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  _behindWake.notify_all();
  _behindDone.notify_all();
}

namespace {

// Joins the threads of released engines, one engine after the other, on a thread of its own.
class EngineReaper {
public:
  static EngineReaper &shared() {
    static EngineReaper reaper;
    return reaper;
  }

  void add(std::shared_ptr<PlayerItemEngine> engine) {
    {
      std::lock_guard lock(_mutex);
      _engines.push_back(std::move(engine));
      if (!_thread.joinable()) {
        _thread = std::thread([this] { run(); });
      }
    }
    _wake.notify_one();
  }

  ~EngineReaper() {
    {
      std::lock_guard lock(_mutex);
      _quitting = true;
    }
    _wake.notify_one();
    if (_thread.joinable()) {
      _thread.join();
    }
  }

private:
  EngineReaper() = default;

  void run() {
    std::unique_lock lock(_mutex);
    for (;;) {
      _wake.wait(lock, [this] { return _quitting || !_engines.empty(); });
      if (_engines.empty()) {
        return; // quitting, and every engine is down
      }
      std::shared_ptr<PlayerItemEngine> engine = std::move(_engines.front());
      _engines.pop_front();
      lock.unlock();
      engine.reset(); // the last reference: joins its threads
      returnFreedMemoryToTheSystem();
      lock.lock();
    }
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::shared_ptr<PlayerItemEngine>> _engines;
  std::thread _thread;
  bool _quitting = false;
};

} // namespace

void PlayerItemEngine::release(std::shared_ptr<PlayerItemEngine> engine) {
  if (!engine) {
    return;
  }
  engine->requestStop();
  engine->_cache.retire();
  EngineReaper::shared().add(std::move(engine));
}

void PlayerItemEngine::stop() {
  requestStop();
  if (_thread.joinable()) {
    _thread.join();
  }
  if (_behindThread.joinable()) {
    _behindThread.join();
  }
}

int64_t PlayerItemEngine::toleranceToPts(const MediaTime &tolerance) const {
  if (!tolerance.isValid() || tolerance.isPositiveInfinity() || tolerance.isIndefinite()) {
    return std::numeric_limits<int64_t>::max() / 4;
  }
  if (!tolerance.isNumeric() || tolerance.value <= 0) {
    return 0;
  }
  const MediaTime scaled =
      tolerance.convertScale(_decoder->timescale(), MediaTimeRoundingMethod::RoundTowardZero);
  return scaled.isNumeric() ? scaled.value : std::numeric_limits<int64_t>::max() / 4;
}

void PlayerItemEngine::seek(quint64 requestId, const MediaTime &time, const MediaTime &toleranceBefore,
                            const MediaTime &toleranceAfter) {
  {
    std::lock_guard lock(_mutex);
    _pendingSeek = PendingSeek{requestId, time, toleranceBefore, toleranceAfter, PresentKind::Seek};
    _lastUserSeek = std::chrono::steady_clock::now();
    _pendingSteps.clear();
    _pendingPresent.reset();
  }
  _wake.notify_all();
  _behindDone.notify_all();
}

MediaTime PlayerItemEngine::step(quint64 requestId, int count) {
  std::unique_lock lock(_mutex);
  // From the cache at once only from where the playhead will be: not while a seek or steps are waiting,
  // nor while the worker still works out where earlier ones put it (a step counted from the frame before
  // them would be lost when the worker's answer lands).
  if (_opened && _hasVideo && !_pendingSeek && _pendingSteps.empty() && !_resolving && _logicalPts >= 0) {
    int64_t current = _logicalPts;
    bool resolved = true;
    for (int i = 0; i < std::abs(count); ++i) {
      bool boundary = false;
      const auto next = _cache.neighbour(current, count > 0 ? 1 : -1, &boundary);
      if (!next) {
        resolved = boundary;
        break;
      }
      current = next->pts;
    }
    if (resolved && current == _logicalPts) {
      return MediaTime::invalid(); // at the first or last frame: nothing to step to
    }
    if (resolved) {
      _logicalPts = current;
      _pendingPresent = std::make_pair(requestId, current);
      _kick = true;
      lock.unlock();
      _wake.notify_all();
      return _decoder->timeForPts(current);
    }
  }
  if (!_pendingSteps.empty() && (_pendingSteps.back().count > 0) == (count > 0)) {
    _pendingSteps.back().count += count;
    _pendingSteps.back().id = requestId;
  } else {
    _pendingSteps.push_back(StepRun{count, requestId});
  }
  lock.unlock();
  _wake.notify_all();
  return MediaTime::invalid();
}

void PlayerItemEngine::setPlayhead(const MediaTime &time) {
  {
    std::lock_guard lock(_mutex);
    if (_pendingSeek && _pendingSeek->kind != PresentKind::Playhead) {
      return; // a seek of the user's own comes first
    }
    _pendingSeek = PendingSeek{0, time, MediaTime::zero(), MediaTime::zero(), PresentKind::Playhead};
  }
  _wake.notify_all();
}

void PlayerItemEngine::setPlaying(bool playing) {
  {
    std::lock_guard lock(_mutex);
    _playing = playing;
    _kick = true;
    if (playing) {
      ++_behindGeneration; // playing needs no frames behind
    }
  }
  _wake.notify_all();
}

void PlayerItemEngine::setDisplaySize(const QSize &size) {
  {
    std::lock_guard lock(_mutex);
    _displaySize = size;
    _displayChanged = true;
  }
  _wake.notify_all();
}

libav::FramePtr PlayerItemEngine::scaleForCache(const libav::FramePtr &frame) {
  // The size the worker applied last, not the newest request: the switch to a new size happens in one
  // place, which also decides whether the frames cached so far must go.
  const QSize native(frame->width, frame->height);
  const QSize target = FrameConverter::fittedSize(native, decodeBounds(_appliedDisplaySize));
  if (target == native) {
    return frame;
  }
  return _downscaler->scaled(frame.get(), target);
}

int64_t PlayerItemEngine::keepWindowPts() const {
  const double frame = _decoder->timescale() / std::max(_framesPerSecond, 1.0);
  return static_cast<int64_t>(frame * kKeepWindowFrames);
}

bool PlayerItemEngine::hasUrgentWork() const {
  std::lock_guard lock(_mutex);
  return _stopping || _pendingSeek.has_value() || !_pendingSteps.empty() || _pendingPresent.has_value() ||
         _displayChanged;
}

bool PlayerItemEngine::openVideo() {
  const auto fail = [this](const Error &error) {
    if (_callbacks.ready) {
      _callbacks.ready(error, MediaTime::invalid(), AssetTrack(), false);
    }
    return false;
  };
  if (!_asset->isPlayable()) {
    return fail(_asset->loadError());
  }
  MediaTime duration = _asset->duration();
  const QList<AssetTrack> videoTracks = _asset->tracksWithMediaType(MediaType::Video);
  if (videoTracks.isEmpty()) {
    {
      std::lock_guard lock(_mutex);
      _opened = true;
    }
    if (_callbacks.ready) {
      _callbacks.ready(Error(), duration.isNumeric() ? duration : MediaTime::zero(), AssetTrack(), false);
    }
    return true;
  }
  Error error;
  if (!_decoder->open(_asset->filePath(), &error)) {
    return fail(error);
  }
  const AssetTrack &track = videoTracks.first();
  if (track.nominalFrameRate > 0) {
    _framesPerSecond = track.nominalFrameRate;
  } else if (track.minFrameDuration.isNumeric() && track.minFrameDuration.value > 0) {
    _framesPerSecond = 1.0 / track.minFrameDuration.seconds();
  }
  Sink sink(*this, 0);
  const DecodedFrame first = _decoder->locate(
      0, 0, 0, &sink, [this] { return hasUrgentStop(); }, &error);
  sink.flush();
  if (!first) {
    return fail(error ? error
                      : libav::makeError(MediaErrorCode::DecodeFailed,
                                         QStringLiteral("The video of “%1” couldn’t be decoded.")
                                             .arg(QFileInfo(_asset->filePath()).fileName())));
  }
  if (!duration.isNumeric()) {
    duration = _decoder->timeForPts(_decoder->durationPts());
  }
  {
    std::lock_guard lock(_mutex);
    _opened = true;
    _hasVideo = true;
    if (_logicalPts < 0) {
      _logicalPts = first.pts;
    }
  }
  _behindWake.notify_all();
  if (_callbacks.ready) {
    _callbacks.ready(Error(), duration, track, true);
  }
  auto entry = _cache.covering(first.pts);
  present(0, PresentKind::Playhead,
          entry ? *entry : FrameCache::Entry{first.frame, first.pts, first.duration});
  return true;
}

bool PlayerItemEngine::hasUrgentStop() const {
  std::lock_guard lock(_mutex);
  return _stopping;
}

void PlayerItemEngine::present(quint64 id, PresentKind kind, const FrameCache::Entry &entry) {
  if (hasUrgentStop()) {
    return; // nobody is left to show it
  }
  const QImage image = _converter->toImage(entry.frame.get());
  {
    std::lock_guard lock(_mutex);
    _presentedPts = entry.pts;
  }
  QImage grey;
  if (_wantsGrey && !image.isNull()) {
    grey = greyPicture(image);
  }
  if (_callbacks.present) {
    _callbacks.present(id, kind, image, grey, _decoder->timeForPts(entry.pts));
  }
}

void PlayerItemEngine::processSeek(quint64 id, int64_t target, int64_t before, int64_t after,
                                   PresentKind kind) {
  const bool exact = before == 0 && after == 0;
  std::optional<FrameCache::Entry> entry;
  if (!exact) {
    const int64_t low = target == VideoDecoder::EndOfStream ? target : std::max<int64_t>(target - before, 0);
    const int64_t high =
        target == VideoDecoder::EndOfStream ? target : target + std::min(after, INT64_MAX / 8);
    entry = _cache.closestWithin(target, low, high);
  }
  if (!entry) {
    entry = _cache.covering(target);
  }
  if (!entry) {
    Sink sink(*this, target == VideoDecoder::EndOfStream ? _cache.lastPts() : target,
              target == VideoDecoder::EndOfStream ? -1 : target - keepWindowPts());
    Error error;
    const DecodedFrame frame = _decoder->locate(
        target, before, after, &sink,
        [this, kind, target] {
          std::lock_guard lock(_mutex);
          // While playing, the clock asks for a new time every few milliseconds: finishing this frame and
          // then jumping on shows pictures at the decoder's pace, where giving up would show none.
          const bool playheadAfterPlayhead =
              kind == PresentKind::Playhead && _pendingSeek && _pendingSeek->kind == PresentKind::Playhead;
          if (_stopping || !_pendingSeek || playheadAfterPlayhead) {
            return _stopping;
          }
          if (kind != PresentKind::Seek || _pendingSeek->kind != PresentKind::Seek) {
            return true;
          }
          // Seeks in a row (a slider being dragged): this one is finished unless the newer one can be
          // shown sooner, so that pictures keep coming instead of each seek giving up the one before.
          if (_decidedSeek.load() != _pendingSeek->id) {
            _decidedSeek = _pendingSeek->id;
            _abandonForDecided = newerSeekIsSooner(target);
          }
          return _abandonForDecided;
        },
        &error);
    if (!frame) {
      sink.flush();
      if (!hasUrgentWork() && _callbacks.present && kind == PresentKind::Seek) {
        // Nothing decodable there (a damaged stretch): finish the seek on the frame already shown.
        _callbacks.present(id, kind, QImage(), QImage(), MediaTime::invalid());
      }
      return;
    }
    // The target is shown before the frames decoded ahead of it are stored: they are only there for the
    // steps that may follow, which queue behind this until the sink has flushed.
    entry = sink.takeAhead(frame.pts);
    if (!entry) {
      entry = _cache.closestWithin(frame.pts, frame.pts, frame.pts);
    }
    if (!entry) {
      entry = FrameCache::Entry{scaleForCache(frame.frame), frame.pts, frame.duration};
    }
    presentSeekResult(id, kind, *entry);
    return; // the sink stores the rest on leaving
  }
  presentSeekResult(id, kind, *entry);
}

bool PlayerItemEngine::newerSeekIsSooner(int64_t currentTarget) {
  // Called on the worker with the lock held, between two frames of the decode for `currentTarget`.
  const int64_t newer = _decoder->ptsAtOrBefore(_pendingSeek->time);
  if (_cache.covering(newer)) {
    return true;
  }
  bool seeks = false;
  const int64_t newerDistance = _decoder->decodeDistance(newer, &seeks);
  // A seek also refills the decoder's threads: count it as a few frames more.
  const int64_t seekCost = seeks ? keepWindowPts() / 4 : 0;
  const int64_t position = _decoder->lastOutputPts();
  const int64_t remaining = position >= 0 ? currentTarget - position : currentTarget;
  return newerDistance + seekCost < remaining;
}

bool PlayerItemEngine::playheadBusyLocked() const {
  if (_stepWaitsForBehind) {
    return false; // the playhead's work waits for the fill (steps arriving meanwhile queue behind it)
  }
  return _playheadBusy || _pendingSeek.has_value() || !_pendingSteps.empty() || _pendingPresent.has_value();
}

void PlayerItemEngine::requestBehind(int64_t beforePts, int64_t center) {
  std::lock_guard lock(_mutex);
  if (_behindFilling == beforePts || (_behindJob && _behindJob->beforePts == beforePts)) {
    return;
  }
  _behindJob = BehindJob{_behindGeneration, beforePts, center, _appliedDisplaySize};
  _behindWake.notify_all();
}

bool PlayerItemEngine::waitForBehind(int64_t pts) {
  std::unique_lock lock(_mutex);
  const auto filling = [&] { return _behindFilling == pts || (_behindJob && _behindJob->beforePts == pts); };
  if (!filling()) {
    return false;
  }
  // The step waits for the fill, so the fill must not wait for the step, nor for the steps that arrive
  // meanwhile (they are served once this one is).
  _stepWaitsForBehind = true;
  _behindWake.notify_all();
  _behindDone.wait(lock, [&] { return _stopping || _pendingSeek.has_value() || !filling(); });
  _stepWaitsForBehind = false;
  return true;
}

void PlayerItemEngine::runBehind() {
  VideoDecoder decoder;
  bool opened = false;
  {
    // Opened once the item is ready, so that it does not delay the first picture.
    std::unique_lock lock(_mutex);
    _behindWake.wait(lock, [this] { return _stopping || _opened; });
    if (_stopping || !_hasVideo) {
      return;
    }
  }
  // All threads: it runs only while the item's own decoder has nothing to do for the playhead.
  opened = decoder.open(_asset->filePath(), nullptr);
  for (;;) {
    BehindJob job;
    {
      std::unique_lock lock(_mutex);
      const auto hasJob = [this] { return _stopping || _behindJob.has_value(); };
      if (!_behindWake.wait_for(lock, kIdleReleaseTime, hasJob)) {
        lock.unlock();
        decoder.releasePictures();
        lock.lock();
        _behindWake.wait(lock, hasJob);
      }
      if (_stopping) {
        return;
      }
      job = *_behindJob;
      _behindJob.reset();
      _behindFilling = job.beforePts;
      // Once the seeks settle: while a slider is dragged a fill would be given up at the next position.
      // A playhead with no frame before it cached (a seek to a key frame) cannot step back at all
      // until the fill is done: that fill starts at once.
      if (job.beforePts != job.center) {
        _behindWake.wait_until(lock, _lastUserSeek + kSettleTime,
                               [&] { return _stopping || _behindGeneration != job.generation; });
      }
    }
    Error error;
    bool stale = false;
    if (opened) {
      // The playhead's own work goes first: the fill pauses between two frames while the item's decoder
      // serves a seek or a step, and gives up when the playhead has jumped elsewhere.
      const auto abort = [this, &stale, generation = job.generation] {
        std::unique_lock lock(_mutex);
        _behindWake.wait(
            lock, [&] { return _stopping || _behindGeneration != generation || !playheadBusyLocked(); });
        stale = _stopping || _behindGeneration != generation;
        return stale;
      };
      Sink sink(*this, decoder, job.displaySize, job.center, [this, generation = job.generation] {
        std::lock_guard lock(_mutex);
        return _behindGeneration == generation;
      });
      const DecodedFrame frame = decoder.locate(job.beforePts - 1, 0, 0, &sink, abort, &error);
      if (frame && frame.pts < job.beforePts) {
        // One more, to learn that the new frames join the run.
        decoder.locateAfter(frame.pts, &sink, abort, &error);
      }
    } // the sink stores its frames on leaving
    {
      std::lock_guard lock(_mutex);
      _behindFilling = -1;
      if (!stale) {
        _behindExhaustedAt = job.beforePts; // done for this run start: not again
      }
      _kick = true;
    }
    _behindDone.notify_all();
    _wake.notify_all();
  }
}

void PlayerItemEngine::presentSeekResult(quint64 id, PresentKind kind, const FrameCache::Entry &entry) {
  {
    std::lock_guard lock(_mutex);
    _logicalPts = entry.pts;
    _kick = true;
    if (kind == PresentKind::Playhead && entry.pts == _presentedPts) {
      return; // the clock is still inside the frame already shown
    }
  }
  present(id, kind, entry);
}

void PlayerItemEngine::processSteps(const std::deque<StepRun> &runs) {
  int64_t current;
  {
    std::lock_guard lock(_mutex);
    current = _logicalPts;
  }
  if (current < 0) {
    processSeek(0, 0, 0, 0, PresentKind::Playhead);
    std::lock_guard lock(_mutex);
    current = _logicalPts;
    if (current < 0) {
      return;
    }
  }
  const int64_t start = current;
  std::optional<FrameCache::Entry> entry = _cache.closestWithin(current, current, current);
  const auto stopOnly = [this] { return hasUrgentStop(); };
  for (const StepRun &run : runs) {
    const int direction = run.count > 0 ? 1 : -1;
    for (int i = 0; i < std::abs(run.count); ++i) {
      bool boundary = false;
      std::optional<FrameCache::Entry> next = _cache.neighbour(current, direction, &boundary);
      if (!next && direction < 0 && waitForBehind(current)) {
        // The fill thread was decoding the frames before this one: use them rather than decode them again.
        next = _cache.neighbour(current, direction, &boundary);
      }
      if (!next) {
        if (boundary) {
          break; // the rest of the run stays at the first or last frame
        }
        Sink sink(*this, current, direction < 0 ? current - keepWindowPts() : -1);
        Error error;
        DecodedFrame frame;
        if (direction > 0) {
          frame = _decoder->locateAfter(current, &sink, stopOnly, &error);
          sink.flush();
        } else if (current > 0) {
          frame = _decoder->locate(current - 1, 0, 0, &sink, stopOnly, &error);
          sink.flush();
          if (frame && frame.pts >= current) {
            frame = {}; // nothing before: this is the first frame
          }
        }
        if (!frame) {
          break;
        }
        next = _cache.closestWithin(frame.pts, frame.pts, frame.pts);
        if (!next) {
          next = FrameCache::Entry{scaleForCache(frame.frame), frame.pts, frame.duration};
        }
      }
      current = next->pts;
      entry = next;
    }
  }
  const quint64 id = runs.back().id;
  {
    std::lock_guard lock(_mutex);
    _logicalPts = current;
    _resolving = false; // steps from here on may be answered from the cache again
    _kick = true;
  }
  if (current == start) {
    return; // at the first or last frame, or there and back: the time stays where it is
  }
  if (entry) {
    present(id, PresentKind::Step, *entry);
  } else if (_callbacks.present) {
    _callbacks.present(id, PresentKind::Step, QImage(), QImage(), _decoder->timeForPts(current));
  }
}

bool PlayerItemEngine::prefetchOnce() {
  int64_t center;
  bool playing;
  {
    std::lock_guard lock(_mutex);
    center = _logicalPts;
    playing = _playing;
  }
  if (center < 0 || !_hasVideo) {
    return false;
  }
  const qint64 allowance = FrameCacheBudget::shared().allowanceBytes();
  const FrameCache::Run run = _cache.runAround(center);
  if (_cache.bytes() > allowance * 9 / 10) {
    // Frames left from an earlier playhead give way to the stretch around this one; when that stretch
    // fills the share alone, it is as large as it can be.
    if (run.found) {
      _cache.keepOnly(run.first, run.last);
    }
    _cache.trim(center);
    if (!run.found || _cache.bytes() > allowance * 9 / 10) {
      return false;
    }
  }
  if (!run.found) {
    return false;
  }
  const int aheadLimit = static_cast<int>(
      std::ceil(_framesPerSecond * (playing ? kPlayingLookaheadSeconds : kPausedPrefetchSeconds)));
  const int behindLimit =
      playing ? 0 : static_cast<int>(std::ceil(_framesPerSecond * kPausedPrefetchSeconds));
  int64_t behindDone;
  {
    std::lock_guard lock(_mutex);
    behindDone = _behindExhaustedAt;
  }
  const bool wantAhead = !run.reachesEnd && run.after < aheadLimit;
  const bool wantBehind = !run.reachesStart && run.before < behindLimit && run.first != behindDone;
  if (wantBehind) {
    requestBehind(run.first, center); // on the fill thread
  }
  bool filling;
  {
    std::lock_guard lock(_mutex);
    filling = _behindFilling >= 0 || _behindJob.has_value();
  }
  // A few frames ahead cost almost nothing (the decoder stands there); more wait until the group behind,
  // which only a decoder that seeks back can give, is in.
  if (!wantAhead || (filling && run.after >= kAheadChunkFrames)) {
    return false;
  }
  Error error;
  const auto urgent = [this] { return hasUrgentWork(); };
  Sink sink(*this, center);
  int64_t last = run.last;
  for (int i = 0; i < kAheadChunkFrames; ++i) {
    const DecodedFrame frame = _decoder->locateAfter(last, &sink, urgent, &error);
    if (!frame) {
      break;
    }
    last = frame.pts;
    if (hasUrgentWork()) {
      break;
    }
  }
  sink.flush();
  return true;
}

void PlayerItemEngine::run() {
  if (!openVideo() || !_hasVideo) {
    return;
  }
  for (;;) {
    std::unique_lock lock(_mutex);
    _resolving = false; // whatever the worker took last is done
    if (_stopping) {
      return;
    }
    if (_displayChanged) {
      _displayChanged = false;
      const QSize native = _decoder->codedSize();
      const QSize previous = FrameConverter::fittedSize(native, decodeBounds(_appliedDisplaySize));
      const QSize target = FrameConverter::fittedSize(native, decodeBounds(_displaySize));
      _appliedDisplaySize = _displaySize;
      const bool sharper = target.width() > previous.width() || target.height() > previous.height();
      const qint64 cachedArea = qint64(previous.width()) * previous.height();
      const bool muchSmaller = qint64(target.width()) * target.height() * 2 < cachedArea;
      const int64_t current = _logicalPts;
      const bool redecode = (sharper || muchSmaller) && current >= 0;
      if (redecode) {
        ++_behindGeneration; // the fill's frames would have the old size
        _behindExhaustedAt = -1;
        _resolving = true; // the cache is about to go: steps wait for the frame decoded anew
      }
      lock.unlock();
      if (redecode) {
        // Frames decoded for a smaller view would look blurred now, and frames far larger than the view
        // waste the memory the other pane needs: decode again at the new size.
        _cache.clear();
        processSeek(0, current, 0, 0, PresentKind::Step);
      }
      continue;
    }
    if (_pendingSeek || _pendingPresent || !_pendingSteps.empty()) {
      _playheadBusy = true; // the fill waits until this work is done
    }
    if (_pendingSeek) {
      const PendingSeek seek = *_pendingSeek;
      _pendingSeek.reset();
      _resolving = true;
      if (seek.kind != PresentKind::Playhead) {
        ++_behindGeneration; // the playhead jumps: the frames behind the old one are not wanted now
        _behindExhaustedAt = -1;
        _behindWake.notify_all();
      }
      lock.unlock();
      processSeek(seek.id, _decoder->ptsAtOrBefore(seek.time), toleranceToPts(seek.toleranceBefore),
                  toleranceToPts(seek.toleranceAfter), seek.kind);
      continue;
    }
    if (_pendingPresent) {
      const auto [id, pts] = *_pendingPresent;
      _pendingPresent.reset();
      lock.unlock();
      auto entry = _cache.closestWithin(pts, pts, pts);
      if (entry) {
        present(id, PresentKind::Step, *entry);
      } else {
        processSeek(id, pts, 0, 0, PresentKind::Step);
      }
      continue;
    }
    if (!_pendingSteps.empty()) {
      const std::deque<StepRun> runs = std::exchange(_pendingSteps, {});
      _resolving = true;
      lock.unlock();
      processSteps(runs);
      continue;
    }
    _kick = false;
    if (_playheadBusy) {
      _playheadBusy = false;
      _behindWake.notify_all();
    }
    lock.unlock();
    if (!prefetchOnce()) {
      lock.lock();
      const auto hasWork = [this] {
        return _stopping || _pendingSeek || _pendingPresent || !_pendingSteps.empty() || _displayChanged ||
               _kick;
      };
      if (!_wake.wait_for(lock, kIdleReleaseTime, hasWork) && !_playing) {
        lock.unlock();
        _decoder->releasePictures();
        returnFreedMemoryToTheSystem();
        lock.lock();
        _wake.wait(lock, hasWork);
      }
    }
  }
}
