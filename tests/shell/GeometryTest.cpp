/*
 * Tables of base and target rectangles drive the proportional fit and pin down the rectangle that
 * comes back for each fit type, with and without centring. Each row runs as its own test through
 * one parameterised body. Separate tests cover a base of zero width, where the ratio is infinite,
 * and the identity of the shared instance.
 */
#include "shell/support/BRVGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct FitCase {
  const char *label;
  QRectF base;
  QRectF target;
  // Held as a plain int and cast only at the call, so that rows can pass values such as 4 and -1.
  int type;
  bool recalcOrigin;
  QRectF expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase;
// a failing row then shows its label.
void PrintTo(const FitCase &c, std::ostream *os) {
  *os << c.label;
}

class GeometryFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(GeometryFitTest, FitsBaseIntoTarget) {
  const FitCase &c = GetParam();
  const QRectF r = BRVGeometry::sharedInstance().proportionallyFitBaseRect(
      c.base, c.target, static_cast<BRVFitType>(c.type), c.recalcOrigin);
  // The table rounds to three decimals (1066.667 for 1066.666...), so an exact comparison would
  // fail.
  EXPECT_NEAR(r.x(), c.expected.x(), 0.01);
  EXPECT_NEAR(r.y(), c.expected.y(), 0.01);
  EXPECT_NEAR(r.width(), c.expected.width(), 0.01);
  EXPECT_NEAR(r.height(), c.expected.height(), 0.01);
}

// The ratios for this pair are 800/1920 = 0.4167 and 600/1080 = 0.5556. Fit takes the smaller,
// giving a height of 1080 * 0.4167 = 450, and fill the larger, giving a width of 1066.667.
// Centring halves what is left over: (600 - 450) / 2 = 75, or (800 - 1066.667) / 2 = -133.333 when
// the result overhangs.
const QRectF hd(0, 0, 1920, 1080);
const QRectF pane(0, 0, 800, 600);

INSTANTIATE_TEST_SUITE_P(
    Table, GeometryFitTest,
    ::testing::Values(
        FitCase{"fit", hd, pane, 1, false, {0, 0, 800, 450}},
        FitCase{"fit centred", hd, pane, 1, true, {0, 75, 800, 450}},
        FitCase{"fill", hd, pane, 0, false, {0, 0, 1066.667, 600}},
        FitCase{"fill centred", hd, pane, 0, true, {-133.333, 0, 1066.667, 600}},
        FitCase{"width", hd, pane, 2, false, {0, 0, 800, 450}},
        FitCase{"height", hd, pane, 3, false, {0, 0, 1066.667, 600}},
        // A portrait base: the other branch of each ratio comparison.
        FitCase{"fit portrait centred", {0, 0, 1080, 1920}, pane, 1, true, {231.25, 0, 337.5, 600}},
        FitCase{"fill portrait centred", {0, 0, 1080, 1920}, pane, 0, true, {0, -411.111, 800, 1422.222}},
        // Width and height fits centre their free axis whichever ratio is smaller.
        FitCase{"width centred", hd, pane, 2, true, {0, 75, 800, 450}},
        FitCase{"height centred", hd, pane, 3, true, {-133.333, 0, 1066.667, 600}},
        // Neither origin enters the result.
        FitCase{"origins ignored", {50, 60, 1920, 1080}, {10, 20, 800, 600}, 1, false, {0, 0, 800, 450}},
        // Equal sizes return the target itself, origin included.
        FitCase{"equal sizes", {5, 5, 800, 600}, {30, 40, 800, 600}, 0, true, {30, 40, 800, 600}},
        FitCase{"one point wider", {5, 5, 801, 600}, {30, 40, 800, 600}, 3, false, {0, 0, 801, 600}},
        FitCase{"same aspect fill", {0, 0, 400, 300}, pane, 0, true, {0, 0, 800, 600}},
        FitCase{"same aspect fit", {0, 0, 400, 300}, pane, 1, true, {0, 0, 800, 600}},
        FitCase{"unknown type 4", hd, pane, 4, true, {0, 0, 0, 0}},
        FitCase{"negative type", hd, pane, -1, false, {0, 0, 0, 0}}));

TEST(GeometryTest, ZeroBaseWidthFollowsIeeeArithmetic) {
  // The width ratio is infinite; the fit takes the finite height ratio, the fill the infinite one.
  const auto &g = BRVGeometry::sharedInstance();
  const QRectF fit = g.proportionallyFitBaseRect({0, 0, 0, 1080}, pane, BRVFitType::BRVFitTypeFit, false);
  EXPECT_DOUBLE_EQ(fit.height(), 600);
  EXPECT_DOUBLE_EQ(fit.width(), 0);
  const QRectF fill = g.proportionallyFitBaseRect({0, 0, 0, 1080}, pane, BRVFitType::BRVFitTypeFill, false);
  // Only the height is checked: zero times infinity is NaN, which equals nothing.
  EXPECT_TRUE(std::isinf(fill.height()));
}

TEST(GeometryTest, SharedInstanceIsOne) {
  EXPECT_EQ(&BRVGeometry::sharedInstance(), &BRVGeometry::sharedInstance());
}

} // namespace
