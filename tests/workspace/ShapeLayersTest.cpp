// The drawing layers: mapping between display and movie pixels, the start / extend / end protocol, the
// dot, the flip, copies, the angle maths with its labels, and the scribble with its sampling.
#include "platform/foundation/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/model/BRVCDVideo.h"
#include "workspace/BRVShapeLayerAngle.h"
#include "workspace/BRVShapeLayerScribble.h"
#include "workspace/BRVShapeLayerShapes.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;

// A drawing of a 1920 x 1080 movie on a canvas of the given size.
template <class T> std::shared_ptr<T> drawingOn(const QSizeF &canvas, const QSizeF &movie = {1920, 1080}) {
  // The tests that need whole numbers pass a 1920 x 1080 canvas, where one display point equals
  // one movie pixel. Other sizes bring the scale into play.
  auto layer = std::make_shared<T>();
  layer->setMovieSize(movie);
  layer->setBounds(QRectF(QPointF(0, 0), canvas));
  return layer;
}

// The path's elements as (type, point); curves list their control points as they come.
QList<std::pair<int, QPointF>> elements(const QPainterPath &path) {
  QList<std::pair<int, QPointF>> list;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    list.append({static_cast<int>(e.type), QPointF(e.x, e.y)});
  }
  return list;
}

// The three degree settings are shared by the whole process. They are put to false before and
// after each test, so a test starts from known values and leaves none behind.
class DegreeDefaults : public ::testing::Test {
protected:
  void SetUp() override { set(false, false, false); }
  void TearDown() override { set(false, false, false); }
  static void set(bool showLines, bool nearestAxis, bool negative) {
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setBool(showLines, ShowLineDegreesUserDefault);
    defaults->setBool(nearestAxis, ShowDegreesToNearestAxisUserDefault);
    defaults->setBool(negative, ShowDegreeNegativeAmountsUserDefault);
  }
};

// --- Mapping ---

TEST(ShapeLayerMappingTest, StoresMoviePixelsAndRedrawsAtTheNewScale) {
  // The movie is three times as wide as the canvas, so the press at (100, 50) is stored as (300,
  // 150). On the 1280-wide canvas the factor is 1.5, and the same stored point is drawn at (200,
  // 100).
  auto line = drawingOn<BRVShapeLayerLine>({640, 360});
  line->startDrawingAtPoint({100, 50});
  EXPECT_EQ(line->startPoint(), QPointF(300, 150));
  line->setBounds(QRectF(0, 0, 1280, 720));
  EXPECT_EQ(line->scaleFromMoviePointToDisplayPoint(line->startPoint()), QPointF(200, 100));
  line->endDrawingAtPoint({300, 200}); // display of the larger canvas
  // The path is rebuilt here and not by the calls before it, so tests call displayIfNeeded()
  // before they look at path() or labelLayer().
  line->displayIfNeeded();
  EXPECT_EQ(line->path().elementAt(0), QPointF(200, 100));
}

TEST(ShapeLayerMappingTest, HalvesRoundAwayFromZero) {
  auto layer = drawingOn<BRVShapeLayer>({200, 200}, {100, 100});
  EXPECT_EQ(layer->scaleFromDisplayPointToMoviePoint({5, -5}), QPointF(3, -3));
  EXPECT_EQ(layer->scaleFromDisplayPointToMoviePoint({3, -3}), QPointF(2, -2));
}

