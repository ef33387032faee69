// Drawing over a real movie in a movie view, through mouse events: the palette notifications, each
// tool, the modifier keys, the click rule, the angle's two presses, the hand-tool pan and the canvas
// image.
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "shell/AppDelegate.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/support/UserDefaultsBRVAdditions.h"
#include "workspace/BRVDrawingPalette.h"
#include "workspace/BRVMovieView.h"
#include "workspace/BRVShapeLayerAngle.h"
#include "workspace/BRVShapeLayerScribble.h"
#include "workspace/BRVShapeLayerShapes.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

enum Tool { Hand = 1, Line, Arrow, Rectangle, Oval, Angle, Scribble };

// Movies written by FFmpeg's own encoders: H.264 with B-frames, and one with sound only.
QString makeMovie(const QTemporaryDir &dir, const QString &name, const QStringList &input) {
  const QString path = dir.filePath(name);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", QStringList{"-y", "-loglevel", "error"} + input + QStringList{path});
  EXPECT_TRUE(ffmpeg.waitForFinished(60000));
  EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  return path;
}

void postTool(int id) {
  NotificationCenter::defaultCenter()->post(DrawingToolChangedNotification, nullptr,
                                            {{ToolIdentifier, BRVDrawingPalette::toolName(id)}});
}

class MovieViewDrawingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    hdPath = new QString(makeMovie(*dir, "hd.mp4",
                                   {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:d=0.2:r=25", "-c:v", "libx264",
                                    "-bf", "2", "-pix_fmt", "yuv420p"}));
  }
  static void TearDownTestSuite() {
    delete hdPath;
    delete dir;
  }

  void SetUp() override {
    video = BRVCDVideo::makeWithoutContext();
    ASSERT_TRUE(video);
    view.resize(640, 360);
    view.setAsset(Asset::assetWithURL(QUrl::fromLocalFile(*hdPath)));
    view.setVideoMO(video.get());
    layOut(0);
    NotificationCenter::defaultCenter()->post(LineThicknessChangedNotification, nullptr,
                                              {{LineThickness, 5.0}});
    NotificationCenter::defaultCenter()->post(LineColorChangedNotification, nullptr, {{LineColorID, 2}});
  }
  void TearDown() override {
    UserDefaults::standardUserDefaults()->removeObjectForKey(ShowLineDegreesUserDefault);
  }

  void layOut(qint64 index) {
    view.setZoomLevelIndex(index);
    view.scrollLayer()->setNeedsDisplay();
    view.layoutAndDisplayIfNeeded();
  }

  // Mouse events at view points (y up), as the window system delivers them.
  void send(QEvent::Type type, QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    const QPointF local = view.widgetPointFromViewPoint(viewPoint);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, view.mapToGlobal(local), button, buttons, modifiers);
    QCoreApplication::sendEvent(&view, &event);
  }
  void press(QPointF p, Qt::KeyboardModifiers m = {}) {
    send(QEvent::MouseButtonPress, p, Qt::LeftButton, m);
  }
  void drag(QPointF p, Qt::KeyboardModifiers m = {}) { send(QEvent::MouseMove, p, Qt::LeftButton, m); }
  void move(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, {}); }
  void release(QPointF p, Qt::KeyboardModifiers m = {}) {
    send(QEvent::MouseButtonRelease, p, Qt::NoButton, m);
  }
  void stroke(QPointF from, QPointF to, Qt::KeyboardModifiers m = {}) {
    press(from, m);
    drag(to, m);
    release(to, m);
  }

  template <class T = BRVShapeLayer> std::shared_ptr<T> drawing(size_t index) {
    const auto &drawings = view.drawingCanvasLayer()->sublayers();
    return index < drawings.size() ? std::dynamic_pointer_cast<T>(drawings[index]) : nullptr;
  }
  size_t drawingCount() { return view.drawingCanvasLayer()->sublayers().size(); }

  static QTemporaryDir *dir;
  static QString *hdPath;
  std::unique_ptr<BRVCDVideo> video;
  BRVMovieView view;
};

QTemporaryDir *MovieViewDrawingTest::dir = nullptr;
QString *MovieViewDrawingTest::hdPath = nullptr;

