// The layer tree rendered into images, checked by pixels in y-up coordinates.
#include "platform/layers/ConstraintLayoutManager.h"
#include "platform/layers/GradientLayer.h"
#include "platform/layers/ImageFilter.h"
#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"
#include "tests/platform/layers/support/LayerTestPixels.h"

#include <QPainterPath>

#include <gtest/gtest.h>

namespace {

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor white(255, 255, 255);
const QColor black(0, 0, 0);

// The opaque background gives uncovered pixels a known colour, so a test can check where nothing
// was drawn.
LayerPtr rootOfSize(double w, double h, const QColor &background = black) {
  auto root = Layer::make();
  root->setBounds(QRectF(0, 0, w, h));
  root->setBackgroundColor(background);
  return root;
}

// Takes any rectangle; the frame is in the superlayer's coordinates.
LayerPtr square(const QRectF &frame, const QColor &color) {
  auto layer = Layer::make();
  layer->setFrame(frame);
  layer->setBackgroundColor(color);
  return layer;
}

TEST(LayerRenderTest, ShapeLayerStrokesItsPathInYUpCoordinates) {
  auto root = rootOfSize(40, 20);
  auto shape = Layer::make<ShapeLayer>();
  shape->setFrame(root->bounds());
  QPainterPath path;
  path.moveTo(5, 15);
  path.lineTo(35, 15);
  shape->setPath(path);
  // An invalid QColor stands for no fill.
  shape->setFillColor(QColor()); // stroke only
  shape->setStrokeColor(red);
  shape->setLineWidth(4);
  root->addSublayer(shape);

  const QImage image = root->renderImage();
  ASSERT_EQ(image.size(), QSize(40, 20));
  // y = 15 is near the top of the picture (y-up), image row 4.
  EXPECT_TRUE(isColor(layerPixel(image, 20, 15), red));
  // The 4 point line is centred on y = 15 and covers 13 to 17, so 13.5 is still inside it.
  EXPECT_TRUE(isColor(layerPixel(image, 20, 13.5), red));
  EXPECT_TRUE(isColor(layerPixel(image, 20, 5), black));
  EXPECT_TRUE(isColor(layerPixel(image, 2, 15), black)); // butt caps: nothing before the start
  // Compares with a raw image row, 20 - 1 - 15 = 4, so that the y-up reading is checked without
  // relying on layerPixel() alone.
  EXPECT_EQ(image.pixelColor(20, 4), layerPixel(image, 20, 15));
}

TEST(LayerRenderTest, ShapeLayerDashesLeaveGapsAndFillsClosedPaths) {
  auto root = rootOfSize(60, 20);
  auto dashed = Layer::make<ShapeLayer>();
  dashed->setFrame(root->bounds());
  QPainterPath line;
  line.moveTo(0, 5);
  line.lineTo(60, 5);
  dashed->setPath(line);
  dashed->setFillColor(QColor());
  dashed->setStrokeColor(white);
  dashed->setLineWidth(2);
  // QPen counts dashes in pen widths, so 10 passed on unchanged with a 2 point line would give 20
  // point dashes and paint x = 15 white. The lengths have to be divided by the line width on the
  // way.
  dashed->setLineDashPattern({10, 10});
  root->addSublayer(dashed);

  auto filled = Layer::make<ShapeLayer>();
  filled->setFrame(root->bounds());
  QPainterPath box;
  // Covers x 40 to 50 and y 10 to 18, clear of the dashed line, which reaches up to y = 6.
  box.addRect(40, 10, 10, 8);
  filled->setPath(box);
  filled->setFillColor(blue);
  root->addSublayer(filled);

  const QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 5, 5), white));  // first dash: 0-10
  EXPECT_TRUE(isColor(layerPixel(image, 15, 5), black)); // gap: 10-20 (in points, whatever the width)
  EXPECT_TRUE(isColor(layerPixel(image, 25, 5), white));
  EXPECT_TRUE(isColor(layerPixel(image, 45, 14), blue));
}

