#include "shell/support/BRVGeometry.h"

BRVGeometry &BRVGeometry::sharedInstance() {
  // A function-local static is created once, under the compiler's initialisation lock.
  static BRVGeometry instance;
  return instance;
}

QRectF BRVGeometry::proportionallyFitBaseRect(const QRectF &base, const QRectF &toRect,
                                              BRVFitType usingFitType, bool recalcOrigin) const {
  if (base.width() == toRect.width() && base.height() == toRect.height()) {
    return toRect;
  }
  const auto type = static_cast<int32_t>(usingFitType);
  if (type < 0 || type > 3) {
    return QRectF(0, 0, 0, 0);
  }
  const double rw = toRect.width() / base.width();
  const double rh = toRect.height() / base.height();
  double scale = 0;
  switch (usingFitType) {
  case BRVFitType::BRVFitTypeFill:
    scale = rw < rh ? rh : rw;
    break;
  case BRVFitType::BRVFitTypeFit:
    scale = rw < rh ? rw : rh;
    break;
  case BRVFitType::BRVFitTypeWidth:
    scale = rw;
    break;
  case BRVFitType::BRVFitTypeHeight:
    scale = rh;
    break;
  }
  QRectF result(0, 0, base.width() * scale, base.height() * scale);
  if (!recalcOrigin) {
    return result;
  }
  // Centre along the axis that does not match the target's length. For the width and height types
  // the free axis is always the other one, so it is centred whichever ratio is smaller.
  const double freeX = (toRect.width() - result.width()) / 2;
  const double freeY = (toRect.height() - result.height()) / 2;
  switch (usingFitType) {
  case BRVFitType::BRVFitTypeFill:
    if (rw < rh) {
      result.moveLeft(freeX);
    } else {
      result.moveTop(freeY);
    }
    break;
  case BRVFitType::BRVFitTypeFit:
    if (rw < rh) {
      result.moveTop(freeY);
    } else {
      result.moveLeft(freeX);
    }
    break;
  case BRVFitType::BRVFitTypeWidth:
    result.moveTop(freeY);
    break;
  case BRVFitType::BRVFitTypeHeight:
    result.moveLeft(freeX);
    break;
  }
  return result;
}
