/*
 * Edits, shows and steps through the markers of one video on behalf of a player pane. An edit goes
 * through removeMarker and makeMarker, then saveMarkers and a direct call of updateVideoMarkers; a
 * change made elsewhere arrives by the video's valueChanged signal and ends in the same update,
 * queued so that a burst costs one rebuild. Navigation asks the video for the neighbour of the
 * playhead and hands it to jumpToVideoMarker, which drives the pane through its virtual hooks. The
 * markers themselves stay in the video; this side keeps a guarded pointer to it, the connection
 * and the pending flag.
 */
#include "workspace/BRVMoviePlayerMarkerHandling.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/ui/DesktopServices.h"
#include "shell/AppDelegate.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/BRVMillisecondsForTime.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataManager.h"
#include "workspace/JQVideoAssetTempoGenerator.h"

#include <QLabel>
#include <QWidget>

#include <cmath>

namespace {

const QString kMarkersKey = QStringLiteral("markers");

// The asset's duration when it is a usable one (numeric and positive), else nothing.
std::optional<MediaTime> usableDuration(const AssetPtr &asset) {
  if (!asset) {
    return std::nullopt;
  }
  const MediaTime duration = asset->duration();
  // The timescale is checked as well as the value because turning the time into seconds divides by
  // it.
  if (!duration.isNumeric() || duration.timescale <= 0 || duration.value <= 0) {
    return std::nullopt;
  }
  return duration;
}

} // namespace

BRVMoviePlayerMarkerHandling::BRVMoviePlayerMarkerHandling() : _refreshContext(std::make_unique<QObject>()) {}

// The derived pane is already destroyed when this runs, so a refresh now would call hooks that no
// longer exist; the observation has to be over by then.
BRVMoviePlayerMarkerHandling::~BRVMoviePlayerMarkerHandling() {
  stopObservingVideo();
}

// Moves the observation and nothing else: strip and tempo keep their old contents until
// updateVideoMarkers runs. Null is allowed and leaves nothing observed.
void BRVMoviePlayerMarkerHandling::setVideoMO(BRVCDVideo *video) {
  if (_videoMO.data() == video) {
    return;
  }
  stopObservingVideo();
  _videoMO = video;
  startObservingVideo();
}

void BRVMoviePlayerMarkerHandling::startObservingVideo() {
  if (!_videoMO) {
    return;
  }
  // The lambda captures a bare this, so the connection hangs on the context object: when that is
  // destroyed with its owner, the connection goes too.
  _markersObservation = QObject::connect(_videoMO.data(), &ManagedObject::valueChanged, _refreshContext.get(),
                                         [this](const QString &key) {
                                           if (key == kMarkersKey) {
                                             scheduleMarkerRefresh();
                                           }
                                         });
}

void BRVMoviePlayerMarkerHandling::stopObservingVideo() {
  // Disconnecting an empty connection does nothing, so this may run twice, as it does when the
  // pane's destructor calls it before the base destructor.
  QObject::disconnect(_markersObservation);
  _markersObservation = {};
}

void BRVMoviePlayerMarkerHandling::scheduleMarkerRefresh() {
  // One change of the markers touches the set several times (a move is a removal and an insertion);
  // the strip and the tempo are rebuilt once for all of them.
  if (_refreshPending) {
    return;
  }
  _refreshPending = true;
  // Queued, so the update reads the set after the whole change is through and not between a
  // removal and its insertion.
  QMetaObject::invokeMethod(
      _refreshContext.get(),
      [this] {
        // A direct updateVideoMarkers clears the flag in the meantime, and this queued call then
        // has nothing left to do.
        if (_refreshPending) {
          updateVideoMarkers();
        }
      },
      Qt::QueuedConnection);
}

void BRVMoviePlayerMarkerHandling::updateVideoMarkers() {
  // Cleared before the work, so that a change arriving during the update can queue another one.
  _refreshPending = false;
  if (JQVideoMarkerView *strip = markerStrip()) {
    // Without a video the strip gets an empty list, which takes the previous video's markers off
    // it; an unusable duration likewise becomes 0.
    strip->setMarkers(_videoMO ? _videoMO->markersSortedByPosition() : QList<BRVCDVideoMarker *>());
    const std::optional<MediaTime> duration = usableDuration(movieAsset());
    strip->setMovieDurationInSeconds(duration ? duration->seconds() : 0);
    strip->update();
  }
  updateTempoDisplay();
}

