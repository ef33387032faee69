// The movie view's zoom layout, gestures and grey display, through the real view and layer tree.
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/store/ManagedObjectModel.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/UserDefaultsBRVAdditions.h"
#include "workspace/BRVMovieView.h"
#include "workspace/BRVMovieViewLayout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The worked table shows how these act on a pane: -1 shows the whole movie, 0 enlarges it until it
// covers the pane, and 150, 200 and 250 are percentages of the pane's height for an upright movie,
// so 150 in a pane 600 high gives a picture 900 high.
const QList<qint64> kLevels = {-1, 0, 150, 200, 250};

// One row of the table. The player size is the picture before any turn, the container size is the
// box it takes up in the pane. Upright they agree; turned, the container is the player with its
// sides swapped, so a 600 x 337.5 player sits in a 337.5 x 600 container.
struct LayoutCase {
  bool turned;
  qint64 index;
  QSizeF player;
  QSizeF container;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Without it a failing row would be reported as raw bytes.
void PrintTo(const LayoutCase &c, std::ostream *os) {
  *os << (c.turned ? "turned" : "upright") << " index " << c.index;
}

class MovieViewLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MovieViewLayoutTable, FitsHdMovieIntoPane) {
  const LayoutCase &c = GetParam();
  const BRVMovieViewLayout layout =
      BRVMovieViewLayout::compute(QSizeF(1920, 1080), QRectF(0, 0, 800, 600), c.turned, kLevels, c.index);
  // The sizes are quotients such as 1066.667, so they are compared to a hundredth. That is still
  // tight enough to tell the expected 2133 from an unrounded 2133.33.
  EXPECT_NEAR(layout.fitted.width(), c.player.width(), 0.01);
  EXPECT_NEAR(layout.fitted.height(), c.player.height(), 0.01);
  EXPECT_EQ(layout.fitted.topLeft(), QPointF(0, 0));
  EXPECT_NEAR(layout.containerSize.width(), c.container.width(), 0.01);
  EXPECT_NEAR(layout.containerSize.height(), c.container.height(), 0.01);
}

// Upright, index 0 is bound by the width: 800 / 1920 x 1080 = 450. Index 1 is bound by the height:
// 600 / 1080 x 1920 = 1066.667, fraction kept. At 200 percent the height is 1200 and the width
// 2133.33, of which 2133 is expected, so the percentage levels drop the fraction. Turned, the
// movie's long side stands upright: index 0 gives 600 / 1920 x 1080 = 337.5, and index 1 fills the
// pane's width with the short side, 800 / 1080 x 1920 = 1422.222.
INSTANTIATE_TEST_SUITE_P(WorkedTable, MovieViewLayoutTable,
                         ::testing::Values(LayoutCase{false, 0, {800, 450}, {800, 450}},
                                           LayoutCase{false, 1, {1066.667, 600}, {1066.667, 600}},
                                           LayoutCase{false, 2, {1600, 900}, {1600, 900}},
                                           LayoutCase{false, 3, {2133, 1200}, {2133, 1200}},
                                           LayoutCase{false, 4, {2666, 1500}, {2666, 1500}},
                                           LayoutCase{true, 0, {600, 337.5}, {337.5, 600}},
                                           LayoutCase{true, 1, {1422.222, 800}, {800, 1422.222}},
                                           // The zoomed levels fit into the untransposed view, then turn.
                                           LayoutCase{true, 2, {1600, 900}, {900, 1600}},
                                           LayoutCase{true, 3, {2133, 1200}, {1200, 2133}},
                                           LayoutCase{true, 4, {2666, 1500}, {1500, 2666}}));

// The answer decides whether width and height are swapped, which fits a quarter turn in either
// direction. Half and full turns keep the box as it was, and an angle between the quarters, such
// as 45, counts as upright.
TEST(MovieViewLayoutTest, TurnedAnglesAreTheQuarterTurns) {
  for (qint64 angle : {90, -90, 270, -270}) {
    EXPECT_TRUE(BRVMovieViewLayout::isTurnedAngle(angle)) << angle;
  }
  for (qint64 angle : {0, 180, -180, 360, 45}) {
    EXPECT_FALSE(BRVMovieViewLayout::isTurnedAngle(angle)) << angle;
  }
}

