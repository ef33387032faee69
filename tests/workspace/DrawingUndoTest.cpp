// Drawing on a pane of the main window with a loaded movie through real mouse events, and Edit ▸ Undo
// Drawing removing it again, checked on the pixels of the rendered pane.
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "shell/MainMenu.h"
#include "shell/window/MainWindowController.h"
#include "support/WorkspaceTestClips.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVMovieView.h"
#include "workspace/BRVSegmentedControl.h"
#include "workspace/BRVShapeLayerAngle.h"
#include "workspace/MovieAreaViewController.h"

#include "platform/layers/PlayerLayer.h"
#include "tests/support/QuietApplication.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using WorkspaceTestClips::waitUntil;

class DrawingUndoTest : public ::testing::Test {
protected:
  // One application serves the whole suite. The registration comes before the first
  // MainWindowController is built, since SetUp expects that controller's movie area to be a
  // MovieAreaViewController.
  static void SetUpTestSuite() {
    application = new Application(quietApplicationOptions());
    MovieAreaViewController::registerWithMainWindow();
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    controller = std::make_unique<MainWindowController>();
    AppWindow *window = controller->window();
    // The menu is loaded for this controller, then handed to the application, and only then does
    // the window reload it.
    mainMenu = MainMenu::load(controller.get());
    ASSERT_NE(mainMenu, nullptr);
    application->setMainMenu(mainMenu);
    window->reloadMainMenu();
    window->resize(1300, 760);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    area = qobject_cast<MovieAreaViewController *>(controller->movieAreaViewController());
    ASSERT_NE(area, nullptr);
    view = area->moviePlayerLeft()->movieView();
    const QString movie = WorkspaceTestClips::makeFfmpegClip(folder.path(), "swing.mp4", 1.0, 25, false);
    ASSERT_EQ(view->loadMovieAtURL(QUrl::fromLocalFile(movie), true), 0);
    // A result of 0 does not mean that the player exists yet; it appears later, and the palette is
    // enabled later still. Both waits must pass before a tool is set or the mouse is used.
    ASSERT_TRUE(waitUntil([this] { return view->playerLayer()->player() != nullptr; }));
    ASSERT_TRUE(waitUntil([this] { return area->toolControl()->isEnabled(); })); // the palette wakes up
    area->setLineColorFromId(1);                                                 // white
    area->setLineThicknessFromId(3);                                             // thick
  }
  // The application lets go of the menu before the controller for which it was loaded is
  // destroyed.
  void TearDown() override {
    application->setMainMenu(nullptr);
    controller.reset();
  }

  // The pane as it is painted, and the colour at a point of the widget (y down).
  QColor pixelAt(QPoint widgetPoint) {
    // Rendered anew at scale 1.0 on every call, so a widget point is also the pixel's position and
    // no earlier picture is reused.
    const QImage image = view->renderImage(1.0);
    return image.pixelColor(widgetPoint);
  }
  MenuItem *undoItem() { return mainMenu->findItem(QStringLiteral("removeLastDrawingMenuItem")); }
  // Asks the application to validate the item, so the answer reflects the current drawings.
  bool undoEnabled() { return application->validateItem(undoItem()); }

  static Application *application;
  QTemporaryDir folder;
  std::unique_ptr<MainWindowController> controller;
  Menu *mainMenu = nullptr;
  MovieAreaViewController *area = nullptr;
  BRVMovieView *view = nullptr;
};

Application *DrawingUndoTest::application = nullptr;

// Accepts 216 to 255 in each channel, so a stroke need not be pure white to count.
bool isWhite(const QColor &c) {
  return c.red() > 215 && c.green() > 215 && c.blue() > 215;
}

