// The hover preview: a bubble beside a video row of the list with the video's poster and two buttons
// that load it into either pane. It follows the pointer from row to row at once (no hover delay),
// and goes away when the pointer leaves both the list and the bubble, moves onto a row that is not a
// video, when the selection moves elsewhere, on Escape and on every load.
#include "library/LibraryViewController.h"

#include "library/BRVPopUpViewController.h"
#include "library/BRVSourceList.h"
#include "library/LibraryNotifications.h"
#include "platform/ui/AttachedWindow.h"
#include "shell/model/BRVCDVideo.h"

#include "ui_LibraryView.h"

#include <QScrollBar>
#include <QTimer>

namespace {

const QString kTrackingAreaKey = QStringLiteral("trackingAreaKey");
constexpr qint64 kTrackingAreaList = 1;
constexpr qint64 kTrackingAreaBubble = 2;
const QString kLibraryOverlayWillAppear = QStringLiteral("LibraryOverlayWillAppearNotification");
const QString kLibraryOverlayDidDisappear = QStringLiteral("LibraryOverlayDidDisappearNotification");
// The arrow's tip lies this far inside the row's right edge.
constexpr int kAnchorInset = 15;
constexpr int kRemovalDelayMs = 10;
constexpr int kCreationDelayMs = 100;

} // namespace

void LibraryViewController::setUpHoverPreview() {
  _inLibraryList = false;
  _inAttachedWindow = false;
  if (!_popupViewController) {
    _popupViewController = std::make_unique<BRVPopUpViewController>(QStringLiteral("BRVPopupView"));
  }
  BRVSourceList *list = libraryList();
  QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this,
                   [this] { handleBoundsDidChange(); });
  NotificationCenter *center = NotificationCenter::defaultCenter();
  _enterPressedObserver = center->addScopedObserver(
      this, LibraryViewEnterPressedNotification, {},
      [this](const Notification &) { handleLibraryViewEnterPressed(); }, NotificationDelivery::Main);
  _escapePressedObserver = center->addScopedObserver(
      this, LibraryViewEscapePressedNotification, {},
      [this](const Notification &) { removeAttachedWindowFromParentDeliberately(true); },
      NotificationDelivery::Main);
  addTrackingAreas();
  QTimer::singleShot(kCreationDelayMs, this, [this] { createAttachedWindow(); });
}

void LibraryViewController::tearDownHoverPreview() {
  removeTrackingAreas();
  delete _attachedWindow.data();
  _popupViewController.reset();
}

void LibraryViewController::createAttachedWindow() {
  if (_attachedWindow || !libraryList()) {
    return;
  }
  NotificationCenter::defaultCenter()->post(kLibraryOverlayWillAppear);
  QWidget *window = view()->window();
  QWidget *list = libraryList();
  QWidget *scroll = scrollView();
  const QPoint anchor(list->mapTo(window, QPoint(list->width() - kAnchorInset, 0)).x(),
                      scroll->mapTo(window, QPoint(0, scroll->height() / 2)).y());
  _attachedWindow =
      new AttachedWindow(_popupViewController->view(), anchor, window, AttachedWindow::Side::Right, 0);
  _attachedWindow->setViewMargin(0);
  _attachedWindow->setArrowLength(16);
  _attachedWindow->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.8F));
  addTrackingAreas();
}

void LibraryViewController::addTrackingAreas() {
  removeTrackingAreas();
  if (BRVSourceList *list = libraryList()) {
    _trackingAreaTableView =
        new TrackingArea(list->viewport(), TrackingArea::MouseEnteredAndExited | TrackingArea::MouseMoved,
                         this, {{kTrackingAreaKey, kTrackingAreaList}});
  }
  if (_attachedWindow) {
    // The whole bubble, its arrow included: a pointer on its way from the row to the buttons crosses
    // the arrow first.
    _trackingAreaAttachedWindow = new TrackingArea(_attachedWindow, TrackingArea::MouseEnteredAndExited, this,
                                                   {{kTrackingAreaKey, kTrackingAreaBubble}});
  }
}

void LibraryViewController::removeTrackingAreas() {
  for (QPointer<TrackingArea> *area : {&_trackingAreaTableView, &_trackingAreaAttachedWindow}) {
    if (*area) {
      (*area)->invalidate();
      delete area->data();
    }
    *area = nullptr;
  }
}

qint64 LibraryViewController::getTrackingAreaIDFromDictionary(const QVariantMap &userInfo) {
  return userInfo.value(kTrackingAreaKey).toLongLong();
}

void LibraryViewController::mouseEntered(const TrackingEvent &event) {
  if (!event.trackingArea || event.trackingArea->userInfo().isEmpty()) {
    return;
  }
  switch (getTrackingAreaIDFromDictionary(event.trackingArea->userInfo())) {
  case kTrackingAreaBubble:
    _inAttachedWindow = true;
    break;
  case kTrackingAreaList:
    _lastPointerInWindow = event.locationInWindow;
    if (!_inLibraryList) {
      _inLibraryList = true;
      libraryList()->setCurrentRow(-1);
    }
    break;
  default:
    break;
  }
}