TEST(MovieViewLayoutTest, ScrollOriginStaysWithinTheOverhang) {
  const QSizeF scroll(800, 600);
  const QSizeF container(1066.667, 600);
  // The origin is measured from the position where the container sits centred, so the range is the
  // same on both sides: (1066.667 - 800) / 2 = 133.333. The heights are equal, which leaves no
  // room on y and turns the asked 80 into 0.
  EXPECT_NEAR(BRVMovieViewLayout::clampScrollOrigin({500, 80}, container, scroll).x(), 133.333, 0.01);
  EXPECT_EQ(BRVMovieViewLayout::clampScrollOrigin({500, 80}, container, scroll).y(), 0);
  EXPECT_NEAR(BRVMovieViewLayout::clampScrollOrigin({-500, -80}, container, scroll).x(), -133.333, 0.01);
  // An origin inside the range comes back unchanged.
  EXPECT_EQ(BRVMovieViewLayout::clampScrollOrigin({50, 0}, container, scroll).x(), 50);
  // A container smaller than the view pins the origin to 0 on both axes.
  EXPECT_EQ(BRVMovieViewLayout::clampScrollOrigin({30, -20}, QSizeF(800, 450), scroll), QPointF(0, 0));
}

// Stands in for the pane: it takes the asked zoom index, as the pane's slider does.
class ZoomingPane : public BRVMovieViewDelegate {
public:
  explicit ZoomingPane(BRVMovieView *view) : _view(view) {}
  // A gesture makes the view ask for a level, and the answer goes back into the view through its
  // own setter. The requests are kept in order, so a test can tell a single request from several
  // that end at the same level. A gesture must not carry the force flag.
  void setZoomLevelIndex(qint64 index, bool forceThroughNextLoad) override {
    asked.push_back(index);
    EXPECT_FALSE(forceThroughNextLoad);
    _view->setZoomLevelIndex(index);
  }
  std::vector<qint64> asked;

private:
  BRVMovieView *_view;
};

// Every test runs in a fresh fixture and so has its own temporary folder, which is removed with
// its movies when the test ends.
class MovieViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The standard defaults are shared by all tests in the process, and one of them writes this
    // key. Removing it here lets the gesture tests rely on the delta of 0.5 that applies when
    // nothing is stored.
    UserDefaults::standardUserDefaults()->removeObjectForKey("zoomMagnificationDelta");
    ASSERT_TRUE(_dir.isValid());
  }

  // A real one-frame 1920 x 1080 movie.
  AssetPtr hdMovie() {
    const QString path = _dir.filePath("hd.mov");
    MovieWriter writer;
    Error error;
    MovieWriter::Settings settings;
    settings.size = QSize(1920, 1080);
    settings.codec = MovieWriter::Codec::MJPEG;
    QImage frame(settings.size, QImage::Format_RGB32);
    frame.fill(Qt::darkGreen);
    // The chain stops at the first step that fails. EXPECT is used because the ASSERT macros
    // return without a value and so cannot stand in a function that returns an asset.
    EXPECT_TRUE(writer.open(path, settings, &error) && writer.appendImage(frame, &error) &&
                writer.finish(&error));
    return Asset::assetWithURL(QUrl::fromLocalFile(path));
  }

  // The pass works just where it is needed, so the scroll layer is marked first. Several tests
  // call this with the index already set, to have a scroll origin they have just changed clamped
  // by the layout.
  void layOut(BRVMovieView &view, qint64 index) {
    view.setZoomLevelIndex(index);
    view.scrollLayer()->setNeedsDisplay();
    view.layoutAndDisplayIfNeeded();
  }

  QTemporaryDir _dir;
};

