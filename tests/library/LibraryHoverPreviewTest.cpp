// The library's hover preview on a real data bundle: the bubble follows the pointer over video rows,
// Return and Escape, the selection, a hidden pane and scrolling; the posts that tell the workspace to
// pause and resume; the poster's turn and the two load buttons.
#include "support/LibraryFixture.h"

#include "library/BRVPopUpViewController.h"
#include "library/LibraryNotifications.h"
#include "platform/ui/AttachedWindow.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {

using library_test::LibraryFixture;

// Feeds synthetic enter, move, leave and click events to the library's list and reads back the
// bubble, the video in it and the notifications posted on the way. SetUp builds one lesson with
// two videos and subscribes to five names whose handlers append to posts, then waits for the
// attached window. The subscription must precede that wait, because creating the bubble already
// posts once and the tests count from that 1. Pointer-driven removals come with a delay and are
// waited for, while removals by Escape or a selection are checked at once.
class LibraryHoverPreview : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    makeController();
    ann = addStudent("Ann", "Lee");
    lesson = addLesson(ann, "2026-03-01");
    swing = addVideo(lesson, "Swing", 0, true);
    // The poster is the file at the item's own bundle path, so swing has a picture that loads.
    // Putt keeps what addVideo gave it and shows none; the button test depends on this difference.
    swing->setPosterImageFileName(swing->bundlePath());
    putt = addVideo(lesson, "Putt", 0, true);
    save();
    controller->refreshLibrary();
    controller->expandLibraryForAndAboveItem(lesson);
    controller->view()->show();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    for (const QString &name :
         {QStringLiteral("LibraryOverlayWillAppearNotification"),
          QStringLiteral("LibraryOverlayDidDisappearNotification"), LibraryViewEscapePressedNotification,
          LibraryViewCtrlLeftPressedNotification, LibraryViewCtrlRightPressedNotification}) {
      // The name is captured by value because the loop's reference is gone when the handler runs.
      // All five handlers share one list, so posts also keeps the order between different names,
      // which the button test compares.
      observers.push_back(center->addScopedObserver(nullptr, name, {},
                                                    [this, name](const Notification &) { posts << name; }));
    }
    // The window is not there as soon as the view is shown. bubble() is used without a null check
    // in the helpers, and a failed ASSERT in SetUp keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller->attachedWindow() != nullptr; }));
  }

  QWidget *viewport() { return list()->viewport(); }
  // The row is looked up at call time, since row numbers and positions change when the list is
  // refreshed, expanded or scrolled.
  QPoint pointOnRow(BRVCDSourceListItem *item) {
    return list()->rectOfRow(list()->rowForItem(item)).center();
  }

  void enterList(const QPoint &at) {
    QEnterEvent enter(at, at, viewport()->mapToGlobal(at));
    // sendEvent delivers before it returns, so a test can check the direct effects of an event on
    // its next line.
    QApplication::sendEvent(viewport(), &enter);
  }
  void moveTo(const QPoint &at) {
    // No button is held, which makes this a hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
  }
  void leave(QWidget *widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }
  void enterBubble() {
    QEnterEvent enter(QPointF(30, 30), QPointF(30, 30), QPointF(30, 30));
    QApplication::sendEvent(bubble(), &enter);
  }

  AttachedWindow *bubble() { return controller->attachedWindow(); }
  // The bubble object exists from SetUp on, even while nothing is shown, so a non-null pointer
  // says nothing; attached and visible must both hold.
  bool shown() { return bubble()->isAttached() && bubble()->isVisible(); }
  BRVCDVideo *shownVideo() { return controller->popupViewController()->videoObject(); }
  int count(const QString &name) { return int(posts.count(name)); }
  int willAppear() { return count("LibraryOverlayWillAppearNotification"); }
  int didDisappear() { return count("LibraryOverlayDidDisappearNotification"); }
  // The arrow's tip in the list's coordinates.
  QPoint tipInList() { return viewport()->mapFrom(bubble()->parentWindow(), bubble()->arrowTip().toPoint()); }

  BRVCDStudent *ann = nullptr;
  BRVCDLesson *lesson = nullptr;
  BRVCDVideo *swing = nullptr;
  BRVCDVideo *putt = nullptr;
  std::vector<ScopedObserver> observers;
  QStringList posts;
};

