/*
 * Limits where the divider between the two panes may go, snaps it to the middle, and keeps it
 * centred as the split view changes width. Centring lasts until the divider is found away from its
 * recorded position at an unchanged width. The recorded width and position are therefore updated
 * together, after each centring.
 */
#include "workspace/MovieAreaViewControllerSplitViewDelegate.h"

#include <algorithm>
#include <cmath>

bool MovieAreaViewControllerSplitViewDelegate::isLeftPane(SplitView *splitView, int subviewIndex) const {
  // An index out of range yields null from value(), which the check on _splitViewLeftView keeps
  // from counting as a match.
  return splitView && _splitViewLeftView && splitView->subviews().value(subviewIndex) == _splitViewLeftView;
}

std::pair<double, double>
MovieAreaViewControllerSplitViewDelegate::leftPaneLimits(SplitView *splitView) const {
  const SplitView *split = splitView ? splitView : _splitView.data();
  const double width = split ? split->width() : 0.0;
  const double divider = split ? split->dividerThickness() : 0.0;
  // With a minimum of 300, a width of 1200 and a divider of 10, the left pane may range from 400
  // to 790, which leaves the right one at least 400. At width 600 the maximum comes to 290 and is
  // raised to 300.
  const double minimum = std::max(kPaneMinimumWidth, width / 3.0);
  const double maximum = std::min(width - kPaneMinimumWidth - divider, 2.0 * (width / 3.0) - divider);
  // Too narrow for two panes of 300 points: the left pane keeps its minimum.
  return {minimum, std::max(minimum, maximum)};
}

double MovieAreaViewControllerSplitViewDelegate::constrainMinCoordinate(SplitView *splitView, double proposed,
                                                                        int dividerIndex) {
  // The divider's index is also that of the subview before it, so only the divider after the left
  // pane is limited.
  return isLeftPane(splitView, dividerIndex) ? leftPaneLimits(splitView).first : proposed;
}

double MovieAreaViewControllerSplitViewDelegate::constrainMaxCoordinate(SplitView *splitView, double proposed,
                                                                        int dividerIndex) {
  return isLeftPane(splitView, dividerIndex) ? leftPaneLimits(splitView).second : proposed;
}

double MovieAreaViewControllerSplitViewDelegate::constrainSplitPosition(SplitView *splitView, double proposed,
                                                                        int) {
  // Without a split view the middle equals the proposal, which then passes through unchanged.
  const double middle = splitView ? splitView->width() / 2.0 : proposed;
  return std::abs(proposed - middle) <= kSnapDistance ? middle : proposed;
}

bool MovieAreaViewControllerSplitViewDelegate::canCollapseSubview(SplitView *, QWidget *) {
  return true;
}

bool MovieAreaViewControllerSplitViewDelegate::shouldCollapseSubview(SplitView *, QWidget *, int) {
  return false;
}

bool MovieAreaViewControllerSplitViewDelegate::shouldHideDividerAtIndex(SplitView *, int) {
  return false;
}

void MovieAreaViewControllerSplitViewDelegate::splitViewDidResizeSubviews(SplitView *splitView) {
  if (!_keepsDividerCentred || !splitView || splitView != _splitView || _centring) {
    return;
  }
  // An unchanged width tells a divider move from a resize of the whole view, which centres the
  // divider again.
  if (splitView->width() == _centredWidth) {
    // Same width, so the divider itself moved (a drag, or a call): from now on it stays where it is put.
    _keepsDividerCentred = splitView->positionOfDividerAtIndex(0) == _centredPosition;
    return;
  }
  centreDivider();
}

void MovieAreaViewControllerSplitViewDelegate::centreDivider() {
  // Moving the divider resizes the subviews again, which calls back here.
  if (!_splitView || _centring) {
    return;
  }
  _centring = true;
  _splitView->setPosition((_splitView->width() - _splitView->dividerThickness()) * 0.5, 0);
  _centredWidth = _splitView->width();
  // Read back instead of reusing the requested value, so that an adjustment made by the split view
  // is not mistaken for a later move.
  _centredPosition = _splitView->positionOfDividerAtIndex(0);
  _centring = false;
}
