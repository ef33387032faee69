/*
 * Calculates with rational times without losing precision on the way. Products are formed in 128
 * bits, divided by divideRounded and narrowed by fromWide, which turns a result too large for 64
 * bits into an infinity. Infinite, indefinite and invalid times exist only as flags, so the
 * arithmetic sorts them out before it uses a value or timescale. Multiplying by a double is the
 * exception: it goes through seconds in floating point.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace {

using Int128 = __int128;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// numerator / denominator (denominator > 0) rounded as asked; `inexact` tells whether rounding happened.
Int128 divideRounded(Int128 numerator, Int128 denominator, MediaTimeRoundingMethod method, bool *inexact) {
  Int128 quotient = numerator / denominator; // truncates toward zero
  Int128 remainder = numerator % denominator;
  *inexact = remainder != 0;
  if (remainder == 0) {
    return quotient;
  }
  // The sign comes from the numerator because the quotient may already be 0: -1/3 truncates to 0,
  // yet rounding away from zero must give -1.
  const bool negative = numerator < 0;
  const Int128 twiceRemainder = (remainder < 0 ? -remainder : remainder) * 2;
  switch (method) {
  case MediaTimeRoundingMethod::RoundTowardZero:
    return quotient;
  case MediaTimeRoundingMethod::RoundAwayFromZero:
    return negative ? quotient - 1 : quotient + 1;
  case MediaTimeRoundingMethod::RoundTowardPositiveInfinity:
    return negative ? quotient : quotient + 1;
  case MediaTimeRoundingMethod::RoundTowardNegativeInfinity:
    return negative ? quotient - 1 : quotient;
  case MediaTimeRoundingMethod::RoundHalfAwayFromZero:
  default:
    // Doubling the remainder finds the half without fractions. For -7/2 the quotient is -3 and the
    // remainder -1; 2 >= 2, so the result is -4.
    if (twiceRemainder >= denominator) {
      return negative ? quotient - 1 : quotient + 1;
    }
    return quotient;
  }
}

// Narrows a 128-bit result. The range is tested before the cast, so an overflow becomes an
// infinity instead of wrapping round.
MediaTime fromWide(Int128 value, int32_t timescale, bool rounded) {
  if (value > kInt64Max) {
    return MediaTime::positiveInfinity();
  }
  if (value < kInt64Min) {
    return MediaTime::negativeInfinity();
  }
  MediaTime result = MediaTime::make(static_cast<int64_t>(value), timescale);
  if (rounded) {
    result.flags |= MediaTime::HasBeenRounded;
  }
  return result;
}

// 0: -inf, 1: numeric, 2: +inf, 3: indefinite, 4: invalid.
int rank(const MediaTime &time) {
  // Validity is tested first because the other flags mean nothing without it. The numbers returned
  // are the sort order that compare uses.
  if (!time.isValid()) {
    return 4;
  }
  if (time.isIndefinite()) {
    return 3;
  }
  if (time.isPositiveInfinity()) {
    return 2;
  }
  if (time.isNegativeInfinity()) {
    return 0;
  }
  return 1;
}

// The timescale in which two numeric times are combined: their least common multiple when it fits,
// else the finer of the two.
int32_t commonTimescale(int32_t a, int32_t b) {
  if (a == b) {
    return a;
  }
  // The product of two 32-bit timescales fits in 64 bits, so the multiple itself cannot overflow.
  // 44100 and 48000 meet at 7056000, where both convert exactly.
  const int64_t lcm = std::lcm(static_cast<int64_t>(a), static_cast<int64_t>(b));
  if (lcm <= std::numeric_limits<int32_t>::max()) {
    return static_cast<int32_t>(lcm);
  }
  return std::max(a, b);
}

// Expects at least one operand that is not numeric. Invalid outweighs indefinite, and both
// outweigh the infinities.
MediaTime combineNonNumeric(const MediaTime &a, const MediaTime &b, bool subtract) {
  if (!a.isValid() || !b.isValid()) {
    return MediaTime::invalid();
  }
  if (a.isIndefinite() || b.isIndefinite()) {
    return MediaTime::indefinite();
  }
  // Infinite b turns into its opposite when subtracted.
  const bool bPositive =
      b.isPositiveInfinity() != subtract && (b.isPositiveInfinity() || b.isNegativeInfinity());
  // For a minus negative infinity, `subtract` is true and b is not positive, so bPositive is true
  // and this is false.
  const bool bNegative = (b.isPositiveInfinity() || b.isNegativeInfinity()) && !bPositive;
  if ((a.isPositiveInfinity() && bNegative) || (a.isNegativeInfinity() && bPositive)) {
    return MediaTime::indefinite();
  }
  if (a.isPositiveInfinity() || bPositive) {
    return MediaTime::positiveInfinity();
  }
  // At least one operand is infinite here and no two conflict, so what is not positive must be
  // negative.
  return MediaTime::negativeInfinity();
}

MediaTime combine(const MediaTime &a, const MediaTime &b, bool subtract) {
  if (!a.isNumeric() || !b.isNumeric()) {
    return combineNonNumeric(a, b, subtract);
  }
  const int32_t timescale = commonTimescale(a.timescale, b.timescale);
  bool roundedA = false;
  bool roundedB = false;
  // Multiplying before dividing keeps this exact whenever the common timescale is a multiple:
  // 1/600 becomes 1 * 90000 / 600 = 150 in a timescale of 90000.
  const Int128 va =
      divideRounded(Int128(a.value) * timescale, a.timescale, MediaTimeRoundingMethod::Default, &roundedA);
  const Int128 vb =
      divideRounded(Int128(b.value) * timescale, b.timescale, MediaTimeRoundingMethod::Default, &roundedB);
  return fromWide(subtract ? va - vb : va + vb, timescale,
                  roundedA || roundedB || a.hasBeenRounded() || b.hasBeenRounded());
}

} // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale) {
  if (timescale <= 0) {
    return invalid();
  }
  MediaTime time;
  time.value = value;
  time.timescale = timescale;
  time.flags = Valid;
  return time;
}

MediaTime MediaTime::makeWithSeconds(double seconds, int32_t preferredTimescale) {
  if (std::isnan(seconds) || preferredTimescale <= 0) {
    return invalid();
  }
  if (std::isinf(seconds)) {
    return seconds > 0 ? positiveInfinity() : negativeInfinity();
  }
  const double scaled = seconds * preferredTimescale;
  // The bound lies a little below 2^63, about 9.223e18, so llround gets only values it can return.
  if (scaled >= 9.2e18) {
    return positiveInfinity();
  }
  if (scaled <= -9.2e18) {
    return negativeInfinity();
  }
  MediaTime time = make(std::llround(scaled), preferredTimescale);
  // Comparing with the unrounded product shows whether a fraction was lost: 0.5 s at timescale 3
  // is 1.5, stored as 2 and flagged.
  if (static_cast<double>(time.value) != scaled) {
    time.flags |= HasBeenRounded;
  }
  return time;
}

namespace {

// The flag carries the meaning and value stays 0. Valid has to be set as well, since the queries
// for infinite and indefinite times require it.
MediaTime special(uint32_t flag) {
  MediaTime time;
  time.flags = MediaTime::Valid | flag;
  time.timescale = 1;
  return time;
}

} // namespace

MediaTime MediaTime::indefinite() {
  return special(Indefinite);
}

MediaTime MediaTime::positiveInfinity() {
  return special(PositiveInfinity);
}

MediaTime MediaTime::negativeInfinity() {
  return special(NegativeInfinity);
}

double MediaTime::seconds() const {
  if (!isValid() || isIndefinite()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (isPositiveInfinity()) {
    return std::numeric_limits<double>::infinity();
  }
  if (isNegativeInfinity()) {
    return -std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(value) / static_cast<double>(timescale);
}

MediaTime MediaTime::convertScale(int32_t newTimescale, MediaTimeRoundingMethod method) const {
  if (!isNumeric()) {
    return *this;
  }
  if (newTimescale <= 0) {
    return invalid();
  }
  if (newTimescale == timescale) {
    return *this;
  }
  bool inexact = false;
  // 1001/30000 in a timescale of 600 is 20.02, so it becomes 20/600 and is marked as rounded. An
  // earlier rounding mark is kept even when this step is exact.
  const Int128 scaled = divideRounded(Int128(value) * newTimescale, timescale, method, &inexact);
  MediaTime result = fromWide(scaled, newTimescale, inexact || hasBeenRounded());
  // fromWide builds a new time with epoch 0, so the epoch has to be copied over.
  result.epoch = epoch;
  return result;
}

MediaTime operator+(const MediaTime &a, const MediaTime &b) {
  return combine(a, b, false);
}

MediaTime operator-(const MediaTime &a, const MediaTime &b) {
  return combine(a, b, true);
}

MediaTime MediaTime::multipliedBy(int32_t factor) const {
  return multipliedByRatio(factor, 1);
}

MediaTime MediaTime::multipliedByRatio(int32_t multiplier, int32_t divisor) const {
  if (!isValid() || divisor == 0) {
    return invalid();
  }
  if (isIndefinite()) {
    return *this;
  }
  // A multiplier of 0 can make this true as well, but the infinite branch deals with 0 before
  // using it.
  const bool negativeFactor = (multiplier < 0) != (divisor < 0);
  if (isPositiveInfinity() || isNegativeInfinity()) {
    if (multiplier == 0) {
      return indefinite();
    }
    // Equal signs give positive infinity: negative infinity times -1/2 compares false with true
    // and comes out positive.
    return isPositiveInfinity() != negativeFactor ? positiveInfinity() : negativeInfinity();
  }
  Int128 numerator = Int128(value) * multiplier;
  Int128 denominator = divisor;
  // divideRounded needs a positive denominator, so the sign moves to the numerator. In 128 bits
  // neither negation can overflow, even for the smallest 32-bit divisor.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  bool inexact = false;
  const Int128 result = divideRounded(numerator, denominator, MediaTimeRoundingMethod::Default, &inexact);
  return fromWide(result, timescale, inexact || hasBeenRounded());
}

MediaTime MediaTime::multipliedByDouble(double factor) const {
  if (!isValid() || std::isnan(factor)) {
    return invalid();
  }
  if (!isNumeric()) {
    if (isIndefinite()) {
      return *this;
    }
    if (factor == 0) {
      return indefinite();
    }
    // Zero and NaN are already handled, so the factor is strictly positive or negative here.
    return isPositiveInfinity() == (factor > 0) ? positiveInfinity() : negativeInfinity();
  }
  // The product has only the precision of a double. An infinite factor gives an infinity, or the
  // invalid time when this time is zero, because 0 times infinity is NaN.
  return makeWithSeconds(seconds() * factor, timescale);
}

MediaTime MediaTime::absolute() const {
  if (isNegativeInfinity()) {
    return positiveInfinity();
  }
  if (isNumeric() && value < 0) {
    // The smallest 64-bit value has no positive counterpart, and negating it would overflow.
    if (value == kInt64Min) {
      return positiveInfinity();
    }
    MediaTime result = *this;
    result.value = -value;
    return result;
  }
  return *this;
}

int MediaTime::compare(const MediaTime &a, const MediaTime &b) {
  const int rankA = rank(a);
  const int rankB = rank(b);
  if (rankA != rankB) {
    return rankA < rankB ? -1 : 1;
  }
  // Two times of the same special kind are equal, so the invalid time equals itself, unlike NaN.
  if (rankA != 1) {
    return 0;
  }
  // Cross-multiplying compares without division or rounding. 1/2 and 300/600 both give 600, so
  // equal times may differ in value and timescale; code that hashes them must allow for that.
  const Int128 left = Int128(a.value) * b.timescale;
  const Int128 right = Int128(b.value) * a.timescale;
  return left < right ? -1 : (left > right ? 1 : 0);
}

QString MediaTime::description() const {
  if (!isValid()) {
    return QStringLiteral("{INVALID}");
  }
  if (isIndefinite()) {
    return QStringLiteral("{INDEFINITE}");
  }
  if (isPositiveInfinity()) {
    return QStringLiteral("{+INFINITY}");
  }
  if (isNegativeInfinity()) {
    return QStringLiteral("{-INFINITY}");
  }
  // Only the seconds are cut to three decimals; value and timescale are printed exactly.
  return QStringLiteral("{%1/%2 = %3}").arg(value).arg(timescale).arg(seconds(), 0, 'f', 3);
}