// A zero, NaN or infinite side in either size leaves no usable scale. Points then map to the
// origin in both directions and no path is built, so the division never lets a NaN or an infinity
// into the stored points.
TEST(ShapeLayerMappingTest, NoPictureOrNoCanvasMapsToOriginAndBuildsNoPath) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto &[movie, canvas] : {std::pair<QSizeF, QSizeF>{{0, 0}, {640, 360}},
                                      {{1920, 1080}, {0, 0}},
                                      {{1920, 0}, {640, 360}},
                                      {{nan, 1080}, {640, 360}},
                                      {{1920, 1080}, {inf, 360}}}) {
    auto line = drawingOn<BRVShapeLayerLine>(canvas, movie);
    EXPECT_FALSE(line->hasDrawableGeometry());
    line->startDrawingAtPoint({100, 50});
    line->endDrawingAtPoint({200, 80});
    EXPECT_EQ(line->startPoint(), QPointF(0, 0));
    EXPECT_EQ(line->scaleFromMoviePointToDisplayPoint({300, 150}), QPointF(0, 0));
    line->displayIfNeeded();
    EXPECT_TRUE(line->path().isEmpty());
  }
  // The rounding itself also turns NaN and infinity into 0, whatever the layer's sizes are.
  EXPECT_EQ(BRVShapeLayer::roundCoordinate(nan), 0);
  EXPECT_EQ(BRVShapeLayer::roundCoordinate(inf), 0);
}

// --- Protocol, dot, flip, copy ---

TEST(ShapeLayerProtocolTest, FromTheCentreMirrorsTheStartAboutThePress) {
  // One display point is one movie pixel here.
  auto oval = drawingOn<BRVShapeLayerOval>({1920, 1080});
  // The press is the centre and stays as the mid point. Each drag mirrors the start about it: with
  // the pointer at (560, 430) the start is 2 * 500 - 560 = 440 and 2 * 400 - 430 = 370.
  oval->startDrawingAtCenterPoint({500, 400});
  oval->extendDrawingFromCenterToPoint({560, 430});
  EXPECT_EQ(oval->startPoint(), QPointF(440, 370));
  EXPECT_EQ(oval->midPoint(), QPointF(500, 400));
  EXPECT_EQ(oval->endPoint(), QPointF(560, 430));
  oval->endDrawingFromCenterAtPoint({600, 420});
  // The start is worked out from the centre again and not from the last drag: 1000 - 600 = 400 and
  // 800 - 420 = 380. The oval is therefore 200 wide and 40 high.
  EXPECT_EQ(oval->startPoint(), QPointF(400, 380));
  oval->displayIfNeeded();
  EXPECT_EQ(oval->path().boundingRect(), QRectF(400, 380, 200, 40));
}

// A click turns the shape into a filled disc. The old line width of 6 becomes the disc's full
// width, the stroke colour becomes the fill, and the line width drops to 1.
TEST(ShapeLayerProtocolTest, ClickLeavesADiscAsWideAsTheLine) {
  for (auto layer : std::vector<BRVShapeLayerPtr>{
           drawingOn<BRVShapeLayerLine>({1920, 1080}), drawingOn<BRVShapeLayerRectangle>({1920, 1080}),
           drawingOn<BRVShapeLayerOval>({1920, 1080}), drawingOn<BRVShapeLayerAngle>({1920, 1080})}) {
    layer->setLineWidth(6);
    layer->setStrokeColor(Qt::yellow);
    layer->startDrawingAtPoint({100, 100});
    // Matters for the angle, which with one point placed shows a label for its first arm. That
    // label has to be gone after the dot.
    layer->setPointCount(1);
    layer->displayIfNeeded(); // the angle's first arm label
    // The release is one pixel off the press, yet the disc from 97 to 103 is centred on the press
    // at 100.
    layer->drawDotAtPoint({101, 100});
    layer->displayIfNeeded();
    // For all its name, the value is the width of the disc, as the bounding rectangle below shows.
    EXPECT_EQ(layer->dotRadius(), 6);
    EXPECT_EQ(layer->lineWidth(), 1);
    EXPECT_EQ(layer->fillColor(), QColor(Qt::yellow));
    EXPECT_EQ(layer->path().boundingRect(), QRectF(97, 97, 6, 6));
    EXPECT_EQ(layer->labelLayer(), nullptr);
  }
}

