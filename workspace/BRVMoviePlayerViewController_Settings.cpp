// The pane's per-video settings: rotation in quarter turns, the mirror, looping and volume, written
// into the video object and saved at once; the zoom slider; the removal of the drawings.
#include "workspace/BRVMoviePlayerViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/window/MainWindowController.h"
#include "shell/support/StringBRVExtensions.h"
#include "workspace/BRVMovieViewLayout.h"
#include "workspace/BRVShapeLayer.h"
#include "workspace/BRVWorkspaceImages.h"

#include <QApplication>
#include <QNativeGestureEvent>

#include <cmath>

namespace {

// Saves the video's context (a video from outside the library has none: its settings live in memory).
void saveVideo(BRVCDVideo *video, const QString &failureLogLine) {
  ManagedObjectContext *context = video ? video->managedObjectContext() : nullptr;
  if (!context) {
    return;
  }
  Error error;
  // A failed save is only logged: the new value stays in the video object, and the callers carry
  // on with the display and the delegate.
  if (!context->save(&error)) {
    BRVExtensions::logToFile(failureLogLine);
  }
}

// Answers null when the window is not an AppWindow or its controller is of another kind, so
// callers must check the result.
MainWindowController *mainWindowControllerOf(const QWidget *view) {
  auto *window = qobject_cast<AppWindow *>(view->window());
  return window ? qobject_cast<MainWindowController *>(window->windowController()) : nullptr;
}

constexpr double kRotationGestureIntervalSeconds = 0.5;
constexpr double kRotationGestureMinimumDegrees = 2.0;

} // namespace

void BRVMoviePlayerViewController::rotateVideo(int step) {
  if (!videoMO()) {
    return;
  }
  qint64 angle = videoMO()->playbackRotationAngle() + step;
  // A full turn in either direction returns to 0: 270 + 90 gives 360 and becomes 0, as does -270 -
  // 90. The sign is otherwise kept, so -90 and 270 are both possible values for the same
  // orientation. The reset drops any excess, which is exact for quarter turns starting from a
  // multiple of 90.
  if (angle > 359 || angle < -359) {
    angle = 0;
  }
  videoMO()->setPlaybackRotationAngle(angle);
  saveVideo(videoMO(), QStringLiteral("Unable to save the rotation setting."));
  clearDrawings();
  // The canvas has just been emptied, so there are no drawings to lay out again. flipMovie keeps
  // its drawings and passes true.
  updateVideoDisplayWithCurrentTransformsAndUpdateDrawings(false);
  if (_delegate) {
    _delegate->moviePlayerViewControllerDidClearDrawings(
        Notification(MoviePlayerViewControllerDidClearDrawingsNotification, this));
    _delegate->moviePlayerViewControllerDidChangeTransformSettings(
        Notification(MoviePlayerViewControllerDidChangeTransformSettingsNotification, this));
  }
}

void BRVMoviePlayerViewController::rotateVideoFromButton() {
  // A plain click turns clockwise (-90), matching the button's arrow; Shift turns the other way.
  rotateVideo(QApplication::keyboardModifiers() & Qt::ShiftModifier ? 90 : -90);
}

bool BRVMoviePlayerViewController::rotateWithEvent(double rotationDegrees, double timestampSeconds) {
  // Both conditions must hold, and only an accepted event moves the reference time. After a turn
  // at 10.0 s, a 3 degree event at 10.5 s is refused because the interval must be exceeded, while
  // one at 10.6 s turns the video. Small movements in between do not prolong the pause.
  if (timestampSeconds - _lastRotationEvent <= kRotationGestureIntervalSeconds ||
      std::abs(rotationDegrees) < kRotationGestureMinimumDegrees) {
    return false;
  }
  _lastRotationEvent = timestampSeconds;
  // The turn runs after the gesture event has been handled; its direction travels with it.
  const int step = rotationDegrees >= 0 ? 90 : -90;
  // The pane can go away before the queued turn runs, so the closure holds a guarded pointer. The
  // true returned below means that a turn was queued, not that it has happened.
  QPointer<BRVMoviePlayerViewController> self(this);
  Dispatch::mainAsync([self, step] {
    if (self) {
      self->rotateVideo(step);
    }
  });
  return true;
}

void BRVMoviePlayerViewController::processModifierEvent(Qt::KeyboardModifiers modifiers) {
  // The icon changes only while the bar is flagged visible and rests exactly on the bottom edge:
  // in a movie view 400 high, a bar 40 high must be at y 360.
  if (_bottomOverlayView->y() != _movieView->height() - _bottomOverlayView->height() || !_isOverlayVisible) {
    return; // the bar is out
  }
  _overlayRotateButton->setImage(BRVWorkspaceImages::imageNamed(modifiers & Qt::ShiftModifier
                                                                    ? QStringLiteral("overlay_rotate_ccw")
                                                                    : QStringLiteral("overlay_rotate_cw")));
}

