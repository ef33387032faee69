// The workspace's marker commands (each addressed to the driven panes), the timecode and tempo
// switches, the panes' watermark and the watermark editor.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/BRVMillisecondsForTime.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/WatermarkEditorViewController.h"

#include <QWidget>

namespace {

// An item's state flipped as a check mark is: on becomes off, anything else on. The new state.
bool flipState(MenuItem *item) {
  const bool on = item->state() != ControlState::On;
  item->setState(on ? ControlState::On : ControlState::Off);
  return on;
}

} // namespace

// The action names registered here are the same strings that validateUserInterfaceItem and
// validateMarkerItem compare against, colon included; a name changed in one place has to change in
// the others, or its menu item ends up disabled or judged by another rule. The panes have to exist
// before this runs, since a pane that is null here gets no watermark overlay.
void MovieAreaViewController::setUpMarkersAndWatermark() {
  registerAction(QStringLiteral("addOrRemoveVideoMarker:"), this,
                 &MovieAreaViewController::addOrRemoveVideoMarker);
  registerAction(QStringLiteral("clearAllVideoMarkers:"), this,
                 &MovieAreaViewController::clearAllVideoMarkers);
  registerAction(QStringLiteral("goToNextVideoMarker:"), this, &MovieAreaViewController::goToNextVideoMarker);
  registerAction(QStringLiteral("goToPreviousVideoMarker:"), this,
                 &MovieAreaViewController::goToPreviousVideoMarker);
  registerAction(QStringLiteral("showTimecodes:"), this, &MovieAreaViewController::showTimecodes);
  registerAction(QStringLiteral("showTempo:"), this, &MovieAreaViewController::showTempo);
  registerAction(QStringLiteral("showWatermarkEditor:"), this, &MovieAreaViewController::showWatermarkEditor);
  // The right pane's watermark serves the two right corners, the left pane's the two left ones, so
  // the watermark shows once, in an outer corner of the two-pane area.
  if (_moviePlayerRight) {
    _moviePlayerRight->enableRightWatermarkOverlay();
  }
  if (_moviePlayerLeft) {
    _moviePlayerLeft->enableLeftWatermarkOverlay();
  }
  // A video that finished loading makes its pane the single driven one, so that the marker commands
  // reach it.
  _markerObserver = NotificationCenter::defaultCenter()->addScopedObserver(
      this, MovieDidLoadIntoPlayerNotification, {},
      [this](const Notification &notification) {
        // The sender only serves to tell the panes apart. A load in a movie view that belongs to
        // neither pane leaves the driven pane as it is.
        auto *movieView = notification.object().as<BRVMovieView>();
        if (_moviePlayerLeft && movieView == _moviePlayerLeft->movieView()) {
          setActivePlayer(static_cast<qint32>(ActivePlayer::ActivePlayerLeft));
        } else if (_moviePlayerRight && movieView == _moviePlayerRight->movieView()) {
          setActivePlayer(static_cast<qint32>(ActivePlayer::ActivePlayerRight));
        }
      },
      NotificationDelivery::Main);
}

// Each driven pane is asked at its own playhead, within its own frame allowance, so a marker need
// not sit on the exact millisecond. One match is enough: with both panes driven, the answer is
// true even if only one of them has the marker.
bool MovieAreaViewController::eitherVideoPlayerHasMarkerAtCurrentTimeWithPosition(qint64 position) const {
  for (BRVMoviePlayerViewController *pane : activePlayerViewControllers()) {
    BRVCDVideo *video = pane->videoMO();
    if (video && video->markerWithMilliseconds(pane->currentMilliseconds(),
                                               pane->frameAllowanceMilliseconds(), position)) {
      return true;
    }
  }
  return false;
}

// The item's tag is the marker's number and ends up in the title: tag 3 reads "Clear Marker 3"
// while a driven pane stands on that marker, otherwise "Set Marker 3". The title is only as fresh
// as the last validation.
bool MovieAreaViewController::validateVideoMarkerMenuItem(MenuItem *item) {
  const qint64 n = item->tag();
  item->setTitle(Format::string(eitherVideoPlayerHasMarkerAtCurrentTimeWithPosition(n)
                                    ? QStringLiteral("Clear Marker %ld")
                                    : QStringLiteral("Set Marker %ld"),
                                {n}));
  return true;
}

