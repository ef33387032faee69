#pragma once

#include <QRectF>

#include <cstdint>

// How proportionallyFitBaseRect scales the base rectangle into the target.
enum class BRVFitType : int32_t {
  BRVFitTypeFill = 0,   // the larger ratio: covers the target, may overflow one axis
  BRVFitTypeFit = 1,    // the smaller ratio: fits inside the target
  BRVFitTypeWidth = 2,  // the width ratio: the target's width
  BRVFitTypeHeight = 3, // the height ratio: the target's height
};

// Proportional rectangle fitting, shared by the movie view's zoom layout and the print view.
// Stateless; one shared instance carries the operation.
class BRVGeometry {
public:
  static BRVGeometry &sharedInstance();

  BRVGeometry(const BRVGeometry &) = delete;
  BRVGeometry &operator=(const BRVGeometry &) = delete;

  // Scales base's size into toRect by the fit type. The result sits at (0, 0) unless recalcOrigin
  // centres it along the axis it does not fill. Equal sizes return toRect itself; an unknown fit
  // type returns the zero rectangle. Safe on any thread.
  QRectF proportionallyFitBaseRect(const QRectF &base, const QRectF &toRect, BRVFitType usingFitType,
                                   bool recalcOrigin) const;

private:
  BRVGeometry() = default;
};
