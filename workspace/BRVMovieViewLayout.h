#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The movie view's zoom layout as plain arithmetic, so the view and the hand-tool pan share it.
struct BRVMovieViewLayout {
  QRectF fitted;        // the player layer's bounds
  QSizeF containerSize; // the container's size: the fitted size, turned when the video is turned

  // base: the movie's natural size (or the root's size for an empty view); viewBounds: the root
  // layer's bounds; zoomLevels and zoomLevelIndex as the view keeps them.
  static BRVMovieViewLayout compute(const QSizeF &base, const QRectF &viewBounds, bool turned,
                                    const QList<qint64> &zoomLevels, qint64 zoomLevelIndex);

  // A rotation of 90 or 270 degrees either way turns the picture on its side.
  static bool isTurnedAngle(qint64 degrees);

  // Limits a scroll origin so that the visible window never leaves a container centred in the
  // scroll layer: at most half the overhang either way, and 0 along an axis without overhang.
  static QPointF clampScrollOrigin(const QPointF &origin, const QSizeF &containerSize,
                                   const QSizeF &scrollSize);
};