void BRVMoviePlayerViewController::flipMovie() {
  if (!videoMO()) {
    return;
  }
  // Any mirror already set is removed, whichever axis it uses, so a second call undoes the first
  // even if the video was turned in between. At most one of the two flags is set when this method
  // finishes.
  if (videoMO()->playbackFlippedHorizontally() || videoMO()->playbackFlippedVertically()) {
    videoMO()->setPlaybackFlippedHorizontally(false);
    videoMO()->setPlaybackFlippedVertically(false);
  } else if (BRVMovieViewLayout::isTurnedAngle(videoMO()->playbackRotationAngle())) {
    // Turned on its side, a vertical mirror shows as left to right on the screen.
    videoMO()->setPlaybackFlippedVertically(true);
    videoMO()->setPlaybackFlippedHorizontally(false);
  } else {
    videoMO()->setPlaybackFlippedHorizontally(true);
    videoMO()->setPlaybackFlippedVertically(false);
  }
  saveVideo(videoMO(), QStringLiteral("Unable to save the rotation setting."));
  updateVideoDisplayWithCurrentTransformsAndUpdateDrawings(true);
  if (_delegate) {
    _delegate->moviePlayerViewControllerDidChangeTransformSettings(
        Notification(MoviePlayerViewControllerDidChangeTransformSettingsNotification, this));
  }
}

void BRVMoviePlayerViewController::clearDrawings() {
  MainWindowController *controller = mainWindowControllerOf(_movieView);
  // A copy is walked because removeFromSuperlayer changes the canvas's own list. The shared
  // pointers in it also keep each layer alive while its name is passed on and it is detached.
  const std::vector<LayerPtr> drawings = _movieView->drawingCanvasLayer()->sublayers();
  for (auto it = drawings.rbegin(); it != drawings.rend(); ++it) {
    // Without a main window controller there are no stack entries to remove here, but the drawings
    // still leave the canvas.
    if (controller) {
      controller->removeStackItemNamed((*it)->name());
    }
    (*it)->removeFromSuperlayer();
  }
}

void BRVMoviePlayerViewController::toggleLooping() {
  if (!videoMO()) {
    return;
  }
  // The new state is derived from the video object, not from the player, so looping can be
  // switched while no player exists.
  const bool loops = !videoMO()->playbackLoops();
  if (Player *player = _movieView->player()) {
    Zembrix::setLoopPlayback(*player, loops);
  }
  videoMO()->setPlaybackLoops(loops);
  saveVideo(videoMO(), QStringLiteral("Unable to save the looping setting."));
  updateLoopButtonToCurrentLoopState();
  if (_delegate) {
    _delegate->moviePlayerViewControllerDidChangeLoopingSettings(
        Notification(MoviePlayerViewControllerDidChangeLoopingSettingsNotification, this));
  }
}

void BRVMoviePlayerViewController::adjustMovieVolume() {
  const float volume = static_cast<float>(_overlayVolumeSlider->doubleValue());
  // The player and the video object are updated independently: either may be missing, and the
  // delegate is told in every case, including at each step of a drag.
  if (Player *player = _movieView->player()) {
    player->setVolume(volume);
  }
  if (videoMO()) {
    videoMO()->setPlaybackVolume(volume);
    // A drag saves once when it ends; keys, the wheel and clicks on the track save at once.
    if (!_overlayVolumeSlider->isPressed()) {
      saveVideo(videoMO(), QStringLiteral("Unable to save the volume setting."));
    }
  }
  if (_delegate) {
    _delegate->moviePlayerViewControllerDidChangeVolumeSettings(
        Notification(MoviePlayerViewControllerDidChangeVolumeSettingsNotification, this));
  }
}

// adjustMovieVolume has already stored each value in the video object during the drag, so only the
// save is left. With no video, saveVideo does nothing.
void BRVMoviePlayerViewController::volumeDragEnded() {
  saveVideo(videoMO(), QStringLiteral("Unable to save the volume setting."));
}

void BRVMoviePlayerViewController::updateVideoDisplayWithCurrentTransformsAndUpdateDrawings(
    bool updateDrawings) {
  BRVCDVideo *video = _movieView->videoMO();
  // Without a video object the identity matrix is set, which clears any turn or mirror left by the
  // previous video.
  _movieView->playerLayer()->setTransform(video ? video->layerTransform() : QMatrix4x4());
  // The layout pass runs when the scroll layer displays, so marking it is what fits the movie to
  // the new transform.
  _movieView->scrollLayer()->setNeedsDisplay();
  QSizeF size = _movieView->playerLayer()->bounds().size();
  // A layer's transform does not change its bounds, so the sides are swapped by hand: a 1920 by
  // 1080 movie turned by 90 degrees gets a canvas of 1080 by 1920.
  if (video && BRVMovieViewLayout::isTurnedAngle(video->playbackRotationAngle())) {
    size.transpose();
  }
  const QRectF bounds(QPointF(0, 0), size);
  _movieView->drawingCanvasLayer()->setBounds(bounds);
  if (updateDrawings) {
    for (const LayerPtr &layer : _movieView->drawingCanvasLayer()->sublayers()) {
      layer->setBounds(bounds);
      // Sublayers of other kinds receive the new bounds but have no drawing to lay out.
      if (auto drawing = std::dynamic_pointer_cast<BRVShapeLayer>(layer)) {
        drawing->layoutDrawingForVideoMO(video);
      }
    }
  }
}
