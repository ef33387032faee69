// The Video B | Video A split: the left pane's limits, the snap to the middle, collapsing, the divider's
// drawing and text, and where the workspace puts the divider at start.
#include "workspace/BRVSplitView.h"
#include "workspace/MovieAreaViewController.h"
#include "workspace/MovieAreaViewControllerSplitViewDelegate.h"

#include "platform/foundation/UserDefaults.h"
#include "shell/window/MainWindowController.h"
#include "support/WorkspaceTestClips.h"
#include "workspace/BRVWorkspaceImages.h"
#include "workspace/ColorBRVExtensions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using WorkspaceTestClips::waitUntil;

struct SplitFixture {
  std::unique_ptr<BRVSplitView> split = std::make_unique<BRVSplitView>();
  QWidget *left = new QWidget;
  QWidget *right = new QWidget;
  MovieAreaViewControllerSplitViewDelegate delegate;

  explicit SplitFixture(int width) {
    left->resize((width - 12) / 2, 400);
    right->resize(width - 12 - (width - 12) / 2, 400);
    split->addSubview(left);
    split->addSubview(right);
    delegate.setSplitView(split.get());
    delegate.setSplitViewLeftView(left);
    delegate.setSplitViewRightView(right);
    split->setDelegate(&delegate);
    split->resize(width, 400);
    split->setBottomAreaHeight(40);
    split->show();
  }
  double position() const { return split->positionOfDividerAtIndex(0); }
  QWidget *divider() const {
    return split->findChildren<QWidget *>(QStringLiteral("SplitViewGrabArea")).value(0);
  }
  // Drags the divider by `dx` points the way a user does.
  void drag(int dx) const {
    QWidget *area = divider();
    const QPoint start = area->rect().center();
    QTest::mousePress(area, Qt::LeftButton, {}, start);
    QTest::mouseMove(area, start + QPoint(dx, 0));
    QTest::mouseRelease(area, Qt::LeftButton, {}, start + QPoint(dx, 0));
  }
};

struct LimitCase {
  int splitWidth;
  double min;
  double max;
};

class LeftPaneLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LeftPaneLimits, DividerStaysBetweenTheLimitsOfTheSplitWidth) {
  const LimitCase c = GetParam();
  SplitFixture f(c.splitWidth);
  EXPECT_DOUBLE_EQ(f.delegate.constrainMinCoordinate(f.split.get(), 0, 0), c.min);
  EXPECT_DOUBLE_EQ(f.delegate.constrainMaxCoordinate(f.split.get(), c.splitWidth - 12, 0), c.max);
  // The right pane's own divider index is not limited.
  EXPECT_DOUBLE_EQ(f.delegate.constrainMinCoordinate(f.split.get(), 17, 1), 17);

  // Just beyond a limit (not far enough to collapse a pane) the divider stops at it.
  f.split->setPosition(c.max + 6, 0);
  EXPECT_DOUBLE_EQ(f.position(), c.max);
  f.split->setPosition(c.min - 6, 0);
  EXPECT_DOUBLE_EQ(f.position(), c.min);
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.left));
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.right));
  EXPECT_EQ(f.split->frameOfSubview(0).width() + f.split->frameOfSubview(1).width() + 12, c.splitWidth);
}

INSTANTIATE_TEST_SUITE_P(SplitWidths, LeftPaneLimits,
                         ::testing::Values(LimitCase{1200, 400, 788}, LimitCase{800, 300, 488},
                                           LimitCase{900, 300, 588}, LimitCase{612, 300, 300},
                                           // Too narrow for two panes of 300: the left pane keeps its
                                           // minimum.
                                           LimitCase{500, 300, 300}, LimitCase{400, 300, 300}));

TEST(BRVSplitView, DividerSnapsToTheMiddleWithinTenPoints) {
  SplitFixture f(1000);
  struct SnapCase {
    double proposed;
    double expected;
  };
  for (const SnapCase c : {SnapCase{490, 500}, SnapCase{510, 500}, SnapCase{503.5, 500},
                           SnapCase{489.5, 489.5}, SnapCase{510.5, 510.5}, SnapCase{700, 700}}) {
    EXPECT_DOUBLE_EQ(f.delegate.constrainSplitPosition(f.split.get(), c.proposed, 0), c.expected)
        << c.proposed;
  }

  // A real drag: from 494 to 594, then back to 8 points past the middle, where it lands on 500.
  f.drag(100);
  EXPECT_DOUBLE_EQ(f.position(), 594);
  f.drag(-86);
  EXPECT_DOUBLE_EQ(f.position(), 500);
  f.drag(-50);
  EXPECT_DOUBLE_EQ(f.position(), 450);
}