// The layer remembers which flip its points already carry and mirrors them only when the video's
// state differs. The first layout turns x = 100 into 1920 - 100 = 1820, the second turns it back,
// and y stays as it was.
TEST(ShapeLayerProtocolTest, TwoFlipsMirrorAndComeBack) {
  auto line = drawingOn<BRVShapeLayerLine>({1920, 1080});
  line->startDrawingAtPoint({100, 20});
  line->endDrawingAtPoint({300, 40});
  auto video = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(video);
  video->setPlaybackFlippedHorizontally(true);
  line->layoutDrawingForVideoMO(video.get());
  EXPECT_EQ(line->startPoint(), QPointF(1820, 20));
  EXPECT_EQ(line->endPoint(), QPointF(1620, 40));
  EXPECT_TRUE(line->layerFlippedHorizontal());
  video->setPlaybackFlippedHorizontally(false);
  line->layoutDrawingForVideoMO(video.get());
  EXPECT_EQ(line->startPoint(), QPointF(100, 20));
  EXPECT_FALSE(line->layerFlippedHorizontal());
  EXPECT_FALSE(line->layerFlippedVertical());
}

// A copy takes the geometry, the movie size and the flags, but not the name, the style, the
// rotation or the bounds. Whoever makes one has to set bounds before it can draw, since an empty
// canvas gives no drawable geometry.
TEST(ShapeLayerProtocolTest, CopyKeepsPointsAndFlagsOnly) {
  auto line = drawingOn<BRVShapeLayerLine>({1920, 1080});
  line->setDrawArrow(true);
  line->setName("LayerNumber4");
  line->setLineWidth(5);
  line->setStrokeColor(Qt::red);
  line->startDrawingAtPoint({10, 20});
  // A drag already sets the end point, so the copy has both points although the drawing was never
  // ended.
  line->extendDrawingToPoint({30, 40});
  line->setLayerFlippedVertical(true);
  line->setLayerRotationAngle(90);
  line->setInvertAngleDisplaySetting(true);
  const auto copy = std::dynamic_pointer_cast<BRVShapeLayerLine>(line->copyWithZone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->startPoint(), QPointF(10, 20));
  EXPECT_EQ(copy->endPoint(), QPointF(30, 40));
  EXPECT_TRUE(copy->drawArrow());
  EXPECT_TRUE(copy->layerFlippedVertical());
  EXPECT_TRUE(copy->invertAngleDisplaySetting());
  EXPECT_EQ(copy->movieSize(), QSizeF(1920, 1080));
  EXPECT_EQ(copy->layerRotationAngle(), 0);
  EXPECT_TRUE(copy->name().isEmpty());
  // The width and the white stroke are what a new layer starts with, not the 5 and the red set
  // above.
  EXPECT_EQ(copy->lineWidth(), 2.0);
  EXPECT_EQ(copy->strokeColor(), QColor::fromRgbF(1, 1, 1, 1));
  EXPECT_TRUE(copy->bounds().isEmpty());
  EXPECT_FALSE(copy->arrowHead().isEmpty());
}

// The rendered picture is kept between calls, so a change of colour, scale or path each has to
// make it stale. The checks change one of them at a time and would find the old pixels if one were
// missed.
TEST(ShapeLayerPaintTest, KeptPictureFollowsTheStyleThePathAndTheScale) {
  // The canvas is a tenth of the movie, so whole display points survive the trip to movie pixels
  // and back, and the line lies exactly at y = 50.
  auto line = drawingOn<BRVShapeLayerLine>({192, 108});
  line->setLineWidth(4);
  line->setStrokeColor(Qt::red);
  line->startDrawingAtPoint({10, 50});
  line->endDrawingAtPoint({180, 50});
  const auto colourAt = [&](double scale, int x, int y) {
    const QImage image = line->renderImage(scale);
    // Image rows count from the top while the layer's y runs upward. At scale 1 the picture is 108
    // high, so y = 50 is read from row 108 - 1 - 50 = 57.
    return image.pixelColor(x, image.height() - 1 - y);
  };
  EXPECT_EQ(colourAt(1, 100, 50), QColor(Qt::red));
  line->setStrokeColor(Qt::blue);
  EXPECT_EQ(colourAt(1, 100, 50), QColor(Qt::blue));
  EXPECT_EQ(colourAt(2, 200, 100), QColor(Qt::blue));
  // At scale 2 the line covers about y = 96 to 104, so y = 50 must be clear. A kept picture from
  // scale 1 would fail here.
  EXPECT_EQ(colourAt(2, 200, 50).alpha(), 0);
  line->extendDrawingToPoint({180, 20});
  line->endDrawingAtPoint({180, 20});
  // The line now falls from (10, 50) to (180, 20) and passes x = 100 at about y = 34, so its old
  // place is empty.
  EXPECT_EQ(colourAt(1, 100, 50).alpha(), 0);
  EXPECT_EQ(colourAt(1, 175, 21), QColor(Qt::blue)); // butt caps: the line ends at x = 180
}

