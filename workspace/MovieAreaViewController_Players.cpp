// Which pane the playback commands drive, synchronised playback, the copying of settings between two
// panes that show the same video, and loading library videos into the panes.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/support/DesktopOpening.h"

#include <QDateTime>
#include <QKeyEvent>

namespace {

// The range check in setActivePlayer relies on kBoth being the lowest of these values and kNone
// the highest, so keep that order if the enumeration grows.
constexpr qint32 kBoth = static_cast<qint32>(ActivePlayer::ActivePlayerBoth);
constexpr qint32 kLeft = static_cast<qint32>(ActivePlayer::ActivePlayerLeft);
constexpr qint32 kRight = static_cast<qint32>(ActivePlayer::ActivePlayerRight);
constexpr qint32 kNone = static_cast<qint32>(ActivePlayer::ActivePlayerNone);

// Where "More Information…" of the unplayable-video alert leads; no button without an address.
const QString kUnsupportedFormatInformationURL = QStringLiteral("UnsupportedVideoFormatInformationURL");
constexpr int kStartPositionDeadlineMs = 2000;

bool hasContent(const BRVMoviePlayerViewController *pane) {
  return pane && pane->movieView()->hasContent();
}

} // namespace

void MovieAreaViewController::subscribeToPaneNotifications() {
  NotificationCenter *center = NotificationCenter::defaultCenter();
  // The empty sender takes the notification from any object, so the callbacks have to find the
  // pane themselves. The scoped observers live in _paneObservers; a second call would add the
  // callbacks again.
  const auto add = [&](const QString &name, std::function<void(const Notification &)> callback) {
    _paneObservers.push_back(
        center->addScopedObserver(this, name, {}, std::move(callback), NotificationDelivery::Main));
  };
  add(MovieDidLoadIntoPlayerNotification, [this](const Notification &notification) {
    // The address is only compared, never followed. A load makes its pane the active one whatever
    // was active before, so loading into one pane also ends synchronised playback.
    const void *view = notification.object().address();
    if (_moviePlayerLeft && view == _moviePlayerLeft->movieView()) {
      setActivePlayer(kLeft);
      sendUpdatePlaybackMenuItemTitles();
    } else if (_moviePlayerRight && view == _moviePlayerRight->movieView()) {
      setActivePlayer(kRight);
      sendUpdatePlaybackMenuItemTitles();
    }
  });
  add(MovieViewWasActivatedNotification, [this](const Notification &notification) {
    // Activating a view moves control only between single panes: while both are synchronised they
    // stay so, and while none is active none is chosen.
    if (_activePlayer != kLeft && _activePlayer != kRight) {
      return;
    }
    const void *view = notification.object().address();
    if (_moviePlayerLeft && view == _moviePlayerLeft->movieView()) {
      setActivePlayer(kLeft);
      sendUpdatePlaybackMenuItemTitles();
    } else if (_moviePlayerRight && view == _moviePlayerRight->movieView()) {
      setActivePlayer(kRight);
      sendUpdatePlaybackMenuItemTitles();
    }
  });
  add(LibraryViewCtrlLeftPressedNotification,
      [this](const Notification &notification) { handleLibraryLoadRequest(true, notification); });
  add(LibraryViewCtrlRightPressedNotification,
      [this](const Notification &notification) { handleLibraryLoadRequest(false, notification); });
  add(BRVMovieViewDidLoadMovieFromDragNotification,
      [this](const Notification &notification) { movieViewReceivedDragNotification(notification); });

  registerAction(QStringLiteral("toggleActivePlayer:"), this, &MovieAreaViewController::toggleActivePlayer);
  registerAction(QStringLiteral("makeBothPlayersActive:"), this,
                 &MovieAreaViewController::makeBothPlayersActive);
  registerAction(QStringLiteral("stepBackwardsInActivePlayer:"), this,
                 &MovieAreaViewController::stepBackwardsInActivePlayer);
  registerAction(QStringLiteral("stepForwardsInActivePlayer:"), this,
                 &MovieAreaViewController::stepForwardsInActivePlayer);
  registerAction(QStringLiteral("playPauseActivePlayer:"), this,
                 &MovieAreaViewController::playPauseActivePlayer);
}