// The box covers x 10 to 20 and y 20 to 30, so its shadow covers x 16 to 26 and y 14 to 24. The
// point (23, 17) lies in the shadow but outside the box.
TEST(LayerRenderTest, ShapeShadowFallsAtItsOffsetOnlyWhenOpaque) {
  auto root = rootOfSize(40, 40, white);
  auto shape = Layer::make<ShapeLayer>();
  shape->setFrame(root->bounds());
  QPainterPath box;
  box.addRect(10, 20, 10, 10);
  shape->setPath(box);
  shape->setFillColor(red);
  shape->setShadowColor(blue);
  shape->setShadowOffset(QPointF(6, -6)); // right and down, y-up
  // No blur, so the shadow has sharp edges and its full colour.
  shape->setShadowRadius(0);
  root->addSublayer(shape);

  EXPECT_TRUE(isColor(layerPixel(root->renderImage(), 23, 17), white)); // no shadow at opacity 0
  shape->setShadowOpacity(1);
  const QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 23, 17), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 15, 25), red)); // the shape stays over its shadow
  // This point would be blue if the offset were applied with the opposite sign, which puts the
  // shadow at x 4 to 14 and y 26 to 36.
  EXPECT_TRUE(isColor(layerPixel(image, 12, 32), white));
}

TEST(LayerRenderTest, RotatedAndMirroredContainerMovesItsSublayers) {
  // A 40 x 20 container with a red marker in its bottom-left corner and a blue one bottom right.
  auto root = rootOfSize(60, 60);
  auto container = Layer::make();
  container->setBounds(QRectF(0, 0, 40, 20));
  // The position places the container's middle, about which the transform also turns.
  // Untransformed it covers x 10 to 50 and y 20 to 40.
  container->setPosition(QPointF(30, 30));
  container->addSublayer(square(QRectF(0, 0, 5, 5), red));
  container->addSublayer(square(QRectF(35, 0, 5, 5), blue));
  root->addSublayer(container);

  struct Case {
    const char *label;
    QTransform transform;
    QPointF redAt;
    QPointF blueAt;
  };
  // The expected points are the marker centres. Red sits at (-17.5, -7.5) from the container's
  // middle; a quarter turn maps (x, y) to (-y, x), giving (7.5, -17.5) and so (37.5, 12.5). In the
  // last case Qt applies the left factor first: turning, then mirroring gives (-7.5, -17.5) and
  // (22.5, 12.5). In the other order, red would land at (37.5, 47.5).
  const Case cases[] = {
      {"identity", QTransform(), {12.5, 22.5}, {47.5, 22.5}},
      // A quarter turn counter-clockwise (y-up): the bottom edge becomes the right edge.
      {"rotated 90", QTransform().rotate(90), {37.5, 12.5}, {37.5, 47.5}},
      {"mirrored left-right", QTransform::fromScale(-1, 1), {47.5, 22.5}, {12.5, 22.5}},
      {"mirrored top-bottom", QTransform::fromScale(1, -1), {12.5, 37.5}, {47.5, 37.5}},
      {"rotated 90 then mirrored",
       QTransform().rotate(90) * QTransform::fromScale(-1, 1),
       {22.5, 12.5},
       {22.5, 47.5}},
  };
  // The same tree is drawn again for each case, so a new transform must take effect without
  // rebuilding the layers.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    container->setTransform(c.transform);
    const QImage image = root->renderImage();
    EXPECT_TRUE(isColor(layerPixel(image, c.redAt.x(), c.redAt.y()), red));
    EXPECT_TRUE(isColor(layerPixel(image, c.blueAt.x(), c.blueAt.y()), blue));
    EXPECT_TRUE(isColor(layerPixel(image, 30, 30), black)); // the container has no background
    EXPECT_TRUE(isColor(layerPixel(image, 2, 2), black));
  }
}

