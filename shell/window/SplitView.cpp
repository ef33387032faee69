/*
 * Lays out subviews side by side with a divider between neighbours. The list of panes, each with a
 * width and a collapsed flag, is the single source of truth: setPosition and distributeWidth
 * change it, and applyGeometry copies it to the widgets. Mouse events reach handleDrag either from
 * invisible grab areas through the event filter or from the split view itself, and end in
 * setPosition. The delegate is asked for limits and collapsing on the way, and is told before and
 * after a resize together with a notification.
 */
#include "shell/window/SplitView.h"

#include "platform/foundation/NotificationCenter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

QRect SplitViewDelegate::additionalEffectiveRectOfDividerAtIndex(SplitView *, int) {
  return {};
}
double SplitViewDelegate::constrainMinCoordinate(SplitView *, double proposed, int) {
  return proposed;
}
double SplitViewDelegate::constrainMaxCoordinate(SplitView *, double proposed, int) {
  return proposed;
}
// Asked during a mouse drag before setPosition applies the limits, so a direct call of setPosition
// does not pass through it.
double SplitViewDelegate::constrainSplitPosition(SplitView *, double proposed, int) {
  return proposed;
}
bool SplitViewDelegate::shouldAdjustSizeOfSubview(SplitView *, QWidget *) {
  return true;
}
bool SplitViewDelegate::canCollapseSubview(SplitView *, QWidget *) {
  return false;
}
// Concerns double clicks on a divider; dragging a pane shut needs canCollapseSubview alone.
bool SplitViewDelegate::shouldCollapseSubview(SplitView *, QWidget *, int) {
  return false;
}
bool SplitViewDelegate::shouldHideDividerAtIndex(SplitView *, int) {
  return false;
}
void SplitViewDelegate::splitViewWillResizeSubviews(SplitView *) {}
void SplitViewDelegate::splitViewDidResizeSubviews(SplitView *) {}

namespace {

// Thin dividers are hard to hit: the grab area reaches this far into the subviews on each side.
constexpr int kGrabMargin = 3;

} // namespace

SplitView::SplitView(QWidget *parent) : QWidget(parent) {}

SplitView::~SplitView() = default;

void SplitView::addSubview(QWidget *subview) {
  if (!subview) {
    return;
  }
  if (subview->parentWidget() != this) {
    subview->setParent(this);
  }
  // The subview's present width becomes its starting share, which later resizes scale in
  // proportion.
  _panes.append(Pane{subview, std::max(0, subview->width()), false});
  subview->show();
  updateGrabAreas();
  // resizeEvent stores the real width here, so a negative value means that no resize has been laid
  // out yet and the widths can wait for it.
  if (_lastWidth >= 0) {
    adjustSubviews();
  }
}

QList<QWidget *> SplitView::subviews() const {
  QList<QWidget *> views;
  for (const Pane &pane : _panes) {
    // A null entry keeps its place, so that positions in this list match the pane indexes.
    views.append(pane.view.data());
  }
  return views;
}

void SplitView::setDelegate(SplitViewDelegate *delegate) {
  _delegate = delegate;
  updateGrabAreas();
}

void SplitView::setDividerThickness(int thickness) {
  _dividerThickness = std::max(0, thickness);
  adjustSubviews();
}

// The width left for panes: 800 with two panes and a divider of 1 gives 799.
int SplitView::availableWidth() const {
  const int dividers = std::max<int>(0, _panes.size() - 1);
  return std::max(0, width() - dividers * _dividerThickness);
}

// A collapsed pane counts as 0 wide, but its divider still takes room. Two panes of 200 and 599
// with a divider of 1 put the second at 201.
int SplitView::leftEdgeOfSubview(int index) const {
  int x = 0;
  for (int i = 0; i < index && i < _panes.size(); ++i) {
    x += (_panes[i].collapsed ? 0 : _panes[i].width) + _dividerThickness;
  }
  return x;
}

double SplitView::positionOfDividerAtIndex(int dividerIndex) const {
  if (dividerIndex < 0 || dividerIndex >= _panes.size()) {
    return 0;
  }
  return leftEdgeOfSubview(dividerIndex) + (_panes[dividerIndex].collapsed ? 0 : _panes[dividerIndex].width);
}

bool SplitView::isSubviewCollapsed(QWidget *subview) const {
  for (const Pane &pane : _panes) {
    if (pane.view == subview) {
      return pane.collapsed;
    }
  }
  return false;
}

QRect SplitView::frameOfSubview(int index) const {
  if (index < 0 || index >= _panes.size()) {
    return {};
  }
  const Pane &pane = _panes[index];
  return QRect(leftEdgeOfSubview(index), 0, pane.collapsed ? 0 : pane.width, height());
}

