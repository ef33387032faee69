#pragma once

// Limits of the workspace's Video B | Video A split: each pane keeps at least a third of the width (and
// 300 points; a split too narrow for both keeps the left pane at its minimum), the divider snaps to the
// middle, either pane may be collapsed by dragging, never by a double-click.

#include "shell/window/SplitView.h"

#include <QPointer>

class MovieAreaViewControllerSplitViewDelegate : public SplitViewDelegate {
public:
  static constexpr double kPaneMinimumWidth = 300.0;
  static constexpr double kSnapDistance = 10.0;

  // Outlets, connected when the workspace's layout is loaded.
  SplitView *splitView() const { return _splitView; }
  void setSplitView(SplitView *splitView) { _splitView = splitView; }
  QWidget *splitViewLeftView() const { return _splitViewLeftView; }
  void setSplitViewLeftView(QWidget *view) { _splitViewLeftView = view; }
  QWidget *splitViewRightView() const { return _splitViewRightView; }
  void setSplitViewRightView(QWidget *view) { _splitViewRightView = view; }

  double constrainMinCoordinate(SplitView *splitView, double proposedMinimumPosition,
                                int dividerIndex) override;
  double constrainMaxCoordinate(SplitView *splitView, double proposedMaximumPosition,
                                int dividerIndex) override;
  double constrainSplitPosition(SplitView *splitView, double proposedPosition, int dividerIndex) override;
  bool canCollapseSubview(SplitView *splitView, QWidget *subview) override;
  bool shouldCollapseSubview(SplitView *splitView, QWidget *subview,
                             int forDoubleClickOnDividerAtIndex) override;
  bool shouldHideDividerAtIndex(SplitView *splitView, int dividerIndex) override;
  void splitViewDidResizeSubviews(SplitView *splitView) override;

  // Puts the divider in the middle of the split, (width - divider) / 2.
  void centreDivider();
  // While set, the divider goes back to the middle whenever the split changes width, until the divider is
  // moved (by the user's drag or a call): the split gets its real width only once its window is laid out,
  // after the workspace is set up.
  bool keepsDividerCentred() const { return _keepsDividerCentred; }
  void setKeepsDividerCentred(bool keep) { _keepsDividerCentred = keep; }

private:
  bool isLeftPane(SplitView *splitView, int subviewIndex) const;
  // The left pane's limits; below 612 points they cross and both give the minimum.
  std::pair<double, double> leftPaneLimits(SplitView *splitView) const;

  QPointer<SplitView> _splitView;
  QPointer<QWidget> _splitViewLeftView;
  QPointer<QWidget> _splitViewRightView;
  bool _keepsDividerCentred = false;
  bool _centring = false;
  // The split's width and the divider's position at the last centring.
  int _centredWidth = -1;
  double _centredPosition = 0.0;
};
