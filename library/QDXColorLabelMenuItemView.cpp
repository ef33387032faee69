/*
 * Draws a row of eight colour swatches inside a menu and turns a click on one into the menu item's
 * action. Pointer moves go through track, which keeps the hovered swatch and its label for
 * painting. A release starts a short timed blink, and only at its end is the action sent and the
 * enclosing QMenu closed. The receiver gets the view as sender and must read the label during that
 * call, because it is reset right afterwards. On each paint the delegate is asked which label to
 * mark as current.
 */
#include "library/QDXColorLabelMenuItemView.h"

#include "library/LabelGradients.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuItem.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Left edges of the swatches, indexed by label. Label 0 stands apart by a step of 24; the others
// follow 19 apart.
constexpr qreal kSwatchX[8] = {20, 44, 63, 82, 101, 120, 139, 158};

QPainterPath ellipse(const QRectF &rect) {
  QPainterPath path;
  path.addEllipse(rect);
  return path;
}

// Two ovals combined under the even-odd rule.
QPainterPath evenOdd(const QRectF &outer, const QRectF &inner) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.addEllipse(outer);
  path.addEllipse(inner);
  return path;
}

QLinearGradient topDown(const QRectF &rect, const QGradientStops &stops) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setStops(stops);
  return gradient;
}

// Level runs from 0 for black to 1 for white, so this also gives the greys.
QColor white(qreal level, qreal alpha = 1) {
  return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

} // namespace

QDXColorLabelMenuItemView::QDXColorLabelMenuItemView(const QRect &frame, QWidget *parent) : QWidget(parent) {
  setGeometry(frame);
  setFixedSize(frame.size());
  // Without tracking, move events would arrive only while a button is held, and hovering would
  // show nothing.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  // Each blink step starts the timer again itself, so the sequence ends as soon as blinkSelection
  // stops doing so.
  _blinkTimer.setSingleShot(true);
  _blinkTimer.setInterval(kBlinkIntervalMs);
  connect(&_blinkTimer, &QTimer::timeout, this, &QDXColorLabelMenuItemView::blinkSelection);
}

// Keeps a flag of its own and does not call QWidget's method of the same name, which is not
// virtual. The widget goes on receiving mouse events, so each handler has to test the flag.
void QDXColorLabelMenuItemView::setEnabled(bool enabled) {
  _enabled = enabled;
  update();
}

void QDXColorLabelMenuItemView::setMenuItem(MenuItem *item) {
  _menuItem = item;
}

// The y value is measured from the bottom edge; use widgetRectForColorViewAtIndex for painting and
// hit tests. An index outside 0 to 7 gives an empty rectangle.
QRectF QDXColorLabelMenuItemView::rectForColorViewAtIndex(qint64 index) {
  if (index < 0 || index > 7) {
    return {};
  }
  return QRectF(kSwatchX[index], 10, 16, 16);
}

