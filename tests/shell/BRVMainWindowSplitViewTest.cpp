// The library | workspace split of the main window: the library pane's limits, which pane takes a
// resize, collapsing, and the frozen state used while a screen recording runs.
#include "shell/window/BRVMainWindowSplitView.h"
#include "shell/window/MainWindowControllerSplitViewDelegate.h"

#include "platform/foundation/NotificationCenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The library is added first and is therefore subview 0, the workspace 1. The delegate is told
// about the split and both panes before it is installed, so that the resize that follows already
// runs under its limits.
struct SplitFixture {
  std::unique_ptr<BRVMainWindowSplitView> split = std::make_unique<BRVMainWindowSplitView>();
  QWidget *library = new QWidget;
  QWidget *workspace = new QWidget;
  MainWindowControllerSplitViewDelegate delegate;

  explicit SplitFixture(int width, int libraryWidth = 250) {
    library->resize(libraryWidth, 400);
    // The 1 left over is for the divider: 900 wide with a 250 library gives a workspace of 649.
    workspace->resize(width - libraryWidth - 1, 400);
    split->addSubview(library);
    split->addSubview(workspace);
    delegate.setSplitView(split.get());
    delegate.setSplitViewLeftView(library);
    delegate.setSplitViewRightView(workspace);
    split->setDelegate(&delegate);
    split->resize(width, 400);
    split->show();
  }
  int libraryWidth() const { return split->frameOfSubview(0).width(); }
  int workspaceWidth() const { return split->frameOfSubview(1).width(); }
};

struct LimitCase {
  int splitWidth;
  double min;
  double max;
};

class LibraryPaneLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LibraryPaneLimits, DividerStaysBetweenTheLimitsOfTheSplitWidth) {
  const LimitCase c = GetParam();
  SplitFixture f(c.splitWidth, 160);
  f.split->setPosition(c.splitWidth, 0);
  EXPECT_DOUBLE_EQ(f.split->positionOfDividerAtIndex(0), c.max);
  // Short of the minimum, but not far enough to collapse the pane.
  f.split->setPosition(100, 0);
  EXPECT_DOUBLE_EQ(f.split->positionOfDividerAtIndex(0), c.min);
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.library));
  EXPECT_EQ(f.libraryWidth() + f.workspaceWidth() + f.split->dividerThickness(), c.splitWidth);
}

// The expected maxima follow the smaller of 350 and the width less 150: 700 gives 350, 450 gives
// 300, 480 gives 330. At 280 that would be 130, below the minimum, so 150 stands.
INSTANTIATE_TEST_SUITE_P(SplitWidths, LibraryPaneLimits,
                         ::testing::Values(LimitCase{700, 150, 350}, LimitCase{450, 150, 300},
                                           LimitCase{1400, 150, 350}, LimitCase{480, 150, 330},
                                           // Too narrow for both limits: the minimum wins.
                                           LimitCase{280, 150, 150}));

TEST(BRVMainWindowSplitView, ResizingTheSplitChangesOnlyTheWorkspaceWidth) {
  SplitFixture f(900, 250);
  const int workspaceBefore = f.workspaceWidth();
  f.split->resize(1300, 400);
  EXPECT_EQ(f.libraryWidth(), 250);
  // Both differences are taken from the 900 wide start: 1300 adds 400, and 700 then leaves 200
  // less. The library's 250 is within its limits at each of these widths.
  EXPECT_EQ(f.workspaceWidth(), workspaceBefore + 400);
  f.split->resize(700, 400);
  EXPECT_EQ(f.libraryWidth(), 250);
  EXPECT_EQ(f.workspaceWidth(), workspaceBefore - 200);
}

TEST(BRVMainWindowSplitView, OnlyTheLibraryPaneCollapses) {
  SplitFixture f(900, 250);
  // The workspace never collapses: dragging fully right stops at the library's maximum.
  f.split->setPosition(900, 0);
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.workspace));
  EXPECT_DOUBLE_EQ(f.split->positionOfDividerAtIndex(0), 350);

  f.split->setPosition(0, 0);
  EXPECT_TRUE(f.split->isSubviewCollapsed(f.library));
  // isVisibleTo asks about the pane's own hidden state, whatever the window around the split does.
  EXPECT_FALSE(f.library->isVisibleTo(f.split.get()));
  EXPECT_EQ(f.workspaceWidth(), 900 - f.split->dividerThickness());

  // Dragging a little out of the collapsed state keeps it collapsed; further opens at the minimum.
  f.split->setPosition(40, 0);
  EXPECT_TRUE(f.split->isSubviewCollapsed(f.library));
  // The pane opens for 100 although that is below its minimum, and then jumps to 150.
  f.split->setPosition(100, 0);
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.library));
  EXPECT_EQ(f.libraryWidth(), 150);

  EXPECT_FALSE(f.delegate.shouldHideDividerAtIndex(f.split.get(), 0));
}

// Finds the mouse areas by object name. In these tests 0 is the divider's and 1 the one for the
// resize handle. An index out of range gives null, since QList::value does not assert, and the
// callers check for that.
QWidget *grabArea(SplitView *split, int index) {
  const QList<QWidget *> areas = split->findChildren<QWidget *>(QStringLiteral("SplitViewGrabArea"));
  return areas.value(index);
}