TEST_F(LibraryHoverPreview, ThePointerShowsMovesAndRemovesTheBubble) {
  // Made hidden, with one post of its own.
  EXPECT_EQ(willAppear(), 1);
  EXPECT_FALSE(shown());

  enterList(pointOnRow(putt));
  moveTo(pointOnRow(putt));
  ASSERT_TRUE(shown());
  EXPECT_EQ(shownVideo(), putt);
  EXPECT_EQ(willAppear(), 2);
  const QRect puttRow = list()->rectOfRow(list()->rowForItem(putt));
  // QRect::right() is left + width - 1, so the added 1 gives the true edge and the tip lies 15
  // pixels inside it. A row at x 0 with width 200 has right() 199 and the tip at 185.
  EXPECT_EQ(tipInList(), QPoint(puttRow.right() + 1 - 15, puttRow.center().y()));

  // The next video row: moved, new picture, no second post.
  moveTo(pointOnRow(swing));
  EXPECT_TRUE(shown());
  EXPECT_EQ(shownVideo(), swing);
  // Still two: one post from creation and one from the first showing. Moving an attached bubble to
  // another row adds none.
  EXPECT_EQ(willAppear(), 2);
  const QRect swingRow = list()->rectOfRow(list()->rowForItem(swing));
  EXPECT_EQ(tipInList().y(), swingRow.center().y());

  // A lesson row removes it a moment later.
  moveTo(pointOnRow(lesson));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !shown(); }));
  EXPECT_EQ(didDisappear(), 1);
  // The removal also forgets the current row, so no row counts as shown any more.
  EXPECT_EQ(list()->currentRow(), -1);

  // Into the bubble and back keeps it; leaving both removes it, and every leaving posts.
  moveTo(pointOnRow(swing));
  ASSERT_TRUE(shown());
  // The order matters: the list is left first, then the bubble is entered before the delayed
  // removal runs. With the pointer inside the bubble, the removal called with false must do
  // nothing.
  leave(viewport());
  enterBubble();
  controller->removeAttachedWindowFromParentDeliberately(false); // what the leaving's delayed call does
  EXPECT_TRUE(shown());
  leave(bubble());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !shown(); }));
  // The count is taken here so that the next check measures just the one further leave.
  const int removals = didDisappear();
  enterList(pointOnRow(lesson));
  leave(viewport());
  // No bubble is up and the lesson row shows none, yet leaving the list posts one more
  // disappearance.
  ASSERT_TRUE(QTest::qWaitFor([&] { return didDisappear() == removals + 1; }));
}

TEST_F(LibraryHoverPreview, ReturnShowsTheSelectedVideoEscapeAndOtherSelectionsRemoveIt) {
  list()->setCurrentRow(list()->rowForItem(swing)); // the press on the row comes before the selection
  list()->selectRowIndexes({list()->rowForItem(swing)}, false);
  NotificationCenter::defaultCenter()->post(LibraryViewEnterPressedNotification);
  ASSERT_FALSE(shown()); // the row was already the current one: Return again changes nothing

  // With no current row the selected row differs from it, so the same Return now shows the bubble.
  list()->setCurrentRow(-1);
  NotificationCenter::defaultCenter()->post(LibraryViewEnterPressedNotification);
  ASSERT_TRUE(shown());
  EXPECT_EQ(shownVideo(), swing);
  const int posted = willAppear();
  NotificationCenter::defaultCenter()->post(LibraryViewEnterPressedNotification);
  EXPECT_EQ(willAppear(), posted);

  // A click on the shown row keeps it; another row, or two rows, remove it at once.
  list()->selectRowIndexes({list()->rowForItem(swing)}, false);
  EXPECT_TRUE(shown());
  // No wait here: a changed selection removes the bubble directly, unlike the pointer moving off a
  // row.
  list()->selectRowIndexes({list()->rowForItem(putt)}, false);
  EXPECT_FALSE(shown());

  NotificationCenter::defaultCenter()->post(LibraryViewEnterPressedNotification);
  ASSERT_TRUE(shown());
  NotificationCenter::defaultCenter()->post(LibraryViewEscapePressedNotification);
  EXPECT_FALSE(shown());
  // Because Escape resets the current row to -1, the Return that follows can show the still
  // selected putt again.
  EXPECT_EQ(list()->currentRow(), -1);

  NotificationCenter::defaultCenter()->post(LibraryViewEnterPressedNotification);
  ASSERT_TRUE(shown());
  list()->selectRowIndexes({list()->rowForItem(swing), list()->rowForItem(putt)}, false);
  EXPECT_FALSE(shown());
}

TEST_F(LibraryHoverPreview, AHiddenLibraryShowsNothing) {
  controller->view()->hide();
  enterList(pointOnRow(swing));
  moveTo(pointOnRow(swing));
  // Attachment is checked on its own, since a bubble under a hidden parent would be invisible
  // anyway. The single post is the one from creation.
  EXPECT_FALSE(bubble()->isAttached());
  EXPECT_EQ(willAppear(), 1);
}

