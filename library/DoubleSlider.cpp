/*
 * Keeps two ordered values inside a scale and maps them to knob positions, and pointer positions
 * back to values. The setters adjust their own pair and pass through resolveValues(), which clamps
 * and lays out again. A press picks a knob, and moves feed its position to the same setters until
 * release lets it go. Only the mouse handlers emit the action; setting a value from code is
 * silent.
 */
#include "library/DoubleSlider.h"

#include "platform/layers/LayerTransaction.h"

#include <QMouseEvent>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace {

// The knob outlines in makeKnobLayer() are drawn by hand for this 14 by 20 box, so a new size
// needs new outlines too.
constexpr double kKnobWidth = 14.0;
constexpr double kKnobHeight = 20.0;

double clamp(double value, double minimum, double maximum) {
  if (value > maximum) {
    return maximum;
  }
  if (value < minimum) {
    return minimum;
  }
  return value;
}

} // namespace

DoubleSlider::DoubleSlider(QWidget *parent) : LayerHostWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(int(kKnobHeight) + 2);
  _rootLayer = Layer::make();

  _trackLayer = Layer::make<GradientLayer>();
  _trackLayer->setColors({QColor(Qt::lightGray), QColor(Qt::gray)});
  _trackLayer->setBorderColor(QColor(Qt::gray));
  _trackLayer->setBorderWidth(0.5);
  _trackLayer->setCornerRadius(2.0);
  _trackLayer->setMasksToBounds(true);
  _rootLayer->addSublayer(_trackLayer);

  _lowKnobLayer = makeKnobLayer(DoubleSliderKnob::lowKnob);
  // The low knob hangs left of its position and the high knob right of its own. The inner edges
  // mark the values, and equal values make the knobs touch instead of overlap.
  _lowKnobLayer->setAnchorPoint(QPointF(1.0, 0.5));
  _rootLayer->addSublayer(_lowKnobLayer);
  _highKnobLayer = makeKnobLayer(DoubleSliderKnob::highKnob);
  _highKnobLayer->setAnchorPoint(QPointF(0.0, 0.5));
  _rootLayer->addSublayer(_highKnobLayer);

  setLayer(_rootLayer);
  setWantsLayer(true);
  layoutTrackAndKnobs();
}

DoubleSlider::~DoubleSlider() = default;

std::shared_ptr<ShapeLayer> DoubleSlider::makeKnobLayer(DoubleSliderKnob knob) const {
  auto layer = Layer::make<ShapeLayer>();
  layer->setBounds(QRectF(0, 0, kKnobWidth, kKnobHeight));
  QPainterPath path;
  if (knob == DoubleSliderKnob::lowKnob) {
    // A bracket with a V-shaped notch on its right side, its left corners rounded by 3.
    path.moveTo(7, 0);
    path.lineTo(14, 0);
    path.lineTo(8, 6);
    path.lineTo(8, 14);
    path.lineTo(14, 20);
    path.lineTo(3, 20);
    path.quadTo(0, 20, 0, 17);
    path.lineTo(0, 3);
    path.quadTo(0, 0, 3, 0);
  } else {
    // The low knob's outline mirrored, each x becoming 14 - x: the notch corner (8, 6) is (6, 6)
    // here.
    path.moveTo(7, 0);
    path.lineTo(11, 0);
    path.quadTo(14, 0, 14, 3);
    path.lineTo(14, 17);
    path.quadTo(14, 20, 11, 20);
    path.lineTo(0, 20);
    path.lineTo(6, 14);
    path.lineTo(6, 6);
    path.lineTo(0, 0);
  }
  path.closeSubpath();
  const double pixelRatio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  layer->setPath(path.translated(0.5 / pixelRatio, 0.5 / pixelRatio));
  layer->setStrokeColor(QColor(Qt::lightGray));
  layer->setLineWidth(1.0 / pixelRatio);
  layer->setFillColor(Qt::white);
  layer->setShadowColor(Qt::black);
  layer->setShadowOffset(QPointF(0, -0.5));
  layer->setShadowRadius(0.5);
  layer->setShadowOpacity(0.6F);
  return layer;
}

