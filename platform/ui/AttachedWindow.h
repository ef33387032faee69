#pragma once

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QWidget>

// A bubble with an arrow that points at a point of its parent window, drawn around a content view.
// Wayland lets no program place top-level windows, so the bubble is an overlay child of the parent
// window's widget: "attached" means shown above the window's own content. It is made hidden.
class AttachedWindow : public QWidget {
  Q_OBJECT
public:
  // Which side of the point the bubble lies on (its arrow is on the opposite edge).
  enum class Side { Right, Left, Top, Bottom };

  // `point` is in the parent window's coordinates; `distance` lies between the arrow's tip and it.
  AttachedWindow(QWidget *contentView, const QPointF &point, QWidget *parentWindow, Side side,
                 qreal distance);

  QWidget *contentView() const { return _contentView; }
  QWidget *parentWindow() const { return _parentWindow; }
  QPointF point() const { return _point; }
  Side side() const { return _side; }
  // Moves the bubble at once.
  void setPoint(const QPointF &point, Side side);

  qreal viewMargin() const { return _viewMargin; }
  void setViewMargin(qreal margin);
  qreal arrowLength() const { return _arrowLength; }
  void setArrowLength(qreal length);
  QColor backgroundColor() const { return _backgroundColor; }
  void setBackgroundColor(const QColor &color);

  // Attaching shows the bubble above everything else of the parent window; removing hides it.
  bool isAttached() const { return _attached; }
  void attachToParentWindow();
  void removeFromParentWindow();
  void orderOut();

  // The arrow's tip in the parent window's coordinates (where the bubble points now).
  QPointF arrowTip() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void updateGeometryForPoint();

  QPointer<QWidget> _contentView;
  QPointer<QWidget> _parentWindow;
  QPointF _point;
  Side _side;
  qreal _distance;
  qreal _viewMargin = 0;
  qreal _arrowLength = 16;
  qreal _cornerRadius = 6;
  QColor _backgroundColor = QColor::fromRgbF(0, 0, 0, 0.8F);
  bool _attached = false;
};