// --- Lines, arrows, rectangles ---

TEST(ShapeLayerLineTest, ArrowHeadSitsOnTheEndWhateverTheWidth) {
  struct Case {
    QPointF end;
    QPointF corner1;
    QPointF corner2;
  };
  for (const Case &c : {Case{{100, 0}, {90.5, 3}, {90.5, -3}}, Case{{0, 100}, {-3, 90.5}, {3, 90.5}}}) {
    auto arrow = drawingOn<BRVShapeLayerLine>({1920, 1080});
    arrow->setLineWidth(8);
    arrow->setDrawArrow(true);
    arrow->startDrawingAtPoint({0, 0});
    arrow->endDrawingAtPoint(c.end);
    arrow->displayIfNeeded();
    const QPainterPath path = arrow->path();
    ASSERT_EQ(path.elementCount(), 6); // the line, then the closed triangle
    const auto near = [](const QPointF &a, const QPointF &b) { return QLineF(a, b).length() < 1e-6; };
    EXPECT_TRUE(near(path.elementAt(2), c.end));
    // The two back corners may come in either order, so each is looked for in both places.
    EXPECT_TRUE(near(path.elementAt(3), c.corner1) || near(path.elementAt(4), c.corner1));
    EXPECT_TRUE(near(path.elementAt(3), c.corner2) || near(path.elementAt(4), c.corner2));
    EXPECT_EQ(arrow->lineJoin(), Qt::SvgMiterJoin);
    EXPECT_EQ(arrow->lineCap(), Qt::FlatCap);
  }
}

// Dragging from opposite corners must give one rectangle with positive width and height. Its path
// has five elements: the move and four lines, the last one closing it.
TEST(ShapeLayerLineTest, RectangleIsTheSameWhicheverCornerComesFirst) {
  auto a = drawingOn<BRVShapeLayerRectangle>({1920, 1080});
  a->startDrawingAtPoint({300, 50});
  a->endDrawingAtPoint({100, 200});
  a->displayIfNeeded();
  auto b = drawingOn<BRVShapeLayerRectangle>({1920, 1080});
  b->startDrawingAtPoint({100, 200});
  b->endDrawingAtPoint({300, 50});
  b->displayIfNeeded();
  EXPECT_EQ(a->path().boundingRect(), QRectF(100, 50, 200, 150));
  EXPECT_EQ(a->path().boundingRect(), b->path().boundingRect());
  EXPECT_EQ(a->path().elementCount(), 5);
}

class ShapeLayerLabelTest : public DegreeDefaults {};

TEST_F(ShapeLayerLabelTest, LineShowsItsDegreesWhileDraggedAndKeepsThemByPreferenceOrCtrl) {
  struct Case {
    bool preference;
    bool invert;
    bool keeps;
  };
  for (const Case &c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                        Case{true, true, false}}) {
    set(c.preference, false, false);
    // A new line for each case, because a label keeps the settings it was made with.
    auto line = drawingOn<BRVShapeLayerLine>({1920, 1080});
    line->startDrawingAtPoint({0, 0});
    line->extendDrawingToPoint({100, 50});
    line->displayIfNeeded();
    ASSERT_NE(line->labelLayer(), nullptr);
    EXPECT_EQ(line->labelLayer()->string(), QString::fromUtf8("27°"));
    line->setInvertAngleDisplaySetting(c.invert);
    line->endDrawingAtPoint({100, 50});
    line->displayIfNeeded();
    EXPECT_EQ(line->labelLayer() != nullptr, c.keeps) << c.preference << c.invert;
    // The label must also leave the list of sublayers, or it would still be drawn after
    // labelLayer() is cleared.
    EXPECT_EQ(line->sublayers().size(), c.keeps ? 1U : 0U);
  }
}