TEST(BRVSplitView, PanesCollapseByDraggingButNotByADoubleClickAndTheDividerStays) {
  SplitFixture f(1200);
  EXPECT_FALSE(f.delegate.shouldHideDividerAtIndex(f.split.get(), 0));
  EXPECT_TRUE(f.delegate.canCollapseSubview(f.split.get(), f.left));
  EXPECT_TRUE(f.delegate.canCollapseSubview(f.split.get(), f.right));

  const double before = f.position();
  QWidget *area = f.divider();
  QTest::mouseDClick(area, Qt::LeftButton, {}, area->rect().center());
  EXPECT_DOUBLE_EQ(f.position(), before);
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.left));
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.right));

  f.drag(-static_cast<int>(before) + 20);
  ASSERT_TRUE(f.split->isSubviewCollapsed(f.left));
  EXPECT_TRUE(f.left->isHidden());
  EXPECT_DOUBLE_EQ(f.position(), 0);
  EXPECT_EQ(f.split->frameOfSubview(1).width(), 1200 - 12);
  // The divider is still there to drag the pane out again.
  ASSERT_TRUE(f.divider()->isVisible());
  f.drag(450);
  EXPECT_FALSE(f.split->isSubviewCollapsed(f.left));
  EXPECT_DOUBLE_EQ(f.position(), 450);

  f.drag(1200);
  EXPECT_TRUE(f.split->isSubviewCollapsed(f.right));
  EXPECT_TRUE(f.right->isHidden());
  EXPECT_DOUBLE_EQ(f.position(), 1200 - 12);
}

class DividerText : public ::testing::Test {
protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    UserDefaults::standardUserDefaults()->removeObjectForKey(SplitterDomainNamePartOne);
    UserDefaults::standardUserDefaults()->removeObjectForKey(SplitterDomainNamePartTwo);
  }
};

TEST_F(DividerText, PartOneStartsFurtherAlongPerMissingCharacterAndPartTwoAfterTheDimple) {
  BRVSplitView split;
  const BRVSplitView::TextPlacement builtIn = split.dividerTextPlacement(4);
  EXPECT_EQ(builtIn.partOne, BRVSplitView::defaultPartOne());
  EXPECT_EQ(builtIn.partTwo, BRVSplitView::defaultPartTwo());
  ASSERT_EQ(BRVSplitView::defaultPartOne().size(), 11);
  // Part one ends before the dimple (which spans -2..2 along the text), part two starts after it.
  const double partOneEnd = builtIn.partOneOrigin.x() +
                            QFontMetricsF(BRVSplitView::dividerTextFont()).horizontalAdvance(builtIn.partOne);
  EXPECT_LT(partOneEnd, -2.0);
  EXPECT_GT(builtIn.partTwoOrigin.x(), 2.0);
  EXPECT_DOUBLE_EQ(builtIn.partOneOrigin.y(), builtIn.partTwoOrigin.y());

  struct PartOneCase {
    QString text;
    double shift;
  };
  for (const PartOneCase &c :
       {PartOneCase{QStringLiteral("abcdefghijk"), 0}, PartOneCase{QStringLiteral("abcdefghij"), 14},
        PartOneCase{QStringLiteral("coach.example"), -28}, PartOneCase{QStringLiteral("pro"), 112}}) {
    UserDefaults::standardUserDefaults()->setString(c.text, SplitterDomainNamePartOne);
    const BRVSplitView::TextPlacement placement = split.dividerTextPlacement(4);
    EXPECT_EQ(placement.partOne, c.text);
    EXPECT_DOUBLE_EQ(placement.partOneOrigin.x(), builtIn.partOneOrigin.x() + c.shift)
        << c.text.toStdString();
    EXPECT_EQ(placement.partTwo, BRVSplitView::defaultPartTwo());
  }

  clear();
  UserDefaults::standardUserDefaults()->setString(QStringLiteral("org"), SplitterDomainNamePartTwo);
  const BRVSplitView::TextPlacement onlyTwo = split.dividerTextPlacement(4);
  EXPECT_EQ(onlyTwo.partOne, BRVSplitView::defaultPartOne());
  EXPECT_EQ(onlyTwo.partOneOrigin, builtIn.partOneOrigin);
  EXPECT_EQ(onlyTwo.partTwo, QStringLiteral("org"));
  EXPECT_EQ(onlyTwo.partTwoOrigin, builtIn.partTwoOrigin);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
  int paints = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    paints += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

int darkPixelsIn(const QImage &image, const QRect &rect) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      count += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    }
  }
  return count;
}