TEST_F(MovieViewDrawingTest, FollowsThePaletteNotifications) {
  struct Case {
    int id;
    Qt::CursorShape cursor;
  };
  for (const Case &c : {Case{Hand, Qt::OpenHandCursor}, Case{Line, Qt::CrossCursor},
                        Case{Angle, Qt::CrossCursor}, Case{Scribble, Qt::ArrowCursor}}) {
    postTool(c.id);
    EXPECT_EQ(view.activeTool(), c.id - 1);
    EXPECT_EQ(view.cursor().shape(), c.cursor);
  }
  NotificationCenter::defaultCenter()->post(DrawingToolChangedNotification, nullptr,
                                            {{ToolIdentifier, QStringLiteral("DrawingToolTypeLasso")}});
  EXPECT_EQ(view.activeTool(), Scribble - 1);

  EXPECT_EQ(view.drawingLineThickness(), 5.0);
  // Red from the "Settings" list, drawn at its line alpha, with the shadow its luminance calls for.
  EXPECT_EQ(view.drawingLineColor(), QColor::fromRgbF(230 / 255.0F, 40 / 255.0F, 40 / 255.0F, 0.9F));
  EXPECT_EQ(view.shadowColor(), QColor::fromRgbF(0, 0, 0, 0.9F));
  NotificationCenter::defaultCenter()->post(LineColorChangedNotification, nullptr, {{LineColorID, 1}});
  EXPECT_EQ(view.shadowColor(), QColor::fromRgbF(0, 0, 0, 0.9F));
  UserDefaultsBRVAdditions::setColor(UserDefaults::standardUserDefaults(), QColor::fromRgbF(0, 0, 1, 1),
                                     ColorWellColorUserDefault);
  NotificationCenter::defaultCenter()->post(LineColorChangedNotification, nullptr, {{LineColorID, 0}});
  EXPECT_EQ(view.drawingLineColor(), QColor::fromRgbF(0, 0, 1, 1));
  EXPECT_EQ(view.shadowColor(), QColor::fromRgbF(1, 1, 1, 0.5F)); // blue is dark: a light shadow
  UserDefaults::standardUserDefaults()->removeObjectForKey(ColorWellColorUserDefault);
}

TEST_F(MovieViewDrawingTest, EachToolDrawsItsShapeInMoviePixels) {
  for (int id : {Line, Arrow, Rectangle, Oval, Scribble}) {
    postTool(id);
    stroke({100, 50}, {200, 100});
  }
  ASSERT_EQ(drawingCount(), 5U);
  EXPECT_FALSE(drawing<BRVShapeLayerLine>(0)->drawArrow());
  EXPECT_TRUE(drawing<BRVShapeLayerLine>(1)->drawArrow());
  EXPECT_NE(drawing<BRVShapeLayerRectangle>(2), nullptr);
  EXPECT_NE(drawing<BRVShapeLayerOval>(3), nullptr);
  EXPECT_NE(drawing<BRVShapeLayerScribble>(4), nullptr);
  for (size_t i = 0; i < 5; ++i) {
    const auto layer = drawing(i);
    EXPECT_EQ(layer->startPoint(), QPointF(300, 150)) << i;
    EXPECT_EQ(layer->endPoint(), QPointF(600, 300)) << i;
    EXPECT_EQ(layer->lineWidth(), 5.0);
    EXPECT_EQ(layer->strokeColor(), view.drawingLineColor());
    EXPECT_EQ(layer->shadowColor(), view.shadowColor());
    EXPECT_EQ(layer->bounds(), view.drawingCanvasLayer()->bounds());
  }
  // The movie grows with the view; the drawing stays on its spot of the picture.
  view.resize(1280, 720);
  layOut(0);
  EXPECT_EQ(drawing(0)->path().elementAt(0), QPointF(200, 100));
}

TEST_F(MovieViewDrawingTest, ClickWithinOneMoviePixelLeavesADot) {
  postTool(Line);
  stroke({100, 50}, {100, 50});
  // A third of a display point is one movie pixel here: (100.33, 50.33) rounds back onto the press.
  press({200, 100});
  release({200.4, 100.4});
  ASSERT_EQ(drawingCount(), 2U);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(drawing(i)->dotRadius(), 5.0);
    EXPECT_EQ(drawing(i)->lineWidth(), 1.0);
  }
}

