/*
 * Keeps decoded pictures in maps ordered by presentation time and makes the maps share one
 * process-wide byte limit. Inserting and removing a frame changes both the cache's own byte count
 * and the budget's total, while trimming drops frames from the two ends of the map until the cache
 * fits an equal share. Lookups rely on a flag on each stored frame that says the next one follows
 * it directly. Locks are taken in the order members list, cache, budget figures, so the budget
 * must not call into a cache while it holds its figures' lock.
 */
#include "platform/media/FrameCache.h"

#include "platform/media/PictureBuffers.h"

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

qint64 FrameCacheBudget::defaultLimitFor(qint64 physicalBytes) {
  if (physicalBytes <= 0) {
    return DefaultLimitBytes;
  }
  // With 4 GiB of memory the limit is 1 GiB; with 8 GiB the quarter, 2 GiB, is cut to 1.5 GiB.
  return std::clamp<qint64>(physicalBytes / 4, MinimumLimitBytes, DefaultLimitBytes);
}

qint64 FrameCacheBudget::physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure; the 0 returned then makes defaultLimitFor choose the default.
  return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

FrameCacheBudget::FrameCacheBudget() : _limit(defaultLimitFor(physicalMemoryBytes())) {}

FrameCacheBudget &FrameCacheBudget::shared() {
  static FrameCacheBudget budget;
  return budget;
}

qint64 FrameCacheBudget::limitBytes() const {
  std::lock_guard lock(_mutex);
  return _limit;
}

// Trims no cache itself: a lower limit takes effect at each cache's next trim.
void FrameCacheBudget::setLimitBytes(qint64 bytes) {
  qint64 limit;
  {
    std::lock_guard lock(_mutex);
    _limit = std::max<qint64>(bytes, MinimumLimitBytes);
    limit = _limit;
  }
  // Freed pictures kept for reuse follow the budget.
  libav::setPictureStoreLimitBytes(libav::pictureStoreLimitForCacheLimit(limit));
}

qint64 FrameCacheBudget::allowanceBytes() const {
  std::lock_guard lock(_mutex);
  // The floor of 1 avoids a division by zero while no cache is registered.
  return _limit / std::max(_caches, 1);
}

qint64 FrameCacheBudget::usedBytes() const {
  std::lock_guard lock(_mutex);
  return _used;
}

void FrameCacheBudget::registerCache(FrameCache *cache) {
  std::lock_guard members(_membersMutex);
  {
    // Counted first, so that the trims below see the smaller share, and unlocked again before them
    // because trimToShare reaches allowanceBytes, which takes this same non-recursive lock.
    std::lock_guard lock(_mutex);
    ++_caches;
  }
  for (FrameCache *other : _members) {
    other->trimToShare();
  }
  _members.push_back(cache);
}

void FrameCacheBudget::unregisterCache(FrameCache *cache) {
  std::lock_guard members(_membersMutex);
  std::erase(_members, cache);
  std::lock_guard lock(_mutex);
  --_caches;
}

void FrameCacheBudget::addUsage(qint64 delta) {
  std::lock_guard lock(_mutex);
  _used += delta;
}

FrameCache::FrameCache() {
  FrameCacheBudget::shared().registerCache(this);
}

FrameCache::~FrameCache() {
  retire();
}

// Can run twice, since the destructor calls it too; only the first call unregisters, so the budget
// counts the cache out once.
void FrameCache::retire() {
  bool first = false;
  {
    std::lock_guard lock(_mutex);
    clearLocked();
    first = !_retired;
    // Set under the same lock as the clearing: a concurrent insert is either cleared here or sees
    // the flag and stores nothing.
    _retired = true;
  }
  // Outside the cache's lock: the budget takes its members' lock before any cache's.
  if (first) {
    FrameCacheBudget::shared().unregisterCache(this);
  }
}