TEST_F(DrawingUndoTest, LineDrawnWithTheMouseShowsOverTheMovieAndUndoTakesItAway) {
  area->setDrawingToolFromId(2); // line
  // The points follow from the size of the view: at a width of 400 the line would run from 100 to
  // 300 with its middle at 200.
  const QPoint from(view->width() / 4, view->height() / 2);
  const QPoint to(3 * view->width() / 4, view->height() / 2);
  const QPoint middle((from.x() + to.x()) / 2, from.y());
  // The movie must not be white here already, or the check after drawing would prove nothing. The
  // colour is kept for the comparison after the undo.
  const QColor before = pixelAt(middle);
  ASSERT_FALSE(isWhite(before));
  EXPECT_FALSE(undoEnabled());

  QTest::mousePress(view, Qt::LeftButton, {}, from);
  QTest::mouseMove(view, middle);
  QTest::mouseMove(view, to);
  QTest::mouseRelease(view, Qt::LeftButton, {}, to);

  ASSERT_EQ(view->drawingCanvasLayer()->sublayers().size(), 1U);
  EXPECT_EQ(view->drawingCanvasLayer()->sublayers()[0]->name(), QStringLiteral("LayerNumber1"));
  // The window controller's stack holds the name of the layer on the canvas, so the two must
  // agree.
  EXPECT_EQ(controller->drawingLayerStack(), QStringList{"LayerNumber1"});
  EXPECT_TRUE(isWhite(pixelAt(middle))) << pixelAt(middle).name().toStdString();
  // A line of 7 points reaches 3.5 to each side of its centre, so 20 points below is well clear of
  // it.
  EXPECT_FALSE(isWhite(pixelAt(middle + QPoint(0, 20)))); // 7 points wide, not more

  ASSERT_TRUE(undoEnabled());
  undoItem()->performAction();
  EXPECT_TRUE(view->drawingCanvasLayer()->sublayers().empty());
  // An exact match is possible only because the movie still shows the same frame beneath the line.
  EXPECT_EQ(pixelAt(middle), before);
  EXPECT_FALSE(undoEnabled());
}

TEST_F(DrawingUndoTest, AngleTakesOneNameForItsTwoPressesSoOneUndoEmptiesTheStack) {
  area->setDrawingToolFromId(6); // angle
  // Seen from the vertex, one arm runs 150 points to the left and the other 150 points up, which
  // makes a right angle.
  const QPoint first(200, 300);
  const QPoint vertex(350, 300);
  const QPoint third(350, 150);
  QTest::mousePress(view, Qt::LeftButton, {}, first);
  QTest::mouseMove(view, vertex);
  QTest::mouseRelease(view, Qt::LeftButton, {}, vertex);
  // The first release leaves the angle open. This move, with no button held, leads the second arm,
  // and the next press closes the angle.
  QTest::mouseMove(view, third);
  QTest::mousePress(view, Qt::LeftButton, {}, third);
  QTest::mouseRelease(view, Qt::LeftButton, {}, third);

  ASSERT_EQ(view->drawingCanvasLayer()->sublayers().size(), 1U);
  const auto angle =
      std::dynamic_pointer_cast<BRVShapeLayerAngle>(view->drawingCanvasLayer()->sublayers()[0]);
  ASSERT_NE(angle, nullptr);
  // Layout is forced so that the label can be read without waiting for a repaint.
  view->layoutAndDisplayIfNeeded();
  ASSERT_NE(angle->labelLayer(), nullptr);
  EXPECT_EQ(angle->labelLayer()->string(), QString::fromUtf8("90°"));
  EXPECT_EQ(controller->drawingLayerStack().size(), 1);
  // Halfway along the first arm, (200 + 350) / 2 = 275.
  EXPECT_TRUE(isWhite(pixelAt(QPoint(275, 300))));

  // Although the mouse was pressed twice, the stack held one name, so a single undo is enough.
  undoItem()->performAction();
  EXPECT_TRUE(view->drawingCanvasLayer()->sublayers().empty());
  EXPECT_FALSE(undoEnabled());

  // Undo between the two presses: the open angle goes, and the next press starts a new one.
  QTest::mousePress(view, Qt::LeftButton, {}, first);
  QTest::mouseMove(view, vertex);
  QTest::mouseRelease(view, Qt::LeftButton, {}, vertex);
  undoItem()->performAction();
  // A move after the undo must not bring the removed angle back.
  QTest::mouseMove(view, third);
  EXPECT_TRUE(view->drawingCanvasLayer()->sublayers().empty());
  QTest::mousePress(view, Qt::LeftButton, {}, third);
  QTest::mouseRelease(view, Qt::LeftButton, {}, third);
  ASSERT_EQ(view->drawingCanvasLayer()->sublayers().size(), 1U);
  // Numbers are not reused after an undo: the finished angle had 1, the one undone while open had
  // 2, and this one gets 3.
  EXPECT_EQ(view->drawingCanvasLayer()->sublayers()[0]->name(), QStringLiteral("LayerNumber3"));
}

} // namespace