TEST(BRVMainWindowSplitView, DraggingTheDividerOrTheResizeHandleStaysWithinTheLimits) {
  SplitFixture f(900, 250);
  auto *handle = new QWidget(f.library);
  // The lower right corner of the 250 by 400 pane: 234 + 16 = 250 and 384 + 16 = 400.
  handle->setGeometry(234, 384, 16, 16);
  handle->show();
  f.delegate.setResizeHandle(handle);
  f.split->adjustSubviews();

  QWidget *divider = grabArea(f.split.get(), 0);
  ASSERT_NE(divider, nullptr);
  const QPoint onDivider = divider->rect().center();
  QTest::mousePress(divider, Qt::LeftButton, {}, onDivider);
  // 250 + 400 would be 650, so the drag ends at the maximum of 350.
  QTest::mouseMove(divider, onDivider + QPoint(400, 0));
  QTest::mouseRelease(divider, Qt::LeftButton, {}, onDivider + QPoint(400, 0));
  EXPECT_EQ(f.libraryWidth(), 350);

  // The handle drawn in the library pane drags the divider too.
  QWidget *extra = grabArea(f.split.get(), 1);
  ASSERT_NE(extra, nullptr);
  ASSERT_TRUE(extra->isVisible());
  // The area is laid out in the split's coordinates but the handle in the library's, hence the
  // mapping.
  EXPECT_EQ(extra->geometry(), QRect(handle->mapTo(f.split.get(), QPoint(0, 0)), handle->size()));
  const QPoint onHandle = extra->rect().center();
  QTest::mousePress(extra, Qt::LeftButton, {}, onHandle);
  // 350 - 120 = 230, between the limits, so this drag is taken in full.
  QTest::mouseMove(extra, onHandle - QPoint(120, 0));
  QTest::mouseRelease(extra, Qt::LeftButton, {}, onHandle - QPoint(120, 0));
  EXPECT_EQ(f.libraryWidth(), 230);

  // A double click on the divider collapses nothing.
  divider = grabArea(f.split.get(), 0);
  QTest::mouseDClick(divider, Qt::LeftButton, {}, divider->rect().center());
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.library));
  EXPECT_EQ(f.libraryWidth(), 230);
}

TEST(BRVMainWindowSplitView, DividerPositionKeepsTheLastOpenWidthAcrossResizesWhileCollapsed) {
  SplitFixture f(900, 260);
  f.split->setPosition(0, 0);
  ASSERT_TRUE(f.split->isSubviewCollapsed(f.library));
  EXPECT_DOUBLE_EQ(f.delegate.bodyDividerPosition(), 260);
  // Window resizes while the pane is collapsed must not record its zero width.
  f.split->resize(1000, 400);
  f.split->resize(950, 400);
  EXPECT_DOUBLE_EQ(f.delegate.bodyDividerPosition(), 260);
  // The remembered width is what a caller passes back to reopen the pane as it was.
  f.split->setPosition(f.delegate.bodyDividerPosition(), 0);
  EXPECT_EQ(f.libraryWidth(), 260);
}

TEST(BRVMainWindowSplitView, FrozenSplitNeitherMovesNorCollapses) {
  SplitFixture f(900, 250);
  f.split->setResizingIsAllowed(false);
  // 0 would collapse the pane, 200 and 340 are ordinary positions and 900 is past the maximum;
  // while frozen, none has an effect.
  for (double position : {0.0, 60.0, 200.0, 340.0, 900.0}) {
    f.split->setPosition(position, 0);
    EXPECT_EQ(f.libraryWidth(), 250) << position;
    EXPECT_FALSE(f.split->isSubviewCollapsed(f.library)) << position;
  }
  f.split->setResizingIsAllowed(true);
  f.split->setPosition(300, 0);
  EXPECT_EQ(f.libraryWidth(), 300);
}

TEST(BRVMainWindowSplitView, PostsWillAndDidResizeAroundEveryChange) {
  SplitFixture f(900, 250);
  QStringList posted;
  // Each entry pairs the name with the library width at that moment, which shows that the first
  // notification comes before the change and the second after it. Only this split's notifications
  // are observed.
  auto observe = [&](const char *name) {
    return NotificationCenter::defaultCenter()->addScopedObserver(
        nullptr, QString::fromLatin1(name), f.split.get(), [&posted, &f](const Notification &notification) {
          posted << notification.name() + QStringLiteral(" %1").arg(f.libraryWidth());
        });
  };
  // Registered after the fixture is laid out, so its own first resizes are not recorded. The two
  // objects have to stay alive for as long as the test listens.
  ScopedObserver will = observe(NSSplitViewWillResizeSubviewsNotification);
  ScopedObserver did = observe(NSSplitViewDidResizeSubviewsNotification);
  f.split->setPosition(300, 0);
  f.split->setPosition(300, 0); // no change, nothing posted
  // The workspace takes the extra 100, so both entries read 300.
  f.split->resize(1000, 400);
  EXPECT_EQ(posted, (QStringList{"NSSplitViewWillResizeSubviewsNotification 250",
                                 "NSSplitViewDidResizeSubviewsNotification 300",
                                 "NSSplitViewWillResizeSubviewsNotification 300",
                                 "NSSplitViewDidResizeSubviewsNotification 300"}));
}

TEST(BRVMainWindowSplitView, FrozenWhileCollapsedStaysCollapsed) {
  SplitFixture f(900, 250);
  f.split->setPosition(0, 0);
  f.split->setResizingIsAllowed(false);
  // Unfrozen, this position would open the pane.
  f.split->setPosition(250, 0);
  EXPECT_TRUE(f.split->isSubviewCollapsed(f.library));
}

} // namespace
