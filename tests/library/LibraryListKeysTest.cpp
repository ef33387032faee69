// The library's list keys and presses: Return and Escape notifications, Ctrl+Left/Right load
// requests for one selected video, the row under the last press.
#include "support/LibraryFixture.h"

#include "library/LibraryNotifications.h"

#include <QTest>

namespace {

using library_test::LibraryFixture;

// Sends key clicks and mouse presses to the list and checks which notifications come out, in what
// order and with what payload, and which row the list keeps as current. The handlers put whole
// notifications into posted, and postedNames reduces them to names for comparing order. SetUp
// subscribes last, so nothing posted while the library is built gets into the record.
class LibraryListKeys : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    makeController();
    lesson = addLesson(addStudent("Ann", "Lee"), "2026-03-01");
    first = addVideo(lesson, "drive");
    second = addVideo(lesson, "iron");
    save();
    controller->refreshLibrary();
    for (const QString &name :
         {LibraryViewEnterPressedNotification, LibraryViewEscapePressedNotification,
          LibraryViewCtrlLeftPressedNotification, LibraryViewCtrlRightPressedNotification}) {
      observers.push_back(NotificationCenter::defaultCenter()->addScopedObserver(
          nullptr, name, {}, [this](const Notification &n) { posted << n; }));
    }
  }

  QStringList postedNames() const {
    QStringList names;
    for (const Notification &n : posted) {
      names << n.name();
    }
    return names;
  }

  BRVCDLesson *lesson = nullptr;
  BRVCDVideo *first = nullptr;
  BRVCDVideo *second = nullptr;
  QList<Notification> posted;
  std::vector<ScopedObserver> observers;
};

TEST_F(LibraryListKeys, CtrlArrowsPostNothingForALessonOrTwoVideos) {
  list()->selectRowIndexes({list()->rowForItem(lesson)}, false);
  QTest::keyClick(list(), Qt::Key_Right, Qt::ControlModifier);
  list()->selectRowIndexes({list()->rowForItem(first), list()->rowForItem(second)}, false);
  QTest::keyClick(list(), Qt::Key_Left, Qt::ControlModifier);
  // One check covers both attempts: Ctrl+Right on a lesson and Ctrl+Left on two videos.
  EXPECT_TRUE(posted.isEmpty());
  // The key went no further: the selection is as it was.
  EXPECT_EQ(list()->selectedRowIndexes().size(), 2);
}

TEST_F(LibraryListKeys, CtrlLeftPostsTheLeftLoadWithPathAndVideoThenEscape) {
  list()->selectRowIndexes({list()->rowForItem(second)}, false);
  QTest::keyClick(list(), Qt::Key_Left, Qt::ControlModifier);
  // Comparing the full list fixes the order, load before Escape, and also rules out a second load
  // or a Return post.
  ASSERT_EQ(postedNames(),
            (QStringList{LibraryViewCtrlLeftPressedNotification, LibraryViewEscapePressedNotification}));
  // The path is absolute: the bundle's folder joined with the video's relative path, here
  // media/iron.mov for the title iron.
  EXPECT_EQ(posted[0].userInfo().value(LibraryMovieFileNameKey).toString(),
            QDir(BRVAppWorkspace::sharedInstance()->fullPathForDataBundle()).filePath("media/iron.mov"));
  EXPECT_EQ(posted[0].userInfoObject<BRVCDVideo>(LibraryVideoManagedObjectKey), second);
  EXPECT_TRUE(posted[0].object().isNull());
  // Without this the left key's two posts would still stand before the right key's.
  posted.clear();
  QTest::keyClick(list(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(postedNames(),
            (QStringList{LibraryViewCtrlRightPressedNotification, LibraryViewEscapePressedNotification}));
}

TEST_F(LibraryListKeys, ReturnAndEscapePostTheirNotificationsEvenWithNothingSelected) {
  QTest::keyClick(list(), Qt::Key_Return);
  QTest::keyClick(list(), Qt::Key_Escape);
  EXPECT_EQ(postedNames(),
            (QStringList{LibraryViewEnterPressedNotification, LibraryViewEscapePressedNotification}));
}

TEST_F(LibraryListKeys, APressRemembersItsRowAndMinusOneBelowTheLastRow) {
  EXPECT_EQ(list()->currentRow(), -1);
  const int row = list()->rowForItem(first);
  QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, list()->rectOfRow(row).center());
  QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, list()->rectOfRow(row).center());
  EXPECT_EQ(list()->currentRow(), row);
  const QRect last = list()->rectOfRow(list()->numberOfRows() - 1);
  // Ten pixels below the last row lies no row. The earlier press left a real row as current, so -1
  // here shows that the press reset it.
  QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, QPoint(20, last.bottom() + 10));
  EXPECT_EQ(list()->currentRow(), -1);
}

} // namespace