// A minimum above the maximum pushes the maximum along: on a scale of 0 to 100, setting 120 makes
// both limits 120, and both values follow. Set the limits before the values: on a new control (0
// to 1), a high value of 80 is cut to 1.
void DoubleSlider::setMinimumValue(double value) {
  _minimumValue = value;
  if (_maximumValue < value) {
    _maximumValue = value;
  }
  resolveValues();
}

void DoubleSlider::setMaximumValue(double value) {
  _maximumValue = value;
  if (_minimumValue > value) {
    _minimumValue = value;
  }
  resolveValues();
}

// Unlike the limits, a value never pushes its partner but stops at it: with 20 and 60, a low value
// of 80 becomes 60. To move the whole range upwards, set the high value first.
void DoubleSlider::setLowValue(double value) {
  _lowValue = value;
  if (_highValue < value) {
    _lowValue = _highValue;
  }
  resolveValues();
}

void DoubleSlider::setHighValue(double value) {
  _highValue = value;
  if (_lowValue > value) {
    _highValue = _lowValue;
  }
  resolveValues();
}

void DoubleSlider::resolveValues() {
  // A nested call returns at once; the outer one finishes the clamping and layout.
  if (_resolutionRecursionFlag) {
    return;
  }
  _resolutionRecursionFlag = true;
  _lowValue = clamp(_lowValue, _minimumValue, _maximumValue);
  _highValue = clamp(_highValue, _minimumValue, _maximumValue);
  if (_highValue < _lowValue) {
    _highValue = _lowValue;
  }
  layoutTrackAndKnobs();
  _resolutionRecursionFlag = false;
}

