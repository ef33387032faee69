/*
 * Checks the arithmetic of times kept as a whole value over a timescale. Equality compares the
 * moment and not the representation, so the tests look at value and timescale separately where the
 * form matters. Results that cannot be represented turn into special times (invalid, indefinite or
 * infinite) instead of wrapping around, and those carry on through later operations.
 */
#include "platform/media/MediaTime.h"

#include "support/MediaTestClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Rounding = MediaTimeRoundingMethod;

TEST(MediaTimeTest, ConvertsTimescalesWithTheAskedRounding) {
  // Worked through: 45300/600 is 75.5 s, hence 75500 at 1000 per second. 1/3 s is 333.33 units,
  // giving 333 to the nearest and 334 away from zero. For -1/3, rounding towards negative infinity
  // gives -334 and towards positive infinity -333.
  const struct {
    int64_t value;
    int32_t timescale;
    int32_t newTimescale;
    Rounding rounding;
    int64_t expected;
  } cases[] = {
      {45300, 600, 1000, Rounding::RoundHalfAwayFromZero, 75500},
      {1, 3, 1000, Rounding::RoundHalfAwayFromZero, 333},
      {2, 3, 1000, Rounding::RoundHalfAwayFromZero, 667},
      {1, 2000, 1000, Rounding::RoundHalfAwayFromZero, 1},   // 0.5 ms goes up
      {-1, 2000, 1000, Rounding::RoundHalfAwayFromZero, -1}, // and away from zero below 0
      {2, 3, 1000, Rounding::RoundTowardZero, 666},
      {-2, 3, 1000, Rounding::RoundTowardZero, -666},
      {1, 3, 1000, Rounding::RoundAwayFromZero, 334},
      {-1, 3, 1000, Rounding::RoundTowardNegativeInfinity, -334},
      {-1, 3, 1000, Rounding::RoundTowardPositiveInfinity, -333},
      {1001, 30000, 30, Rounding::RoundHalfAwayFromZero, 1},
  };
  for (const auto &c : cases) {
    const MediaTime converted =
        MediaTime::make(c.value, c.timescale).convertScale(c.newTimescale, c.rounding);
    EXPECT_EQ(converted.value, c.expected) << c.value << "/" << c.timescale << " -> " << c.newTimescale;
    EXPECT_EQ(converted.timescale, c.newTimescale);
  }
  // A timescale of 0 has no meaning, so the result is invalid rather than a division by zero.
  EXPECT_FALSE(MediaTime::make(1, 2).convertScale(0).isValid());
  // Half the largest int64_t times 1000 does not fit in 64 bits; the result saturates to infinity
  // and keeps its sign.
  EXPECT_TRUE(
      MediaTime::make(std::numeric_limits<int64_t>::max() / 2, 1).convertScale(1000).isPositiveInfinity());
  EXPECT_TRUE(MediaTime::indefinite().convertScale(1000).isIndefinite());
}

TEST(MediaTimeTest, ArithmeticAndComparisonAcrossTimescales) {
  EXPECT_EQ(MediaTime::make(1, 3) + MediaTime::make(1, 6), MediaTime::make(1, 2));
  // The sum is held in sixths, 2/6 + 1/6 = 3/6. The equality above would not notice another
  // timescale, as 3/6 equals 1/2.
  EXPECT_EQ((MediaTime::make(1, 3) + MediaTime::make(1, 6)).timescale, 6);
  EXPECT_EQ(MediaTime::make(5, 1) - MediaTime::make(2500, 1000), MediaTime::make(5, 2));
  EXPECT_EQ(MediaTime::make(600, 600), MediaTime::make(1, 1));
  // The comparison crosses timescales: 1001 x 29 = 29029 is less than 30000 x 1.
  EXPECT_LT(MediaTime::make(1001, 30000), MediaTime::make(1, 29));
  EXPECT_EQ(MediaTime::make(10, 4).multipliedByRatio(1, 2), MediaTime::make(5, 4));
  EXPECT_EQ(MediaTime::make(-3, 2).absolute(), MediaTime::make(3, 2));

  // The total order of the special times.
  const MediaTime ordered[] = {
      MediaTime::negativeInfinity(), MediaTime::make(-1, 1),        MediaTime::zero(),
      MediaTime::make(1, 1000000),   MediaTime::positiveInfinity(), MediaTime::indefinite(),
      MediaTime::invalid()};
  // Comparing neighbours is enough, since a consistent order carries over to the pairs further
  // apart.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(ordered[i], ordered[i + 1]) << i;
  }
  // Unlike NaN, an invalid time equals itself, which sorting and searching need.
  EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());

  EXPECT_FALSE((MediaTime::invalid() + MediaTime::zero()).isValid());
  EXPECT_TRUE((MediaTime::positiveInfinity() + MediaTime::make(5, 1)).isPositiveInfinity());
  // Infinity minus infinity has no definite value, so it becomes indefinite, while a finite offset
  // leaves infinity as it is.
  EXPECT_TRUE((MediaTime::positiveInfinity() - MediaTime::positiveInfinity()).isIndefinite());
  EXPECT_TRUE(
      (MediaTime::make(std::numeric_limits<int64_t>::max(), 1) + MediaTime::make(1, 1)).isPositiveInfinity());
}

TEST(MediaTimeTest, SecondsAndDescriptions) {
  EXPECT_DOUBLE_EQ(MediaTime::make(45300, 600).seconds(), 75.5);
  EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
  EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
  EXPECT_TRUE(std::isinf(MediaTime::positiveInfinity().seconds()));
  EXPECT_EQ(MediaTime::makeWithSeconds(1.5, 600), MediaTime::make(900, 600));
  // 0.0001 s is 0.06 of a 1/600 unit; no whole value matches it, and the flag records the loss.
  // 1.5 s is exactly 900 units.
  EXPECT_TRUE(MediaTime::makeWithSeconds(0.0001, 600).hasBeenRounded());
  EXPECT_FALSE(MediaTime::makeWithSeconds(std::nan(""), 600).isValid());
  // The description shows the value and timescale as stored, not reduced to 151/2.
  EXPECT_EQ(MediaTime::make(45300, 600).description(), QStringLiteral("{45300/600 = 75.500}"));
  EXPECT_EQ(MediaTime::invalid().description(), QStringLiteral("{INVALID}"));
  EXPECT_FALSE(MediaTime::make(1, 0).isValid());
}

} // namespace
