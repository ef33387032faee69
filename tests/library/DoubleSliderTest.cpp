// The range slider: ordering setters, clamping, knob layout, clicks by hit and by value, the action on
// drag and release, and an empty scale.
#include "library/DoubleSlider.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Values {
  // The order matters: the expected values below are written as minimum, maximum, low, high.
  double minimum, maximum, low, high;
};

Values valuesOf(const DoubleSlider &s) {
  return {s.minimumValue(), s.maximumValue(), s.lowValue(), s.highValue()};
}

TEST(DoubleSlider, SettersKeepMinimumLowHighMaximumInOrder) {
  struct Case {
    const char *name;
    std::function<void(DoubleSlider &)> change;
    Values expected;
  };
  // Moving an end of the scale pushes everything in its way: a minimum of 150 lifts the maximum of
  // 100 and both values to 150. Moving a value pushes nothing: a low of 80 stops at the high value
  // 70, and a high of 10 stops at the low value 20.
  const Case cases[] = {
      {"minimum above maximum raises it",
       [](DoubleSlider &s) { s.setMinimumValue(150); },
       {150, 150, 150, 150}},
      {"maximum below minimum lowers it", [](DoubleSlider &s) { s.setMaximumValue(-5); }, {-5, -5, -5, -5}},
      {"low above high pins both", [](DoubleSlider &s) { s.setLowValue(80); }, {0, 100, 70, 70}},
      {"high below low pins both", [](DoubleSlider &s) { s.setHighValue(10); }, {0, 100, 20, 20}},
      {"low below the minimum is clamped", [](DoubleSlider &s) { s.setLowValue(-30); }, {0, 100, 0, 70}},
      {"high above the maximum is clamped", [](DoubleSlider &s) { s.setHighValue(300); }, {0, 100, 20, 100}},
      {"the scalar value is the high value",
       [](DoubleSlider &s) { s.setDoubleValue(55.7); },
       {0, 100, 20, 55.7}},
  };
  for (const Case &c : cases) {
    DoubleSlider slider;
    // Maximum, high, low is the order that works, since each setter clamps against what is already
    // set. A low value set first would be held down by the high value the slider starts with.
    slider.setMaximumValue(100);
    slider.setHighValue(70);
    slider.setLowValue(20);
    c.change(slider);
    const Values v = valuesOf(slider);
    EXPECT_DOUBLE_EQ(v.minimum, c.expected.minimum) << c.name;
    EXPECT_DOUBLE_EQ(v.maximum, c.expected.maximum) << c.name;
    EXPECT_DOUBLE_EQ(v.low, c.expected.low) << c.name;
    EXPECT_DOUBLE_EQ(v.high, c.expected.high) << c.name;
  }
  DoubleSlider slider;
  slider.setMaximumValue(100);
  slider.setDoubleValue(42.9);
  // The integer getters cut off the fraction: 42.9 gives 42, not 43.
  EXPECT_EQ(slider.intValue(), 42);
  EXPECT_EQ(slider.integerValue(), 42);
  EXPECT_FLOAT_EQ(slider.floatValue(), 42.9F);
}

TEST(DoubleSlider, KnobsStandOnWholePointsAndSideBySideWhenEqual) {
  // Halves round away from zero, so 10.5 and -10.5 end up equally far from it.
  EXPECT_EQ(DoubleSlider::wholePoint(10.5), 11);
  EXPECT_EQ(DoubleSlider::wholePoint(-10.5), -11);
  DoubleSlider slider;
  slider.resize(232, 22); // a usable length of 200 points
  slider.setMaximumValue(100);
  slider.setHighValue(50);
  slider.setLowValue(50);
  const QRectF low = slider.lowKnobLayer()->frame();
  const QRectF high = slider.highKnobLayer()->frame();
  // The value 50 stands at 16 + 100 = 116. The low knob touches that point with its right edge and
  // the high knob with its left, so equal values never make the knobs overlap.
  EXPECT_DOUBLE_EQ(low.right(), 116);
  EXPECT_DOUBLE_EQ(high.left(), 116);
  EXPECT_EQ(slider.trackLayer()->bounds().width(), 228);
  // 25.25 of 100 is 50.5 points along: the knob stands on 67, not between pixels.
  slider.setLowValue(0);
  slider.setHighValue(25.25);
  EXPECT_DOUBLE_EQ(slider.highKnobLayer()->position().x(), 67);
}

TEST(DoubleSlider, AClickMovesTheLowKnobOnlyLeftOfTheLowValue) {
  DoubleSlider slider;
  slider.resize(232, 22);
  slider.setMaximumValue(100);
  slider.setHighValue(80);
  slider.setLowValue(40);
  slider.show();
  // Left of the low value: the low knob comes under the pointer.
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(16 + 40, 11));
  // A click at 40 points along gives 23.5 rather than 20: the knob is centred under the pointer,
  // but its value is at its right edge, 7 points further, and 47 of 200 is 23.5 percent. For the
  // high knob the value is at the left edge, so 60 - 7 = 53 gives 26.5.
  EXPECT_NEAR(slider.lowValue(), 23.5, 0.01);
  EXPECT_DOUBLE_EQ(slider.highValue(), 80);
  // Right of it, nearer the low knob than the high one: still the high knob.
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(16 + 60, 11));
  EXPECT_NEAR(slider.highValue(), 26.5, 0.01); // centred under the pointer
  EXPECT_NEAR(slider.lowValue(), 23.5, 0.01);
  EXPECT_EQ(slider.draggingKnob(), DoubleSliderKnob::noKnob);
}

TEST(DoubleSlider, ReleaseSendsTheActionOnceMoreAndContinuousDragsSendIt) {
  for (bool continuous : {false, true}) {
    DoubleSlider slider;
    slider.resize(232, 22);
    slider.setMaximumValue(100);
    slider.setContinuous(continuous);
    slider.show();
    QSignalSpy actions(&slider, &DoubleSlider::action);
    DoubleSliderKnob seen = DoubleSliderKnob::noKnob;
    // The dragged knob is noted inside the action, because it is back to noKnob once the mouse
    // handling is over.
    QObject::connect(&slider, &DoubleSlider::action, [&] { seen = slider.draggingKnob(); });
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, 11));
    const int afterPress = int(actions.count());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(120, 11));
    EXPECT_EQ(afterPress, continuous ? 1 : 0);
    // The release happens 20 points from the press. A continuous slider therefore sends twice, for
    // the changed value and for the release, while the other sends for the release alone.
    EXPECT_EQ(actions.count() - afterPress, continuous ? 2 : 1) << continuous;
    EXPECT_EQ(seen, DoubleSliderKnob::highKnob); // the release's action still sees the dragged knob
  }
}

TEST(DoubleSlider, AnEmptyScalePutsBothKnobsAtTheStart) {
  DoubleSlider slider;
  slider.resize(232, 22);
  slider.setMinimumValue(5);
  slider.setMaximumValue(5);
  // With minimum and maximum both 5 the scale has no length, and dividing by it would give no
  // finite number. Any location has to yield 5, and both knobs stand at 16, the start of the
  // usable length.
  EXPECT_DOUBLE_EQ(slider.valueForLocation(150, DoubleSliderKnob::highKnob), 5);
  EXPECT_DOUBLE_EQ(slider.lowKnobLayer()->position().x(), 16);
  EXPECT_DOUBLE_EQ(slider.highKnobLayer()->position().x(), 16);
  EXPECT_TRUE(std::isfinite(slider.highKnobLayer()->position().x()));
}

} // namespace
