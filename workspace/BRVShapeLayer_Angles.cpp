// The angle maths and the degree label of the drawing layers.

#include "workspace/BRVShapeLayer.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/AppDelegate.h"

#include <QGuiApplication>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Kept in single precision, so that the product with a float arc tangent is a float too.
constexpr float kDegreesPerRadian = 180.0F / std::numbers::pi_v<float>;

// num / den in single precision, with the signed infinities and NaN a division by zero would give,
// without dividing by zero.
float quotient(float num, float den) {
  if (den != 0) {
    return num / den;
  }
  if (num == 0 || std::isnan(num)) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  // A negative zero counts as negative: 5 over -0.0 gives minus infinity, 5 over 0.0 plus
  // infinity. The arc tangent turns these into -90 and 90 degrees.
  return (num > 0) == !std::signbit(den) ? std::numeric_limits<float>::infinity()
                                         : -std::numeric_limits<float>::infinity();
}

// Halves to the even integer; what is not a number gives 0.
qint64 roundHalfToEven(double value) {
  // Converting NaN or an infinity to an integer is undefined, so both are caught before the cast.
  if (!std::isfinite(value)) {
    return 0;
  }
  // Under the default rounding mode 44.5 gives 44 and 45.5 gives 46.
  return static_cast<qint64>(std::nearbyint(value));
}

} // namespace

BRVShapeLayer::DegreeSettings BRVShapeLayer::DegreeSettings::current() {
  const UserDefaults *defaults = UserDefaults::standardUserDefaults();
  return {defaults->boolForKey(ShowDegreesToNearestAxisUserDefault),
          defaults->boolForKey(ShowDegreeNegativeAmountsUserDefault)};
}

bool BRVShapeLayer::DegreeSettings::showLineDegrees() {
  return UserDefaults::standardUserDefaults()->boolForKey(ShowLineDegreesUserDefault);
}

// The bearing from point1 to point2 in degrees: 0 along +y, 90 along +x, clockwise with y up. The
// arc tangent covers only half a turn, so downward lines get 180 added and the remaining leftward
// ones 360. From the origin, (1, -1) gives -45 + 180 = 135 and (-1, 1) gives -45 + 360 = 315.
// Coinciding points give NaN.
double BRVShapeLayer::lineAngleBetweenPoint1(const QPointF &point1, const QPointF &point2) {
  const float dx = static_cast<float>(point2.x() - point1.x());
  const float dy = static_cast<float>(point2.y() - point1.y());
  double a = std::atan(quotient(dx, dy)) * kDegreesPerRadian;
  if (point2.y() < point1.y()) {
    a += 180;
  } else if (point2.x() < point1.x()) {
    a += 360;
  }
  return a;
}

double BRVShapeLayer::lineAngleBetweenPoint1(const QPointF &point1, const QPointF &vertex,
                                             const QPointF &point3) {
  const double a1 = lineAngleBetweenPoint1(vertex, point1);
  const double a2 = lineAngleBetweenPoint1(vertex, point3);
  double d = std::fabs(a1 - a2);
  // Bearings of 350 and 10 differ by 340; the inner angle is the other way round, 20.
  if (d > 180) {
    d = 360 - d;
  }
  return d;
}

qint64 BRVShapeLayer::formattedLineAngleBetweenPoint1(const QPointF &point1, const QPointF &point2) {
  return formattedLineAngleWithSettings(point1, point2, DegreeSettings::current());
}

qint64 BRVShapeLayer::formattedLineAngleWithSettings(const QPointF &point1, const QPointF &point2,
                                                     const DegreeSettings &settings) {
  const float dx = static_cast<float>(point2.x() - point1.x());
  const float dy = static_cast<float>(point2.y() - point1.y());
  // dx over dy measures from the vertical, dy over dx from the horizontal. Coinciding points give
  // NaN, which is rounded to 0.
  const float r = settings.toNearestAxis ? quotient(dx, dy) : quotient(dy, dx);
  qint64 a = roundHalfToEven(std::atan(r) * kDegreesPerRadian);
  if (settings.toNearestAxis) {
    // Beyond 45 degrees the other axis is nearer. For dx = 5 and dy = 1 the angle from the
    // vertical rounds to 79 and becomes 11; -79 becomes -11, which loses its sign below unless
    // negative amounts are wanted. Exactly 45 stays as it is.
    if (a > 45) {
      a = 90 - a;
    } else if (a < -45) {
      a = -90 - a;
    }
  }
  if (a < 0 && !settings.negativeAmounts) {
    a = -a;
  }
  return a;
}