void LibraryViewController::mouseExited(const TrackingEvent &event) {
  if (!event.trackingArea || event.trackingArea->userInfo().isEmpty()) {
    return;
  }
  switch (getTrackingAreaIDFromDictionary(event.trackingArea->userInfo())) {
  case kTrackingAreaBubble:
    _inAttachedWindow = false;
    break;
  case kTrackingAreaList:
    _inLibraryList = false;
    _lastPointerInWindow.reset();
    libraryList()->setCurrentRow(-1);
    break;
  default:
    return;
  }
  // Later, so that a pointer passing from the row into the bubble (or back) has arrived there first.
  removeAttachedWindowLater(false);
}

void LibraryViewController::mouseMoved(const TrackingEvent &event) {
  BRVSourceList *list = libraryList();
  _lastPointerInWindow = event.locationInWindow;
  const QPoint inList = list->viewport()->mapFrom(list->window(), event.locationInWindow);
  if (!_inLibraryList) {
    if (!scrollView()->rect().contains(scrollView()->mapFrom(list->window(), event.locationInWindow))) {
      list->setCurrentRow(-1);
      return;
    }
    _inLibraryList = true;
  }
  const qint64 row = list->rowAtPoint(inList);
  if (row == list->currentRow()) {
    return; // moves within one row cost one hit test
  }
  list->setCurrentRow(row);
  if (!showAttachedWindowForRow(row, anchorForRow(row), true)) {
    removeAttachedWindowLater(true);
  }
}

void LibraryViewController::handleBoundsDidChange() {
  BRVSourceList *list = libraryList();
  if (!list) {
    return;
  }
  qint64 row = -1;
  QPoint pointer;
  if (_lastPointerInWindow) {
    pointer = list->viewport()->mapFrom(list->window(), *_lastPointerInWindow);
    if (list->viewport()->rect().contains(pointer)) {
      row = list->rowAtPoint(pointer);
    }
  }
  if (row == list->currentRow()) {
    return;
  }
  list->setCurrentRow(row);
  // After scrolling the arrow points at the pointer's height.
  if (!showAttachedWindowForRow(row, anchorForRow(row, _lastPointerInWindow ? _lastPointerInWindow->y() : 0),
                                false)) {
    removeAttachedWindowLater(false);
  }
}

void LibraryViewController::handleLibraryViewEnterPressed() {
  BRVSourceList *list = libraryList();
  if (!list) {
    return;
  }
  const qint64 row = list->selectedRow();
  if (row == list->currentRow()) {
    return; // a second Return changes nothing
  }
  list->setCurrentRow(row);
  if (!showAttachedWindowForRow(row, anchorForRow(row), false)) {
    removeAttachedWindowLater(false);
  }
}

QPoint LibraryViewController::anchorForRow(qint64 row, std::optional<int> height) const {
  BRVSourceList *list = libraryList();
  const QRect rect = list->rectOfRow(int(row));
  QWidget *window =
      _attachedWindow && _attachedWindow->parentWindow() ? _attachedWindow->parentWindow() : list->window();
  const QPoint anchor =
      list->viewport()->mapTo(window, QPoint(rect.right() + 1 - kAnchorInset, rect.center().y()));
  return height ? QPoint(anchor.x(), *height) : anchor;
}

bool LibraryViewController::showAttachedWindowForRow(qint64 row, QPoint anchor, bool checkHiddenView) {
  auto *video = qobject_cast<BRVCDVideo *>(libraryList()->itemAtRow(int(row)));
  if (!video) {
    return false;
  }
  if (!_attachedWindow) {
    return true; // made 0.1 s after set-up; nothing to show before
  }
  _popupViewController->setVideoObject(video);
  _attachedWindow->setPoint(anchor, AttachedWindow::Side::Right);
  if (!_attachedWindow->isAttached()) {
    // With the library pane collapsed nothing shows.
    if (checkHiddenView && !view()->isVisible()) {
      return true;
    }
    NotificationCenter::defaultCenter()->post(kLibraryOverlayWillAppear);
    _attachedWindow->attachToParentWindow();
  }
  return true;
}

void LibraryViewController::removeAttachedWindowLater(bool force) {
  QTimer::singleShot(kRemovalDelayMs, this,
                     [this, force] { removeAttachedWindowFromParentDeliberately(force); });
}

void LibraryViewController::removeAttachedWindowFromParentDeliberately(bool force) {
  if (!force && (_inLibraryList || _inAttachedWindow)) {
    return;
  }
  if (_attachedWindow) {
    _attachedWindow->removeFromParentWindow();
    _attachedWindow->orderOut();
  }
  if (BRVSourceList *list = libraryList()) {
    list->setCurrentRow(-1);
  }
  // Posted at every removal, also when no bubble showed (the workspace pairs them itself).
  NotificationCenter::defaultCenter()->post(kLibraryOverlayDidDisappear);
}

void LibraryViewController::sourceListSelectionDidChange(const Notification &) {
  BRVSourceList *list = libraryList();
  if (!list) {
    return;
  }
  const QList<int> rows = list->selectedRowIndexes();
  // A click on the row the bubble shows keeps it (the press made that row the current one first).
  if (rows.size() == 1 && rows.first() == list->currentRow()) {
    return;
  }
  removeAttachedWindowFromParentDeliberately(true);
}
