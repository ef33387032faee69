#pragma once

// Limits of the workspace's Video B | Video A split: each pane keeps at least a third of the width (and
// 300 points), the divider snaps to the middle, either pane may be collapsed by dragging, never by a
// double-click.

#include "shell/SplitView.h"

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

private:
  bool isLeftPane(SplitView *splitView, int subviewIndex) const;
  // The left pane's limits; below 612 points they cross and both give the middle.
  std::pair<double, double> leftPaneLimits(SplitView *splitView) const;

  QPointer<SplitView> _splitView;
  QPointer<QWidget> _splitViewLeftView;
  QPointer<QWidget> _splitViewRightView;
};
