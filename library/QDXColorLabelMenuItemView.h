#pragma once

// The colour-label picker shown in place of the label item's title in the library's context menu:
// the caption "Label:", eight round swatches (no label and the seven colours), the name of the colour
// under the pointer, and on a click a short blink, after which the enclosing menu item's action is
// sent with this view as sender and the menu closes.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <limits>

#include "platform/ui/MenuItem.h"
class QDXColorLabelMenuItemView;

class QDXColorLabelMenuItemViewDelegate {
public:
  virtual ~QDXColorLabelMenuItemViewDelegate() = default;
  // The label of the video the menu concerns; -1 when there is none.
  virtual qint64 currentlySelectedLabel(QDXColorLabelMenuItemView *view) = 0;
};

class QDXColorLabelMenuItemView : public QWidget {
  Q_OBJECT
public:
  static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
  static constexpr int kBlinkIntervalMs = 65;

  explicit QDXColorLabelMenuItemView(const QRect &frame = QRect(0, 0, 178, 50), QWidget *parent = nullptr);

  // Not owned; the owner clears it before it goes away.
  QDXColorLabelMenuItemViewDelegate *delegate() const { return _delegate; }
  void setDelegate(QDXColorLabelMenuItemViewDelegate *delegate) { _delegate = delegate; }

  // The picker's own enabled flag (set by the menu validation); a disabled picker ignores the pointer.
  // It hides QWidget's flag on purpose: the widget itself stays enabled so that it keeps painting.
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool enabled);

  // The menu item whose action the picker sends.
  void setMenuItem(MenuItem *item);

  // The label the action applies: the swatch last clicked, 0 to 7; kNotFound after the action.
  qint64 selectedLabel() const { return _selectedLabel; }
  bool isTrackEntered() const { return _trackEntered; }
  int blink() const { return _blink; }

  // In the view's own coordinates, with y growing upwards from the bottom edge (16 x 16 at y = 10);
  // empty outside 0 to 7.
  static QRectF rectForColorViewAtIndex(qint64 index);
  // The same rectangle in widget coordinates (y downwards) for a view `height` high.
  static QRectF widgetRectForColorViewAtIndex(qint64 index, qreal height);
  static QGradientStops gradientForLabel(qint64 label);
  static QString colorNameForIndex(qint64 index);
  // The swatch under a widget point; -1 in a gap or outside.
  int swatchAtPoint(const QPointF &point) const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void blinkSelection();
  void sendActionAndClose();
  void track(int swatch);

  QDXColorLabelMenuItemViewDelegate *_delegate = nullptr;
  QPointer<MenuItem> _menuItem;
  qint64 _selectedLabel = kNotFound;
  int _hoveredSwatch = -1;
  qint64 _clickedLabel = kNotFound;
  bool _trackEntered = false;
  int _blink = 0;
  bool _enabled = false;
  QTimer _blinkTimer;
};
