// The workspace's menu items: which of them can act now, the flip and black-and-white switches, and
// the two-pane area that screenshots, printing, the mirror and the recorder picture.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVWorkspaceCapture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace {

// The driven pane is held as a plain integer, so the enum values are cast once here; being
// constexpr, they can serve as case labels below.
constexpr qint32 kBoth = static_cast<qint32>(ActivePlayer::ActivePlayerBoth);
constexpr qint32 kLeft = static_cast<qint32>(ActivePlayer::ActivePlayerLeft);
constexpr qint32 kRight = static_cast<qint32>(ActivePlayer::ActivePlayerRight);

// A missing pane counts as an empty one, here and in showsImage, so the rules below need no null
// checks of their own.
bool hasContent(const BRVMoviePlayerViewController *pane) {
  return pane && pane->movieView()->hasContent();
}

bool showsImage(const BRVMoviePlayerViewController *pane) {
  return pane && pane->movieView()->contentIsImage();
}

// The whole name has to match, case and trailing colon included.
bool isOneOf(const QString &action, std::initializer_list<const char *> actions) {
  for (const char *candidate : actions) {
    if (action == QLatin1String(candidate)) {
      return true;
    }
  }
  return false;
}

// The window's content view, where the two-pane area is measured.
QWidget *contentViewOf(const QWidget *view) {
  // Falls back to the window itself when it is no AppWindow or has no content view, and gives null
  // only for a null view. The area's rectangle is relative to this widget, so code that converts
  // or renders that rectangle has to start from the same one.
  QWidget *window = view ? view->window() : nullptr;
  if (auto *appWindow = qobject_cast<AppWindow *>(window); appWindow && appWindow->contentView()) {
    return appWindow->contentView();
  }
  return window;
}

} // namespace

// Has to run once the panes exist: the saved black-and-white display is applied only to panes
// present at this moment.
void MovieAreaViewController::setUpMenus() {
  registerAction(QStringLiteral("flipLeftVideo:"), this, &MovieAreaViewController::flipLeftVideo);
  registerAction(QStringLiteral("flipRightVideo:"), this, &MovieAreaViewController::flipRightVideo);
  registerAction(QStringLiteral("toggleBlackAndWhiteMode:"), this,
                 &MovieAreaViewController::toggleBlackAndWhiteMode);
  registerAction(QStringLiteral("cloneBtoA:"), this, &MovieAreaViewController::cloneBtoA);
  registerAction(QStringLiteral("cloneAtoB:"), this, &MovieAreaViewController::cloneAtoB);
  registerAction(QStringLiteral("swapVideoPanes:"), this, &MovieAreaViewController::swapVideoPanes);

  // Both views start in the saved display.
  if (UserDefaults::standardUserDefaults()->boolForKey(ShowVideosInBlackAndWhite) &&
      !blackAndWhiteModeIsEnabled()) {
    // This is a switch, not a setter, hence the test above: calling it with the mode already on
    // would turn it off and save that.
    toggleBlackAndWhiteMode();
  }

  // The area moves with any split (this one and the library's), with the main window, and with
  // anything else that moves or resizes the panes inside it (the toolbar shown or hidden).
  NotificationCenter *center = NotificationCenter::defaultCenter();
  // One handler serves the split and the window notifications. A split's notification carries no
  // window, so it passes the window test and leads to a new measurement whichever split sent it.
  const auto follow = [this](const Notification &notification) {
    if (!isViewLoaded()) {
      return;
    }
    if (auto *window = notification.object().as<AppWindow>(); window && window != view()->window()) {
      return; // another window moved
    }
    splitViewLayoutDidChange(notification);
  };
  for (const QString &name :
       {QString::fromLatin1(NSSplitViewDidResizeSubviewsNotification), WindowDidMoveNotification,
        WindowDidResizeNotification, WindowDidDeminiaturizeNotification}) {
    _areaObservers.push_back(center->addScopedObserver(this, name, {}, follow, NotificationDelivery::Main));
  }
  // The pane hosts' own moves and resizes reach eventFilter (installed on the application).
}

bool MovieAreaViewController::paneMovieIsPlaying(bool leftPane) const {
  const BRVMoviePlayerViewController *pane = leftPane ? _moviePlayerLeft : _moviePlayerRight;
  return pane && pane->movieView()->movieIsPlaying();
}

