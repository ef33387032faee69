#pragma once

// A split view with subviews side by side and vertical dividers between them, driven by a delegate
// that constrains divider positions, decides which subviews collapse and which take up a resize.
// Positions are x coordinates in the split view: the position of divider i is the right edge of
// subview i.

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QPainter;

class SplitView;

// Name of the notifications the split view posts on the default centre, object: the split view.
inline constexpr const char *NSSplitViewWillResizeSubviewsNotification =
    "NSSplitViewWillResizeSubviewsNotification";
inline constexpr const char *NSSplitViewDidResizeSubviewsNotification =
    "NSSplitViewDidResizeSubviewsNotification";

class SplitViewDelegate {
public:
  virtual ~SplitViewDelegate() = default;

  // An extra area, in split view coordinates, from which divider `dividerIndex` can be dragged.
  virtual QRect additionalEffectiveRectOfDividerAtIndex(SplitView *splitView, int dividerIndex);
  virtual double constrainMinCoordinate(SplitView *splitView, double proposedMinimumPosition,
                                        int dividerIndex);
  virtual double constrainMaxCoordinate(SplitView *splitView, double proposedMaximumPosition,
                                        int dividerIndex);
  // Where a divider the user drags goes, before the limits above apply (a snap, say).
  virtual double constrainSplitPosition(SplitView *splitView, double proposedPosition, int dividerIndex);
  // Whether the subview takes part in a resize of the split view (NO: it keeps its width).
  virtual bool shouldAdjustSizeOfSubview(SplitView *splitView, QWidget *subview);
  virtual bool canCollapseSubview(SplitView *splitView, QWidget *subview);
  virtual bool shouldCollapseSubview(SplitView *splitView, QWidget *subview,
                                     int forDoubleClickOnDividerAtIndex);
  virtual bool shouldHideDividerAtIndex(SplitView *splitView, int dividerIndex);
  // Called with the split view whose subviews are about to change (the notification's object).
  virtual void splitViewWillResizeSubviews(SplitView *object);
  virtual void splitViewDidResizeSubviews(SplitView *object);
};

class SplitView : public QWidget {
  Q_OBJECT

public:
  explicit SplitView(QWidget *parent = nullptr);
  ~SplitView() override;

  // Appends a subview; an existing child of the split view added by a layout is adopted.
  void addSubview(QWidget *subview);
  QList<QWidget *> subviews() const;

  SplitViewDelegate *delegate() const { return _delegate; }
  void setDelegate(SplitViewDelegate *delegate);

  int dividerThickness() const { return _dividerThickness; }
  void setDividerThickness(int thickness);

  // Moves divider `dividerIndex` to `position`, within the delegate's limits; a position short of
  // the minimum collapses the subview before it when the delegate allows that, and one beyond
  // the maximum collapses the subview after it likewise.
  void setPosition(double position, int ofDividerAtIndex);
  double positionOfDividerAtIndex(int dividerIndex) const;

  bool isSubviewCollapsed(QWidget *subview) const;

  // The frame a subview has (zero width while collapsed).
  QRect frameOfSubview(int index) const;

  // Lays the subviews out again after a change of size.
  void adjustSubviews();
  // Places the divider's drag areas again (after the delegate's extra area moved).
  void updateDividerAreas() { updateGrabAreas(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  // Draws one divider; the base fills it in the palette's mid colour.
  virtual void drawDividerInRect(QPainter &painter, const QRect &rect);

  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Pane {
    QPointer<QWidget> view;
    int width = 0;
    bool collapsed = false;
  };

  int availableWidth() const;
  int leftEdgeOfSubview(int index) const;
  int dividerAt(const QPoint &point) const;
  void distributeWidth(int delta);
  void applyGeometry();
  void willResize();
  void didResize();
  void updateGrabAreas();
  bool handleDrag(QEvent *event, int dividerIndex);

  QList<Pane> _panes;
  SplitViewDelegate *_delegate = nullptr;
  int _dividerThickness = 1;
  int _draggedDivider = -1;
  int _dragOffset = 0;
  int _lastWidth = -1;
  QList<QWidget *> _grabAreas;
};