TEST_F(MovieViewTest, BuildsTheNamedLayerTree) {
  BRVMovieView view;
  const LayerPtr root = view.layer();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "viewLayer");
  // The order is part of the contract: later sublayers are painted over earlier ones. The hint
  // therefore covers the movie, and inside the container the drawings lie over the picture.
  ASSERT_EQ(root->sublayers().size(), 2U);
  EXPECT_EQ(root->sublayers()[0], view.scrollLayer());
  EXPECT_EQ(root->sublayers()[1], view.hintLayer());
  EXPECT_EQ(view.scrollLayer()->name(), "theScrollLayer");
  EXPECT_EQ(view.hintLayer()->name(), "theHintLayer");
  const auto &inContainer = view.movieAndDrawingContainerLayer()->sublayers();
  ASSERT_EQ(inContainer.size(), 2U);
  EXPECT_EQ(view.movieAndDrawingContainerLayer()->name(), "theContainerLayer");
  EXPECT_EQ(inContainer[0], view.playerLayer());
  EXPECT_EQ(inContainer[1], view.drawingCanvasLayer());
  EXPECT_EQ(view.playerLayer()->name(), "theplayerLayer");
  EXPECT_EQ(view.drawingCanvasLayer()->name(), "theDrawingLayer");
  EXPECT_EQ(view.zoomLevels(), kLevels);
  // The gesture tests count on from this starting level, so another default would shift all their
  // expected indexes.
  EXPECT_EQ(view.zoomLevelIndex(), 1);
  EXPECT_EQ(view.magnificationTotal(), 0);
  // The geometry of these layers never animates.
  EXPECT_FALSE(view.scrollLayer()->actionForKey("bounds"));
  EXPECT_FALSE(view.playerLayer()->actionForKey("position"));
  // Unlike the geometry above, the hint's opacity does have an action, so a change of it can be
  // animated.
  EXPECT_TRUE(view.hintLayer()->actionForKey("opacity"));

  // The scroll and hint layers fill the view at every size.
  view.resize(640, 360);
  view.layoutAndDisplayIfNeeded();
  EXPECT_EQ(view.scrollLayer()->frame(), QRectF(0, 0, 640, 360));
  EXPECT_EQ(view.hintLayer()->frame(), QRectF(0, 0, 640, 360));
}

TEST_F(MovieViewTest, RegistersTheLineColourDefaults) {
  // The view is built for its side effect: constructing it must register the values that are read
  // below.
  BRVMovieView view;
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  EXPECT_EQ(UserDefaultsBRVAdditions::colorForKey(defaults, "ColorWellColorUserDefault"), QColor(Qt::red));
  EXPECT_FLOAT_EQ(defaults->floatForKey("ShadowTriggerValueUserDefault"), 0.3F);
  EXPECT_FALSE(defaults->hasStoredValue("ShadowTriggerValueUserDefault")); // registered, not stored
}

TEST_F(MovieViewTest, LaysOutTheMovieAtEveryZoomLevelAndClampsTheScroll) {
  BRVMovieView view;
  view.resize(800, 600);
  view.setAsset(hdMovie());
  // The same figures as the upright rows of the worked table, now taken from the layers of a real
  // view. A change to the layout rules has to be made in both places.
  const QSizeF players[] = {{800, 450}, {1066.667, 600}, {1600, 900}, {2133, 1200}, {2666, 1500}};
  for (qint64 index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    layOut(view, index);
    const QRectF player = view.movieBounds();
    EXPECT_NEAR(player.width(), players[index].width(), 0.01);
    EXPECT_NEAR(player.height(), players[index].height(), 0.01);
    const auto container = view.movieAndDrawingContainerLayer();
    EXPECT_EQ(container->bounds().size(), player.size());
    // The container grows about the middle of the 800 x 600 pane, so its position stays the same
    // at every level and just its bounds change. This is why a scroll origin of 0 means centred.
    EXPECT_EQ(container->position(), QPointF(400, 300));
    EXPECT_EQ(view.playerLayer()->position(), container->bounds().center());
    EXPECT_EQ(view.drawingCanvasLayer()->bounds(), container->bounds());
  }

  // Full height: the window moves at most 133.33 sideways and not at all up or down.
  layOut(view, 1);
  // Both coordinates lie beyond the limits. Scrolling alone is not expected to correct them; the
  // layout that follows does.
  view.scrollLayer()->scrollToPoint(QPointF(1000, 50));
  layOut(view, 1);
  EXPECT_NEAR(view.scrollLayer()->bounds().x(), 133.333, 0.01);
  EXPECT_EQ(view.scrollLayer()->bounds().y(), 0);
  EXPECT_NEAR(view.visibleMovieRect().width(), 800, 0.01);
  // In the picture's own coordinates the visible part starts at overhang plus origin: 133.333 +
  // 133.333 = 266.667, and 266.667 + 800 reaches the right edge at 1066.667. With the origin at
  // -133.333 the sum is 0, the left edge.
  EXPECT_NEAR(view.visibleMovieRect().x(), 266.667, 0.01); // the right end of the picture
  view.scrollLayer()->scrollToPoint(QPointF(-1000, 0));
  layOut(view, 1);
  EXPECT_NEAR(view.scrollLayer()->bounds().x(), -133.333, 0.01);
  EXPECT_NEAR(view.visibleMovieRect().x(), 0, 0.01);
  // Back to the whole movie: no overhang, no scroll.
  layOut(view, 0);
  // The 800 x 450 picture has no overhang, so the origin of -133.333 left over from the previous
  // level must not survive the change of level.
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(0, 0));
}