// Validation also updates the item: the black-and-white rule sets its check mark and the marker
// rule its title. An action that no rule names falls through to the last line and is disabled, so
// a newly registered command needs a rule here.
bool MovieAreaViewController::validateUserInterfaceItem(UserInterfaceItem *item) {
  const QString action = item->action();
  const bool left = hasContent(_moviePlayerLeft);
  const bool right = hasContent(_moviePlayerRight);

  // The first rule that names the action decides.
  if (isOneOf(action, {"exportScreenshot:", "exportSequence:", "exportMovie:", "printDocument:"})) {
    return left || right;
  }
  if (action == QLatin1String("showRecordingHUD:")) {
    if (!_screenRecordingInProgress) {
      return true;
    }
    // During a recording the answer comes from the callback; while none is set, the item is
    // disabled.
    return _screenRecorderButtonEnabled && _screenRecorderButtonEnabled();
  }
  if (action == QLatin1String("cloneBtoA:")) {
    // Video B is the left pane, and a clone needs only its source filled; the target may be empty.
    return left;
  }
  if (action == QLatin1String("cloneAtoB:")) {
    return right;
  }
  if (isOneOf(action,
              {"stepBackwardsInActivePlayer:", "stepForwardsInActivePlayer:", "playPauseActivePlayer:"})) {
    if (!left && !right) {
      return false;
    }
    // Only the driven panes count. With a picture on the left and a video on the right, the
    // commands are off while both or the left are driven, and on while the right alone is.
    switch (_activePlayer) {
    case kBoth:
      return !showsImage(_moviePlayerLeft) && !showsImage(_moviePlayerRight);
    case kLeft:
      return !showsImage(_moviePlayerLeft);
    case kRight:
      return !showsImage(_moviePlayerRight);
    default:
      return true;
    }
  }
  if (isOneOf(action, {"setDrawingTool:", "setLineThickness:", "setLineColor:", "swapVideoPanes:"})) {
    // One filled pane is enough even for a swap: the video moves across and the pane it came from
    // is cleared.
    return left || right;
  }
  if (action == QLatin1String("toggleBlackAndWhiteMode:")) {
    // The mark follows what the left view shows now, not the saved default.
    item->setState(blackAndWhiteModeIsEnabled() ? ControlState::On : ControlState::Off);
    return true;
  }
  if (isOneOf(action, {"clearAllVideoMarkers:", "goToNextVideoMarker:", "goToPreviousVideoMarker:",
                       "addOrRemoveVideoMarker:"})) {
    return validateMarkerItem(item);
  }
  if (isOneOf(action, {"toggleActivePlayer:", "makeBothPlayersActive:"})) {
    const QWidget *window = isViewLoaded() ? view()->window() : nullptr;
    const QWidget *firstResponder = window ? window->focusWidget() : nullptr;
    // Both panes must hold a video, and keyboard focus must not be in a tree view. No focused
    // widget at all passes, since the cast of null is null.
    return left && right && !showsImage(_moviePlayerLeft) && !showsImage(_moviePlayerRight) &&
           !qobject_cast<const QTreeView *>(firstResponder);
  }
  if (action == QLatin1String("flipLeftVideo:")) {
    return left;
  }
  if (action == QLatin1String("flipRightVideo:")) {
    return right;
  }
  return isOneOf(action, {"showTimecodes:", "showTempo:", "showWatermarkEditor:"});
}

void MovieAreaViewController::flipLeftVideo(const ActionSender &sender) {
  flipPane(true, sender);
}

void MovieAreaViewController::flipRightVideo(const ActionSender &sender) {
  flipPane(false, sender);
}

// The flip comes first, so the check mark is read from the video's flags as they stand afterwards.
// A flip in either direction checks the item; a pane without a video unchecks it.
void MovieAreaViewController::flipPane(bool leftPane, const ActionSender &sender) {
  BRVMoviePlayerViewController *pane = leftPane ? _moviePlayerLeft : _moviePlayerRight;
  if (!pane) {
    return;
  }
  pane->flipMovie();
  if (auto *item = senderAs<MenuItem>(sender)) {
    const BRVCDVideo *video = pane->videoMO();
    const bool flipped =
        video && (video->playbackFlippedHorizontally() || video->playbackFlippedVertically());
    item->setState(flipped ? ControlState::On : ControlState::Off);
  }
}