// Moves one divider by trading width between its two neighbours; the other panes keep theirs. The
// position is in the split view's coordinates and marks the divider's left edge. An index without
// a pane on both sides is ignored.
void SplitView::setPosition(double position, int ofDividerAtIndex) {
  const int i = ofDividerAtIndex;
  if (i < 0 || i + 1 >= _panes.size()) {
    return;
  }
  Pane &before = _panes[i];
  Pane &after = _panes[i + 1];
  const int left = leftEdgeOfSubview(i);
  const int right = leftEdgeOfSubview(i + 1) + (after.collapsed ? 0 : after.width);
  double minPosition = left;
  double maxPosition = right - _dividerThickness;
  if (_delegate) {
    minPosition = _delegate->constrainMinCoordinate(this, minPosition, i);
    maxPosition = _delegate->constrainMaxCoordinate(this, maxPosition, i);
  }
  // The limits may not leave room between them (a very narrow split): the minimum wins.
  maxPosition = std::max(maxPosition, minPosition);
  const bool canCollapseBefore = _delegate && _delegate->canCollapseSubview(this, before.view);
  const bool canCollapseAfter = _delegate && _delegate->canCollapseSubview(this, after.view);
  const int span = std::max(0, right - left - _dividerThickness);

  bool collapseBefore = false;
  bool collapseAfter = false;
  double target = position;
  if (position < minPosition) {
    // Halfway between the pane's left edge and its minimum decides. With the edge at 0 and a
    // minimum of 150, a position of 60 collapses the pane, while 100 snaps back to 150.
    if (canCollapseBefore && position < (left + minPosition) / 2.0) {
      collapseBefore = true;
    } else {
      target = minPosition;
    }
  } else if (position > maxPosition) {
    // The mirror case: with a maximum of 650 and a right edge of 800, positions beyond 725
    // collapse the pane after the divider.
    if (canCollapseAfter && position > (maxPosition + right) / 2.0) {
      collapseAfter = true;
    } else {
      target = maxPosition;
    }
  }

  int beforeWidth = 0;
  int afterWidth = 0;
  if (collapseBefore) {
    afterWidth = span;
  } else if (collapseAfter) {
    beforeWidth = span;
  } else {
    // The two widths must add up to span, so one is clamped and the other is the rest. With left 0
    // and a span of 799, a target of 200 gives 200 and 599.
    beforeWidth = std::clamp(static_cast<int>(std::lround(target)) - left, 0, span);
    afterWidth = span - beforeWidth;
  }
  // A collapsed pane opens as soon as it is given some width. An open pane squeezed to 0 by its
  // limits does not become collapsed.
  const bool newBeforeCollapsed = collapseBefore || (before.collapsed && beforeWidth == 0);
  const bool newAfterCollapsed = collapseAfter || (after.collapsed && afterWidth == 0);
  // A drag held against a limit ends here, so it sends no resize messages while nothing changes.
  if (newBeforeCollapsed == before.collapsed && newAfterCollapsed == after.collapsed &&
      (newBeforeCollapsed || beforeWidth == before.width) &&
      (newAfterCollapsed || afterWidth == after.width)) {
    return;
  }

  // Must come before the widths are written: the delegate reads the old frames in this call.
  willResize();
  // A collapsed subview keeps its last width, so that it could come back at that size.
  if (!newBeforeCollapsed) {
    before.width = beforeWidth;
  }
  if (!newAfterCollapsed) {
    after.width = afterWidth;
  }
  before.collapsed = newBeforeCollapsed;
  after.collapsed = newAfterCollapsed;
  applyGeometry();
  didResize();
}

// Spreads a change in width over the open panes. The first pass uses the panes the delegate lets
// adjust, the second uses all open ones for what is left. With an adjustable pane of 100, a fixed
// one of 220 and a delta of -150, the first falls to 0 and the other gives the remaining 50,
// ending at 170.
void SplitView::distributeWidth(int delta) {
  auto takers = [this](bool adjustableOnly) {
    QList<int> indexes;
    for (int i = 0; i < _panes.size(); ++i) {
      if (_panes[i].collapsed) {
        continue;
      }
      if (adjustableOnly && _delegate && !_delegate->shouldAdjustSizeOfSubview(this, _panes[i].view)) {
        continue;
      }
      indexes.append(i);
    }
    return indexes;
  };
  for (const bool adjustableOnly : {true, false}) {
    if (delta == 0) {
      return;
    }
    QList<int> indexes = takers(adjustableOnly);
    // Share the change by width; a subview cannot shrink below zero, and what it cannot take
    // goes to the others.
    while (delta != 0 && !indexes.isEmpty()) {
      long total = 0;
      for (int i : indexes) {
        total += _panes[i].width;
      }
      int remaining = delta;
      QList<int> next;
      for (int k = 0; k < indexes.size(); ++k) {
        Pane &pane = _panes[indexes[k]];
        int share = 0;
        // The last pane takes the rest, so that integer division loses no pixel: 10 over three
        // panes of 100 becomes 3, 3 and 4.
        if (k == indexes.size() - 1) {
          share = remaining;
        } else if (total > 0) {
          share = static_cast<int>(static_cast<long>(delta) * pane.width / total);
        } else {
          // With every width at 0 there are no proportions to follow, so the change is split
          // evenly.
          share = delta / static_cast<int>(indexes.size());
        }
        const int newWidth = std::max(0, pane.width + share);
        remaining -= newWidth - pane.width;
        pane.width = newWidth;
        // A pane at 0 has nothing more to give and drops out of the next round.
        if (newWidth > 0) {
          next.append(indexes[k]);
        }
      }
      // No pane could take anything, so another round would repeat this one without end.
      if (remaining == delta) {
        break;
      }
      delta = remaining;
      indexes = next;
    }
  }
}