TEST_F(ShapeLayerLabelTest, ZoomKeepsTheTextAndAFlipWritesItAnewWithTheSettingsItWasMadeWith) {
  set(true, false, true); // signed degrees
  auto line = drawingOn<BRVShapeLayerLine>({1920, 1080});
  line->startDrawingAtPoint({100, 100});
  line->endDrawingAtPoint({200, 150});
  line->displayIfNeeded();
  ASSERT_NE(line->labelLayer(), nullptr);
  EXPECT_EQ(line->labelLayer()->string(), QString::fromUtf8("27°"));

  set(true, false, false); // applies to labels made from now on only
  // A new size makes the layer lay itself out again, but the slope is unchanged, so the label
  // keeps its text.
  line->setBounds(QRectF(0, 0, 960, 540));
  line->displayIfNeeded();
  EXPECT_EQ(line->labelLayer()->string(), QString::fromUtf8("27°"));

  auto video = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(video);
  video->setPlaybackFlippedHorizontally(true);
  line->layoutDrawingForVideoMO(video.get());
  line->displayIfNeeded();
  ASSERT_NE(line->labelLayer(), nullptr);
  // After the flip the line climbs to the left, from (1820, 100) to (1720, 150). The minus sign
  // shows that the label still uses the signed setting it was made with, as the current one would
  // give 27.
  EXPECT_EQ(line->labelLayer()->string(), QString::fromUtf8("-27°"));
  EXPECT_EQ(line->sublayers().size(), 1U);
}

// --- Angle maths ---

TEST(ShapeLayerAngleMathTest, Bearings) {
  const QPointF o(0, 0);
  EXPECT_DOUBLE_EQ(BRVShapeLayer::lineAngleBetweenPoint1(o, {0, 10}), 0);
  EXPECT_DOUBLE_EQ(BRVShapeLayer::lineAngleBetweenPoint1(o, {10, 0}), 90);
  EXPECT_DOUBLE_EQ(BRVShapeLayer::lineAngleBetweenPoint1(o, {0, -10}), 180);
  EXPECT_DOUBLE_EQ(BRVShapeLayer::lineAngleBetweenPoint1(o, {-10, 0}), 270);
  EXPECT_NEAR(BRVShapeLayer::lineAngleBetweenPoint1(o, {-10, 10}), 315, 1e-4);
  EXPECT_TRUE(std::isnan(BRVShapeLayer::lineAngleBetweenPoint1(o, o)));
}

// The plain mode measures from the horizontal, from 0 to 90. The nearest-axis mode takes the
// smaller angle to either axis: (50, 100) is 63.4 degrees from the horizontal but 26.6 from the
// vertical, so it gives 27, and a vertical line gives 0.
TEST(ShapeLayerAngleMathTest, LineNumbersInBothModes) {
  struct Case {
    QPointF end;
    bool nearestAxis;
    bool negative;
    qint64 number;
  };
  const QPointF o(0, 0);
  for (const Case &c :
       {Case{{100, 50}, false, false, 27}, Case{{100, -50}, false, false, 27},
        Case{{100, -50}, false, true, -27}, Case{{0, 100}, false, false, 90}, Case{{100, 0}, false, false, 0},
        Case{{100, 50}, true, false, 27}, Case{{50, 100}, true, false, 27}, Case{{0, 100}, true, false, 0},
        Case{{100, 0}, true, false, 0}, Case{{100, -50}, true, false, 27}, Case{{100, -50}, true, true, -27},
        Case{{0, 0}, false, false, 0}, Case{{0, 0}, true, true, 0}}) {
    // The two settings are passed in, so no user default is read. A line of no length gives 0 in
    // both modes, not the NaN of its bearing.
    EXPECT_EQ(BRVShapeLayer::formattedLineAngleWithSettings(o, c.end, {c.nearestAxis, c.negative}), c.number)
        << c.end.x() << "," << c.end.y() << " axis " << c.nearestAxis << " negative " << c.negative;
  }
}