TEST_F(LibraryHoverPreview, ScrollingUnderTheStillPointerShowsTheVideoNowThere) {
  BRVCDOtherFolder *folder = addFolder<BRVCDOtherFolder>("OtherFolder", "OTHER", "Drills");
  QList<BRVCDVideo *> drills;
  for (int i = 0; i < 80; ++i) {
    // Numbers are padded to two digits, Drill 00 to Drill 79, so order by name equals order by
    // number.
    drills << addVideo(folder, QStringLiteral("Drill %1").arg(i, 2, 10, QLatin1Char('0')));
  }
  save();
  controller->refreshLibrary();
  controller->expandLibraryForAndAboveItem(folder);
  QApplication::processEvents();
  const QPoint pointer = pointOnRow(drills.first());
  enterList(pointer);
  moveTo(pointer);
  ASSERT_TRUE(shown());
  ASSERT_EQ(shownVideo(), drills.first());

  // Scrolls by five row heights, for example 100 pixels with rows of 20, and sends no mouse event
  // afterwards. setValue stops at the maximum, so the list is asked which video is now under the
  // pointer instead of assuming Drill 05.
  list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->value() +
                                        5 * list()->rectOfRow(0).height());
  auto *under = qobject_cast<BRVCDVideo *>(list()->itemAtRow(list()->rowAtPoint(pointer)));
  ASSERT_NE(under, nullptr);
  ASSERT_NE(under, drills.first());
  EXPECT_TRUE(shown());
  EXPECT_EQ(shownVideo(), under);
  // At the pointer's height.
  EXPECT_EQ(tipInList().y(), pointer.y());
}

TEST_F(LibraryHoverPreview, TheButtonsHideTheBubbleFirstThenLoadAndThePosterTurnsLikeThePane) {
  swing->setPlaybackRotationAngle(90);
  enterList(pointOnRow(swing));
  moveTo(pointOnRow(swing));
  ASSERT_TRUE(shown());
  BRVPopUpViewController *popup = controller->popupViewController();
  EXPECT_FALSE(popup->imageLayer()->contents().isNull());
  const QTransform turned = popup->imageLayer()->transform();
  // A quarter turn has m11 = cos 90° = 0 and m12 = sin 90° = 1 or -1 by direction. The absolute
  // value accepts both directions, and the tolerance covers rounding.
  EXPECT_NEAR(std::abs(turned.m12()), 1.0, 1e-6);
  EXPECT_NEAR(turned.m11(), 0.0, 1e-6);

  // A video without a readable poster leaves the picture empty.
  moveTo(pointOnRow(putt));
  EXPECT_TRUE(popup->imageLayer()->contents().isNull());

  // Drops the posts from hovering, so the positions found below belong to the click alone.
  posts.clear();
  QTest::mouseClick(popup->leftButton(), Qt::LeftButton);
  // Escape (and with it the removal) comes before the load.
  const qsizetype load = posts.indexOf(LibraryViewCtrlLeftPressedNotification);
  ASSERT_GE(load, 0);
  EXPECT_LT(posts.indexOf(LibraryViewEscapePressedNotification), load);
  EXPECT_LT(posts.indexOf(QStringLiteral("LibraryOverlayDidDisappearNotification")), load);
  EXPECT_FALSE(shown());
  posts.clear();
  popup->loadMovieIntoRightPlayer();
  EXPECT_EQ(posts.last(), LibraryViewCtrlRightPressedNotification);
}

TEST_F(LibraryHoverPreview, TheSameVideoShownAgainShowsItsNewTurnAndPoster) {
  enterList(pointOnRow(swing));
  moveTo(pointOnRow(swing));
  ASSERT_TRUE(shown());
  BRVPopUpViewController *popup = controller->popupViewController();
  EXPECT_TRUE(popup->imageLayer()->transform().isIdentity());
  ASSERT_FALSE(popup->imageLayer()->contents().isNull());
  moveTo(pointOnRow(lesson));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !shown(); }));

  // Turned in a pane meanwhile, and its poster gone.
  swing->setPlaybackRotationAngle(90);
  swing->setPosterImageFileName(QStringLiteral("missing.png"));
  moveTo(pointOnRow(swing));
  ASSERT_TRUE(shown());
  ASSERT_EQ(shownVideo(), swing);
  EXPECT_NEAR(std::abs(popup->imageLayer()->transform().m12()), 1.0, 1e-6);
  EXPECT_TRUE(popup->imageLayer()->contents().isNull());
}

} // namespace