// Fits the open panes to the present width. At 800 wide with a divider of 1, panes of 200 and 499
// leave 799 - 699 = 100 to share. The delegate's minimum and maximum are not asked here; they
// apply when a divider is moved.
void SplitView::adjustSubviews() {
  int used = 0;
  for (const Pane &pane : _panes) {
    used += pane.collapsed ? 0 : pane.width;
  }
  distributeWidth(availableWidth() - used);
  applyGeometry();
}

void SplitView::applyGeometry() {
  int x = 0;
  for (int i = 0; i < _panes.size(); ++i) {
    Pane &pane = _panes[i];
    if (!pane.view) {
      continue;
    }
    if (pane.collapsed) {
      pane.view->hide();
      pane.view->setGeometry(x, 0, 0, height());
    } else {
      pane.view->setGeometry(x, 0, pane.width, height());
      pane.view->show();
      x += pane.width;
    }
    x += _dividerThickness;
  }
  // The grab areas follow the dividers, so they are placed again after each layout.
  updateGrabAreas();
  update();
}

void SplitView::willResize() {
  if (_delegate) {
    _delegate->splitViewWillResizeSubviews(this);
  }
  NotificationCenter::defaultCenter()->post(QString::fromLatin1(NSSplitViewWillResizeSubviewsNotification),
                                            this);
}

void SplitView::didResize() {
  if (_delegate) {
    _delegate->splitViewDidResizeSubviews(this);
  }
  NotificationCenter::defaultCenter()->post(QString::fromLatin1(NSSplitViewDidResizeSubviewsNotification),
                                            this);
}

void SplitView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The widget already has its new size, but the pane widths are still the old ones, which is what
  // the delegate needs to record.
  willResize();
  adjustSubviews();
  _lastWidth = width();
  didResize();
}

QSize SplitView::sizeHint() const {
  int w = 0;
  int h = 0;
  for (const Pane &pane : _panes) {
    if (pane.view) {
      w += pane.view->sizeHint().width();
      h = std::max(h, pane.view->sizeHint().height());
    }
  }
  return QSize(w, h);
}

// Lets a layout shrink the split view below the sum of its subviews' hints.
QSize SplitView::minimumSizeHint() const {
  return QSize(0, 0);
}

void SplitView::paintEvent(QPaintEvent *) {
  if (_dividerThickness <= 0 || _panes.size() < 2) {
    return;
  }
  QPainter painter(this);
  for (int i = 0; i + 1 < _panes.size(); ++i) {
    if (_delegate && _delegate->shouldHideDividerAtIndex(this, i)) {
      continue;
    }
    // Saving and restoring keeps pen, brush or clip changes made for one divider from reaching the
    // next.
    painter.save();
    drawDividerInRect(painter,
                      QRect(static_cast<int>(positionOfDividerAtIndex(i)), 0, _dividerThickness, height()));
    painter.restore();
  }
}

void SplitView::drawDividerInRect(QPainter &painter, const QRect &rect) {
  painter.fillRect(rect, palette().color(QPalette::Mid));
}

// Finds the divider whose widened strip holds the point, or -1. A divider at 200 with a thickness
// of 1 answers to x 197 through 203; where strips overlap, the lower index wins.
int SplitView::dividerAt(const QPoint &point) const {
  for (int i = 0; i + 1 < _panes.size(); ++i) {
    const int x = static_cast<int>(positionOfDividerAtIndex(i));
    if (point.x() >= x - kGrabMargin && point.x() < x + _dividerThickness + kGrabMargin) {
      return i;
    }
  }
  return -1;
}

