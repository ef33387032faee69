/*
 * Turns a widget's Qt enter, leave and move events into calls on an owner object, by filtering the
 * widget's events. The constructor hooks the filter in and invalidate() takes it out; the filter
 * answers false throughout, so the widget still gets its events.
 */
#include "platform/ui/TrackingArea.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

TrackingArea::TrackingArea(QWidget *view, Options options, TrackingAreaOwner *owner,
                           const QVariantMap &userInfo)
    : QObject(view), _view(view), _options(options), _owner(owner), _userInfo(userInfo) {
  if (_view) {
    if (_options & MouseMoved) {
      // Without tracking, Qt sends move events only while a button is held.
      _view->setMouseTracking(true);
    }
    _view->installEventFilter(this);
  }
}

TrackingArea::~TrackingArea() {
  invalidate();
}

void TrackingArea::invalidate() {
  if (_view) {
    _view->removeEventFilter(this);
  }
  _owner = nullptr;
}

bool TrackingArea::eventFilter(QObject *watched, QEvent *event) {
  if (watched != _view || !_owner) {
    return false;
  }
  const auto inWindow = [this](const QPointF &local) {
    return _view->mapTo(_view->window(), local.toPoint());
  };
  switch (event->type()) {
  case QEvent::Enter:
    if (_options & MouseEnteredAndExited) {
      _owner->mouseEntered({this, inWindow(static_cast<QEnterEvent *>(event)->position())});
    }
    break;
  case QEvent::Leave:
    if (_options & MouseEnteredAndExited) {
      // A leave event carries no position, so the location stays (0, 0).
      _owner->mouseExited({this, {}});
    }
    break;
  case QEvent::MouseMove:
    if (_options & MouseMoved) {
      _owner->mouseMoved({this, inWindow(static_cast<QMouseEvent *>(event)->position())});
    }
    break;
  default:
    break;
  }
  return false;
}