TEST(LayerRenderTest, ConstraintPlacesSublayerAgainstSuperlayerAndSibling) {
  auto root = rootOfSize(100, 50);
  root->setLayoutManager(ConstraintLayoutManager::layoutManager());
  using A = LayerConstraintAttribute;
  // 20 x 10, 5 points in from the top right corner.
  auto anchor = square(QRectF(0, 0, 20, 10), red);
  // Sibling constraints find their source by this name.
  anchor->setName("anchor");
  // With three arguments the source's attribute is the same as the layer's own and the number is
  // an offset. The right edge lands at 100 - 5 = 95 and the top at 50 - 5 = 45, which for a 20 x
  // 10 layer gives the origin (75, 35).
  anchor->setConstraints({LayerConstraint::make(A::MaxX, LayerConstraint::superlayerName, -5),
                          LayerConstraint::make(A::MaxY, LayerConstraint::superlayerName, -5)});
  // Left of the anchor by 10, same middle y, half its width.
  auto follower = square(QRectF(0, 0, 1, 1), blue);
  // The five-argument form adds a scale before the offset. The right edge is 75 * 1 - 10 = 65 and
  // the width 20 * 0.5 = 10, so x is 55. With height 10 and the middle at y = 40, the bottom is at
  // 35. The starting size of 1 x 1 is replaced altogether.
  follower->setConstraints(
      {LayerConstraint::make(A::MaxX, "anchor", A::MinX, 1, -10), LayerConstraint::make(A::MidY, "anchor"),
       LayerConstraint::make(A::Width, "anchor", A::Width, 0.5), LayerConstraint::make(A::Height, "anchor")});
  root->addSublayer(follower); // before its source: the source is placed first anyway
  root->addSublayer(anchor);

  const QImage image = root->renderImage();
  EXPECT_EQ(anchor->frame(), QRectF(75, 35, 20, 10));
  EXPECT_EQ(follower->frame(), QRectF(55, 35, 10, 10));
  EXPECT_TRUE(isColor(layerPixel(image, 90, 40), red));
  EXPECT_TRUE(isColor(layerPixel(image, 60, 40), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 70, 40), black));

  // The layout follows a resize of the superlayer.
  root->setBounds(QRectF(0, 0, 200, 50));
  // Called for the layout that comes with rendering; the picture is not used. The anchor's right
  // edge moves to 200 - 5 = 195, and the follower's to 175 - 10 = 165.
  root->renderImage();
  EXPECT_EQ(anchor->frame(), QRectF(175, 35, 20, 10));
  EXPECT_EQ(follower->frame(), QRectF(155, 35, 10, 10));
}

TEST(LayerRenderTest, HiddenAndTransparentLayersAreAbsent) {
  auto root = rootOfSize(30, 30);
  auto hidden = square(QRectF(0, 0, 10, 10), red);
  hidden->addSublayer(square(QRectF(0, 0, 5, 5), blue)); // its sublayers go with it
  hidden->setHidden(true);
  auto clear = square(QRectF(20, 20, 10, 10), red);
  clear->setOpacity(0);
  auto half = square(QRectF(10, 10, 10, 10), white);
  half->setOpacity(0.5F);
  root->addSublayer(hidden);
  root->addSublayer(clear);
  root->addSublayer(half);

  const QImage image = root->renderImage();
  // (2, 2) would show the blue sublayer and (7, 7) the hidden layer's own red, so the two checks
  // cover both.
  EXPECT_TRUE(isColor(layerPixel(image, 2, 2), black));
  EXPECT_TRUE(isColor(layerPixel(image, 7, 7), black));
  EXPECT_TRUE(isColor(layerPixel(image, 25, 25), black));
  // White at half opacity over black is about 127.5 in each channel; the tolerance allows for
  // rounding.
  EXPECT_TRUE(isColor(layerPixel(image, 15, 15), QColor(128, 128, 128), 10));
  hidden->setHidden(false);
  // Hiding leaves the sublayers in place, so the blue one returns together with its superlayer.
  EXPECT_TRUE(isColor(layerPixel(root->renderImage(), 2, 2), blue));
}

TEST(LayerRenderTest, MasksToBoundsClipsSublayersAndBorderIsDrawnOnTop) {
  auto root = rootOfSize(40, 40);
  auto box = square(QRectF(10, 10, 20, 20), black);
  // In the root's coordinates this covers 0 to 40 both ways, the whole picture, while the box
  // covers only 10 to 30.
  box->addSublayer(square(QRectF(-10, -10, 40, 40), blue)); // spills out on every side
  box->setBorderColor(red);
  box->setBorderWidth(2);
  root->addSublayer(box);

  QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 5, 5), blue)); // not clipped yet
  // The border takes the outermost 2 points inside the box, here x 10 to 12. The blue sublayer
  // covers this spot too, so red shows that the border is drawn after the sublayers.
  EXPECT_TRUE(isColor(layerPixel(image, 10.5, 20), red));
  box->setMasksToBounds(true);
  image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 5, 5), black));
  EXPECT_TRUE(isColor(layerPixel(image, 20, 20), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 29.5, 20), red));
}