TEST_F(MovieViewTest, TurnedVideoLaysOutOnItsSide) {
  // A video object of a dropped file: made from the model, in no context.
  BRVCoreDataStack stack;
  ManagedObjectModel *model = stack.managedObjectModel();
  ASSERT_TRUE(model);
  std::unique_ptr<BRVCDVideo> video =
      ManagedObject::createDetachedAs<BRVCDVideo>(model->entityNamed("Video"));
  ASSERT_TRUE(video);
  video->setPlaybackRotationAngle(-90);

  BRVMovieView view;
  view.resize(800, 600);
  view.setAsset(hdMovie());
  // The layout learns of the turn from the video object, not from the asset: the file itself is an
  // upright 1920 x 1080 movie.
  view.setVideoMO(video.get());
  struct Expected {
    qint64 index;
    QSizeF player;
    QSizeF container;
  };
  // Index 2 keeps the 1600 x 900 of an upright movie and swaps the sides for the container alone,
  // whereas indexes 0 and 1 fit the turned shape to the pane.
  const Expected table[] = {
      {0, {600, 337.5}, {337.5, 600}}, {1, {1422.222, 800}, {800, 1422.222}}, {2, {1600, 900}, {900, 1600}}};
  for (const Expected &e : table) {
    SCOPED_TRACE(e.index);
    layOut(view, e.index);
    EXPECT_NEAR(view.movieBounds().width(), e.player.width(), 0.01);
    EXPECT_NEAR(view.movieBounds().height(), e.player.height(), 0.01);
    EXPECT_NEAR(view.movieAndDrawingContainerLayer()->bounds().width(), e.container.width(), 0.01);
    EXPECT_NEAR(view.movieAndDrawingContainerLayer()->bounds().height(), e.container.height(), 0.01);
    EXPECT_EQ(view.drawingCanvasLayer()->bounds(), view.movieAndDrawingContainerLayer()->bounds());
  }
  // Turned by the pane's transform about its middle, the picture fills the container exactly.
  layOut(view, 1);
  // Layout sets sizes and positions but not the turn, so the test applies the transform itself.
  // The layer is 1422.222 x 800 and centred in its container; after a quarter turn about that
  // centre its frame is 800 x 1422.222 and starts at x 0.
  view.playerLayer()->setTransform(video->layerTransform());
  const QRectF shown = view.playerLayer()->frame();
  EXPECT_NEAR(shown.width(), 800, 0.01);
  EXPECT_NEAR(shown.height(), 1422.222, 0.01);
  EXPECT_NEAR(shown.x(), 0, 0.01);
  // Tall: the window moves up and down by at most half the overhang, never sideways.
  view.scrollLayer()->scrollToPoint(QPointF(300, 2000));
  layOut(view, 1);
  EXPECT_EQ(view.scrollLayer()->bounds().x(), 0);
  // The turned container is 822.222 taller than the pane, which allows 411.111 each way. Its width
  // equals the pane's 800, so the asked 300 sideways becomes 0.
  EXPECT_NEAR(view.scrollLayer()->bounds().y(), (1422.222 - 600) / 2, 0.01);
}

