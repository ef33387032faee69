#pragma once

// Limits of the main window's library | workspace split: the library pane is 150 to
// min(W - 150, 350) points wide, keeps its width when the window is resized, and is the only pane
// that collapses. While the split view is frozen (a screen recording runs) nothing moves.

#include "shell/window/SplitView.h"

#include <QPointer>

class QLabel;

class MainWindowControllerSplitViewDelegate : public SplitViewDelegate {
public:
  static constexpr double kLibraryMinimumWidth = 150.0;
  static constexpr double kLibraryMaximumWidth = 350.0;
  static constexpr double kWorkspaceMinimumWidth = 150.0;

  MainWindowControllerSplitViewDelegate() = default;

  // Outlets, connected from the window's layout.
  QWidget *resizeHandle() const { return _resizeHandle; }
  void setResizeHandle(QWidget *handle) { _resizeHandle = handle; }
  SplitView *splitView() const { return _splitView; }
  void setSplitView(SplitView *splitView) { _splitView = splitView; }
  QWidget *splitViewLeftView() const { return _splitViewLeftView; }
  void setSplitViewLeftView(QWidget *view) { _splitViewLeftView = view; }
  QWidget *splitViewRightView() const { return _splitViewRightView; }
  void setSplitViewRightView(QWidget *view) { _splitViewRightView = view; }

  // The library pane's right edge as last recorded before a resize; never 0 once the pane has
  // been seen open, so that showing the library again gives a usable pane.
  double bodyDividerPosition() const { return mBodyDividerPosition; }
  void setBodyDividerPosition(double position) { mBodyDividerPosition = position; }

  QRect additionalEffectiveRectOfDividerAtIndex(SplitView *splitView, int dividerIndex) override;
  double constrainMinCoordinate(SplitView *splitView, double proposedMinimumPosition,
                                int dividerIndex) override;
  double constrainMaxCoordinate(SplitView *splitView, double proposedMaximumPosition,
                                int dividerIndex) override;
  bool shouldAdjustSizeOfSubview(SplitView *splitView, QWidget *subview) override;
  bool canCollapseSubview(SplitView *splitView, QWidget *subview) override;
  bool shouldCollapseSubview(SplitView *splitView, QWidget *subview,
                             int forDoubleClickOnDividerAtIndex) override;
  bool shouldHideDividerAtIndex(SplitView *splitView, int dividerIndex) override;
  void splitViewWillResizeSubviews(SplitView *object) override;

private:
  static bool isFrozen(SplitView *splitView);
  bool isLibraryPane(SplitView *splitView, int subviewIndex) const;
  static double currentWidthOfSubview(SplitView *splitView, int subviewIndex);

  QPointer<QWidget> _resizeHandle;
  QPointer<SplitView> _splitView;
  QPointer<QWidget> _splitViewLeftView;
  QPointer<QWidget> _splitViewRightView;
  double mBodyDividerPosition = 0.0;
};