// The angle is the difference of the two bearings, taken the short way round. For the arm to (-10,
// -10) the bearing is 225, and 360 - 225 gives 135.
TEST(ShapeLayerAngleMathTest, InnerAnglesNeverExceed180) {
  const QPointF vertex(0, 0);
  EXPECT_EQ(BRVShapeLayer::formattedLineAngleBetweenPoint1(QPointF(0, 10), vertex, QPointF(10, 0)), 90);
  EXPECT_EQ(BRVShapeLayer::formattedLineAngleBetweenPoint1(QPointF(0, 10), vertex, QPointF(10, -10)), 135);
  EXPECT_EQ(BRVShapeLayer::formattedLineAngleBetweenPoint1(QPointF(0, 10), vertex, QPointF(-10, -10)), 135);
  // An arm of no length has no bearing, and the result is 0.
  EXPECT_EQ(BRVShapeLayer::formattedLineAngleBetweenPoint1({0, 10}, vertex, vertex), 0);
}

// The label goes on the side away from the line, with a gap of 5, and is centred on the other
// axis. For a line going up, x = 100 - 40 / 2 = 80 and y = 100 - 22 - 5 = 73; for one going right,
// x = 100 - 40 - 5 = 55 and y = 100 - 11 = 89.
TEST(ShapeLayerAngleMathTest, LabelPlacements) {
  const QSizeF size(40, 22);
  const QPointF p(100, 100);
  const QRectF unused;
  EXPECT_EQ(BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(p, {100, 200}, size, unused),
            QPointF(80, 73));
  EXPECT_EQ(BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(p, {200, 100}, size, unused),
            QPointF(55, 89));
  EXPECT_EQ(BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(p, {100, 0}, size, unused),
            QPointF(80, 105));
  EXPECT_EQ(BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(p, {0, 100}, size, unused),
            QPointF(105, 89));
  // A line of no length is treated like one that goes up, so the label still has a definite place.
  EXPECT_EQ(BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(p, p, size, unused), QPointF(80, 73));

  struct Case {
    QPointF a;
    QPointF b;
    QPointF origin;
  };
  // In the first four cases the arms agree on one axis only, and that axis decides the side. An
  // arm level with the vertex counts as not right or not above, as with x = 100 in the second case
  // and y = 100 in the fourth.
  for (const Case &c : {Case{{110, 90}, {120, 130}, {55, 89}},   // both right: left of the vertex
                        Case{{90, 90}, {100, 130}, {105, 89}},   // neither right: right of it
                        Case{{90, 110}, {120, 130}, {80, 73}},   // both above: below
                        Case{{90, 90}, {120, 100}, {80, 105}},   // neither above: above
                        Case{{90, 110}, {120, 80}, {55, 73}}}) { // mixed: below and left
    // The vertex is the middle argument, and the ends of the arms stand on either side of it.
    EXPECT_EQ(BRVShapeLayer::optimalLabelPositionForLineBetweenPoint1(c.a, p, c.b, size, unused), c.origin);
  }
}

class ShapeLayerAngleTest : public DegreeDefaults {};