void FrameCache::insert(const Entry &entry, int64_t previousPts, bool isFirst) {
  std::lock_guard lock(_mutex);
  if (_retired) {
    return;
  }
  if (isFirst) {
    _firstPts = entry.pts;
  }
  auto it = _frames.find(entry.pts);
  // A frame already stored is kept and not counted again, but the link below can still be made for
  // it.
  if (it == _frames.end()) {
    Stored stored;
    stored.entry = entry;
    stored.bytes = libav::frameBytes(entry.frame.get());
    it = _frames.emplace(entry.pts, std::move(stored)).first;
    _bytes += it->second.bytes;
    FrameCacheBudget::shared().addUsage(it->second.bytes);
  }
  // The link is made only if the frame decoded before is still stored and sits directly before
  // this one in the map; after an eviction the gap stays unknown.
  if (previousPts >= 0 && previousPts < entry.pts && it != _frames.begin()) {
    auto previous = std::prev(it);
    if (previous->first == previousPts) {
      previous->second.nextIsNeighbour = true;
    }
  }
}

void FrameCache::markLast(int64_t pts) {
  std::lock_guard lock(_mutex);
  _lastPts = pts;
}

std::optional<FrameCache::Entry> FrameCache::covering(int64_t pts) const {
  std::lock_guard lock(_mutex);
  // In an empty map upper_bound returns begin(), which is also end(), and the code below would
  // dereference it.
  if (_frames.empty()) {
    return std::nullopt;
  }
  auto after = _frames.upper_bound(pts);
  if (after == _frames.begin()) {
    // Before the first stored frame: only the stream's first frame covers such a time.
    if (after->first == _firstPts) {
      return after->second.entry;
    }
    return std::nullopt;
  }
  auto at = std::prev(after);
  const Stored &stored = at->second;
  if (at->first == _lastPts) {
    return stored.entry;
  }
  // With 10 linked to 20, time 15 gives frame 10. With 10 and 30 unlinked and a duration of 10,
  // time 15 still gives frame 10, but 25 gives nothing.
  if (after != _frames.end() && stored.nextIsNeighbour) {
    return stored.entry;
  }
  if (stored.entry.duration > 0 && pts < stored.entry.pts + stored.entry.duration) {
    return stored.entry;
  }
  return std::nullopt;
}

std::optional<FrameCache::Entry> FrameCache::closestWithin(int64_t pts, int64_t low, int64_t high) const {
  std::lock_guard lock(_mutex);
  std::optional<Entry> best;
  uint64_t bestDistance = UINT64_MAX;
  auto consider = [&](std::map<int64_t, Stored>::const_iterator it) {
    if (it == _frames.end() || it->first < low || it->first > high) {
      return;
    }
    const uint64_t distance = it->first > pts ? uint64_t(it->first - pts) : uint64_t(pts - it->first);
    // The later frame is considered first and a tie doesn't replace it: for 15 between 10 and 20
    // the result is 20.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = it->second.entry;
    }
  };
  auto after = _frames.lower_bound(pts);
  consider(after);
  if (after != _frames.begin()) {
    consider(std::prev(after));
  }
  return best;
}

std::optional<FrameCache::Entry> FrameCache::neighbour(int64_t pts, int delta, bool *atBoundary) const {
  std::lock_guard lock(_mutex);
  // Answered before the lookup, so the caller learns of a boundary even when the frame at `pts`
  // isn't stored.
  if (atBoundary) {
    *atBoundary = (delta > 0 && pts == _lastPts) || (delta < 0 && (pts == _firstPts || pts <= 0));
  }
  auto it = _frames.find(pts);
  if (it == _frames.end()) {
    return std::nullopt;
  }
  if (delta > 0) {
    auto next = std::next(it);
    if (next != _frames.end() && it->second.nextIsNeighbour) {
      return next->second.entry;
    }
  } else if (delta < 0 && it != _frames.begin()) {
    auto previous = std::prev(it);
    if (previous->second.nextIsNeighbour) {
      return previous->second.entry;
    }
  }
  return std::nullopt;
}