// The new value is stored first because tieSyncedClocks reads _activePlayer and takes no argument.
// The playback menu titles are not refreshed here; the callers send that action themselves.
void MovieAreaViewController::setActivePlayer(qint32 activePlayer) {
  _activePlayer = activePlayer;
  switch (activePlayer) {
  case kBoth:
    _activePlayerViewControllers = {_moviePlayerLeft, _moviePlayerRight};
    break;
  case kLeft:
    _activePlayerViewControllers = {_moviePlayerLeft};
    break;
  case kRight:
    _activePlayerViewControllers = {_moviePlayerRight};
    break;
  default:
    break; // none: the set stays as it was
  }
  // kNone passes this test, so it clears both active flags and unties the clocks although the set
  // above was left alone. A value outside the enumeration goes no further.
  if (activePlayer < kBoth || activePlayer > kNone) {
    return;
  }
  if (_moviePlayerLeft && _moviePlayerRight) {
    _moviePlayerLeft->setIsActivePlayer(activePlayer == kBoth || activePlayer == kLeft);
    _moviePlayerRight->setIsActivePlayer(activePlayer == kBoth || activePlayer == kRight);
  }
  tieSyncedClocks();
  if (isViewLoaded() && view()->isVisible()) {
    view()->setFocus(Qt::OtherFocusReason);
  }
}

void MovieAreaViewController::tieSyncedClocks() {
  // While synchronised the left movie's clock follows the right one's, so that the two stay in step
  // however the machine is loaded; each keeps its own position.
  Player *leftPlayer = _moviePlayerLeft ? _moviePlayerLeft->movieView()->player() : nullptr;
  Player *rightPlayer = _moviePlayerRight ? _moviePlayerRight->movieView()->player() : nullptr;
  if (leftPlayer) {
    // Passing null lets the left player run on its own clock again, which also happens when the
    // right pane has no player to follow.
    leftPlayer->setMasterPlayer(_activePlayer == kBoth ? rightPlayer : nullptr);
  }
}

QList<BRVMoviePlayerViewController *> MovieAreaViewController::activePlayerViewControllers() const {
  QList<BRVMoviePlayerViewController *> panes;
  // The guarded pointers can be null, for instance after a pane is destroyed. After kNone the set
  // still holds the previous panes, so a filled list does not prove that one is active.
  for (const QPointer<BRVMoviePlayerViewController> &pane : _activePlayerViewControllers) {
    if (pane) {
      panes << pane.data();
    }
  }
  return panes;
}

void MovieAreaViewController::sendUpdatePlaybackMenuItemTitles() {
  if (Application *application = Application::shared()) {
    application->sendAction(QStringLiteral("updatePlaybackMenuItemTitles"));
  }
}

void MovieAreaViewController::sendFlipMenuItemStatus(bool leftPane) {
  BRVMoviePlayerViewController *pane = leftPane ? _moviePlayerLeft : _moviePlayerRight;
  Application *application = Application::shared();
  if (!application || !pane) {
    return;
  }
  // A pane without a video still sends the action, with an empty variant, so that the menu item
  // can drop the state of the previous video.
  BRVCDVideo *video = pane->videoMO();
  application->sendAction(leftPane ? QStringLiteral("setFlipLeftVideoMenuItemStatusForVideoMO:")
                                   : QStringLiteral("setFlipRightVideoMenuItemStatusForVideoMO:"),
                          nullptr, video ? QVariant::fromValue(static_cast<QObject *>(video)) : QVariant());
}