void SplitView::updateGrabAreas() {
  // One invisible area per divider above the subviews (the divider widened, and the delegate's
  // extra area), so that a drag starting there moves the divider.
  const int wanted = std::max<int>(0, _panes.size() - 1) * 2;
  // Areas are created when needed and then kept. Even indexes cover the widened divider, odd ones
  // the delegate's extra rectangle; any beyond the wanted number get an empty rectangle and are
  // hidden.
  while (_grabAreas.size() < wanted) {
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("SplitViewGrabArea"));
    area->setCursor(Qt::SplitHCursor);
    area->setAttribute(Qt::WA_NoSystemBackground);
    area->installEventFilter(this);
    _grabAreas.append(area);
  }
  for (int k = 0; k < _grabAreas.size(); ++k) {
    QWidget *area = _grabAreas[k];
    const int divider = k / 2;
    QRect rect;
    if (k < wanted) {
      if (k % 2 == 0) {
        const int x = static_cast<int>(positionOfDividerAtIndex(divider));
        rect = QRect(x - kGrabMargin, 0, _dividerThickness + 2 * kGrabMargin, height());
      } else if (_delegate) {
        rect = _delegate->additionalEffectiveRectOfDividerAtIndex(this, divider);
      }
    }
    // eventFilter reads this property back to learn which divider a mouse event belongs to.
    area->setProperty("dividerIndex", divider);
    area->setGeometry(rect);
    area->setVisible(!rect.isEmpty());
    // Later siblings are stacked on top, so a subview added after the area would cover it without
    // this.
    area->raise();
  }
}

bool SplitView::handleDrag(QEvent *event, int dividerIndex) {
  auto *mouse = static_cast<QMouseEvent *>(event);
  // The event may come from a grab area with its own coordinates; going through global ones gives
  // a point in the split view for every sender.
  const QPoint point = mapFromGlobal(mouse->globalPosition().toPoint());
  switch (event->type()) {
  case QEvent::MouseButtonPress:
    if (mouse->button() != Qt::LeftButton || dividerIndex < 0) {
      return false;
    }
    _draggedDivider = dividerIndex;
    // Keeps the grabbed spot under the pointer: a press at 202 on a divider at 200 stores 2, and a
    // move to 252 then proposes 250.
    _dragOffset = point.x() - static_cast<int>(positionOfDividerAtIndex(dividerIndex));
    return true;
  case QEvent::MouseMove: {
    if (_draggedDivider < 0) {
      return false;
    }
    double proposed = point.x() - _dragOffset;
    if (_delegate) {
      proposed = _delegate->constrainSplitPosition(this, proposed, _draggedDivider);
    }
    setPosition(proposed, _draggedDivider);
    return true;
  }
  case QEvent::MouseButtonRelease:
    if (_draggedDivider < 0) {
      return false;
    }
    // -1 means that no drag is running, so later moves and releases go back to the caller
    // unhandled.
    _draggedDivider = -1;
    return true;
  case QEvent::MouseButtonDblClick: {
    if (dividerIndex < 0 || !_delegate) {
      return false;
    }
    // The pane before the divider is asked first, and at most one of the two collapses.
    for (int i : {dividerIndex, dividerIndex + 1}) {
      QWidget *view = _panes[i].view;
      if (_delegate->canCollapseSubview(this, view) &&
          _delegate->shouldCollapseSubview(this, view, dividerIndex)) {
        // Collapsing goes through setPosition: 0 or the full width lies past the halfway mark of a
        // pane with a limit, such as 75 for a minimum of 150 at the left edge.
        setPosition(i == dividerIndex ? 0 : width(), dividerIndex);
        break;
      }
    }
    return true;
  }
  default:
    return false;
  }
}

bool SplitView::eventFilter(QObject *watched, QEvent *event) {
  auto *area = qobject_cast<QWidget *>(watched);
  // Mouse events that handleDrag uses are stopped here by returning true; other events reach the
  // area as usual.
  if (area && _grabAreas.contains(area)) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return handleDrag(event, area->property("dividerIndex").toInt());
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SplitView::mousePressEvent(QMouseEvent *event) {
  // Serves presses that land on the split view itself. Away from a divider dividerAt gives -1,
  // handleDrag declines, and the base class gets the event.
  if (!handleDrag(event, dividerAt(event->position().toPoint()))) {
    QWidget::mousePressEvent(event);
  }
}

void SplitView::mouseMoveEvent(QMouseEvent *event) {
  // Uses the divider grabbed at the press, not the one under the pointer, so a fast drag that
  // leaves the strip keeps its divider.
  if (!handleDrag(event, _draggedDivider)) {
    QWidget::mouseMoveEvent(event);
  }
}

void SplitView::mouseReleaseEvent(QMouseEvent *event) {
  if (!handleDrag(event, _draggedDivider)) {
    QWidget::mouseReleaseEvent(event);
  }
}

void SplitView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (!handleDrag(event, dividerAt(event->position().toPoint()))) {
    QWidget::mouseDoubleClickEvent(event);
  }
}