TEST_F(MovieViewTest, PaintsThePlayersPictureFittedAndCentred) {
  const AssetPtr asset = hdMovie();
  // The player layer is given a plain pointer to this player. Being declared before the view, the
  // player is destroyed after it.
  Player player(PlayerItem::create(asset));
  QElapsedTimer timer;
  timer.start();
  // Being ready and having a decoded picture are separate events, and both need the event loop to
  // run. After 20 seconds the loop gives up without failing; the assertion behind it reports the
  // missing picture.
  while (!(player.status() == PlayerStatus::ReadyToPlay && player.videoOutput()->hasImage()) &&
         timer.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_TRUE(player.videoOutput()->hasImage());

  BRVMovieView view;
  view.resize(800, 600);
  view.setAsset(asset);
  // The hint layer lies over the movie and would cover the pixels sampled below.
  view.hintLayer()->removeFromSuperlayer();
  view.playerLayer()->setPlayer(&player);
  layOut(view, 0);
  QImage shot = view.grab().toImage();
  const QColor green(Qt::darkGreen);
  // The picture has been through lossy MJPEG and colour conversion, so a channel may be off by a
  // little. Dark green and black differ by 128 in green, far more than the 30 allowed, so they
  // cannot be confused.
  auto near = [](const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 &&
           std::abs(a.blue() - b.blue()) < 30;
  };
  EXPECT_TRUE(near(shot.pixelColor(400, 300), green));
  EXPECT_TRUE(near(shot.pixelColor(5, 80), green)); // 800 x 450: from y 75 to 525
  // The bars above and below the picture are each (600 - 450) / 2 = 75 high, so y 40 and y 560
  // both fall into the black.
  EXPECT_TRUE(near(shot.pixelColor(400, 40), Qt::black));
  EXPECT_TRUE(near(shot.pixelColor(400, 560), Qt::black));
  layOut(view, 1); // full height covers the whole view
  shot = view.grab().toImage();
  EXPECT_TRUE(near(shot.pixelColor(400, 40), green));
  EXPECT_TRUE(near(shot.pixelColor(2, 598), green));
}

TEST_F(MovieViewTest, EmptyViewLaysOutTheRootSize) {
  BRVMovieView view;
  view.resize(800, 600);
  // With no asset the view's own size stands in for the movie's. It has the shape of the pane, so
  // showing all of it and covering the pane give the same 800 x 600.
  for (qint64 index : {0, 1}) {
    layOut(view, index);
    EXPECT_EQ(view.movieBounds(), QRectF(0, 0, 800, 600)) << index;
  }
  layOut(view, 2);
  // Index 2 scales both sides by 1.5: 800 to 1200 and 600 to 900.
  EXPECT_EQ(view.movieBounds(), QRectF(0, 0, 1200, 900));
}

TEST_F(MovieViewTest, MovieWithoutPictureIsLaidOutLikeAnEmptyView) {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (ffmpeg.isEmpty()) {
    GTEST_SKIP() << "ffmpeg is needed to make an audio-only file";
  }
  const QString path = _dir.filePath("voice.m4a");
  QProcess process;
  process.start(ffmpeg,
                {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "aac", path});
  // This is false after a timeout and also when the program could not be started, so the exit code
  // is read just for a process that really ended.
  ASSERT_TRUE(process.waitForFinished(30000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  BRVMovieView view;
  view.resize(800, 600);
  view.setAsset(Asset::assetWithURL(QUrl::fromLocalFile(path)));
  // The view does hold an asset here, which sets this case apart from the empty view: the layout
  // cannot fall back merely because nothing is loaded.
  ASSERT_TRUE(view.hasContent());
  for (qint64 index = 0; index < 5; ++index) {
    layOut(view, index);
    const QRectF bounds = view.movieBounds();
    // An audio file has no picture size and so no aspect ratio. A ratio formed from zero sides
    // would put infinity or NaN into the bounds, and from there into the clamped scroll origin.
    EXPECT_TRUE(std::isfinite(bounds.width()) && std::isfinite(bounds.height())) << index;
    EXPECT_TRUE(std::isfinite(view.scrollLayer()->bounds().x())) << index;
  }
  layOut(view, 1);
  EXPECT_EQ(view.movieBounds(), QRectF(0, 0, 800, 600));
}

TEST_F(MovieViewTest, PinchStepsOnceTheTotalPassesTheDelta) {
  BRVMovieView view;
  ZoomingPane pane(&view);
  view.setDelegate(&pane);
  ASSERT_EQ(view.magnificationDelta(), 0.5);
  struct Step {
    double magnification;
    qint64 index;
    double total;
  };
  // The steps run on one view and build on each other. 0.4 stays below the delta of 0.5; another
  // 0.2 makes 0.6, which moves from level 1 to 2 and clears the total. At either end of the levels
  // no step is possible and the total is kept, so 3.0 - 3.4 = -0.4 is not yet enough, while a
  // further -0.2 makes -0.6 and steps down.
  const Step steps[] = {
      {0.4, 1, 0.4},   {0.2, 2, 0.0},                 // one level up, total reset
      {0.6, 3, 0.0},   {0.6, 4, 0.0},                 // to the last level
      {1.0, 4, 1.0},   {1.0, 4, 2.0},  {1.0, 4, 3.0}, // a long pinch outward accumulates
      {-3.4, 4, -0.4},                                // which an inward pinch must undo first
      {-0.2, 3, 0.0},                                 // before the level steps down
      {-0.6, 2, 0.0},  {-0.6, 1, 0.0}, {-0.6, 0, 0.0}, {-0.6, 0, -0.6}, // never below the first level
  };
  for (const Step &s : steps) {
    view.magnifyBy(s.magnification);
    EXPECT_EQ(view.zoomLevelIndex(), s.index) << s.magnification;
    // Sums such as 3.0 - 3.4 are not exact in binary, hence the small tolerance.
    EXPECT_NEAR(view.magnificationTotal(), s.total, 1e-9) << s.magnification;
  }
}

TEST_F(MovieViewTest, GesturesArriveAsNativeEventsAndCtrlWheel) {
  BRVMovieView view;
  ZoomingPane pane(&view);
  view.setDelegate(&pane);
  const QPointingDevice *device = QPointingDevice::primaryPointingDevice();
  // The events are sent through Qt instead of calling the handlers, so their routing is tested
  // too. A value of 0.7 passes the delta at once and moves from the starting level 1 to 2.
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, device, 2, QPointF(10, 10), QPointF(10, 10),
                            QPointF(10, 10), 0.7, QPointF());
  QCoreApplication::sendEvent(&view, &pinch);
  EXPECT_EQ(view.zoomLevelIndex(), 2);
  QNativeGestureEvent smart(Qt::SmartZoomNativeGesture, device, 2, QPointF(10, 10), QPointF(10, 10),
                            QPointF(10, 10), 0, QPointF());
  QCoreApplication::sendEvent(&view, &smart);
  EXPECT_EQ(view.zoomLevelIndex(), 3);
  // An angle of -120 is one notch of an ordinary wheel turned towards the user. There is no pixel
  // delta, so the zoom must work from the angle, and one notch is one level down.
  QWheelEvent ctrlWheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&view, &ctrlWheel);
  EXPECT_EQ(view.zoomLevelIndex(), 2);
  // One request for each event: a gesture that asked twice could still end at the right level.
  EXPECT_EQ(pane.asked, (std::vector<qint64>{2, 3, 2}));
}

TEST_F(MovieViewTest, SmartMagnifyCyclesTheLevels) {
  BRVMovieView view;
  ZoomingPane pane(&view);
  view.setDelegate(&pane);
  for (qint64 expected : {2, 3, 4, 0, 1}) {
    // The handler gets no event and so must not depend on one. From level 1 it goes up to the last
    // level and then wraps round to 0.
    view.smartMagnifyWithEvent(nullptr);
    EXPECT_EQ(view.zoomLevelIndex(), expected);
  }
}

TEST_F(MovieViewTest, MagnificationDeltaComesFromTheDefaults) {
  struct Case {
    QVariant stored;
    double delta;
  };
  // Zero and negative values count as unset, since a total would pass them at once, and so does a
  // null value. 0.8F becomes a slightly different number as a double, so the comparison has a
  // tolerance.
  const Case cases[] = {{0.8F, 0.8}, {-1.0F, 0.5}, {0.0F, 0.5}, {QVariant(), 0.5}};
  for (const Case &c : cases) {
    // The value is written before the view is built, so the case holds whether the view reads it
    // on construction or later.
    UserDefaults::standardUserDefaults()->setObject(c.stored, "zoomMagnificationDelta");
    BRVMovieView view;
    EXPECT_NEAR(view.magnificationDelta(), c.delta, 1e-6) << c.stored.toString().toStdString();
  }
}

TEST_F(MovieViewTest, ScrollWheelPansOnlyAZoomedMovieAndNeverLeavesIt) {
  BRVMovieView view;
  view.resize(800, 600);
  view.setAsset(hdMovie());
  auto wheel = [&view](QPoint pixels) {
    // The angle delta is made three times the pixel delta, so an origin that moves by exactly the
    // pixels shows which of the two was used.
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixels, pixels * 3, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    view.scrollWheel(&event);
    return event.isAccepted();
  };
  layOut(view, 0);
  // Qt creates wheel events as accepted, so the view has to ignore this one explicitly for it to
  // reach a parent.
  EXPECT_FALSE(wheel(QPoint(-30, 30))); // the whole movie shows: the event travels on
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(0, 0));

  layOut(view, 3); // 2133 x 1200 in 800 x 600
  EXPECT_TRUE(wheel(QPoint(-30, 20)));
  // The x delta is subtracted from the origin and the y delta added to it, so -30 and 20 give 30
  // and 20.
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(30, 20));
  wheel(QPoint(-5000, 5000));
  // The limits are (2133 - 800) / 2 = 666.5 and (1200 - 600) / 2 = 300. They hold straight after
  // the wheel event, with no layout in between.
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(666.5, 300));
  wheel(QPoint(5000, -5000));
  EXPECT_EQ(view.scrollLayer()->bounds().topLeft(), QPointF(-666.5, -300));
  EXPECT_TRUE(QRectF(QPointF(0, 0), view.movieBounds().size()).contains(view.visibleMovieRect()));
}

