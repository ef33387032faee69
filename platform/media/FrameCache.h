#pragma once

#include "platform/media/LibavSupport.h"

#include <QtGlobal>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class FrameCache;

// The memory that the decoded-frame caches of all player items may use together. Each cache gets an
// equal share; a cache trims itself to its share whenever it grows.
class FrameCacheBudget {
public:
  // Enough for a 4 s swing at 240 fps (960 frames) shown at 960 x 540 pixels in each of the two panes:
  // the most the budget takes by default.
  static constexpr qint64 DefaultLimitBytes = qint64(1536) * 1024 * 1024;
  static constexpr qint64 MinimumLimitBytes = qint64(16) * 1024 * 1024;
  // The default for a machine: a quarter of its physical memory, at most DefaultLimitBytes (and the
  // most when the size is unknown).
  static qint64 defaultLimitFor(qint64 physicalBytes);
  static qint64 physicalMemoryBytes();
  // The user-defaults key that overrides the limit, in megabytes.
  static inline const char *const LimitDefaultsKey = "MediaFrameCacheMegabytes";

  static FrameCacheBudget &shared();

  qint64 limitBytes() const;
  void setLimitBytes(qint64 bytes);
  // The share of one cache.
  qint64 allowanceBytes() const;
  qint64 usedBytes() const;

private:
  FrameCacheBudget();
  friend class FrameCache;
  // A new cache makes every share smaller: the others give up what they hold beyond their new share at
  // once (an idle one would keep it, and the budget would hold more than its limit).
  void registerCache(FrameCache *cache);
  void unregisterCache(FrameCache *cache);
  void addUsage(qint64 delta);

  mutable std::mutex _mutex;
  qint64 _limit;
  qint64 _used = 0;
  int _caches = 0;
  // Taken before any cache's own lock: no cache goes away while another one's registration trims it.
  std::mutex _membersMutex;
  std::vector<FrameCache *> _members;
};

// Decoded frames of one video track around the playhead, keyed by presentation time (stream time base).
// It knows which stored frames directly follow each other, so that a lookup can tell "the frame for this
// time is here" from "a frame we never decoded may lie in between". Thread-safe.
class FrameCache {
public:
  struct Entry {
    libav::FramePtr frame;
    int64_t pts = 0;
    int64_t duration = 0;
  };

  FrameCache();
  ~FrameCache();
  FrameCache(const FrameCache &) = delete;
  FrameCache &operator=(const FrameCache &) = delete;

  // Stores a frame; `previousPts` (>= 0) is the frame decoded directly before it, when known.
  void insert(const Entry &entry, int64_t previousPts, bool isFirst);
  // The stream ends with the frame at `pts`.
  void markLast(int64_t pts);

  // The last frame at or before `pts`, when the cache can be sure no other frame lies between it and
  // `pts` (EndOfStream-like large values ask for the last frame).
  std::optional<Entry> covering(int64_t pts) const;
  // The stored frame closest to `pts` inside [low, high].
  std::optional<Entry> closestWithin(int64_t pts, int64_t low, int64_t high) const;
  // The frame `delta` (+1 or -1) frames away from the stored frame at `pts`, when it is stored and known
  // to be the direct neighbour. `atBoundary` tells that there is no such frame (first or last frame).
  std::optional<Entry> neighbour(int64_t pts, int delta, bool *atBoundary = nullptr) const;

  // The contiguous run of stored frames around `pts`: its first and last pts, whether it reaches the
  // stream's first and last frame, and how many frames lie before and after `pts` in it.
  struct Run {
    bool found = false;
    int64_t first = 0, last = 0;
    bool reachesStart = false, reachesEnd = false;
    int before = 0, after = 0;
  };
  Run runAround(int64_t pts) const;

  // Drops the frames farthest from `playheadPts` until the cache fits its allowance.
  void trim(int64_t playheadPts);
  // The same about the playhead of the last trim.
  void trimToShare();
  // Drops every frame outside [low, high].
  void keepOnly(int64_t low, int64_t high);
  void clear();
  // Empties the cache for good and gives its share of the budget back to the other caches at once (its
  // owner is going away, and its threads may take a while to end); later frames are not stored.
  void retire();

  qint64 bytes() const;
  int count() const;
  int64_t firstPts() const; // -1 unknown
  int64_t lastPts() const;  // -1 unknown

private:
  struct Stored {
    Entry entry;
    qint64 bytes = 0;
    bool nextIsNeighbour = false; // the next stored frame directly follows this one
  };
  void removeLocked(std::map<int64_t, Stored>::iterator it);
  void clearLocked();

  mutable std::mutex _mutex;
  std::map<int64_t, Stored> _frames;
  qint64 _bytes = 0;
  int64_t _firstPts = -1;
  int64_t _lastPts = -1;
  bool _retired = false;
  int64_t _lastTrimPts = -1;
};