TEST_F(DividerText, DividerDrawsGradientBandAndDimpleWithOrWithoutItsText) {
  SplitFixture f(800);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.split.get()));
  const int x = static_cast<int>(f.position());
  const QRect column(x, 0, 12, 400);

  const QImage withText = f.split->grab(column).toImage();
  const auto [top, bottom] = ColorBRVExtensions::movieAreaToolbarColors(
      BRVWorkspaceImages::windowHasActiveLook(f.split.get()), BRVWorkspaceImages::appearanceIsDark());
  EXPECT_EQ(withText.pixel(1, 10), top.rgb());
  EXPECT_EQ(withText.pixel(6, 400 - 20), bottom.rgb()); // in the foot band
  // The dimple sits in the middle of the part above the band: (x + 4, 178).
  EXPECT_GT(darkPixelsIn(withText, QRect(4, 178, 4, 4)), 0);
  const int textPixels =
      darkPixelsIn(withText, QRect(0, 20, 12, 150)) + darkPixelsIn(withText, QRect(0, 190, 12, 150));
  EXPECT_GT(textPixels, 20);

  QCoreApplication::processEvents();
  PaintCounter counter;
  f.split->installEventFilter(&counter);
  f.split->setShowDividerText(true); // unchanged: no redraw
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);
  f.split->setShowDividerText(false);
  EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
  EXPECT_FALSE(f.split->showDividerText());

  const QImage withoutText = f.split->grab(column).toImage();
  EXPECT_EQ(withoutText.pixel(1, 10), top.rgb());
  EXPECT_EQ(withoutText.pixel(6, 400 - 20), bottom.rgb());
  EXPECT_GT(darkPixelsIn(withoutText, QRect(4, 178, 4, 4)), 0);
  EXPECT_EQ(darkPixelsIn(withoutText, QRect(0, 20, 12, 150)) +
                darkPixelsIn(withoutText, QRect(0, 190, 12, 150)),
            0);

  // The main window's change of state redraws the divider.
  counter.paints = 0;
  NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification, nullptr);
  EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
  f.split->removeEventFilter(&counter);
}

TEST(BRVSplitView, DimpleLandsOnWholePixelsInTheMiddleOfItsRectangle) {
  BRVSplitView split;
  QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  struct DimpleCase {
    QRectF rect;
    QRectF expected;
  };
  for (const DimpleCase &c : {DimpleCase{QRectF(10, 0, 12, 30), QRectF(14, 13, 4, 4)},
                              DimpleCase{QRectF(10, 0, 12, 31), QRectF(14, 14, 4, 4)}, // 13.5 rounds away
                              DimpleCase{QRectF(3.5, 2.25, 12, 20), QRectF(7, 10, 4, 4)},
                              // A hair short of the next pixel row stays where it is.
                              DimpleCase{QRectF(0, 2.995, 12, 20), QRectF(4, 10.995, 4, 4)}}) {
    EXPECT_EQ(split.drawDimpleInRect(painter, c.rect), c.expected) << c.rect.x() << "," << c.rect.height();
  }
}