TEST(LayerRenderTest, ContentsImageIsUprightUnderGravity) {
  // An image whose top row is red and bottom row blue.
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(blue);
  for (int x = 0; x < 20; ++x) {
    // Rows 0 to 4 of a QImage are its top half, the opposite direction to the layers' y axis. A
    // missing flip would swap the two colours in the checks below.
    for (int y = 0; y < 5; ++y) {
      picture.setPixelColor(x, y, red);
    }
  }
  auto root = rootOfSize(40, 40);
  auto layer = Layer::make();
  layer->setFrame(root->bounds());
  layer->setContents(picture);
  // The smaller of the factors 40 / 20 and 40 / 10 is used, so the picture doubles in size. Red
  // then fills y 20 to 30 and blue 10 to 20, with bare background below.
  layer->setContentsGravity(ContentsGravity::ResizeAspect); // 40 x 20, centred: y 10-30
  root->addSublayer(layer);

  QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 20, 27), red));
  EXPECT_TRUE(isColor(layerPixel(image, 20, 13), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 20, 5), black));
  // Drawn without scaling, so red is at y 5 to 10 and blue at 0 to 5, and x = 25 lies beyond the
  // picture.
  layer->setContentsGravity(ContentsGravity::BottomLeft); // 20 x 10 at the origin
  image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 5, 8), red));
  EXPECT_TRUE(isColor(layerPixel(image, 5, 2), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 25, 5), black));
}

TEST(LayerRenderTest, RendersIntoAnImageOfAnySizeAndScale) {
  auto root = rootOfSize(20.5, 10.5);
  root->addSublayer(square(QRectF(0, 0, 5, 5), red));
  // A whole-pixel image of a fractional size: cut at the top and right edges, origin bottom left.
  QImage floored(20, 10, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is filled before the layers are drawn into it.
  floored.fill(Qt::transparent);
  root->renderIntoImage(floored);
  EXPECT_TRUE(isColor(layerPixel(floored, 2, 2), red));
  EXPECT_TRUE(isColor(layerPixel(floored, 15, 8), black));
  // At scale 2 the half points become whole pixels: 20.5 x 10.5 gives exactly 41 x 21.
  const QImage doubled = root->renderImage(2.0);
  EXPECT_EQ(doubled.size(), QSize(41, 21));
  // Row 16 counts from the top, so y is (21 - 1 - 16) / 2 = 2. The red square ends at x = 5, which
  // is column 10, so column 12 is already background.
  EXPECT_TRUE(isColor(doubled.pixelColor(8, 16), red)); // (4, 2) at scale 2
  EXPECT_TRUE(isColor(doubled.pixelColor(12, 16), black));
}

TEST(LayerRenderTest, RectForGravityPlacesContent) {
  const QRectF bounds(0, 0, 100, 50);
  const QSizeF content(20, 20);
  struct Case {
    ContentsGravity gravity;
    QRectF expected;
  };
  // With y pointing up, Top means the larger y: 50 - 20 = 30. ResizeAspect takes the smaller of
  // 100 / 20 = 5 and 50 / 20 = 2.5, giving 50 x 50 centred at x = 25. ResizeAspectFill takes the
  // larger, giving 100 x 100, which sticks out by 25 below and above.
  const Case cases[] = {
      {ContentsGravity::Center, {40, 15, 20, 20}},
      {ContentsGravity::Top, {40, 30, 20, 20}},
      {ContentsGravity::Bottom, {40, 0, 20, 20}},
      {ContentsGravity::TopLeft, {0, 30, 20, 20}},
      {ContentsGravity::BottomRight, {80, 0, 20, 20}},
      {ContentsGravity::Resize, {0, 0, 100, 50}},
      {ContentsGravity::ResizeAspect, {25, 0, 50, 50}},
      {ContentsGravity::ResizeAspectFill, {0, -25, 100, 100}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(rectForGravity(content, bounds, c.gravity), c.expected) << static_cast<int>(c.gravity);
  }
  // No picture size: fill the bounds rather than divide by zero.
  EXPECT_EQ(rectForGravity(QSizeF(0, 0), bounds, ContentsGravity::ResizeAspect), bounds);
}

TEST(LayerRenderTest, GradientRunsBottomToTopByDefault) {
  auto root = rootOfSize(10, 100);
  auto gradient = Layer::make<GradientLayer>();
  gradient->setFrame(root->bounds());
  // The first colour belongs at the bottom edge. The samples sit just inside each end, where a
  // little of the other colour is already mixed in, hence the tolerance of 20.
  gradient->setColors({red, blue});
  root->addSublayer(gradient);
  const QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 5, 1), red, 20));
  EXPECT_TRUE(isColor(layerPixel(image, 5, 98), blue, 20));
}