TEST_F(MovieViewDrawingTest, ShiftSnapsLinesToEighthsAndShapesToSquares) {
  postTool(Line);
  // 30 degrees from the start (up and to the right): a 45-degree diagonal of the larger offset.
  stroke({100, 100}, {130, 152}, Qt::ShiftModifier);
  EXPECT_EQ(view.drawingCanvasLayer()->sublayers().back()->name(), QString()); // no main window here
  EXPECT_EQ(drawing(0)->endPoint(), QPointF(3 * 152, 3 * 152));
  // 100 degrees: a horizontal line at the start's height.
  stroke({100, 100}, {200, 82}, Qt::ShiftModifier);
  EXPECT_EQ(drawing(1)->endPoint(), QPointF(600, 300));

  postTool(Rectangle);
  stroke({100, 100}, {150, 120}, Qt::ShiftModifier); // 50 right, 20 up: a 50 x 50 square up and right
  EXPECT_EQ(drawing(2)->endPoint(), QPointF(450, 450));
  stroke({100, 100}, {100, 130}, Qt::ShiftModifier); // straight up: the square goes to the left
  EXPECT_EQ(drawing(3)->endPoint(), QPointF(210, 390));

  postTool(Oval);
  // Shift and Alt together: a circle about the press point.
  stroke({100, 100}, {120, 110}, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(drawing(4)->startPoint(), QPointF(240, 240));
  EXPECT_EQ(drawing(4)->endPoint(), QPointF(360, 360));
}

TEST_F(MovieViewDrawingTest, CtrlAtReleaseInvertsTheDegreePreferenceOfThatLine) {
  UserDefaults::standardUserDefaults()->setBool(false, ShowLineDegreesUserDefault);
  postTool(Line);
  stroke({100, 100}, {200, 150});
  stroke({100, 100}, {200, 150}, Qt::ControlModifier);
  view.layoutAndDisplayIfNeeded();
  EXPECT_EQ(drawing(0)->labelLayer(), nullptr);
  ASSERT_NE(drawing(1)->labelLayer(), nullptr);
  EXPECT_EQ(drawing(1)->labelLayer()->string(), QString::fromUtf8("27°"));
}

// Alt+3 pressed while a line is still being dragged: the line ends where the pointer took it, as the
// release would end it, and keeps no live degree label when line degrees are off. The release that
// follows under the new tool changes nothing.
TEST_F(MovieViewDrawingTest, AToolChangeDuringADragEndsTheDrawingAsItsReleaseWould) {
  UserDefaults::standardUserDefaults()->setBool(false, ShowLineDegreesUserDefault);
  struct Case {
    const char *name;
    int tool;
    QPointF to;
    QPointF end; // in movie pixels
    double dotRadius;
  };
  const Case cases[] = {
      {"line", Line, {200, 150}, {600, 450}, 0},
      {"arrow", Arrow, {180, 60}, {540, 180}, 0},
      {"line not moved yet: a dot", Line, {100, 100}, {300, 300}, 5},
  };
  size_t count = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    postTool(c.tool);
    press({100, 100});
    drag(c.to);
    view.layoutAndDisplayIfNeeded();
    postTool(Oval);
    const auto ended = drawing(count++);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->endPoint(), c.end);
    EXPECT_EQ(ended->dotRadius(), c.dotRadius);
    view.layoutAndDisplayIfNeeded();
    EXPECT_EQ(ended->labelLayer(), nullptr);
    EXPECT_EQ(view.drawingLayer(), nullptr);
    drag({250, 180});
    release({250, 180});
    EXPECT_EQ(drawingCount(), count);
    EXPECT_EQ(ended->endPoint(), c.end);
  }
}

TEST_F(MovieViewDrawingTest, AngleTakesTwoPressesAndItsOpenArmFollowsThePointer) {
  postTool(Angle);
  press({100, 100});
  drag({150, 100});
  release({150, 100});
  EXPECT_TRUE(view.hasAngleTrackingArea());
  const auto angle = drawing<BRVShapeLayerAngle>(0);
  ASSERT_NE(angle, nullptr);
  EXPECT_EQ(angle->pointCount(), 2);
  move({150, 160});
  EXPECT_EQ(angle->endPoint(), QPointF(450, 480));
  press({160, 160});
  release({160, 160});
  EXPECT_FALSE(view.hasAngleTrackingArea());
  ASSERT_EQ(drawingCount(), 1U);
  EXPECT_EQ(angle->startPoint(), QPointF(300, 300));
  EXPECT_EQ(angle->midPoint(), QPointF(450, 300));
  EXPECT_EQ(angle->endPoint(), QPointF(480, 480));
  view.layoutAndDisplayIfNeeded();
  EXPECT_EQ(angle->labelLayer()->string(), QString::fromUtf8("99°"));
  // Finished: the next press starts a new angle.
  press({10, 10});
  EXPECT_EQ(drawingCount(), 2U);
}