// The point count tells the layer which point a drag moves: with 1 it is the vertex, with 2 the
// end of the second arm. The label changes with it, from the slope of the first arm to the inner
// angle.
TEST_F(ShapeLayerAngleTest, FirstArmFollowsTheLineRulesThenTheInnerAngleShows) {
  set(false, false, true);
  auto angle = drawingOn<BRVShapeLayerAngle>({1920, 1080});
  angle->startDrawingAtPoint({100, 200});
  angle->setPointCount(1);
  angle->extendDrawingToPoint({200, 150});
  angle->displayIfNeeded();
  EXPECT_EQ(angle->midPoint(), QPointF(200, 150));
  // The first arm drops 50 over 100, and the signed setting gives it the minus sign a plain line
  // would have.
  EXPECT_EQ(angle->labelLayer()->string(), QString::fromUtf8("-27°"));
  EXPECT_EQ(angle->path().elementCount(), 2);

  // The release first puts the vertex in its final place and only then raises the count. In the
  // other order this drag would move the second arm and leave the vertex at the last sample.
  angle->extendDrawingToPoint({200, 150}); // the first release
  angle->setPointCount(2);
  angle->displayIfNeeded();
  // The second arm still ends on the vertex, so it has no length and the angle reads 0.
  EXPECT_EQ(angle->labelLayer()->string(), QString::fromUtf8("0°"));

  // This drag is replaced by the release at (250, 150), and the vertex must stay put through both.
  angle->extendDrawingToPoint({200, 250});
  angle->endDrawingAtPoint({250, 150});
  angle->displayIfNeeded();
  EXPECT_EQ(angle->midPoint(), QPointF(200, 150));
  EXPECT_EQ(angle->endPoint(), QPointF(250, 150));
  // From the vertex the first arm has a bearing of about 296.6 and the second of 90. The
  // difference of 206.6 is more than half a turn, so the label shows 360 - 206.6, rounded to 153.
  EXPECT_EQ(angle->labelLayer()->string(), QString::fromUtf8("153°"));
  EXPECT_EQ(angle->sublayers().size(), 1U);
  EXPECT_EQ(angle->path().elementCount(), 3);
}

// --- Scribble ---

TEST(ScribbleTest, SmootherBuildsMidpointPieces) {
  const QuadCurveLineSmoother smoother;
  EXPECT_TRUE(smoother.smoothedPath({}).isEmpty());
  const QPainterPath path = smoother.smoothedPath({{0, 0}, {10, 0}, {20, 10}});
  // Qt keeps quadratic pieces as cubic ones: controls at 2/3 of the way to the quadratic control.
  const auto cubic = [](QPointF from, QPointF control, QPointF to) {
    // For the piece from (5, 0) over (10, 0) to (15, 5) this gives controls near (8.33, 0) and
    // (11.67, 1.67).
    return QList<QPointF>{from + (control - from) * 2.0 / 3.0, to + (control - to) * 2.0 / 3.0, to};
  };
  QList<std::pair<int, QPointF>> expected = {{QPainterPath::MoveToElement, {0, 0}}};
  for (const auto &[from, control, to] :
       {std::tuple<QPointF, QPointF, QPointF>{{0, 0}, {0, 0}, {5, 0}}, {{5, 0}, {10, 0}, {15, 5}}}) {
    // The opening move is already in the expected list, so only later pieces add their own; each
    // piece begins with a move to its start.
    if (from != QPointF(0, 0)) {
      expected.append({QPainterPath::MoveToElement, from});
    }
    const QList<QPointF> c = cubic(from, control, to);
    expected.append({QPainterPath::CurveToElement, c[0]});
    expected.append({QPainterPath::CurveToDataElement, c[1]});
    expected.append({QPainterPath::CurveToDataElement, c[2]});
  }
  EXPECT_EQ(elements(path), expected);
  // The curve stops at the last midpoint, (15, 5), and does not reach the last sample at (20, 10).
  EXPECT_EQ(path.currentPosition(), QPointF(15, 5));
  EXPECT_EQ(smoother.smoothedPath({{0, 0}, {10, 0}}).currentPosition(), QPointF(5, 0));
}

// The clock is replaced by a value the test moves by hand, so the time rule can be checked without
// waiting. The callback reads it through the fixture, which therefore has to outlive the
// scribble's use of it.
class ScribbleSamplingTest : public ::testing::Test {
protected:
  void SetUp() override {
    scribble = drawingOn<BRVShapeLayerScribble>({1920, 1080});
    scribble->setClock([this] { return now; });
  }
  std::shared_ptr<BRVShapeLayerScribble> scribble;
  BRVShapeLayerScribble::Date now{std::chrono::seconds(1000)};
};