int DoubleSlider::intValue() const {
  if (!std::isfinite(_highValue)) {
    return 0;
  }
  // The limits are tested before the cast because converting a double outside the type's range is
  // undefined. In between, 99.9 gives 99 and -2.7 gives -2.
  if (_highValue >= double(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (_highValue <= double(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return int(std::trunc(_highValue));
}

qint64 DoubleSlider::integerValue() const {
  if (!std::isfinite(_highValue)) {
    return 0;
  }
  // As a double this constant rounds up to 2^63, one more than the type holds, so equality must
  // count as too large.
  if (_highValue >= 9223372036854775807.0) {
    return std::numeric_limits<qint64>::max();
  }
  if (_highValue <= -9223372036854775808.0) {
    return std::numeric_limits<qint64>::min();
  }
  return qint64(std::trunc(_highValue));
}

void DoubleSlider::setDraggingKnob(DoubleSliderKnob knob) {
  _draggingKnob = knob;
  updateKnobColors();
}

void DoubleSlider::updateKnobColors() {
  LayerTransaction::Scope transaction(0.0, true);
  const QColor pressed = QColor::fromRgbF(0.9F, 0.9F, 0.9F, 1.0F);
  _lowKnobLayer->setFillColor(_draggingKnob == DoubleSliderKnob::lowKnob ? pressed : QColor(Qt::white));
  _highKnobLayer->setFillColor(_draggingKnob == DoubleSliderKnob::highKnob ? pressed : QColor(Qt::white));
}

// Leaves a knob's width and 2 points of margin at each end: 168 of 200 points.
double DoubleSlider::usableLength() const {
  return width() - (kKnobWidth + 2) - (kKnobWidth + 2);
}

double DoubleSlider::scale() const {
  const double range = _maximumValue - _minimumValue;
  // An empty scale puts both knobs at its start instead of dividing by zero.
  return range > 0 ? usableLength() / range : 0.0;
}

// At 200 points wide, a scale of 0 to 100 has 1.68 points per unit, so values 25 and 75 put the
// knobs at 58 and 142. Both count from the same start, 16, because their anchors are the inner
// edges. The track is 196 wide, ending 2 points from each side.
void DoubleSlider::layoutTrackAndKnobs() {
  LayerTransaction::Scope transaction(0.0, true);
  const double w = width();
  const double h = height();
  const double lw = _lowKnobLayer->bounds().width();
  const double hw = _highKnobLayer->bounds().width();
  const double u = w - (lw + 2) - (hw + 2);
  _trackLayer->setBounds(QRectF(0, 0, std::max(0.0, u + lw + hw), trackHeight));
  _trackLayer->setPosition(QPointF(w / 2, h / 2));
  const double s = scale();
  _lowKnobLayer->setPosition(QPointF(wholePoint(s * (_lowValue - _minimumValue) + lw + 2), h / 2));
  _highKnobLayer->setPosition(QPointF(wholePoint(s * (_highValue - _minimumValue) + lw + 2), h / 2));
  update();
}

double DoubleSlider::valueForLocation(double x, DoubleSliderKnob knob) const {
  const double lw = _lowKnobLayer->bounds().width();
  const double hw = _highKnobLayer->bounds().width();
  // Moves the point from the knob's middle to its inner edge, so the middle yields the knob's own
  // value. In the layout example the low knob spans 44 to 58: x = 51 gives (51 + 7 - 16) / 1.68 =
  // 25.
  double offset = 0.0;
  if (knob == DoubleSliderKnob::lowKnob) {
    offset = lw / 2;
  } else if (knob == DoubleSliderKnob::highKnob) {
    offset = -hw / 2;
  }
  const double s = scale();
  if (s == 0.0) {
    return _minimumValue;
  }
  return clamp(_minimumValue + (x + offset - (lw + 2)) / s, _minimumValue, _maximumValue);
}

void DoubleSlider::dragTo(double x) {
  if (_draggingKnob == DoubleSliderKnob::noKnob) {
    return;
  }
  const double value = valueForLocation(x, _draggingKnob);
  if (_draggingKnob == DoubleSliderKnob::lowKnob) {
    // The setter stops this knob at the other one, so a drag cannot cross them.
    setLowValue(value);
  } else {
    setHighValue(value);
  }
}

void DoubleSlider::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    LayerHostWidget::mousePressEvent(event);
    return;
  }
  const QPointF point = event->position();
  Layer *hit = hitTestLayer(viewPointFromWidgetPoint(point));
  DoubleSliderKnob knob;
  if (hit == _lowKnobLayer.get()) {
    knob = DoubleSliderKnob::lowKnob;
  } else if (hit == _highKnobLayer.get()) {
    knob = DoubleSliderKnob::highKnob;
  } else {
    // On the bare track only points below the low value take the low knob, whichever knob is
    // nearer. With 25 and 75 as above, x = 66 means about 29.8, so the high knob comes down to
    // about 25.6.
    knob = valueForLocation(point.x(), DoubleSliderKnob::noKnob) < _lowValue ? DoubleSliderKnob::lowKnob
                                                                             : DoubleSliderKnob::highKnob;
  }
  // Must precede the move below, which does nothing while no knob is chosen.
  setDraggingKnob(knob);
  // The chosen knob jumps under the pointer at once.
  mouseMoveEvent(event);
}

void DoubleSlider::mouseMoveEvent(QMouseEvent *event) {
  if (_draggingKnob == DoubleSliderKnob::noKnob) {
    return;
  }
  dragTo(event->position().x());
  if (_continuous) {
    Q_EMIT action();
  }
}

void DoubleSlider::mouseReleaseEvent(QMouseEvent *event) {
  if (_draggingKnob == DoubleSliderKnob::noKnob) {
    return;
  }
  // Takes in the final position first; a continuous control therefore sends the action here and
  // again below.
  mouseMoveEvent(event);
  // Sent once more at release, whether continuous or not; it still sees the dragged knob.
  Q_EMIT action();
  setDraggingKnob(DoubleSliderKnob::noKnob);
}

void DoubleSlider::resizeEvent(QResizeEvent *event) {
  LayerHostWidget::resizeEvent(event);
  layoutTrackAndKnobs();
}
