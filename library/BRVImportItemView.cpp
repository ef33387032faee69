/*
 * Draws the rounded tile and sorts mouse presses by whether they hit it. A hit is passed on as a
 * signal with its modifiers, from which the grid works out the selection; a miss is broadcast so
 * that the tiles deselect themselves. The selected flag is set from outside and affects only the
 * painting.
 */
#include "library/BRVImportItemView.h"

#include "platform/foundation/NotificationCenter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kInset = 5.0;
constexpr double kRadius = 8.0;

QPainterPath roundedPath(const QRectF &rect) {
  QPainterPath path;
  path.addRoundedRect(rect, kRadius, kRadius);
  return path;
}

} // namespace

BRVImportItemView::BRVImportItemView(QWidget *parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
}

void BRVImportItemView::setSelected(bool selected) {
  if (_selected != selected) {
    _selected = selected;
    update();
  }
}

QRectF BRVImportItemView::tileRect() const {
  return QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
}

// In a 250 by 236 tile the drawn shape spans x 5 to 245 and y 5 to 231, the hit shape x 6 to 246
// and y 7 to 233. A press at (5.5, 118) is therefore on the drawn edge but counts as margin.
bool BRVImportItemView::hitsTile(const QPointF &point) const {
  // The hit shape sits one point to the right and two points lower than the drawn tile.
  return roundedPath(tileRect().translated(1.0, 2.0)).contains(point);
}

void BRVImportItemView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Around the rounded tile the grid's own background shows.
  const QRectF tile = tileRect();
  const QPainterPath path = roundedPath(tile);
  const double grey = _selected ? 0.2 : 0.3;
  painter.fillPath(path, QColor::fromRgbF(grey, grey, grey, 1.0));
  QPen pen;
  if (_selected) {
    pen = QPen(palette().color(QPalette::Active, QPalette::Highlight), 3.0);
  } else {
    pen = QPen(QColor::fromRgbF(0.73, 0.73, 0.73, 1.0), 1.0);
  }
  // The line is centred on the path, so the 3-wide selection outline reaches 1.5 beyond the tile
  // and still fits into the inset of 5.
  painter.setPen(pen);
  painter.drawPath(path);
}

void BRVImportItemView::mousePressEvent(QMouseEvent *event) {
  if (hitsTile(event->position())) {
    Q_EMIT tileClicked(event->modifiers());
    QWidget::mousePressEvent(event);
    // The base handler ignores the press. Without accepting it again it would reach the grid's
    // canvas, which would clear the selection just made.
    event->accept();
    return;
  }
  event->accept();
  // A Ctrl press that misses the tile keeps the selection gathered so far.
  if (event->modifiers() & Qt::ControlModifier) {
    return;
  }
  NotificationCenter::defaultCenter()->post(ImportItemDeselectedNotification, NotificationObject(this));
}

void BRVImportItemView::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  update();
}

void BRVImportItemView::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}