TEST_F(MovieViewTest, BlackAndWhiteGreysThePictureAndTogglesCleanly) {
  BRVMovieView view;
  view.resize(160, 90);
  const ImageFilterPtr filter = view.blackAndWhiteFilter();
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->name(), "CIColorControls");
  EXPECT_EQ(filter->value("inputSaturation"), 0.0);

  QImage frame(16, 9, QImage::Format_RGB32);
  frame.fill(Qt::red);
  // A 16 x 9 image in a 160 x 90 view has the view's own shape and fills it, so the centre pixel
  // sampled below is certain to be picture.
  view.playerLayer()->setImage(frame);
  auto drawing = Layer::make<ShapeLayer>();
  drawing->setBackgroundColor(Qt::blue);
  view.drawingCanvasLayer()->addSublayer(drawing);
  view.hintLayer()->removeFromSuperlayer(); // as a loaded movie has it
  layOut(view, 0);
  drawing->setFrame(QRectF(0, 0, 10, 10));

  // The second round shows that switching off really takes the filter away: if it stayed,
  // switching on again would leave two in the list.
  for (int round = 0; round < 2; ++round) {
    view.setBlackAndWhiteModeEnabled(true);
    EXPECT_TRUE(view.blackAndWhiteModeIsEnabled());
    ASSERT_EQ(view.playerLayer()->filters().size(), 1U);
    EXPECT_EQ(view.playerLayer()->filters()[0], filter);
    const QImage grey = view.renderImage();
    const QColor picture = grey.pixelColor(80, 45);
    // Equal channels are what zero saturation means. The brightness of the grey is left open.
    EXPECT_EQ(picture.red(), picture.green());
    EXPECT_EQ(picture.green(), picture.blue());
    // The filter sits on the player layer and the drawings on a sibling, so they escape it. The
    // drawing's frame starts at y 0 yet shows at pixel row 85 of 90, because layer coordinates run
    // upwards from the bottom edge.
    EXPECT_EQ(grey.pixelColor(5, 85), QColor(Qt::blue)); // drawings keep their colours
    view.setBlackAndWhiteModeEnabled(false);
    EXPECT_FALSE(view.blackAndWhiteModeIsEnabled());
    EXPECT_EQ(view.renderImage().pixelColor(80, 45), QColor(Qt::red));
  }
  EXPECT_TRUE(view.playerLayer()->filters().empty());
  view.prepareBlackAndWhiteFilter();
  EXPECT_EQ(view.blackAndWhiteFilter(), filter); // made once
}

} // namespace