// The workspace puts its divider in the middle at start unless the user placed it before; the place the
// user drags it to is kept.
TEST(MovieAreaSplit, DividerStartsInTheMiddleAndComesBackWhereTheUserLeftIt) {
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(BRVSplitView::autosaveKeyForName(QStringLiteral("MovieAreaSplitView")));
  {
    MovieAreaViewController area;
    BRVSplitView *split = area.movieSplitView();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->autosaveName(), QStringLiteral("MovieAreaSplitView"));
    EXPECT_EQ(split->subviews(), (QList<QWidget *>{area.moviePlayerLeftView(), area.moviePlayerRightView()}));
    EXPECT_DOUBLE_EQ(split->bottomAreaHeight(), area.moviePlayerLeft()->movieToolbar()->height());
    EXPECT_GT(split->bottomAreaHeight(), 0);
    area.view()->resize(1212, 700);
    area.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.view()));
    ASSERT_EQ(split->width(), 1212);
    EXPECT_EQ(split->frameOfSubview(0).width(), 600);
    EXPECT_EQ(split->frameOfSubview(1).width(), 600);
    EXPECT_EQ(area.moviePlayerLeftView()->width(), 600);

    QWidget *divider = split->findChildren<QWidget *>(QStringLiteral("SplitViewGrabArea")).value(0);
    ASSERT_NE(divider, nullptr);
    const QPoint start = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    QTest::mouseMove(divider, start + QPoint(150, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(150, 0));
    EXPECT_EQ(split->frameOfSubview(0).width(), 750);
  }
  {
    MovieAreaViewController area;
    area.view()->resize(1212, 700);
    area.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.view()));
    EXPECT_EQ(area.movieSplitView()->frameOfSubview(0).width(), 750);
    EXPECT_TRUE(area.isPaneVisible(true));

    // A collapsed pane comes back collapsed, and counts as hidden.
    area.movieSplitView()->setPosition(0, 0);
    QWidget *divider =
        area.movieSplitView()->findChildren<QWidget *>(QStringLiteral("SplitViewGrabArea")).value(0);
    QTest::mousePress(divider, Qt::LeftButton, {}, divider->rect().center());
    QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->rect().center());
  }
  MovieAreaViewController area;
  area.view()->resize(1212, 700);
  area.view()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(area.view()));
  EXPECT_TRUE(area.movieSplitView()->isSubviewCollapsed(area.moviePlayerLeftView()));
  EXPECT_FALSE(area.isPaneVisible(true));
  EXPECT_TRUE(area.isPaneVisible(false));
  defaults->removeObjectForKey(BRVSplitView::autosaveKeyForName(QStringLiteral("MovieAreaSplitView")));
}

// A window that takes the workspace's view after the controller woke, laid out when it is shown; the view
// goes back to its controller at the end.
struct WorkspaceWindow {
  MovieAreaViewController area;
  QWidget window;
  BRVSplitView *split = area.movieSplitView();

  explicit WorkspaceWindow(int width) {
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area.view());
    window.resize(width, 700);
    window.show();
  }
  ~WorkspaceWindow() { area.view()->setParent(nullptr); }
  bool resize(int width) {
    window.resize(width, 700);
    return waitUntil([&] { return split->width() == width; });
  }
  int leftPane() const { return split->frameOfSubview(0).width(); }
};

// The workspace is set up before its window exists, so its split gets its real width later: the divider is
// in the middle once the window is laid out and stays there through changes of size until the user drags it.
TEST(MovieAreaSplit, DividerStartsInTheMiddleOfAWindowLaidOutAfterTheWorkspaceWoke) {
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  const QString key = BRVSplitView::autosaveKeyForName(QStringLiteral("MovieAreaSplitView"));
  defaults->removeObjectForKey(key);
  // The left pane's width in the middle, or at its minimum of 300 where the middle leaves it less (the
  // window is at least 603 points wide).
  const auto centred = [](int width) {
    return std::max(300, static_cast<int>(std::lround((width - 12) / 2.0)));
  };
  struct WindowCase {
    int width;
    int resizedTo;
  };
  for (const WindowCase c : {WindowCase{1400, 1000}, WindowCase{912, 606}, WindowCase{606, 913}}) {
    SCOPED_TRACE(c.width);
    WorkspaceWindow w(c.width);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    ASSERT_TRUE(waitUntil([&] { return w.split->width() == c.width; }));
    EXPECT_EQ(w.leftPane(), centred(c.width));
    EXPECT_EQ(w.split->frameOfSubview(1).width(), c.width - 12 - w.leftPane());

    // Another size and back: still in the middle.
    ASSERT_TRUE(w.resize(c.resizedTo));
    EXPECT_EQ(w.leftPane(), centred(c.resizedTo));
    ASSERT_TRUE(w.resize(c.width));
    EXPECT_EQ(w.leftPane(), centred(c.width));
  }

  // Once the user has dragged the divider, a change of size keeps each pane's share.
  WorkspaceWindow w(1212);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
  ASSERT_TRUE(waitUntil([&] { return w.split->width() == 1212; }));
  QWidget *divider = w.split->findChildren<QWidget *>(QStringLiteral("SplitViewGrabArea")).value(0);
  ASSERT_NE(divider, nullptr);
  const QPoint start = divider->rect().center();
  QTest::mousePress(divider, Qt::LeftButton, {}, start);
  QTest::mouseMove(divider, start + QPoint(150, 0));
  QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(150, 0));
  ASSERT_EQ(w.leftPane(), 750);
  ASSERT_TRUE(w.resize(2412));
  EXPECT_EQ(w.leftPane(), 1500);
  defaults->removeObjectForKey(key);
}

} // namespace
