// Which numbered marker of a video lies where in time.
#include "shell/model/BRVCDVideo.h"

#include "platform/store/ManagedObjectContext.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataManager.h"

namespace {

PredicatePtr predicate(const QString &format, const QVariantList &arguments) {
  return Predicate::withFormat(format, arguments);
}

// A null predicate selects nothing rather than everything.
QList<BRVCDVideoMarker *> filtered(const QList<BRVCDVideoMarker *> &markers, const PredicatePtr &p) {
  return p ? filteredUsingPredicate(markers, *p) : QList<BRVCDVideoMarker *>();
}

} // namespace

// Takes the first match in the order of markers(), which applies no sort, so the predicate should
// single out one marker if the choice matters.
BRVCDVideoMarker *BRVCDVideo::markerMatchingPredicate(const Predicate &p) const {
  const QList<BRVCDVideoMarker *> matches = filteredUsingPredicate(markers(), p);
  return matches.isEmpty() ? nullptr : matches.first();
}

BRVCDVideoMarker *BRVCDVideo::markerAtPosition(qint64 position) const {
  const PredicatePtr p = predicate("position == %ld", {position});
  return markerMatchingPredicate(*p);
}

BRVCDVideoMarker *BRVCDVideo::markerWithMilliseconds(qint64 ms, qint64 allowingFrameTimeOf,
                                                     qint64 position) const {
  // The upper bound is excluded so that neighbouring frames do not share a marker: at 1000 ms with
  // a frame time of 40, markers from 1000 to 1039 match and one at 1040 does not.
  const PredicatePtr p =
      allowingFrameTimeOf <= 0
          ? predicate("timeValueMilliseconds == %ld && position == %ld", {ms, position})
          : predicate("(timeValueMilliseconds >= %ld && timeValueMilliseconds < %ld) && position == %ld",
                      {ms, ms + allowingFrameTimeOf, position});
  return markerMatchingPredicate(*p);
}

// With marker 1 at 1000 ms and marker 3 at 5000 ms, position 2 is accepted at 3000 but refused at
// 6000, because 3 would then lie before it. Equal positions pass both tests, so a marker's own old
// place does not block moving it.
bool BRVCDVideo::markerWithPosition(qint64 position, qint64 isValidForPlacementAtMilliseconds) const {
  const qint64 ms = isValidForPlacementAtMilliseconds;
  for (BRVCDVideoMarker *earlier : markersBeforeMilliseconds(ms)) {
    if (earlier->position() > position) {
      return false;
    }
  }
  for (BRVCDVideoMarker *later : markersAfterMilliseconds(ms)) {
    if (later->position() < position) {
      return false;
    }
  }
  return true;
}

// The comparison is strict here and in markersBeforeMilliseconds, so a marker exactly at ms is in
// neither set.
QSet<BRVCDVideoMarker *> BRVCDVideo::markersAfterMilliseconds(qint64 ms) const {
  const QList<BRVCDVideoMarker *> found = filtered(markers(), predicate("timeValueMilliseconds > %ld", {ms}));
  return QSet<BRVCDVideoMarker *>(found.begin(), found.end());
}

QSet<BRVCDVideoMarker *> BRVCDVideo::markersBeforeMilliseconds(qint64 ms) const {
  const QList<BRVCDVideoMarker *> found = filtered(markers(), predicate("timeValueMilliseconds < %ld", {ms}));
  return QSet<BRVCDVideoMarker *>(found.begin(), found.end());
}

QList<BRVCDVideoMarker *> BRVCDVideo::markersSortedByPosition() const {
  QList<BRVCDVideoMarker *> sorted = markers();
  // Sorts a local copy; being stable, it keeps markers with equal positions in the order markers()
  // gave.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](BRVCDVideoMarker *a, BRVCDVideoMarker *b) { return a->position() < b->position(); });
  return sorted;
}

// Filtering the sorted list makes the first hit the lowest higher number, so gaps are fine: with
// 1, 2 and 5, the next after 2 is 5.
BRVCDVideoMarker *BRVCDVideo::nextMarkerAfterPosition(qint64 position) const {
  const QList<BRVCDVideoMarker *> found =
      filtered(markersSortedByPosition(), predicate("position > %ld", {position}));
  return found.isEmpty() ? nullptr : found.first();
}

// Picks the lowest number among the later markers, not the nearest time; the two agree while
// numbers follow time order. The frame time keeps the current frame's marker from counting as
// next: from 1000 ms with 40, one at 1020 is passed over.
BRVCDVideoMarker *BRVCDVideo::nextMarkerAfterMilliseconds(qint64 ms, qint64 allowingFrameTimeOf) const {
  const QList<BRVCDVideoMarker *> found = filtered(
      markersSortedByPosition(), predicate("timeValueMilliseconds > %ld", {ms + allowingFrameTimeOf}));
  return found.isEmpty() ? nullptr : found.first();
}

BRVCDVideoMarker *BRVCDVideo::previousMarkerBeforeMilliseconds(qint64 ms) const {
  const QList<BRVCDVideoMarker *> found =
      filtered(markersSortedByPosition(), predicate("timeValueMilliseconds < %ld", {ms}));
  // The last hit is the highest number among the earlier markers.
  return found.isEmpty() ? nullptr : found.last();
}

void BRVCDVideo::removeAllMarkers() {
  ManagedObjectContext *context = managedObjectContext();
  if (!context) {
    // A video shown from outside the library: its markers live in memory only, nothing to save.
    for (BRVCDVideoMarker *marker : markers()) {
      // The loop runs over the list returned by markers(), not the relation itself, so removing
      // entries does not disturb it.
      removeObjectFromSet(marker, "markers");
    }
    return;
  }
  for (BRVCDVideoMarker *marker : markers()) {
    context->deleteObject(marker);
  }
  // One save after the loop covers all the deletions.
  BRVCoreDataManager::sharedInstance()->saveCoreData();
}
