// The pane's transport: steps, play and pause, the playhead slider and timecode, the start position
// of a movie that is still loading, and the pause and resume other parts of the workspace ask for.
#include "workspace/BRVMoviePlayerViewController.h"

#include "platform/foundation/Dispatch.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/window/MainWindowController.h"
#include "workspace/BRVSliderCell.h"

#include <QLabel>

namespace {

// A start position still waiting for its movie is checked again every 10 ms.
constexpr int kStartPositionPollMs = 10;

void postActivated(BRVMovieView *view) {
  NotificationCenter::defaultCenter()->post(MovieViewWasActivatedNotification, view);
}

} // namespace

void BRVMoviePlayerViewController::stepBack() {
  _movieView->stepMovieBackwards();
  postActivated(_movieView);
}

void BRVMoviePlayerViewController::stepForwards() {
  _movieView->stepMovieForwards();
  postActivated(_movieView);
}

void BRVMoviePlayerViewController::playPause() {
  _movieView->playPauseMovie();
  postActivated(_movieView);
}

void BRVMoviePlayerViewController::movePlayhead() {
  movePlayheadToProgress(_playheadSlider->doubleValue());
}

void BRVMoviePlayerViewController::movePlayheadToProgress(double progress) {
  if (!_movieView->hasContent()) {
    return;
  }
  // playPauseMovie is a toggle, so it is called only while the movie plays; without this test,
  // moving the playhead of a paused movie would start it.
  if (_movieView->movieIsPlaying()) {
    _movieView->playPauseMovie();
  }
  _movieView->setPlayheadTo(progress);
  postActivated(_movieView);
  if (Player *player = _movieView->player()) {
    _timecodeLabel->setText(Zembrix::currentTimeString(*player));
  }
  // The slider takes the requested fraction itself rather than one read back from the player, so
  // it does not depend on how far the seek has got.
  _playheadSlider->setDoubleValue(progress);
}

void BRVMoviePlayerViewController::movePlayheadWhenReady(double progress,
                                                         const std::optional<QDateTime> &deadline) {
  // A new wait replaces the one before it: only the latest load's start position is applied.
  const quint64 wait = ++_startPositionWait;
  _startPositionPending = false;
  if (!deadline) {
    movePlayheadToProgress(progress);
    return;
  }
  // Set before the first check, because that check can succeed at once and clear the flag. Set
  // afterwards, it would stay true, and playheadProgress would go on answering the stored fraction
  // instead of the player's.
  _startPositionPending = true;
  _startPositionProgress = progress;
  checkStartPosition(progress, *deadline, wait);
}

// While a start position is waiting, this answers where the movie is about to go, so a caller
// asking during a load does not get the player's provisional position.
double BRVMoviePlayerViewController::playheadProgress() const {
  if (_startPositionPending) {
    return _startPositionProgress;
  }
  Player *player = _movieView->player();
  return player ? Zembrix::progress(*player) : 0.0;
}

void BRVMoviePlayerViewController::checkStartPosition(double progress, QDateTime deadline, quint64 wait) {
  // Each callback carries the number of its own wait. If wait 4 is polling when a new request
  // raises the counter to 5, the callback holding 4 finds the mismatch and ends without moving
  // anything.
  if (wait != _startPositionWait) {
    return;
  }
  Player *player = _movieView->player();
  const MediaTime duration = player ? Zembrix::duration(*player) : MediaTime::zero();
  const PlayerStatus status = player ? player->status() : PlayerStatus::Unknown;
  // The zero duration used when there is no player fails this test, so a missing player keeps the
  // wait going just as an unloaded movie does.
  const bool durationKnown = duration.isNumeric() && duration.value >= 1;
  if (!durationKnown || status == PlayerStatus::Unknown) {
    // The pane may be destroyed before the timer fires; the QPointer then reads null and the
    // callback stops.
    QPointer<BRVMoviePlayerViewController> self(this);
    Dispatch::mainAfter(kStartPositionPollMs, [self, progress, deadline, wait] {
      if (!self || wait != self->_startPositionWait) {
        return;
      }
      // The deadline is tested only after a delay, so even one already past allows a last 10 ms.
      // Once it has passed, the position is applied although the movie is not ready, and
      // movePlayheadToProgress ignores it if the view has no content.
      if (QDateTime::currentDateTimeUtc() < deadline.toUTC()) {
        self->checkStartPosition(progress, deadline, wait);
      } else {
        self->applyStartPosition(progress);
      }
    });
    return;
  }
  applyStartPosition(progress);
}

void BRVMoviePlayerViewController::applyStartPosition(double progress) {
  // Whatever happened to the player in the meantime: the movie goes to where the load asked.
  _startPositionPending = false;
  movePlayheadToProgress(progress);
}

MediaTime BRVMoviePlayerViewController::currentPlayheadPosition() const {
  Player *player = _movieView->player();
  if (!player) {
    MediaTime none;
    return none; // value, timescale, flags and epoch all zero
  }
  return player->currentTime();
}

void BRVMoviePlayerViewController::movieDidPlayPause(bool playing) {
  (void)playing;
  NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification);
}

void BRVMoviePlayerViewController::playheadSliderDidChangeValue(const Notification &notification) {
  // Here the position comes from the notification, so the slider and timecode follow it and no
  // seek is made.
  _playheadSlider->setDoubleValue(notification.object().value().toDouble());
  if (Player *player = _movieView->player()) {
    _timecodeLabel->setText(Zembrix::currentTimeString(*player));
  }
}

void BRVMoviePlayerViewController::setViewHidden(bool hidden) {
  if (hidden) {
    // Recorded before the pause, since movieIsPlaying can no longer tell afterwards. A movie that
    // was already paused when hidden therefore stays paused when shown.
    _playingWhenHidden = _movieView->movieIsPlaying();
    if (_playingWhenHidden) {
      _movieView->playPauseMovie();
    }
    view()->setHidden(true);
    return;
  }
  view()->setHidden(false);
  if (_playingWhenHidden) {
    _movieView->playPauseMovie();
  }
}