qint64 BRVShapeLayer::formattedLineAngleBetweenPoint1(const QPointF &point1, const QPointF &vertex,
                                                      const QPointF &point3) {
  // An arm without length has no bearing, so the angle is NaN and the number shown is 0.
  return roundHalfToEven(lineAngleBetweenPoint1(point1, vertex, point3));
}

QPointF BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(const QPointF &point1, const QPointF &point2,
                                                                const QSizeF &size, const QRectF &) {
  // The label goes on the side of point1 that the line leads away from, with a gap of 5. For a
  // line to the right from (100, 100) and a label of 40 x 20, the result is (55, 90), the label's
  // lower left corner.
  const double b = lineAngleBetweenPoint1(point1, point2);
  const double w = size.width();
  const double h = size.height();
  const double x1 = point1.x();
  const double y1 = point1.y();
  if (b > 45 && b <= 135) {
    return {x1 - w - 5, y1 - h / 2}; // left of the point
  }
  if (b > 135 && b <= 225) {
    return {x1 - w / 2, y1 + 5}; // above
  }
  if (b > 225 && b <= 315) {
    return {x1 + 5, y1 - h / 2}; // right
  }
  return {x1 - w / 2, y1 - h - 5}; // below: up to 45, beyond 315, or no bearing
}

QPointF BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(const QPointF &point1, const QPointF &vertex,
                                                                const QPointF &point3, const QSizeF &size,
                                                                const QRectF &) {
  const double w = size.width();
  const double h = size.height();
  const double x2 = vertex.x();
  const double y2 = vertex.y();
  // The label avoids the side both arms are on. Left and right are tried first, so two arms going
  // up and right put it to the left. Above and below matter only when the arms lie on different
  // sides horizontally, and arms that differ both ways put it at the lower left.
  if (point1.x() > x2 && point3.x() > x2) {
    return {x2 - w - 5, y2 - h / 2};
  }
  if (point1.x() <= x2 && point3.x() <= x2) {
    return {x2 + 5, y2 - h / 2};
  }
  if (point1.y() > y2 && point3.y() > y2) {
    return {x2 - w / 2, y2 - h - 5};
  }
  if (point1.y() <= y2 && point3.y() <= y2) {
    return {x2 - w / 2, y2 + 5};
  }
  return {x2 - w - 5, y2 - h - 5};
}

std::shared_ptr<BRVTextLayer> BRVShapeLayer::labelLayer() const {
  if (sublayers().empty()) {
    return nullptr;
  }
  // The first sublayer is taken to be the label, and null comes back if it is of another type.
  // removeLabel does not check the type, so nothing else may be placed first.
  return std::dynamic_pointer_cast<BRVTextLayer>(sublayers().front());
}

void BRVShapeLayer::removeLabel() {
  if (!sublayers().empty()) {
    sublayers().front()->removeFromSuperlayer();
  }
}

void BRVShapeLayer::makeLabel(const QString &text, const std::function<QPointF(const QSizeF &)> &placement) {
  // Removing the old label first keeps the layer at one label, however often it is rebuilt.
  removeLabel();
  auto label = Layer::make<BRVTextLayer>();
  QFont font = QGuiApplication::font();
  font.setBold(true);
  label->setFont(font);
  label->setFontSize(18);
  label->setForegroundColor(strokeColor());
  label->setString(text);
  // Measured once font, size and text are set, since the bounds and the placement both depend on
  // it. With the anchor at (0, 0) the position names the label's corner, which is what the
  // placement functions return.
  const QSizeF size = label->textSize();
  label->setAnchorPoint(QPointF(0, 0));
  label->setBounds(QRectF(QPointF(0, 0), size));
  label->setPosition(placement(size));
  label->setShadowColor(shadowColor());
  label->setShadowOffset(QPointF(1, -1));
  label->setShadowRadius(1);
  label->setShadowOpacity(1);
  addSublayer(label);
}

void BRVShapeLayer::showLineAngleLabelForLineBetweenPoint1(const QPointF &point1, const QPointF &point2) {
  showLineAngleLabelWithSettings(point1, point2, DegreeSettings::current());
}

void BRVShapeLayer::showLineAngleLabelWithSettings(const QPointF &point1, const QPointF &point2,
                                                   const DegreeSettings &settings) {
  // Remembered so that a later rebuild of the text can use the settings this label was made with.
  _labelSettings = settings;
  const qint64 number = formattedLineAngleWithSettings(point1, point2, settings);
  makeLabel(formatString(QStringLiteral("%ld°"), {number}), [&](const QSizeF &size) {
    return optimalLabelPositionForLineBetweenPoint1(point1, point2, size, bounds());
  });
}
