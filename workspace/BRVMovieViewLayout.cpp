/*
 * Turns the view's size, the movie's size and a zoom index into the rectangle of the picture and
 * the size of its container. compute() fits the picture along its own axes and swaps width and
 * height for the container at the end, if the video is turned. clampScrollOrigin() works on that
 * container size, with an origin of 0 as the middle position. Nothing is kept between calls.
 */
#include "workspace/BRVMovieViewLayout.h"

#include "shell/support/BRVGeometry.h"

#include <algorithm>
#include <cmath>

bool BRVMovieViewLayout::isTurnedAngle(qint64 degrees) {
  return degrees == 90 || degrees == -90 || degrees == 270 || degrees == -270;
}

BRVMovieViewLayout BRVMovieViewLayout::compute(const QSizeF &base, const QRectF &viewBounds, bool turned,
                                               const QList<qint64> &zoomLevels, qint64 zoomLevelIndex) {
  const BRVGeometry &geometry = BRVGeometry::sharedInstance();
  const QRectF baseRect(QPointF(0, 0), base);
  const QRectF turnedTarget(viewBounds.topLeft(),
                            turned ? viewBounds.size().transposed() : viewBounds.size());
  BRVMovieViewLayout layout;
  if (zoomLevelIndex <= 0) {
    layout.fitted =
        geometry.proportionallyFitBaseRect(baseRect, turnedTarget, BRVFitType::BRVFitTypeFit, false);
  } else if (zoomLevelIndex == 1) {
    layout.fitted =
        geometry.proportionallyFitBaseRect(baseRect, turnedTarget, BRVFitType::BRVFitTypeHeight, false);
  } else {
    // The zoomed levels scale the untransposed full-height size, even when turned.
    const QRectF full =
        geometry.proportionallyFitBaseRect(baseRect, viewBounds, BRVFitType::BRVFitTypeHeight, false);
    // An index past the end takes the last level. An empty list gives index -1 and so 100 percent.
    const qint64 index = std::min<qint64>(zoomLevelIndex, zoomLevels.size() - 1);
    const double percent = index >= 0 ? static_cast<double>(zoomLevels.at(index)) : 100.0;
    layout.fitted = QRectF(full.topLeft(), QSizeF(std::floor(full.width() / 100 * percent),
                                                  std::floor(full.height() / 100 * percent)));
  }
  layout.containerSize = turned ? layout.fitted.size().transposed() : layout.fitted.size();
  return layout;
}

QPointF BRVMovieViewLayout::clampScrollOrigin(const QPointF &origin, const QSizeF &containerSize,
                                              const QSizeF &scrollSize) {
  // With a container 1200 wide in a scroll layer 800 wide the overhang is 400, so 250 becomes 200
  // and -300 becomes -200.
  auto axis = [](double value, double container, double scroll) {
    const double overhang = container - scroll;
    value = std::min(value, overhang / 2);
    value = std::max(value, -overhang / 2);
    return container > scroll ? value : 0.0;
  };
  return QPointF(axis(origin.x(), containerSize.width(), scrollSize.width()),
                 axis(origin.y(), containerSize.height(), scrollSize.height()));
}
