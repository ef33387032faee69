/*
 * Lays out and paints a pointing bubble around a content widget. The setters that affect layout,
 * the attach call and the resize filter all end in updateGeometryForPoint(), which derives the
 * widget's rectangle from the stored point, side, distance, margin and arrow length, then asks for
 * a repaint. paintEvent() and arrowTip() work from the resulting geometry, so the drawn arrow
 * follows the last layout. Layout and painting both round the arrow length up to whole pixels and
 * must keep agreeing on that.
 */
#include "platform/ui/AttachedWindow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Half the width of the arrow's base.
constexpr qreal kArrowHalfBase = 9;

} // namespace

AttachedWindow::AttachedWindow(QWidget *contentView, const QPointF &point, QWidget *parentWindow, Side side,
                               qreal distance)
    : QWidget(parentWindow), _contentView(contentView), _parentWindow(parentWindow), _point(point),
      _side(side), _distance(distance) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  if (_contentView) {
    // Reparenting makes the content a child of the bubble, so Qt destroys it together with the
    // bubble.
    _contentView->setParent(this);
    _contentView->installEventFilter(this);
    _contentView->show();
  }
  if (_parentWindow) {
    // The bubble stays where it points when the window changes size.
    _parentWindow->installEventFilter(this);
  }
  // An explicit hide keeps Qt from showing this child along with its parent; it waits for
  // attachToParentWindow().
  QWidget::hide();
  updateGeometryForPoint();
}

void AttachedWindow::setPoint(const QPointF &point, Side side) {
  _point = point;
  _side = side;
  updateGeometryForPoint();
}

void AttachedWindow::setViewMargin(qreal margin) {
  // A negative margin counts as 0, so the body does not get smaller than the content.
  _viewMargin = std::max<qreal>(0, margin);
  updateGeometryForPoint();
}

void AttachedWindow::setArrowLength(qreal length) {
  _arrowLength = std::max<qreal>(0, length);
  updateGeometryForPoint();
}

void AttachedWindow::setBackgroundColor(const QColor &color) {
  _backgroundColor = color;
  // The colour does not enter the layout, so a repaint is enough.
  update();
}

void AttachedWindow::attachToParentWindow() {
  _attached = true;
  updateGeometryForPoint();
  show();
  raise();
}

void AttachedWindow::removeFromParentWindow() {
  _attached = false;
  hide();
}

// Unlike removeFromParentWindow(), this leaves isAttached() as it was.
void AttachedWindow::orderOut() {
  hide();
}

// Takes the middle of the edge that faces the point, from the widget's real position, so rounding
// to whole pixels is included.
QPointF AttachedWindow::arrowTip() const {
  const QPointF origin = pos();
  const qreal w = width();
  const qreal h = height();
  switch (_side) {
  case Side::Right:
    return origin + QPointF(0, h / 2);
  case Side::Left:
    return origin + QPointF(w, h / 2);
  case Side::Top:
    return origin + QPointF(w / 2, h);
  case Side::Bottom:
    return origin + QPointF(w / 2, 0);
  }
  return origin;
}

// Example for Side::Right with content 100x40, margin 5, arrow 16, distance 4 and point (50, 60):
// the body is 110x50, the widget 126x50 at (54, 35), and the content sits at (21, 5) inside it.
// The arrow's tip is then (54, 60), 4 to the right of the point.
void AttachedWindow::updateGeometryForPoint() {
  const QSize content = _contentView ? _contentView->size() : QSize();
  const int margin = int(std::ceil(_viewMargin));
  const int arrow = int(std::ceil(_arrowLength));
  const QSize body(content.width() + 2 * margin, content.height() + 2 * margin);
  const bool horizontal = _side == Side::Right || _side == Side::Left;
  const QSize total =
      horizontal ? QSize(body.width() + arrow, body.height()) : QSize(body.width(), body.height() + arrow);
  QPointF topLeft;
  switch (_side) {
  case Side::Right:
    topLeft = QPointF(_point.x() + _distance, _point.y() - total.height() / 2.0);
    break;
  case Side::Left:
    topLeft = QPointF(_point.x() - _distance - total.width(), _point.y() - total.height() / 2.0);
    break;
  case Side::Top:
    topLeft = QPointF(_point.x() - total.width() / 2.0, _point.y() - _distance - total.height());
    break;
  case Side::Bottom:
    topLeft = QPointF(_point.x() - total.width() / 2.0, _point.y() + _distance);
    break;
  }
  setGeometry(QRect(topLeft.toPoint(), total));
  if (_contentView) {
    // The arrow takes space before the content only when it is on the left or top edge.
    const QPoint contentOrigin(margin + (_side == Side::Right ? arrow : 0),
                               margin + (_side == Side::Bottom ? arrow : 0));
    _contentView->move(contentOrigin);
  }
  // A new side can leave the size unchanged, and a move alone need not redraw the arrow.
  update();
}

void AttachedWindow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal arrow = std::ceil(_arrowLength);
  QRectF body = rect();
  switch (_side) {
  case Side::Right:
    body.setLeft(arrow);
    break;
  case Side::Left:
    body.setRight(body.right() - arrow);
    break;
  case Side::Top:
    body.setBottom(body.bottom() - arrow);
    break;
  case Side::Bottom:
    body.setTop(arrow);
    break;
  }
  QPainterPath path;
  path.addRoundedRect(body, _cornerRadius, _cornerRadius);
  if (arrow > 0) {
    // Painting uses the widget's own coordinates, while arrowTip() answers in the parent's.
    const QPointF tip = arrowTip() - pos();
    QPolygonF triangle;
    switch (_side) {
    case Side::Right:
      // The base lies one unit inside the body, so that the two shapes overlap and join without a
      // seam.
      triangle << tip << QPointF(body.left() + 1, tip.y() - kArrowHalfBase)
               << QPointF(body.left() + 1, tip.y() + kArrowHalfBase);
      break;
    case Side::Left:
      triangle << tip << QPointF(body.right() - 1, tip.y() - kArrowHalfBase)
               << QPointF(body.right() - 1, tip.y() + kArrowHalfBase);
      break;
    case Side::Top:
      triangle << tip << QPointF(tip.x() - kArrowHalfBase, body.bottom() - 1)
               << QPointF(tip.x() + kArrowHalfBase, body.bottom() - 1);
      break;
    case Side::Bottom:
      triangle << tip << QPointF(tip.x() - kArrowHalfBase, body.top() + 1)
               << QPointF(tip.x() + kArrowHalfBase, body.top() + 1);
      break;
    }
    QPainterPath arrowPath;
    arrowPath.addPolygon(triangle);
    arrowPath.closeSubpath();
    // One merged outline is filled once; filling both shapes in turn would darken the overlap with
    // a translucent colour.
    path = path.united(arrowPath);
  }
  painter.fillPath(path, _backgroundColor);
}

bool AttachedWindow::eventFilter(QObject *watched, QEvent *event) {
  // The layout moves the content but does not resize it, so it does not trigger itself through
  // this filter.
  if ((watched == _contentView && event->type() == QEvent::Resize) ||
      (watched == _parentWindow && event->type() == QEvent::Resize)) {
    updateGeometryForPoint();
  }
  return QWidget::eventFilter(watched, event);
}