TEST_F(MovieViewDrawingTest, AngleTakenAwayWhileInProgressIsLeftAlone) {
  postTool(Angle);
  stroke({100, 100}, {150, 100});
  const auto angle = drawing<BRVShapeLayerAngle>(0);
  ASSERT_NE(angle, nullptr);
  angle->removeFromSuperlayer(); // an undo between the two presses
  move({150, 160});
  EXPECT_EQ(angle->endPoint(), QPointF(450, 300));
  press({10, 10});
  release({10, 10});
  ASSERT_EQ(drawingCount(), 1U);
  EXPECT_NE(drawing(0), angle);

  // A tool change forgets an angle in progress too.
  stroke({100, 100}, {150, 100});
  postTool(Angle);
  press({10, 10});
  EXPECT_EQ(drawingCount(), 3U);
}

TEST_F(MovieViewDrawingTest, ScribbleReleasedBackOnItsFirstPixelTakesTheDotSettingsAndKeepsItsSamples) {
  postTool(Scribble);
  press({100, 100});
  // Samples need a sixtieth of a second between them.
  for (const QPointF p : {QPointF(150, 100), QPointF(150, 150), QPointF(100, 150)}) {
    const auto before = std::chrono::system_clock::now();
    while (std::chrono::system_clock::now() - before < std::chrono::milliseconds(20)) {
      QCoreApplication::processEvents();
    }
    drag(p);
  }
  const auto scribble = drawing<BRVShapeLayerScribble>(0);
  ASSERT_NE(scribble, nullptr);
  ASSERT_EQ(scribble->pointsInMovieScale().size(), 4);
  const QColor stroke = scribble->strokeColor();
  release({100, 100});
  EXPECT_EQ(scribble->dotRadius(), 5);
  EXPECT_EQ(scribble->lineWidth(), 1);
  EXPECT_EQ(scribble->fillColor(), stroke);
  EXPECT_EQ(scribble->pointsInMovieScale().size(), 4); // no sample for the release
  view.layoutAndDisplayIfNeeded();
  EXPECT_GT(scribble->path().boundingRect().width(), 40); // its samples, not a dot 5 wide

  // Released away from its start, it ends as a stroke with its own settings.
  press({300, 100});
  const auto second = drawing<BRVShapeLayerScribble>(1);
  ASSERT_NE(second, nullptr);
  release({310, 100});
  EXPECT_EQ(second->dotRadius(), 0);
  EXPECT_EQ(second->lineWidth(), 5);
  EXPECT_EQ(second->pointsInMovieScale().size(), 2);
}

TEST_F(MovieViewDrawingTest, HandToolPansAZoomedMovieUpToItsEdges) {
  postTool(Hand);
  layOut(0);
  stroke({300, 200}, {100, 100}); // whole movie: nothing to pan
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(0, 0));
  EXPECT_EQ(drawingCount(), 0U);

  layOut(3); // 200 %: 1280 x 720 in 640 x 360
  press({300, 200});
  drag({200, 150});
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(100, 50));
  drag({-2000, -2000}); // far beyond: the window stops at the movie's edge
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(320, 180));
  release({-2000, -2000});
  EXPECT_FALSE(view.dragging());
}

TEST_F(MovieViewDrawingTest, CanvasImageHasTheCanvasWholePixels) {
  view.resize(800, 600);
  layOut(1); // full height: 1066.67 x 600
  postTool(Line);
  stroke({100, 100}, {400, 100});
  const QImage image = view.drawingCanvasImageRepresentation();
  EXPECT_EQ(image.size(), QSize(1066, 600));
  // The line is on the image where it is on the canvas (y up there, rows down here).
  const QPointF canvasPoint(250 + 133, 100); // view x + the container's overhang
  EXPECT_GT(qAlpha(image.pixel(int(canvasPoint.x()), 600 - 100)), 200);
  EXPECT_EQ(qAlpha(image.pixel(int(canvasPoint.x()), 600 - 300)), 0);
  view.setVideoMO(nullptr);
  EXPECT_TRUE(view.drawingCanvasImageRepresentation().isNull());
}

TEST_F(MovieViewDrawingTest, MovieWithoutAPictureTakesNoDrawing) {
  const QString sound = makeMovie(*dir, "sound.m4a", {"-f", "lavfi", "-i", "sine=d=0.3", "-c:a", "aac"});
  view.setAsset(Asset::assetWithURL(QUrl::fromLocalFile(sound)));
  layOut(1);
  postTool(Line);
  stroke({100, 100}, {200, 150});
  EXPECT_EQ(drawingCount(), 0U);
}

} // namespace
