/*
 * Draws a horizontal slider from shared images and maps a range of doubles onto QSlider's integer
 * positions. QSlider holds the position; painting, hit testing and doubleValue all derive from it.
 * Mouse, key and wheel input goes through runUserAction, which emits sliderAction if the value
 * really changed, while values set in code bypass it. The track rectangle from barRect is shared
 * by drawing and mouse handling, so the knob lands where the user clicks.
 */
#include "workspace/BRVSliderCell.h"

#include "shell/window/MainWindowController.h"
#include "workspace/BRVWorkspaceImages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

struct SliderImages {
  QImage knob, knobInUse, knobInactive;
  QImage trackLeft, trackFill, trackRight;
  QImage trackLeftInactive, trackFillInactive, trackRightInactive;
};

SliderImages &images() {
  // Filled on the first call and shared by all sliders. The images below must stay in the order of
  // the struct's fields, since they are assigned by position.
  static SliderImages shared = [] {
    using BRVWorkspaceImages::imageNamed;
    return SliderImages{imageNamed(QStringLiteral("SliderKnob")),
                        imageNamed(QStringLiteral("SliderKnobInUse")),
                        imageNamed(QStringLiteral("SliderKnobInactive")),
                        imageNamed(QStringLiteral("SliderTrackLeft")),
                        imageNamed(QStringLiteral("SliderTrackFill.tif")),
                        imageNamed(QStringLiteral("SliderTrackRight.tif")),
                        imageNamed(QStringLiteral("SliderTrackLeftInactive.tif")),
                        imageNamed(QStringLiteral("SliderTrackFillInactive.tif")),
                        imageNamed(QStringLiteral("SliderTrackRightInactive.tif"))};
  }();
  return shared;
}

// Left cap, stretched centre, right cap, each as tall as the rectangle.
void drawThreePartImage(QPainter &painter, const QRectF &rect, const QImage &left, const QImage &fill,
                        const QImage &right) {
  // Each cap gets at most half the width, so the two cannot overlap: in a rectangle 6 wide, two
  // caps of 4 shrink to 3 each and the centre has no width.
  const double leftWidth = std::min<double>(left.width(), rect.width() / 2);
  const double rightWidth = std::min<double>(right.width(), rect.width() / 2);
  painter.drawImage(QRectF(rect.x(), rect.y(), leftWidth, rect.height()), left);
  painter.drawImage(
      QRectF(rect.x() + leftWidth, rect.y(), rect.width() - leftWidth - rightWidth, rect.height()), fill);
  painter.drawImage(QRectF(rect.right() - rightWidth, rect.y(), rightWidth, rect.height()), right);
}

constexpr double kTrackInset = 10.0;

} // namespace

void BRVSliderCell::initialize() {
  images();
}

BRVSliderCell::BRVSliderCell(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
  initialize();
  setFocusPolicy(Qt::NoFocus);
  setDoubleRange(0, 1, 1000);
  // The guarded pointer turns null when the widget is destroyed, so a late notification does
  // nothing.
  QPointer<BRVSliderCell> self(this);
  _redrawObserver = NotificationCenter::defaultCenter()->addScopedObserver(
      this, CustomViewsNeedRedrawingNotification, {}, [self](const Notification &) {
        if (self) {
          self->update();
        }
      });
}

BRVSliderCell::~BRVSliderCell() = default;

void BRVSliderCell::setDoubleRange(double minimum, double maximum, int steps) {
  _minimum = minimum;
  _maximum = maximum;
  _steps = steps;
  // With steps, the integer range is 0 to steps, a page is a tenth of it and a single step a
  // hundredth, but at least 1: 1000 steps give 100 and 10. The integer position is not converted
  // to the new range, so callers that change the range should set the double value again.
  if (steps > 0) {
    setRange(0, steps);
    setPageStep(std::max(1, steps / 10));
    setSingleStep(std::max(1, steps / 100));
  } else {
    setRange(static_cast<int>(std::lround(minimum)), static_cast<int>(std::lround(maximum)));
    setPageStep(1);
    setSingleStep(1);
  }
}

double BRVSliderCell::doubleValue() const {
  if (_steps <= 0) {
    return value();
  }
  // With a range of 0.5 to 2 and 1000 steps, position 400 reads as 0.5 + 1.5 * 0.4 = 1.1.
  return _minimum + (_maximum - _minimum) * value() / _steps;
}

void BRVSliderCell::setDoubleValue(double value) {
  // NaN and infinities become the minimum, because they cannot be rounded to an integer.
  if (!std::isfinite(value)) {
    value = _minimum;
  }
  if (_steps <= 0) {
    setValue(static_cast<int>(std::lround(value)));
    return;
  }
  const double span = _maximum - _minimum;
  // The value snaps to the nearest step and is held within the range; in a range of 0.5 to 2 with
  // 1000 steps, 1.1 becomes position 400 and 3 becomes 1000. An empty range puts the knob at the
  // start.
  const double fraction = span > 0 ? (value - _minimum) / span : 0.0;
  setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * _steps)));
}

QRectF BRVSliderCell::barRect(const QRectF &rect) const {
  const double fillHeight = images().trackFill.isNull() ? 4 : images().trackFill.height();
  // Rounded to keep the track on whole units: a height of 22 and a track of 4 give an offset of 9.
  // The inset at both ends leaves room for the half of the knob that sticks out there.
  const float offset = std::round(static_cast<float>((rect.height() - fillHeight) / 2));
  return QRectF(rect.x() + kTrackInset, rect.y() + offset, rect.width() - 2 * kTrackInset, fillHeight);
}

