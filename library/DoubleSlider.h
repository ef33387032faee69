#pragma once

// A control with two knobs that choose a range, from a low value to a high value, within a minimum and
// a maximum: a rounded gradient track and two bracket-shaped knobs whose notches face each other, all
// drawn with layers. The video details editor uses it as its trim slider (0 to 100 percent).
//
// The signal `action` stands for the platform's target and action: sent while a knob is dragged when
// the control is continuous, and once more when it is released.

#include "platform/layers/GradientLayer.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/ShapeLayer.h"

#include <cmath>
#include <memory>

enum class DoubleSliderKnob { noKnob = 0, lowKnob = 1, highKnob = 2 };

class DoubleSlider : public LayerHostWidget {
  Q_OBJECT

public:
  explicit DoubleSlider(QWidget *parent = nullptr);
  ~DoubleSlider() override;

  double minimumValue() const { return _minimumValue; }
  void setMinimumValue(double value);
  double maximumValue() const { return _maximumValue; }
  void setMaximumValue(double value);
  double lowValue() const { return _lowValue; }
  void setLowValue(double value);
  double highValue() const { return _highValue; }
  void setHighValue(double value);

  DoubleSliderKnob draggingKnob() const { return _draggingKnob; }
  void setDraggingKnob(DoubleSliderKnob knob);

  bool isContinuous() const { return _continuous; }
  void setContinuous(bool continuous) { _continuous = continuous; }

  // The control's scalar value is the high value.
  double doubleValue() const { return _highValue; }
  void setDoubleValue(double value) { setHighValue(value); }
  float floatValue() const { return float(_highValue); }
  void setFloatValue(float value) { setHighValue(value); }
  // Truncated toward zero; 0 for a value that is not finite, the type's limit beyond its range.
  int intValue() const;
  void setIntValue(int value) { setHighValue(value); }
  qint64 integerValue() const;
  void setIntegerValue(qint64 value) { setHighValue(double(value)); }

  // The value a point at `x` (the control's coordinates) picks for `knob` (clamped to the scale).
  double valueForLocation(double x, DoubleSliderKnob knob) const;

  // Layers (for tests and drawing).
  std::shared_ptr<GradientLayer> trackLayer() const { return _trackLayer; }
  std::shared_ptr<ShapeLayer> lowKnobLayer() const { return _lowKnobLayer; }
  std::shared_ptr<ShapeLayer> highKnobLayer() const { return _highKnobLayer; }
  static constexpr double trackHeight = 4.0;

  // Knob positions are whole points, halves rounded away from zero.
  static double wholePoint(double x) { return std::round(x); }

  // Lays the track and the knobs out for the current size and values.
  void layoutTrackAndKnobs();

  QSize sizeHint() const override { return QSize(200, 22); }

Q_SIGNALS:
  void action();

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  std::shared_ptr<ShapeLayer> makeKnobLayer(DoubleSliderKnob knob) const;
  void resolveValues();
  void updateKnobColors();
  void dragTo(double x);
  // The usable length of the track and the scale in points per unit (0 for an empty scale).
  double usableLength() const;
  double scale() const;

  double _minimumValue = 0.0;
  double _maximumValue = 1.0;
  double _lowValue = 0.0;
  double _highValue = 1.0;
  DoubleSliderKnob _draggingKnob = DoubleSliderKnob::noKnob;
  bool _resolutionRecursionFlag = false;
  bool _continuous = false;
  std::shared_ptr<Layer> _rootLayer;
  std::shared_ptr<GradientLayer> _trackLayer;
  std::shared_ptr<ShapeLayer> _lowKnobLayer;
  std::shared_ptr<ShapeLayer> _highKnobLayer;
};