void MovieAreaViewController::toggleActivePlayer(const ActionSender &) {
  // Control passes to the other pane only if that one has content; from the left pane with an
  // empty right one nothing changes.
  switch (_activePlayer) {
  case kNone:
    setActivePlayer(hasContent(_moviePlayerLeft) ? kLeft : hasContent(_moviePlayerRight) ? kRight : kNone);
    sendUpdatePlaybackMenuItemTitles();
    break;
  case kBoth:
    makeBothPlayersActive();
    sendUpdatePlaybackMenuItemTitles();
    break;
  case kLeft:
    if (hasContent(_moviePlayerRight)) {
      setActivePlayer(kRight);
      sendUpdatePlaybackMenuItemTitles();
    }
    break;
  case kRight:
    if (hasContent(_moviePlayerLeft)) {
      setActivePlayer(kLeft);
      sendUpdatePlaybackMenuItemTitles();
    }
    break;
  default:
    break;
  }
}

void MovieAreaViewController::makeBothPlayersActive(const ActionSender &) {
  if (_activePlayer != kBoth) {
    if (!hasContent(_moviePlayerLeft) || !hasContent(_moviePlayerRight)) {
      return;
    }
    // The left pane follows the right one's play state; the playheads stay where they are.
    BRVMovieView *left = _moviePlayerLeft->movieView();
    BRVMovieView *right = _moviePlayerRight->movieView();
    // playPauseMovie toggles, so it is called only when the two differ: with the right playing and
    // the left paused the left starts, and the other way round it pauses.
    if (left->movieIsPlaying() != right->movieIsPlaying()) {
      left->playPauseMovie();
    }
    // Kept before setActivePlayer overwrites it, so that leaving synchronised playback can return
    // to this pane: from kRight to kBoth and back gives kRight.
    _preLockPlayer = _activePlayer;
    setActivePlayer(kBoth);
    sendUpdatePlaybackMenuItemTitles();
    return;
  }
  qint32 target = _preLockPlayer;
  // No single pane was remembered, so the first one with content is taken, left before right. With
  // two empty panes the state stays kBoth and only the titles are refreshed.
  if (target == kBoth || target == kNone) {
    if (hasContent(_moviePlayerLeft)) {
      target = kLeft;
    } else if (hasContent(_moviePlayerRight)) {
      target = kRight;
    } else {
      sendUpdatePlaybackMenuItemTitles();
      return;
    }
  }
  setActivePlayer(target);
  sendUpdatePlaybackMenuItemTitles();
}

void MovieAreaViewController::stepBackwardsInActivePlayer(const ActionSender &) {
  stepActivePanes(false);
}

void MovieAreaViewController::stepForwardsInActivePlayer(const ActionSender &) {
  stepActivePanes(true);
}

void MovieAreaViewController::stepActivePanes(bool forwards) {
  for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
    const bool driven = pane == _moviePlayerLeft ? (_activePlayer == kLeft || _activePlayer == kBoth)
                                                 : (_activePlayer == kRight || _activePlayer == kBoth);
    if (!pane || !driven) {
      continue;
    }
    // Pause first, so that the step starts from a standing picture and not from a running one.
    // When both panes are driven, each is paused and stepped on its own, by one step.
    if (pane->movieView()->hasContent() && pane->movieView()->movieIsPlaying()) {
      pane->playPause();
    }
    if (forwards) {
      pane->movieView()->stepMovieForwards();
    } else {
      pane->movieView()->stepMovieBackwards();
    }
  }
}

void MovieAreaViewController::playPauseActivePlayer(const ActionSender &) {
  if (_activePlayer == kBoth && _moviePlayerLeft && _moviePlayerRight) {
    // Synchronised panes end in one state: when one clip ended before the other, toggling each would
    // restart the ended one and pause the other. Pause both when either plays, otherwise play both.
    const bool pause = paneMovieIsPlaying(true) || paneMovieIsPlaying(false);
    for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
      // With the left playing and the right ended, pause is true and only the left is toggled.
      // With both stopped it is false, equals both states, and both start.
      if (pane->movieView()->movieIsPlaying() == pause) {
        pane->playPause();
      }
    }
  } else if (_activePlayer == kLeft && _moviePlayerLeft) {
    _moviePlayerLeft->playPause();
  } else if (_activePlayer == kRight && _moviePlayerRight) {
    _moviePlayerRight->playPause();
  }
  sendUpdatePlaybackMenuItemTitles();
}