// A drag sample is kept only if enough time has passed and the pointer has moved more than 4
// pixels on one axis. The press and the release are kept regardless.
TEST_F(ScribbleSamplingTest, DragSamplesNeedTimeAndMovementAndTheEndsAlwaysCount) {
  scribble->startDrawingAtPoint({100, 100});
  now += 10ms;
  scribble->extendDrawingToPoint({200, 200}); // too soon, however far
  now += 33ms;
  // By now 43 ms have passed, so only the distance refuses this point. It is about 5.7 pixels away
  // on the diagonal but just 4 on each axis, which shows that the axes are compared separately.
  scribble->extendDrawingToPoint({104, 104}); // exactly 4 pixels: not a move
  EXPECT_EQ(scribble->pointsInMovieScale().size(), 1);
  EXPECT_FALSE(scribble->hasDragSamples());
  // No time is added before this call, yet the point is taken. Refused samples do not restart the
  // time or become the point that movement is measured from.
  scribble->extendDrawingToPoint({105, 100});
  EXPECT_EQ(scribble->pointsInMovieScale().size(), 2);
  EXPECT_TRUE(scribble->hasDragSamples());
  // Fails both the time and the distance rule and still counts, so a stroke always ends where the
  // pointer was released.
  scribble->endDrawingAtPoint({105, 100}); // same place, same time
  ASSERT_EQ(scribble->pointsInMovieScale().size(), 3);
  EXPECT_EQ(scribble->startPoint(), QPointF(100, 100));
  EXPECT_EQ(scribble->endPoint(), QPointF(105, 100));
  // The start is read from the first sample, so setting it has no effect here.
  scribble->setStartPoint({1, 1});
  EXPECT_EQ(scribble->startPoint(), QPointF(100, 100));

  // The copy must carry the dates too, not just the points.
  const auto copy = std::dynamic_pointer_cast<BRVShapeLayerScribble>(scribble->copyWithZone());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->pointsInMovieScale().size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy->pointsInMovieScale()[i].point, scribble->pointsInMovieScale()[i].point);
    EXPECT_EQ(copy->pointsInMovieScale()[i].date, scribble->pointsInMovieScale()[i].date);
  }
}

// A stroke that ends where it began looks like a click if only its two ends are compared. The
// samples in between tell them apart, so the closed stroke must not shrink to a dot.
TEST_F(ScribbleSamplingTest, ClickIsADotButAStrokeBackToItsStartKeepsItsPath) {
  scribble->setLineWidth(4);
  scribble->startDrawingAtPoint({100, 100});
  scribble->drawDotAtPoint({100, 100});
  scribble->displayIfNeeded();
  EXPECT_EQ(scribble->path().boundingRect(), QRectF(98, 98, 4, 4));

  auto stroke = drawingOn<BRVShapeLayerScribble>({1920, 1080});
  stroke->setClock([this] { return now; });
  stroke->startDrawingAtPoint({100, 100});
  for (const QPointF p : {QPointF(150, 100), QPointF(150, 150), QPointF(100, 150)}) {
    // 50 ms a step and 50 pixels a move pass both sampling rules, so all three corners are kept.
    now += 50ms;
    stroke->extendDrawingToPoint(p);
  }
  stroke->endDrawingAtPoint({100, 100});
  stroke->displayIfNeeded();
  // The smoothed curve rounds the corners but passes through the midpoint (150, 125), so it still
  // reaches x = 150 and is the full 50 wide.
  EXPECT_EQ(stroke->path().boundingRect().width(), 50);
  EXPECT_GT(stroke->path().boundingRect().height(), 40);
}

TEST_F(ScribbleSamplingTest, FlipMirrorsEverySample) {
  scribble->startDrawingAtPoint({100, 100});
  // The wait lets the next point through as a drag sample; the release after it needs no further
  // time. That makes three samples, so one in the middle is checked as well as the two ends.
  now += 50ms;
  scribble->extendDrawingToPoint({300, 120});
  scribble->endDrawingAtPoint({500, 100});
  auto video = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(video);
  video->setPlaybackFlippedVertically(true);
  scribble->layoutDrawingForVideoMO(video.get());
  QList<QPointF> points;
  for (const auto &sample : scribble->pointsInMovieScale()) {
    points.append(sample.point);
  }
  EXPECT_EQ(points, (QList<QPointF>{{1820, 100}, {1620, 120}, {1420, 100}}));
  EXPECT_TRUE(scribble->layerFlippedVertical());
}

} // namespace
