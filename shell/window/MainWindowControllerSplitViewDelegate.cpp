/*
 * Answers the split view's questions while a divider moves or the widths are shared out again.
 * SplitView::setPosition asks for the two limits and for collapsing, and distributeWidth asks
 * which pane gives way. The answers turn on the frozen state and on which pane is connected as
 * _splitViewLeftView, so the outlets must be set before the library limits apply. The will-resize
 * hook stores the library's right edge while the old widths still stand.
 */
#include "shell/window/MainWindowControllerSplitViewDelegate.h"

#include "shell/window/BRVMainWindowSplitView.h"

#include <algorithm>

bool MainWindowControllerSplitViewDelegate::isFrozen(SplitView *splitView) {
  auto *mainSplit = qobject_cast<BRVMainWindowSplitView *>(splitView);
  return mainSplit && !mainSplit->resizingIsAllowed();
}

bool MainWindowControllerSplitViewDelegate::isLibraryPane(SplitView *splitView, int subviewIndex) const {
  const QList<QWidget *> views = splitView->subviews();
  // The list can hold null entries, so an unset left view must be ruled out first or it would
  // match one of them.
  return subviewIndex >= 0 && subviewIndex < views.size() && _splitViewLeftView &&
         views[subviewIndex] == _splitViewLeftView;
}

double MainWindowControllerSplitViewDelegate::currentWidthOfSubview(SplitView *splitView, int subviewIndex) {
  return splitView->frameOfSubview(subviewIndex).width();
}

QRect MainWindowControllerSplitViewDelegate::additionalEffectiveRectOfDividerAtIndex(SplitView *splitView,
                                                                                     int) {
  if (!_resizeHandle || !_resizeHandle->isVisible() || !_resizeHandle->parentWidget()) {
    return {};
  }
  const QRect bounds = _resizeHandle->rect();
  return QRect(_resizeHandle->mapTo(splitView, bounds.topLeft()), bounds.size());
}

double MainWindowControllerSplitViewDelegate::constrainMinCoordinate(SplitView *splitView, double proposed,
                                                                     int dividerIndex) {
  // Minimum and maximum both become the pane's present width, so setPosition lands where it
  // already was. A width can serve as a position here because the first pane starts at x 0.
  if (isFrozen(splitView)) {
    return currentWidthOfSubview(splitView, dividerIndex);
  }
  if (isLibraryPane(splitView, dividerIndex)) {
    return kLibraryMinimumWidth;
  }
  return proposed;
}

double MainWindowControllerSplitViewDelegate::constrainMaxCoordinate(SplitView *splitView, double proposed,
                                                                     int dividerIndex) {
  if (isFrozen(splitView)) {
    return currentWidthOfSubview(splitView, dividerIndex);
  }
  if (isLibraryPane(splitView, dividerIndex)) {
    // A split 400 wide gives min(250, 350) = 250, one 600 wide gives 350. At 250 the result is
    // 100, below the library minimum, and setPosition then lets the minimum win.
    return std::min(splitView->width() - kWorkspaceMinimumWidth, kLibraryMaximumWidth);
  }
  return proposed;
}

bool MainWindowControllerSplitViewDelegate::shouldAdjustSizeOfSubview(SplitView *, QWidget *subview) {
  return subview != _splitViewLeftView;
}

bool MainWindowControllerSplitViewDelegate::canCollapseSubview(SplitView *splitView, QWidget *subview) {
  if (isFrozen(splitView)) {
    return false;
  }
  // Without the null test a null subview would match an unset left view.
  return subview && subview == _splitViewLeftView;
}

bool MainWindowControllerSplitViewDelegate::shouldCollapseSubview(SplitView *, QWidget *, int) {
  return false;
}

bool MainWindowControllerSplitViewDelegate::shouldHideDividerAtIndex(SplitView *, int) {
  return false;
}

void MainWindowControllerSplitViewDelegate::splitViewWillResizeSubviews(SplitView *object) {
  if (!object || object != _splitView || !_splitViewLeftView) {
    return;
  }
  // A collapsed library pane has no width: recording it would make Show Library restore a pane
  // of width 0, so only an open pane's edge is kept.
  const QList<QWidget *> views = object->subviews();
  const int index = views.indexOf(_splitViewLeftView.data());
  if (index < 0 || object->isSubviewCollapsed(_splitViewLeftView)) {
    return;
  }
  const QRect frame = object->frameOfSubview(index);
  if (frame.width() > 0) {
    mBodyDividerPosition = frame.x() + frame.width();
  }
}