void MovieAreaViewController::flagsChanged(Qt::KeyboardModifiers modifiers) {
  for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
    if (pane) {
      pane->processModifierEvent(modifiers);
    }
  }
}

// Only watches: each event goes on to the base class, whose answer decides whether it is consumed.
bool MovieAreaViewController::eventFilter(QObject *watched, QEvent *event) {
  const auto *widget = qobject_cast<QWidget *>(watched);
  // Shift pressed in another window is left out. The loaded check stands before view(), for a
  // controller whose view has not been made.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift && widget && isViewLoaded() &&
      widget->window() == view()->window()) {
    // The modifiers as they are once this key has gone down or up.
    const auto *key = static_cast<QKeyEvent *>(event);
    Qt::KeyboardModifiers modifiers = key->modifiers();
    // Only the Shift bit is rewritten, from the event type: releasing Shift with Control held
    // leaves just Control.
    modifiers.setFlag(Qt::ShiftModifier, event->type() == QEvent::KeyPress);
    flagsChanged(modifiers);
  }
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isViewLoaded() &&
      (watched == moviePlayerLeftView() || watched == moviePlayerRightView())) {
    splitViewLayoutDidChange();
  }
  return ViewController::eventFilter(watched, event);
}

// Returns the pane that has to take over a setting, or null when nothing is to be copied: a pane
// is missing, the two show different videos, or the sender is neither pane. fromLeft is written
// only when a pane is returned.
BRVMoviePlayerViewController *MovieAreaViewController::otherPane(const Notification &notification,
                                                                 bool *fromLeft) const {
  const void *sender = notification.object().address();
  if (!_moviePlayerLeft || !_moviePlayerRight) {
    return nullptr;
  }
  BRVCDVideo *left = _moviePlayerLeft->videoMO();
  BRVCDVideo *right = _moviePlayerRight->videoMO();
  // Two panes without a video do not show "the same" one.
  if (!left || left != right) {
    return nullptr;
  }
  if (sender == _moviePlayerLeft.data()) {
    *fromLeft = true;
    return _moviePlayerRight;
  }
  if (sender == _moviePlayerRight.data()) {
    *fromLeft = false;
    return _moviePlayerLeft;
  }
  return nullptr;
}

void MovieAreaViewController::moviePlayerViewControllerDidChangeVolumeSettings(
    const Notification &notification) {
  bool fromLeft = false;
  BRVMoviePlayerViewController *target = otherPane(notification, &fromLeft);
  if (!target) {
    return;
  }
  BRVMoviePlayerViewController *source = fromLeft ? _moviePlayerLeft : _moviePlayerRight;
  Player *sourcePlayer = source->movieView()->player();
  // The player's volume is what is heard, so it comes first; the slider stands in when the source
  // pane has no player.
  const float volume = sourcePlayer ? sourcePlayer->volume()
                                    : static_cast<float>(source->overlayVolumeSlider()->doubleValue());
  if (Player *player = target->movieView()->player()) {
    player->setVolume(volume);
  }
  target->overlayVolumeSlider()->setDoubleValue(volume);
}

void MovieAreaViewController::moviePlayerViewControllerDidChangeLoopingSettings(
    const Notification &notification) {
  bool fromLeft = false;
  BRVMoviePlayerViewController *target = otherPane(notification, &fromLeft);
  if (!target) {
    return;
  }
  BRVMoviePlayerViewController *source = fromLeft ? _moviePlayerLeft : _moviePlayerRight;
  target->videoMO()->setPlaybackLoops(source->videoMO()->playbackLoops());
  Player *sourcePlayer = source->movieView()->player();
  // The player carries a loop flag of its own beside the video's, so it has to be set as well. The
  // button comes last, when video and player both have the new state.
  if (Player *player = target->movieView()->player()) {
    Zembrix::setLoopPlayback(*player, sourcePlayer ? Zembrix::loopPlayback(*sourcePlayer)
                                                   : source->videoMO()->playbackLoops());
  }
  target->updateLoopButtonToCurrentLoopState();
}

