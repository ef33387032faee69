#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QImage>
#include <QSlider>

// The workspace's image-drawn horizontal slider: a three-part track (active, inactive window) and a
// knob image (normal, pressed, inactive). It keeps a double value over an integer range of steps, and
// tells user changes (mouse, keys, wheel) apart from changes made in code.
class BRVSliderCell : public QSlider {
  Q_OBJECT
public:
  explicit BRVSliderCell(QWidget *parent = nullptr);
  ~BRVSliderCell() override;

  // The nine shared images, loaded once.
  static void initialize();

  bool isPressed() const { return _isPressed; }

  // The value range in doubles; `steps` integer positions between them (0 keeps whole numbers).
  void setDoubleRange(double minimum, double maximum, int steps = 0);
  double doubleValue() const;
  void setDoubleValue(double value);
  double minimumDoubleValue() const { return _minimum; }
  double maximumDoubleValue() const { return _maximum; }

  // Drawing, as the platform's slider cell would ask for it.
  void drawBarInside(QPainter &painter, const QRectF &rect) const;
  void drawKnob(QPainter &painter, const QRectF &knobRect) const;
  // The track's rectangle for the widget's rectangle, and the knob's for the current value.
  QRectF barRect(const QRectF &rect) const;
  QRectF knobRect() const;
  // The opacity the bar is drawn with: half in an active window while disabled, else full.
  double barOpacity() const;
  // The knob image for the current state.
  QImage knobImage() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

Q_SIGNALS:
  // The user moved the slider (the slider's action).
  void sliderAction();
  // A mouse drag of the knob ended.
  void trackingEnded();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  void setValueFromPosition(double x);
  void runUserAction(const std::function<void()> &change);

  bool _isPressed = false;
  bool _inUserAction = false;
  double _minimum = 0;
  double _maximum = 1;
  int _steps = 0;
  ScopedObserver _redrawObserver;
};
