#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

// How a time is rounded when it moves to another timescale.
enum class MediaTimeRoundingMethod {
  RoundHalfAwayFromZero = 1,
  RoundTowardZero = 2,
  RoundAwayFromZero = 3,
  RoundTowardPositiveInfinity = 5,
  RoundTowardNegativeInfinity = 6,
  Default = RoundHalfAwayFromZero,
};

// A rational media time: `value` / `timescale` seconds, with flags for the non-numeric times.
// The zero time is value 0 over a valid (positive) timescale.
struct MediaTime {
  enum Flag : uint32_t {
    Valid = 1u << 0,
    HasBeenRounded = 1u << 1,
    PositiveInfinity = 1u << 2,
    NegativeInfinity = 1u << 3,
    Indefinite = 1u << 4,
  };

  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0; // 0: the invalid time
  int64_t epoch = 0;

  // A numeric time; a timescale of 0 or less gives the invalid time.
  static MediaTime make(int64_t value, int32_t timescale);
  // The nearest time of `preferredTimescale` to `seconds` (half away from zero); NaN gives the invalid time,
  // infinities the infinite times.
  static MediaTime makeWithSeconds(double seconds, int32_t preferredTimescale);
  static MediaTime zero() { return make(0, 1); }
  static MediaTime invalid() { return {}; }
  static MediaTime indefinite();
  static MediaTime positiveInfinity();
  static MediaTime negativeInfinity();

  bool isValid() const { return (flags & Valid) != 0; }
  bool isIndefinite() const { return isValid() && (flags & Indefinite) != 0; }
  bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity) != 0; }
  bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity) != 0; }
  // Valid and neither indefinite nor infinite.
  bool isNumeric() const {
    return isValid() && (flags & (Indefinite | PositiveInfinity | NegativeInfinity)) == 0;
  }
  bool hasBeenRounded() const { return (flags & HasBeenRounded) != 0; }

  // Seconds as a double: NaN for invalid and indefinite times, +/-infinity for the infinite ones.
  double seconds() const;

  // The same time in `newTimescale` units. Non-numeric times come back unchanged; a timescale of 0 or less
  // gives the invalid time; a result outside the 64-bit range gives the matching infinity.
  MediaTime convertScale(int32_t newTimescale,
                         MediaTimeRoundingMethod method = MediaTimeRoundingMethod::Default) const;

  // Exact arithmetic where the common timescale allows it; otherwise in the finer of the two timescales,
  // rounded (the result then carries HasBeenRounded). Invalid in, invalid out; infinities follow the rules
  // of the extended reals (+inf - +inf is indefinite).
  friend MediaTime operator+(const MediaTime &a, const MediaTime &b);
  friend MediaTime operator-(const MediaTime &a, const MediaTime &b);
  MediaTime multipliedBy(int32_t factor) const;
  MediaTime multipliedByRatio(int32_t multiplier, int32_t divisor) const;
  MediaTime multipliedByDouble(double factor) const;
  MediaTime absolute() const;

  // Total order: -inf < numeric times (by value) < +inf < indefinite < invalid. -1, 0 or 1.
  static int compare(const MediaTime &a, const MediaTime &b);
  static MediaTime minimum(const MediaTime &a, const MediaTime &b) { return compare(a, b) <= 0 ? a : b; }
  static MediaTime maximum(const MediaTime &a, const MediaTime &b) { return compare(a, b) >= 0 ? a : b; }

  friend bool operator==(const MediaTime &a, const MediaTime &b) { return compare(a, b) == 0; }
  friend bool operator!=(const MediaTime &a, const MediaTime &b) { return compare(a, b) != 0; }
  friend bool operator<(const MediaTime &a, const MediaTime &b) { return compare(a, b) < 0; }
  friend bool operator<=(const MediaTime &a, const MediaTime &b) { return compare(a, b) <= 0; }
  friend bool operator>(const MediaTime &a, const MediaTime &b) { return compare(a, b) > 0; }
  friend bool operator>=(const MediaTime &a, const MediaTime &b) { return compare(a, b) >= 0; }

  // The form used when a time is formatted with "%@": "{45300/600 = 75.500}", "{INVALID}", "{INDEFINITE}",
  // "{+INFINITY}", "{-INFINITY}".
  QString description() const;
};

Q_DECLARE_METATYPE(MediaTime)

// A time range: a start and a duration.
struct MediaTimeRange {
  MediaTime start = MediaTime::zero();
  MediaTime duration = MediaTime::zero();

  MediaTime end() const { return start + duration; }
  // start <= time < end.
  bool containsTime(const MediaTime &time) const { return time >= start && time < end(); }
  bool isValid() const { return start.isValid() && duration.isValid() && duration >= MediaTime::zero(); }
};