TEST(LayerRenderTest, TextLayerSizesToItsTextAndDrawsFromTheTop) {
  auto root = rootOfSize(200, 100);
  root->setLayoutManager(ConstraintLayoutManager::layoutManager());
  auto text = Layer::make<TextLayer>();
  text->setString("90°");
  text->setFontSize(18);
  text->setForegroundColor(white);
  using A = LayerConstraintAttribute;
  // Just the middle is constrained and no frame is set, so the size has to come from the text
  // itself.
  text->setConstraints({LayerConstraint::make(A::MidX, LayerConstraint::superlayerName),
                        LayerConstraint::make(A::MidY, LayerConstraint::superlayerName)});
  root->addSublayer(text);
  const QImage image = root->renderImage();

  const QSizeF size = text->textSize();
  // Loose limits, because the exact size depends on the font found on the machine. The upper one
  // still rules out a second line of text.
  EXPECT_GT(size.width(), 15);
  EXPECT_GT(size.height(), 15);
  EXPECT_LT(size.height(), 40);
  EXPECT_EQ(text->frame().size(), size);
  EXPECT_NEAR(text->frame().center().x(), 100, 0.5);
  EXPECT_NEAR(text->frame().center().y(), 50, 0.5);
  int lit = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Faint edge pixels are ignored, and one point of slack around the frame allows for
      // smoothing. No bright pixel may lie further out.
      if (layerPixel(image, x, y).lightness() > 128) {
        ++lit;
        EXPECT_TRUE(text->frame().adjusted(-1, -1, 1, 1).contains(QPointF(x, y))) << x << "," << y;
      }
    }
  }
  // Guards the loop above, which would pass without checking anything if no text were drawn.
  EXPECT_GT(lit, 20);
}

TEST(LayerRenderTest, ColorControlsWithoutSaturationGreysTheContents) {
  auto filter = ImageFilter::filterWithName(ImageFilter::colorControlsName);
  ASSERT_TRUE(filter);
  // An unknown name gives null, not a filter that does nothing.
  EXPECT_FALSE(ImageFilter::filterWithName("CINoSuchFilter"));
  // Brightness 0 and contrast 1 leave the picture as it is, so any change comes from the
  // saturation.
  filter->setValue(0.0, "inputBrightness");
  filter->setValue(1.0, "inputContrast");
  filter->setValue(0.0, "inputSaturation");

  QImage picture(16, 9, QImage::Format_RGB32);
  picture.fill(red);
  auto root = rootOfSize(32, 18);
  auto layer = Layer::make();
  layer->setFrame(root->bounds());
  layer->setContents(picture);
  root->addSublayer(layer);

  EXPECT_TRUE(isColor(layerPixel(root->renderImage(), 16, 9), red, 5));
  layer->setFilters({filter});
  const QColor grey = layerPixel(root->renderImage(), 16, 9);
  EXPECT_EQ(grey.red(), grey.green());
  EXPECT_EQ(grey.green(), grey.blue());
  // Pure red becomes 0.2125 * 255, about 54, in all three channels. A plain average of the
  // channels would give 85 and fail.
  EXPECT_NEAR(grey.red(), 0.2125 * 255, 2); // the red channel's share of the luminance
  // A changed input refilters the cached picture.
  filter->setValue(1.0, "inputSaturation");
  EXPECT_TRUE(isColor(layerPixel(root->renderImage(), 16, 9), red, 5));
  layer->setFilters({});
  EXPECT_TRUE(isColor(layerPixel(root->renderImage(), 16, 9), red, 5));
}

} // namespace