bool BRVMoviePlayerMarkerHandling::tempoShownInPrefs() const {
  return UserDefaults::standardUserDefaults()->boolForKey(ShowTempoOnVideosUserDefault);
}

void BRVMoviePlayerMarkerHandling::updateTempoDisplay() {
  QWidget *box = tempoBox();
  QLabel *label = tempoLabel();
  if (!box) {
    return;
  }
  if (!tempoShownInPrefs() || !_videoMO) {
    box->setHidden(true);
    return;
  }
  // A null text means no tempo and brings the placeholder; a text that is empty but not null would
  // be shown as it is.
  QString text = JQVideoAssetTempoGenerator().tempoDescriptionForVideo(_videoMO.data());
  if (text.isNull()) {
    text = localizedString(QStringLiteral("NoTempoPlaceholder"));
  }
  box->setHidden(false);
  if (label) {
    label->setText(text);
    // The label must take its new size before its width is read. A label 60 wide gives a box of
    // 70, the 10 being the box layout's two side margins; the pane then puts the box back in its
    // corner.
    label->adjustSize();
    box->setFixedWidth(label->width() + 10);
    tempoBoxDidResize();
  }
}

void BRVMoviePlayerMarkerHandling::displayTimecode() {
  if (QWidget *box = timecodeBox()) {
    const bool show = movieAsset() != nullptr &&
                      UserDefaults::standardUserDefaults()->boolForKey(ShowTimecodesOnVideosUserDefault);
    box->setHidden(!show);
  }
}

qint64 BRVMoviePlayerMarkerHandling::currentMilliseconds() const {
  return BRVMillisecondsForTime(playheadPosition());
}

qint64 BRVMoviePlayerMarkerHandling::frameAllowanceMilliseconds() const {
  const AssetPtr asset = movieAsset();
  return asset ? Zembrix::maximumFrameTimeOfFirstVisualTrack(*asset) : 0;
}

// Needs a video, which both callers check. It neither saves nor refreshes; that is left to the
// caller, so a move can pair it with makeMarker and do both once.
void BRVMoviePlayerMarkerHandling::removeMarker(BRVCDVideoMarker *marker) {
  BRVCDVideo *video = _videoMO.data();
  if (ManagedObjectContext *context = video->managedObjectContext()) {
    video->removeObjectFromSet(marker, kMarkersKey);
    context->deleteObject(marker);
    return;
  }
  // A video from outside the library owns its markers in memory.
  video->removeObjectFromSet(marker, kMarkersKey);
  // Deletion waits for the event loop because the strip still holds this pointer until the
  // caller's updateVideoMarkers gives it a new list.
  marker->deleteLater();
}

BRVCDVideoMarker *BRVMoviePlayerMarkerHandling::makeMarker(qint64 position, qint64 milliseconds) {
  BRVCDVideo *video = _videoMO.data();
  BRVCDVideoMarker *marker = nullptr;
  if (ManagedObjectContext *context = video->managedObjectContext()) {
    marker = dynamic_cast<BRVCDVideoMarker *>(
        EntityDescription::insertNewObjectForEntityForName(QStringLiteral("VideoMarker"), context));
  } else if (const ManagedObjectModel *model = video->entity()->managedObjectModel()) {
    std::unique_ptr<BRVCDVideoMarker> detached =
        ManagedObject::createDetachedAs<BRVCDVideoMarker>(model->entityNamed(QStringLiteral("VideoMarker")));
    if (detached) {
      // Ownership passes from the unique_ptr to the video as QObject parent, so the marker is
      // deleted with it at the latest.
      marker = detached.release();
      marker->setParent(video);
    }
  }
  if (!marker) {
    return nullptr;
  }
  marker->setPosition(position);
  marker->setTimeValueMilliseconds(milliseconds);
  marker->setVideo(video);
  // Setting the video may already have put the marker into the set, so it is added only when it is
  // missing.
  if (!video->markers().contains(marker)) {
    video->addObjectToSet(marker, kMarkersKey);
  }
  return marker;
}