void MovieAreaViewController::moviePlayerViewControllerDidChangeTransformSettings(
    const Notification &notification) {
  bool fromLeft = false;
  BRVMoviePlayerViewController *target = otherPane(notification, &fromLeft);
  if (!target) {
    return;
  }
  BRVMoviePlayerViewController *source = fromLeft ? _moviePlayerLeft : _moviePlayerRight;
  target->setVideoMO(source->videoMO());
  target->updateVideoDisplayWithCurrentTransformsAndUpdateDrawings(true);
  // The flag names the target's side: a change made on the left refreshes the right pane's flip
  // item.
  sendFlipMenuItemStatus(!fromLeft);
}

void MovieAreaViewController::moviePlayerViewControllerDidClearDrawings(const Notification &notification) {
  bool fromLeft = false;
  if (BRVMoviePlayerViewController *target = otherPane(notification, &fromLeft)) {
    target->clearDrawings();
  }
}

void MovieAreaViewController::moviePlayerViewControllerDidLoadVideo(const Notification &notification) {
  // Here the sender is the pane's controller, while the load and activation callbacks in
  // subscribeToPaneNotifications match against its movie view.
  const void *sender = notification.object().address();
  if (_moviePlayerLeft && sender == _moviePlayerLeft.data()) {
    sendFlipMenuItemStatus(true);
  } else if (_moviePlayerRight && sender == _moviePlayerRight.data()) {
    sendFlipMenuItemStatus(false);
  }
}

// Shared end of the direct and the asynchronous load, to be called only after a load that returned
// 0. The video is handed to pane and view first, so that the timecode and markers that follow
// belong to the new movie.
void MovieAreaViewController::finishLoad(BRVMoviePlayerViewController *pane, BRVCDVideo *video,
                                         double seekProgress) {
  pane->setVideoMO(video);
  pane->movieView()->setVideoMO(video);
  pane->displayTimecode();
  if (Player *player = pane->movieView()->player()) {
    // Without a video there is no stored volume, so the player gets full volume.
    player->setVolume(video ? video->playbackVolume() : 1.0F);
  }
  pane->updateVideoMarkers();
  // The player may not be able to seek yet, so the playhead moves once it is ready. The limit is a
  // point in time two seconds from now, in UTC so that a time zone change does not shift it.
  pane->movePlayheadWhenReady(seekProgress,
                              QDateTime::currentDateTimeUtc().addMSecs(kStartPositionDeadlineMs));
}

// 0 means success. A missing pane gives 1, so the caller sees a failure; after any failure the
// video is not assigned to the pane.
qint64 MovieAreaViewController::loadIntoPane(BRVMoviePlayerViewController *pane, BRVCDVideo *video,
                                             const QUrl &atURL, double seekProgress, bool clearStack) {
  if (!pane) {
    return 1;
  }
  const qint64 result = pane->movieView()->loadMovieAtURL(atURL, clearStack);
  if (result == 0) {
    finishLoad(pane, video, seekProgress);
  }
  return result;
}

qint64 MovieAreaViewController::loadIntoLeftPlayerMovie(BRVCDVideo *video, const QUrl &atURL,
                                                        double seekProgress, bool clearStack) {
  return loadIntoPane(_moviePlayerLeft, video, atURL, seekProgress, clearStack);
}

qint64 MovieAreaViewController::loadIntoRightPlayerMovie(BRVCDVideo *video, const QUrl &atURL,
                                                         double seekProgress, bool clearStack) {
  return loadIntoPane(_moviePlayerRight, video, atURL, seekProgress, clearStack);
}