// The left view answers for both, which holds because toggleBlackAndWhiteMode gives both the same
// value. Without a left pane the answer is false.
bool MovieAreaViewController::blackAndWhiteModeIsEnabled() const {
  return _moviePlayerLeft && _moviePlayerLeft->movieView()->blackAndWhiteModeIsEnabled();
}

// The new value is worked out once from the left view and then set on both, so a right view that
// was out of step falls into line instead of being inverted.
void MovieAreaViewController::toggleBlackAndWhiteMode(const ActionSender &) {
  const bool enabled = !blackAndWhiteModeIsEnabled();
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  defaults->setBool(enabled, ShowVideosInBlackAndWhite);
  defaults->synchronize();
  for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
    if (pane) {
      pane->movieView()->setBlackAndWhiteModeEnabled(enabled);
    }
  }
}

// Gives the area in the content view's coordinates, with the divider included, or an empty
// rectangle while a pane or the window is missing.
QRectF MovieAreaViewController::rectOfRecordingArea() const {
  QWidget *content = contentViewOf(movieSplitView());
  if (!content || !_moviePlayerLeft || !_moviePlayerRight) {
    return {};
  }
  // Qt's mapTo needs the content view to be an ancestor of the movie view, so both panes have to
  // sit in the same window as the split.
  const auto frameIn = [content](const QWidget *movieView) {
    return QRectF(QPointF(movieView->mapTo(content, QPoint(0, 0))), QSizeF(movieView->size()));
  };
  const QRectF l = frameIn(_moviePlayerLeft->movieView());
  const QRectF r = frameIn(_moviePlayerRight->movieView());

  BRVSplitView *split = movieSplitView();
  const double divider = split ? split->dividerThickness() : 0.0;
  const bool leftCollapsed = split && split->isSubviewCollapsed(moviePlayerLeftView());
  const bool rightCollapsed = split && split->isSubviewCollapsed(moviePlayerRightView());
  if (leftCollapsed) {
    // The collapsed pane's own frame is not used; the area is the remaining pane widened by the
    // divider on its left. With a divider of 10 and the right view at x 10, 990 wide, it starts at
    // 0 and is 1000 wide.
    return QRectF(r.x() - divider, r.y(), r.width() + divider, r.height());
  }
  if (rightCollapsed) {
    return QRectF(l.x(), l.y(), l.width() + divider, l.height());
  }
  // Runs from the left view's left edge to the right view's right edge: left at 0, right at 510
  // and 490 wide gives 510 - 0 + 490 = 1000. Top and height come from the left view alone.
  return QRectF(l.x(), l.y(), r.x() - l.x() + r.width(), l.height());
}

// With a window but a missing pane, the result still has the content view's corner as its origin
// and only its size is empty, so test the size rather than the position.
QRectF MovieAreaViewController::rectToCaptureInScreen() const {
  QWidget *content = contentViewOf(movieSplitView());
  const QRectF area = rectOfRecordingArea();
  if (!content) {
    return area;
  }
  QPointF origin = QPointF(content->mapToGlobal(QPoint(0, 0))) + area.topLeft();
  // Measured from the top left of the screen at the origin (a screen above it has negative y); without
  // such a screen, from the primary one.
  const QList<QScreen *> screens = QGuiApplication::screens();
  const bool screenAtOrigin = std::any_of(screens.begin(), screens.end(), [](const QScreen *screen) {
    return screen->geometry().topLeft() == QPoint(0, 0);
  });
  // For example, with the primary screen at (200, 100) and none at the origin, a global point
  // (300, 250) becomes (100, 150).
  if (const QScreen *primary = QGuiApplication::primaryScreen(); primary && !screenAtOrigin) {
    origin -= QPointF(primary->geometry().topLeft());
  }
  return QRectF(origin, area.size());
}

QImage MovieAreaViewController::videoAreaScreenshotImage() const {
  QWidget *content = contentViewOf(movieSplitView());
  // Rounds outward to whole pixels, so a fractional divider thickness widens the picture rather
  // than cutting off its edge.
  return BRVWorkspaceCapture::renderArea(content, rectOfRecordingArea().toAlignedRect());
}

// The incoming notification is ignored and the rectangle measured afresh, so any layout change can
// lead here. Receivers get screen coordinates, not those of the content view.
void MovieAreaViewController::splitViewLayoutDidChange(const Notification &) {
  NotificationCenter::defaultCenter()->post(SplitViewDidResizeNotification, {},
                                            {{SplitViewLeftArea, QVariant(rectToCaptureInScreen())}});
}
