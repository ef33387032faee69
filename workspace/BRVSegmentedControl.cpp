/*
 * Builds a row of checkable tool buttons and decides by itself which one is checked. The
 * constructor installs the control as event filter on its buttons, so left clicks reach
 * eventFilter before a button can react to them. From there a click goes to setSelectedSegment,
 * which updates the checked states, and then out through segmentClicked.
 */
#include "workspace/BRVSegmentedControl.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>

#include <utility>

BRVSegmentedControl::BRVSegmentedControl(int segmentCount, QWidget *parent) : QWidget(parent) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  for (int i = 0; i < segmentCount; ++i) {
    auto *button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(this);
    layout->addWidget(button);
    _buttons.append(button);
    // Keeps _images as long as _buttons, so one check against segmentCount() covers both lists.
    _images.append(QImage());
  }
}

void BRVSegmentedControl::setSelectedSegment(int segment) {
  _selected = segment >= 0 && segment < segmentCount() ? segment : -1;
  for (int i = 0; i < segmentCount(); ++i) {
    _buttons[i]->setChecked(i == _selected);
  }
}

void BRVSegmentedControl::setImage(const QImage &image, int forSegment) {
  if (forSegment < 0 || forSegment >= segmentCount()) {
    return;
  }
  _images[forSegment] = image;
  QToolButton *button = _buttons[forSegment];
  button->setIcon(QIcon(QPixmap::fromImage(image)));
  // An 80 by 80 image with a device pixel ratio of 2 gets a 40 by 40 icon.
  button->setIconSize(image.deviceIndependentSize().toSize());
}

QImage BRVSegmentedControl::imageForSegment(int segment) const {
  return segment >= 0 && segment < segmentCount() ? _images[segment] : QImage();
}

void BRVSegmentedControl::setToolTip(const QString &toolTip, int forSegment) {
  if (forSegment >= 0 && forSegment < segmentCount()) {
    _buttons[forSegment]->setToolTip(toolTip);
  }
}

QToolButton *BRVSegmentedControl::buttonForSegment(int segment) const {
  return segment >= 0 && segment < segmentCount() ? _buttons[segment] : nullptr;
}

bool BRVSegmentedControl::eventFilter(QObject *watched, QEvent *event) {
  // A watched object that is not a tool button casts to null, which is not in the list, so the
  // index is -1.
  const int segment = static_cast<int>(_buttons.indexOf(qobject_cast<QToolButton *>(watched)));
  if (segment < 0 || !isEnabled()) {
    return QWidget::eventFilter(watched, event);
  }
  auto *mouse = dynamic_cast<QMouseEvent *>(event);
  if (!mouse || mouse->button() != Qt::LeftButton) {
    return QWidget::eventFilter(watched, event);
  }
  // The buttons only show the selection; this control decides it, so a click on the selected
  // segment keeps it selected.
  if (event->type() == QEvent::MouseButtonPress) {
    return true;
  }
  // The second click of a double-click arrives as a double-click event in place of its press; it
  // counts at once, and its release is not a click of its own.
  if (event->type() == QEvent::MouseButtonDblClick) {
    _releaseEndsDoubleClick = true;
    setSelectedSegment(segment);
    emit segmentClicked(segment, 2);
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    // A double-click comes as press, release (count 1), double-click (count 2), release; the flag
    // drops that last release and is cleared for the next click.
    if (std::exchange(_releaseEndsDoubleClick, false)) {
      return true;
    }
    // Dragging off the button before letting go cancels the click and leaves the selection alone.
    if (_buttons[segment]->rect().contains(mouse->position().toPoint())) {
      setSelectedSegment(segment);
      emit segmentClicked(segment, 1);
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