// Called by validateUserInterfaceItem for the four marker actions only. The last return answers
// for goToPreviousVideoMarker: without checking the name, so another action added to the caller's
// list needs its own branch before it.
bool MovieAreaViewController::validateMarkerItem(UserInterfaceItem *item) {
  const QString action = item->action();
  const QList<BRVMoviePlayerViewController *> panes = activePlayerViewControllers();
  // Asks one yes-or-no question of the driven panes, passed as a pointer to member, and stops at
  // the first yes. With no driven pane the answer is false, which disables the item.
  auto any = [&panes](bool (BRVMoviePlayerMarkerHandling::*query)() const) {
    for (BRVMoviePlayerViewController *pane : panes) {
      if ((pane->*query)()) {
        return true;
      }
    }
    return false;
  };
  if (action == QLatin1String("addOrRemoveVideoMarker:")) {
    // Always enabled: without a video to mark, the pane's command answers with the beep.
    if (auto *menuItem = dynamic_cast<MenuItem *>(item)) {
      validateVideoMarkerMenuItem(menuItem);
    }
    return true;
  }
  if (action == QLatin1String("clearAllVideoMarkers:")) {
    return any(&BRVMoviePlayerMarkerHandling::hasVideoMarkers);
  }
  if (action == QLatin1String("goToNextVideoMarker:")) {
    return any(&BRVMoviePlayerMarkerHandling::hasVideoMarkerAfterCurrentPosition);
  }
  return any(&BRVMoviePlayerMarkerHandling::hasVideoMarkerBeforeCurrentPosition);
}

// The marker number comes from the sender's tag, so a call from anything but a menu item does
// nothing.
void MovieAreaViewController::addOrRemoveVideoMarker(const ActionSender &sender) {
  auto *item = senderAs<MenuItem>(sender);
  if (!item) {
    return;
  }
  for (BRVMoviePlayerViewController *pane : activePlayerViewControllers()) {
    pane->addOrRemoveVideoMarkerAtCurrentTimeWithPosition(item->tag());
  }
}

void MovieAreaViewController::clearAllVideoMarkers(const ActionSender &) {
  for (BRVMoviePlayerViewController *pane : activePlayerViewControllers()) {
    pane->clearAllVideoMarkers();
  }
}

// The item is enabled as soon as one driven pane has a later marker, yet the command goes to all
// driven panes, including those that have none ahead.
void MovieAreaViewController::goToNextVideoMarker(const ActionSender &) {
  for (BRVMoviePlayerViewController *pane : activePlayerViewControllers()) {
    pane->goToNextVideoMarker();
  }
}

void MovieAreaViewController::goToPreviousVideoMarker(const ActionSender &) {
  for (BRVMoviePlayerViewController *pane : activePlayerViewControllers()) {
    pane->goToPreviousVideoMarker();
  }
}

// Unlike the marker commands, this reaches both panes, whichever is driven. The panes are handed
// no value, so the new setting is stored before they are told to refresh.
void MovieAreaViewController::showTimecodes(const ActionSender &sender) {
  auto *item = senderAs<MenuItem>(sender);
  if (!item) {
    return;
  }
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  // The item's check mark, not the stored default, decides the new value: an item that is out of
  // step with the default overwrites it.
  defaults->setBool(flipState(item), ShowTimecodesOnVideosUserDefault);
  for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
    if (pane) {
      pane->displayTimecode();
    }
  }
  defaults->synchronize();
}

void MovieAreaViewController::showTempo(const ActionSender &sender) {
  auto *item = senderAs<MenuItem>(sender);
  if (!item) {
    return;
  }
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  defaults->setBool(flipState(item), ShowTempoOnVideosUserDefault);
  defaults->synchronize();
  for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
    if (pane) {
      pane->updateTempoDisplay();
    }
  }
}

// The editor is a sheet and needs a window to hang on; while the workspace has no view, or its
// view is not inside an AppWindow, the command does nothing.
void MovieAreaViewController::showWatermarkEditor(const ActionSender &) {
  QWidget *area = view();
  if (auto *window = area ? qobject_cast<AppWindow *>(area->window()) : nullptr) {
    WatermarkEditorViewController::viewController()->presentAsSheetOfWindow(window);
  }
}
