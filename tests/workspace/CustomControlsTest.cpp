// The workspace's colours and custom-drawn controls.
#include "workspace/BRVCustomViews.h"
#include "workspace/BRVSliderCell.h"
#include "workspace/ColorBRVExtensions.h"

#include <QFontMetricsF>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(CustomControls, TheShadowIsBlackFromTheTriggerUpAndHalfWhiteBelow) {
  struct Case {
    const char *name;
    QColor color;
    QColor shadow;
  };
  // Widened from float, the trigger is about 0.300000012, a little above the double 0.3. Red has
  // luminance 0.3, so it comes out black only when the luminance is held in single precision as
  // well; compared as a double it would fall just below the trigger.
  const double trigger = static_cast<double>(0.3F); // the registered default is a float
  const QColor black = QColor::fromRgbF(0, 0, 0, 1);
  // The black shadow carries the alpha of the colour, 0.25 in the second row, while the white one
  // has alpha 0.5 for an opaque blue. The invalid colour has components of zero and would count as
  // dark by luminance, yet black is expected, so it must not be decided by the comparison.
  const Case cases[] = {
      {"red, luminance 0.3", QColor::fromRgbF(1, 0, 0, 1), black},
      {"red keeps its alpha", QColor::fromRgbF(1, 0, 0, 0.25F), QColor::fromRgbF(0, 0, 0, 0.25F)},
      {"blue, luminance 0.11", QColor::fromRgbF(0, 0, 1, 1), QColor::fromRgbF(1, 1, 1, 0.5F)},
      {"white", QColor::fromRgbF(1, 1, 1, 1), black},
      {"no colour at all", QColor(), black},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColorBRVExtensions::contrastingShadowColorUsingTrigger(c.color, trigger), c.shadow);
  }
  // A grey whose single-precision luminance equals the trigger exactly.
  const QColor grey = QColor::fromRgbF(0.3F, 0.3F, 0.3F, 1);
  // QColor stores rounded components, so the luminance is worked out from what it gives back, not
  // from 0.3. Equality then holds exactly and shows that the trigger itself belongs to the black
  // side.
  const float luminance = static_cast<float>(0.3 * grey.redF() + 0.59 * grey.greenF() + 0.11 * grey.blueF());
  EXPECT_EQ(ColorBRVExtensions::contrastingShadowColorUsingTrigger(grey, luminance), black);
}

TEST(CustomControls, TheCountdownCircleIs64ForOneCharacterAndTheTextWidthPlus20ForMore) {
  BRVCountdownOverlayView countdown;
  EXPECT_DOUBLE_EQ(countdown.circleDiameter(), 64);
  countdown.setCurrentNumber(QStringLiteral("3"));
  EXPECT_DOUBLE_EQ(countdown.circleDiameter(), 64);
  countdown.setCurrentNumber(QStringLiteral("10"));
  // Measured with the view's own font, so the expected width holds whichever font the machine
  // supplies.
  EXPECT_DOUBLE_EQ(countdown.circleDiameter(),
                   QFontMetricsF(countdown.textFont()).horizontalAdvance(QStringLiteral("10")) + 20);
  EXPECT_TRUE(countdown.textFont().bold());
  EXPECT_EQ(countdown.textFont().pixelSize(), 40); // logical pixels, as every measure of the workspace
}

TEST(CustomControls, ADisabledSliderInAnActiveWindowDrawsItsTrackAtHalfOpacityAndTheInactiveKnob) {
  BRVSliderCell slider;
  slider.resize(200, 22);
  // Not shown, the window counts as inactive: inactive images at full opacity.
  EXPECT_DOUBLE_EQ(slider.barOpacity(), 1.0);
  slider.show();
  slider.activateWindow();
  // Activation arrives through the event loop, and the opacities below depend on it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&slider));
  EXPECT_DOUBLE_EQ(slider.barOpacity(), 1.0);
  const QImage enabledKnob = slider.knobImage();
  slider.setEnabled(false);
  EXPECT_DOUBLE_EQ(slider.barOpacity(), 0.5);
  EXPECT_NE(slider.knobImage(), enabledKnob);
  const QRectF bar = slider.barRect(QRectF(0, 0, 200, 22));
  // The track is inset by 10 on both sides: 200 - 2 * 10 = 180.
  EXPECT_EQ(bar.x(), 10);
  EXPECT_EQ(bar.width(), 180);
  slider.setDoubleRange(0, 1, 1000);
  slider.setDoubleValue(0.25);
  EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.25);
  // NaN neither sticks nor leaves the earlier 0.25 in place; the value reads back as 0.
  slider.setDoubleValue(std::nan(""));
  EXPECT_DOUBLE_EQ(slider.doubleValue(), 0.0);
}

TEST(CustomControls, ACustomColorViewWithoutAColourStaysTransparent) {
  CustomColorView view;
  view.resize(10, 10);
  QImage blank(10, 10, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::transparent);
  QImage image = blank;
  // DrawChildren without DrawWindowBackground keeps Qt from filling in the palette's background,
  // so only what the view paints itself reaches the image.
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image, blank);
  view.setBackgroundColor(QColor(Qt::red));
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
}

} // namespace