// Flips the rectangle to Qt's downward y axis: at height 50 the top is 50 - 10 - 16 = 24, so a
// swatch covers 24 to 40.
QRectF QDXColorLabelMenuItemView::widgetRectForColorViewAtIndex(qint64 index, qreal height) {
  const QRectF r = rectForColorViewAtIndex(index);
  return r.isEmpty() ? r : QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

QGradientStops QDXColorLabelMenuItemView::gradientForLabel(qint64 label) {
  return LabelGradients::swatchGradient(label);
}

QString QDXColorLabelMenuItemView::colorNameForIndex(qint64 index) {
  static const char *const names[] = {"None", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
  if (index < 0 || index > 7) {
    return QString();
  }
  return localizedString(QString::fromLatin1(names[index]));
}

// Swatches are 16 wide and at least 19 apart, so a point lies in one at most. The gaps between
// them give -1.
int QDXColorLabelMenuItemView::swatchAtPoint(const QPointF &point) const {
  for (int i = 0; i < 8; ++i) {
    if (widgetRectForColorViewAtIndex(i, height()).contains(point)) {
      return i;
    }
  }
  return -1;
}

void QDXColorLabelMenuItemView::track(int swatch) {
  if (swatch == _hoveredSwatch) {
    return;
  }
  if (_hoveredSwatch >= 0) {
    // Leaving a swatch keeps its label as the last one tracked.
    _selectedLabel = _hoveredSwatch;
    // Going from a swatch into a gap leaves this false, which hides the ring and the name although
    // the label is kept.
    _trackEntered = false;
  }
  _hoveredSwatch = swatch;
  if (swatch >= 0) {
    _selectedLabel = swatch;
    _trackEntered = true;
  }
  update();
}

void QDXColorLabelMenuItemView::mouseMoveEvent(QMouseEvent *event) {
  if (_enabled) {
    track(swatchAtPoint(event->position()));
  }
  QWidget::mouseMoveEvent(event);
}

void QDXColorLabelMenuItemView::leaveEvent(QEvent *event) {
  if (_enabled) {
    track(-1);
  }
  QWidget::leaveEvent(event);
}

void QDXColorLabelMenuItemView::mouseReleaseEvent(QMouseEvent *event) {
  // Accepted even when nothing is done with it, so the release is not passed on to the parent
  // widget.
  event->accept();
  // A running blink blocks further clicks, so one choice sends one action.
  if (!_enabled || _blink != 0 || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
    return;
  }
  const int swatch = swatchAtPoint(event->position());
  if (swatch < 0) {
    return;
  }
  // The label is the swatch under the click, whatever the pointer's reported path was.
  _hoveredSwatch = swatch;
  _selectedLabel = swatch;
  _clickedLabel = swatch;
  _trackEntered = true;
  _blink = 1;
  update();
  _blinkTimer.start();
}

// The count goes 1, 2, 3, 4, one step per timeout, and the fourth timeout sends the action. The
// ring is hidden at odd counts, so it goes off, on, off and on again before the menu closes.
void QDXColorLabelMenuItemView::blinkSelection() {
  if (_blink > 3) {
    _blink = 0;
    // The pointer may have wandered during the blink: the label is the one clicked.
    _selectedLabel = _clickedLabel;
    sendActionAndClose();
    _selectedLabel = kNotFound;
    update();
    return;
  }
  ++_blink;
  update();
  _blinkTimer.start();
}

void QDXColorLabelMenuItemView::sendActionAndClose() {
  QPointer<QDXColorLabelMenuItemView> guard(this);
  // Without an item or an action nothing is sent, but the menu still closes.
  if (_menuItem && !_menuItem->action().isEmpty()) {
    if (Application *application = Application::shared()) {
      application->sendAction(_menuItem->action(), _menuItem->target(), QVariant::fromValue<QObject *>(this));
    }
  }
  if (!guard) {
    return;
  }
  // Only the nearest menu above the view is closed.
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    if (auto *menu = qobject_cast<QMenu *>(w)) {
      menu->close();
      break;
    }
  }
}

void QDXColorLabelMenuItemView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal h = height();
  qint64 current = _delegate ? _delegate->currentlySelectedLabel(this) : -1;
  // Label 0 means no colour, so an unlabelled item gets no mark.
  if (current == 0) {
    current = -1;
  }
  const QFont baseFont = font();
  for (int i = 0; i < 8; ++i) {
    const QRectF r = widgetRectForColorViewAtIndex(i, h);
    // The ring is 19 wide, exactly the step between the coloured swatches, so neighbouring rings
    // touch without overlapping.
    const QRectF ring = r.adjusted(-1.5, -1.5, 1.5, 1.5);
    // The current label is tested first, so hovering over it shows neither the hover ring nor its
    // name.
    if (i == current) {
      painter.setPen(QPen(white(0.6), 1));
      painter.setBrush(QColor::fromRgbF(0.76f, 0.78f, 0.82f));
      painter.drawEllipse(ring);
    } else if (i == _selectedLabel && _trackEntered) {
      // Only the ring blinks; the name below is drawn at every count.
      if (_blink % 2 == 0) {
        painter.setPen(QPen(white(0.6), 1));
        painter.setBrush(white(0.94));
        painter.drawEllipse(ring);
      }
      QFont nameFont = baseFont;
      nameFont.setPixelSize(13);
      painter.setFont(nameFont);
      painter.setPen(white(0.5));
      const QFontMetricsF metrics(nameFont);
      painter.drawText(QPointF(70, h - 32 - metrics.descent()),
                       QStringLiteral("\u201C%1\u201D").arg(colorNameForIndex(i)));
    }
    const QRectF s = r.adjusted(2, 2, -2, -2);
    const QGradientStops stops = gradientForLabel(i);
    painter.setPen(Qt::NoPen);
    if (!stops.isEmpty()) {
      painter.fillPath(ellipse(s), topDown(s, stops));
    }
    // Gloss over the upper part, a small highlight near the top, and a darker rim.
    const QRectF glossOuter = s.adjusted(1, 1, -1, -1);
    // This oval sits lower than the outer one, which leaves a thin crescent at the top. The part
    // that sticks out at the bottom falls where the gradient is already fully transparent.
    const QRectF glossInner(s.x() + 1, s.y() + 2, s.width() - 2, s.height());
    painter.fillPath(evenOdd(glossOuter, glossInner),
                     topDown(s, {{0.0, white(1, 0.18)}, {0.6, white(1, 0)}, {1.0, white(1, 0)}}));
    QRadialGradient highlight(QPointF(s.center().x(), s.top() + 2), 4);
    highlight.setColorAt(0, white(1, 0.18));
    highlight.setColorAt(1, white(1, 0));
    painter.fillPath(ellipse(s), highlight);
    // The inner oval is one pixel smaller on each side, so only a rim of that width is filled,
    // darker towards the bottom.
    painter.fillPath(evenOdd(s, s.adjusted(1, 1, -1, -1)),
                     topDown(s, {{0.0, QColor(0, 0, 0, 31)}, {1.0, QColor(0, 0, 0, 117)}}));
  }
  QFont captionFont = baseFont;
  captionFont.setPixelSize(14);
  painter.setFont(captionFont);
  // The caption's colour is the only thing painted differently when the view is disabled.
  painter.setPen(_enabled ? palette().color(QPalette::WindowText) : QColor(Qt::lightGray));
  painter.drawText(QPointF(20, h - 32 - QFontMetricsF(captionFont).descent()), localizedString("Label:"));
}