QRectF BRVSliderCell::knobRect() const {
  const QImage knob = knobImage();
  const QSizeF size = knob.isNull() ? QSizeF(14, 14) : QSizeF(knob.size());
  const QRectF bar = barRect(QRectF(rect()));
  const int span = maximum() - minimum();
  const double fraction = span > 0 ? double(value() - minimum()) / span : 0.0;
  // The knob's centre, not its edge, travels along the track. In a widget 120 wide the track runs
  // from 10 to 110, so a knob 14 wide starts at x = 53 when halfway.
  const double x = bar.x() - size.width() / 2 + bar.width() * fraction;
  return QRectF(std::round(x), std::round((height() - size.height()) / 2), size.width(), size.height());
}

double BRVSliderCell::barOpacity() const {
  return BRVWorkspaceImages::windowHasActiveLook(this) && !isEnabled() ? 0.5 : 1.0;
}

QImage BRVSliderCell::knobImage() const {
  const SliderImages &shared = images();
  // The order decides: an inactive window hides the pressed look, and a pressed knob keeps it even
  // if the slider is disabled meanwhile.
  if (!BRVWorkspaceImages::windowHasActiveLook(this)) {
    return shared.knobInactive;
  }
  if (_isPressed) {
    return shared.knobInUse;
  }
  return isEnabled() ? shared.knob : shared.knobInactive;
}

void BRVSliderCell::drawBarInside(QPainter &painter, const QRectF &rect) const {
  const SliderImages &shared = images();
  const QRectF bar = barRect(rect);
  // Saved and restored so that the reduced opacity of a disabled track does not carry over to the
  // knob, which is painted next.
  painter.save();
  painter.setOpacity(barOpacity());
  if (BRVWorkspaceImages::windowHasActiveLook(this)) {
    drawThreePartImage(painter, bar, shared.trackLeft, shared.trackFill, shared.trackRight);
  } else {
    drawThreePartImage(painter, bar, shared.trackLeftInactive, shared.trackFillInactive,
                       shared.trackRightInactive);
  }
  if (tickPosition() != QSlider::NoTicks && maximum() > minimum()) {
    // One mark for each integer position, both ends included, so a range of 4 gets five. The added
    // half centres the one-unit pen on a pixel column.
    const int ticks = maximum() - minimum();
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    for (int i = 0; i <= ticks; ++i) {
      const double x = std::round(bar.x() + bar.width() * i / ticks) + 0.5;
      painter.drawLine(QPointF(x, bar.bottom() + 4), QPointF(x, bar.bottom() + 7));
    }
  }
  painter.restore();
}

void BRVSliderCell::drawKnob(QPainter &painter, const QRectF &knob) const {
  painter.drawImage(knob.topLeft(), knobImage());
}

void BRVSliderCell::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  drawBarInside(painter, QRectF(rect()));
  drawKnob(painter, knobRect());
}

QSize BRVSliderCell::sizeHint() const {
  return QSize(120, 22);
}

QSize BRVSliderCell::minimumSizeHint() const {
  return QSize(2 * static_cast<int>(kTrackInset) + 16, 22);
}

void BRVSliderCell::runUserAction(const std::function<void()> &change) {
  // Comparing before and after means a drag within one step, or a key press at the end of the
  // range, sends no signal. The signal comes after the change, so receivers read the new value.
  const int before = value();
  _inUserAction = true;
  change();
  _inUserAction = false;
  if (value() != before) {
    Q_EMIT sliderAction();
  }
}

void BRVSliderCell::setValueFromPosition(double x) {
  const QRectF bar = barRect(QRectF(rect()));
  // The inverse of knobRect: on a track from 10 to 110, x = 60 gives 0.5. Positions beyond the
  // ends are held at them, so a drag may leave the widget.
  const double fraction = bar.width() > 0 ? std::clamp((x - bar.x()) / bar.width(), 0.0, 1.0) : 0.0;
  runUserAction(
      [&] { setValue(minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum())))); });
}

void BRVSliderCell::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    QSlider::mousePressEvent(event);
    return;
  }
  _isPressed = true;
  setSliderDown(true);
  setValueFromPosition(event->position().x());
  // Needed even if the value stayed the same, because the knob changes to its pressed image.
  update();
  event->accept();
}

void BRVSliderCell::mouseMoveEvent(QMouseEvent *event) {
  if (!_isPressed) {
    QSlider::mouseMoveEvent(event);
    return;
  }
  setValueFromPosition(event->position().x());
  event->accept();
}

void BRVSliderCell::mouseReleaseEvent(QMouseEvent *event) {
  if (!_isPressed) {
    QSlider::mouseReleaseEvent(event);
    return;
  }
  _isPressed = false;
  setSliderDown(false);
  update();
  event->accept();
  // Sent last, so receivers already see isPressed() as false. A plain click sends it too, even if
  // the value did not change.
  Q_EMIT trackingEnded();
}

void BRVSliderCell::keyPressEvent(QKeyEvent *event) {
  // QSlider works out the new position from the page and single steps; the wrapper only detects
  // whether it moved.
  runUserAction([&] { QSlider::keyPressEvent(event); });
}

void BRVSliderCell::wheelEvent(QWheelEvent *event) {
  runUserAction([&] { QSlider::wheelEvent(event); });
}