FrameCache::Run FrameCache::runAround(int64_t pts) const {
  std::lock_guard lock(_mutex);
  Run run;
  auto it = _frames.find(pts);
  if (it == _frames.end()) {
    return run;
  }
  run.found = true;
  auto first = it;
  // Walks back while each earlier frame is linked to the one after it. For linked frames 10, 20,
  // 30 around 20, before and after are both 1.
  while (first != _frames.begin() && std::prev(first)->second.nextIsNeighbour) {
    --first;
    ++run.before;
  }
  auto last = it;
  while (last->second.nextIsNeighbour && std::next(last) != _frames.end()) {
    ++last;
    ++run.after;
  }
  run.first = first->first;
  run.last = last->first;
  run.reachesStart = run.first == _firstPts;
  run.reachesEnd = run.last == _lastPts;
  return run;
}

void FrameCache::removeLocked(std::map<int64_t, Stored>::iterator it) {
  if (it != _frames.begin()) {
    // The earlier frame's successor is going; a flag left set would pass the gap off as a direct
    // link to whichever frame comes next.
    std::prev(it)->second.nextIsNeighbour = false;
  }
  _bytes -= it->second.bytes;
  FrameCacheBudget::shared().addUsage(-it->second.bytes);
  _frames.erase(it);
}

void FrameCache::trim(int64_t playheadPts) {
  const qint64 allowance = FrameCacheBudget::shared().allowanceBytes();
  std::lock_guard lock(_mutex);
  _lastTrimPts = playheadPts;
  // One frame stays even if it alone exceeds the allowance.
  while (_bytes > allowance && _frames.size() > 1) {
    // The farthest frame from the playhead is always at one end of the ordered map.
    auto first = _frames.begin();
    auto last = std::prev(_frames.end());
    const uint64_t toFirst = playheadPts > first->first ? uint64_t(playheadPts - first->first) : 0;
    const uint64_t toLast = last->first > playheadPts ? uint64_t(last->first - playheadPts) : 0;
    // With the playhead at 50 and frames from 10 to 60, the distances are 40 and 10, so the first
    // goes; a tie also drops the first.
    removeLocked(toFirst >= toLast ? first : last);
  }
}

void FrameCache::trimToShare() {
  int64_t playhead = 0;
  {
    std::lock_guard lock(_mutex);
    if (_frames.empty()) {
      return;
    }
    // Before any trim at a valid playhead, the earliest stored frame stands in for it. The lock
    // ends with this block because trim takes it again.
    playhead = _lastTrimPts >= 0 ? _lastTrimPts : _frames.begin()->first;
  }
  trim(playhead);
}

void FrameCache::keepOnly(int64_t low, int64_t high) {
  std::lock_guard lock(_mutex);
  while (!_frames.empty() && _frames.begin()->first < low) {
    removeLocked(_frames.begin());
  }
  while (!_frames.empty() && std::prev(_frames.end())->first > high) {
    removeLocked(std::prev(_frames.end()));
  }
}

void FrameCache::clear() {
  std::lock_guard lock(_mutex);
  clearLocked();
}

// Leaves the first and last pts alone: they describe the stream, not what is stored, and still
// hold for frames inserted later.
void FrameCache::clearLocked() {
  FrameCacheBudget::shared().addUsage(-_bytes);
  _frames.clear();
  _bytes = 0;
}

qint64 FrameCache::bytes() const {
  std::lock_guard lock(_mutex);
  return _bytes;
}

int FrameCache::count() const {
  std::lock_guard lock(_mutex);
  return static_cast<int>(_frames.size());
}

int64_t FrameCache::firstPts() const {
  std::lock_guard lock(_mutex);
  return _firstPts;
}

int64_t FrameCache::lastPts() const {
  std::lock_guard lock(_mutex);
  return _lastPts;
}