// The completion gets the load's result, 0 for success, but it does not run when the pane is
// missing or when this controller or the pane is destroyed before the load ends, so do not rely on
// it for clean-up.
void MovieAreaViewController::loadIntoPlayerMovieAsynchronously(bool leftPane, BRVCDVideo *video,
                                                                const QUrl &url, double seekProgress,
                                                                bool clearStack,
                                                                std::function<void(qint64)> completion) {
  QPointer<BRVMoviePlayerViewController> pane = leftPane ? _moviePlayerLeft : _moviePlayerRight;
  if (!pane) {
    return;
  }
  QPointer<MovieAreaViewController> self(this);
  QPointer<BRVCDVideo> guardedVideo(video);
  pane->movieView()->loadMovieAtURLAsynchronously(
      url, clearStack,
      [self, pane, guardedVideo, seekProgress, completion = std::move(completion)](qint64 result) {
        // The load can end after the controller or the pane is gone, so the captured guards are
        // tested before anything is used.
        if (!self || !pane) {
          return;
        }
        if (result == 0) {
          self->finishLoad(pane, guardedVideo, seekProgress);
        }
        if (completion) {
          completion(result);
        }
      });
}

// A library video is loaded from its start, with clearStack set. Only after success is the pane
// made active here; a failed load shows the alert instead.
void MovieAreaViewController::handleLibraryLoadRequest(bool leftPane, const Notification &notification) {
  const QString path = notification.userInfo().value(MovieFileNameKey).toString();
  auto *video = notification.userInfoObject<BRVCDVideo>(VideoManagedObjectKey);
  QPointer<BRVCDVideo> guardedVideo(video);
  QPointer<MovieAreaViewController> self(this);
  loadIntoPlayerMovieAsynchronously(leftPane, video, QUrl::fromLocalFile(path), 0.0, true,
                                    [self, leftPane, guardedVideo](qint64 result) {
                                      if (!self) {
                                        return;
                                      }
                                      if (result == 0) {
                                        self->setActivePlayer(leftPane ? kLeft : kRight);
                                        self->sendUpdatePlaybackMenuItemTitles();
                                      } else {
                                        self->presentAlertForUnplayableVideo(guardedVideo);
                                      }
                                    });
}

void MovieAreaViewController::presentAlertForUnplayableVideo(BRVCDVideo *video) {
  Alert alert;
  // Without a video the title is empty, and the message has nothing between its quotation marks.
  alert.setMessageText(formatString(localizedString(QStringLiteral("Cannot Play \"%@\"")),
                                    {video ? video->title() : QString()}));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  const QString address =
      UserDefaults::standardUserDefaults()->stringForKey(kUnsupportedFormatInformationURL);
  // The address decides both the text and the number of buttons, as the longer text refers to a
  // button that exists only with an address.
  if (address.isEmpty()) {
    alert.setInformativeText(localizedString(QStringLiteral("Zembrix does not support this video format.")));
  } else {
    alert.setInformativeText(localizedString(QStringLiteral(
        "Zembrix does not support this video format.\n\nClick \"More Information…\" to find out "
        "which formats Zembrix can play.")));
    alert.addButtonWithTitle(localizedString(QStringLiteral("More Information…")));
  }
  // Buttons answer in the order they were added: OK is the first, More Information… the second.
  // runModal blocks until one is chosen.
  if (alert.runModal() == AlertSecondButtonReturn && !address.isEmpty()) {
    DesktopOpening::openOrAlert(QUrl(address), DesktopOpening::unableToVisitAlert(QUrl(address)));
  }
}

void MovieAreaViewController::movieViewReceivedDragNotification(const Notification &) {
  // The sender is not examined, so both panes refresh their markers; this also covers a video
  // shown in both.
  for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
    if (pane) {
      pane->updateVideoMarkers();
    }
  }
}