void BRVMoviePlayerMarkerHandling::saveMarkers() {
  if (_videoMO && _videoMO->managedObjectContext()) {
    BRVCoreDataManager::sharedInstance()->saveCoreData();
  }
}

void BRVMoviePlayerMarkerHandling::addOrRemoveVideoMarkerAtCurrentTimeWithPosition(qint64 position) {
  if (!_videoMO) {
    DesktopServices::shared()->beep();
    return;
  }
  const qint64 t = currentMilliseconds();
  BRVCDVideoMarker *existing = _videoMO->markerAtPosition(position);
  // The comparison is exact to the millisecond: with marker 3 at 5000, a playhead at 5000 switches
  // it off, while one at 5040 moves it there.
  if (existing && existing->timeValueMilliseconds() == t) {
    removeMarker(existing);
  } else {
    // Asked before the old marker is removed, so that a refused place leaves it where it was.
    if (!_videoMO->markerWithPosition(position, t)) {
      DesktopServices::shared()->beep();
      return;
    }
    if (existing) {
      removeMarker(existing);
    }
    if (!makeMarker(position, t)) {
      DesktopServices::shared()->beep();
      return;
    }
  }
  saveMarkers();
  updateVideoMarkers();
}

void BRVMoviePlayerMarkerHandling::clearAllVideoMarkers() {
  if (_videoMO) {
    if (_videoMO->managedObjectContext()) {
      _videoMO->removeAllMarkers();
    } else {
      for (BRVCDVideoMarker *marker : _videoMO->markers()) {
        removeMarker(marker);
      }
    }
  }
  updateVideoMarkers();
}

void BRVMoviePlayerMarkerHandling::goToNextVideoMarker() {
  if (_videoMO) {
    // The frame allowance keeps a playhead that came to rest just short of a marker from finding
    // that same marker again.
    jumpToVideoMarker(
        _videoMO->nextMarkerAfterMilliseconds(currentMilliseconds(), frameAllowanceMilliseconds()));
  }
}

void BRVMoviePlayerMarkerHandling::goToPreviousVideoMarker() {
  if (_videoMO) {
    jumpToVideoMarker(_videoMO->previousMarkerBeforeMilliseconds(currentMilliseconds()));
  }
}

void BRVMoviePlayerMarkerHandling::jumpToVideoMarker(BRVCDVideoMarker *marker) {
  // A synchronised pane without a marker to go to (the other one has one) goes to the start.
  if (movieIsPlaying()) {
    togglePlayPause();
  }
  const qint64 ms = marker ? marker->timeValueMilliseconds() : 0;
  movePlayheadToMilliseconds(ms);
  if (const std::optional<MediaTime> duration = usableDuration(movieAsset())) {
    const qint64 durationMs = BRVMillisecondsForTime(*duration);
    // A positive duration below one millisecond can still come out as 0 here, and it is the
    // divisor. A marker at 2500 in a movie of 10000 puts the slider at 0.25.
    if (durationMs > 0) {
      setPlayheadSliderProgress(double(ms) / double(durationMs));
    }
  }
  refreshTimecodeLabel();
}

void BRVMoviePlayerMarkerHandling::videoMarkerView(JQVideoMarkerView *, BRVCDVideoMarker *didSelectMarker) {
  jumpToVideoMarker(didSelectMarker);
}

bool BRVMoviePlayerMarkerHandling::hasVideoMarkers() const {
  return _videoMO && !_videoMO->markers().isEmpty();
}

// Uses the same search and allowance as goToNextVideoMarker, so the menu item is enabled exactly
// when that call has a marker to go to.
bool BRVMoviePlayerMarkerHandling::hasVideoMarkerAfterCurrentPosition() const {
  return _videoMO && _videoMO->nextMarkerAfterMilliseconds(currentMilliseconds(),
                                                           frameAllowanceMilliseconds()) != nullptr;
}

bool BRVMoviePlayerMarkerHandling::hasVideoMarkerBeforeCurrentPosition() const {
  return _videoMO && _videoMO->previousMarkerBeforeMilliseconds(currentMilliseconds()) != nullptr;
}
