// The library tree: the three groups, the rows the list shows, badges and label gradients, the
// expanded state kept with each record, and expanding down to an item.
#include "support/LibraryFixture.h"

#include "library/LabelGradients.h"
#include "shell/model/BRVCoreDataManager.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

using library_test::countLogLines;
using library_test::LibraryFixture;

// Checks the library list together with the store behind it. Tests mostly build the controller,
// insert students, folders, lessons and videos through the fixture, save, and call refreshLibrary,
// since the list shows what its last reload read. shownRows gives the visible rows as text,
// indented by two spaces a level, so one comparison covers order, nesting and collapsed state.
// Calling makeStack and then makeController stands for a restart, after which groups are looked up
// anew. Badges and gradients are asked for directly and need no reload.
class LibraryTree : public LibraryFixture {};

TEST_F(LibraryTree, AnEmptyStoreGetsStudentsModelsAndOtherInOrderEachSavedWithItsFolder) {
  makeController();
  EXPECT_EQ(shownRows(), (QStringList{"STUDENTS", "MODELS", "OTHER"}));
  for (const char *name : {"STUDENTS", "MODELS", "OTHER"}) {
    EXPECT_TRUE(QFileInfo(QDir(bundlePath).filePath(name)).isDir()) << name;
  }
  // Saved: a restart finds them and makes no more.
  makeStack();
  makeController();
  Error error;
  const auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
      "VideoGroup", nullptr, &error);
  // The result has to be checked before it is dereferenced; a failed fetch stops the test here.
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 3);
  QStringList sortStrings;
  for (BRVCDVideoGroup *g : *groups) {
    // Title, position and folder go into one string, so a group with the right title but the wrong
    // folder fails the comparison.
    sortStrings << g->title() + "=" + g->sortString() + "@" + g->bundlePath();
  }
  // Sorting frees the comparison from the order the fetch returns; the digits 0, 1 and 2 still
  // prove the stored order of the groups.
  sortStrings.sort();
  EXPECT_EQ(sortStrings, (QStringList{"MODELS=1@MODELS", "OTHER=2@OTHER", "STUDENTS=0@STUDENTS"}));
}

TEST_F(LibraryTree, AFailedStudentsFetchLogsItsLineAndLeavesTheOtherGroupsAlone) {
  makeController();
  // The first controller goes before the table does, so the next makeController has to load the
  // groups again through the same stack.
  controller.reset();
  // Break the store under the open stack: every fetch of the groups fails from now on.
  sqlite3 *db = nullptr;
  // This is a connection of its own beside the stack's, closed again before the controller reads.
  ASSERT_EQ(sqlite3_open(QDir(bundlePath).filePath("Zembrix Data.sql").toUtf8().constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE \"VideoGroup\"", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  makeController();
  // The failure is logged for the students alone, although the same missing table would fail a
  // lookup of the other two as well.
  EXPECT_EQ(countLogLines("Error retrieving the students item from the VideoGroup entity."), 1);
  EXPECT_EQ(countLogLines("Error retrieving the models item"), 0);
  EXPECT_EQ(countLogLines("Error retrieving the other item"), 0);
  // Loading the rows is a separate step with its own log line, and it leaves the list empty.
  EXPECT_EQ(countLogLines("LibraryViewController:loadAllLibraryItems: Error loading groups:"), 1);
  EXPECT_EQ(list()->numberOfRows(), 0);
}

TEST_F(LibraryTree, BadgesComeFromTheFirstLookupsEntryWithTheVideosIndex) {
  // The entries cover a plain match, an entry without a code, two codes sharing index 3, and one
  // code standing at both 1 and 4.
  const QVariantMap lookups{{"metadataView", QVariantList{
                                                 QVariantMap{{"Code", "DTL"}, {"Index", 1}},
                                                 QVariantMap{{"Name", "No code"}, {"Index", 2}},
                                                 QVariantMap{{"Code", "FO"}, {"Index", 3}},
                                                 QVariantMap{{"Code", "XX"}, {"Index", 3}},
                                                 QVariantMap{{"Code", "DTL"}, {"Index", 4}},
                                             }}};
  EXPECT_EQ(LibraryViewController::badgeStringForViewID(lookups, 1), "DTL");
  // An entry without a code and an index without an entry (9 below) both give an empty string.
  EXPECT_EQ(LibraryViewController::badgeStringForViewID(lookups, 2), "");
  // Both FO and XX have index 3; the one earlier in the list is taken.
  EXPECT_EQ(LibraryViewController::badgeStringForViewID(lookups, 3), "FO");
  EXPECT_EQ(LibraryViewController::badgeStringForViewID(lookups, 9), "");
  // The reverse map goes from code to index. Five entries give three keys, because one has no code
  // and DTL occurs twice.
  const QHash<QString, qint64> codes = LibraryViewController::viewCodesFromLookups(lookups);
  EXPECT_EQ(codes.size(), 3);
  EXPECT_EQ(codes.value("DTL"), 4); // the later entry wins
  EXPECT_EQ(codes.value("FO"), 3);
  EXPECT_EQ(codes.value("XX"), 3);

  makeController();
  BRVCDLesson *lesson = addLesson(addStudent("Ann", "Lee"), "2026-03-01");
  BRVCDVideo *none = addVideo(lesson, "none", 0);
  BRVCDVideo *known = addVideo(lesson, "known", 2);
  BRVCDVideo *unknown = addVideo(lesson, "unknown", 99);
  // A view index of 0 means that no view was set, so there is no badge at all.
  EXPECT_FALSE(list()->itemHasBadge(none));
  EXPECT_TRUE(list()->itemHasBadge(known));
  EXPECT_EQ(list()->badgeStringForItem(known), "FO"); // the application's Lookups: 2 is FO
  // Having a badge does not depend on finding a lookup entry: 99 matches nothing, so the badge is
  // there with empty text.
  EXPECT_TRUE(list()->itemHasBadge(unknown));
  EXPECT_EQ(list()->badgeStringForItem(unknown), "");
  EXPECT_FALSE(list()->itemHasBadge(lesson));
}

TEST_F(LibraryTree, OnlyVideosWithALabelOtherThanNoneHaveARowGradient) {
  makeController();
  BRVCDStudent *student = addStudent("Ann", "Lee");
  BRVCDLesson *lesson = addLesson(student, "2026-03-01");
  BRVCDVideo *video = addVideo(lesson, "swing");
  // Labels 1 to 7 have a gradient. The loop runs one past the end to show that 8 gives an empty
  // gradient, as 0 does.
  for (qint64 label = 0; label <= 8; ++label) {
    video->setMetadataLabelColor(label);
    EXPECT_EQ(list()->backgroundGradientForItem(video).isEmpty(), label == 0 || label == 8) << label;
  }
  video->setMetadataLabelColor(5);
  EXPECT_EQ(list()->backgroundGradientForItem(video), LabelGradients::rowGradient(5));
  EXPECT_TRUE(list()->backgroundGradientForItem(lesson).isEmpty());
  EXPECT_TRUE(list()->backgroundGradientForItem(student).isEmpty());
  EXPECT_TRUE(list()->backgroundGradientForItem(group("STUDENTS")).isEmpty());
  // 249/255 rounded to six places, as the table gives it.
  EXPECT_NEAR(LabelGradients::rowGradient(1).first().second.redF(), 0.976471, 1e-6);
}

TEST_F(LibraryTree, ACollapsedModelsGroupStaysCollapsedAfterAReloadAndARestart) {
  makeController();
  auto *model = addFolder<BRVCDModel>("Model", "MODELS", "Pros");
  addVideo(model, "pro swing");
  save();
  controller->refreshLibrary();
  EXPECT_EQ(shownRows(), (QStringList{"STUDENTS", "MODELS", "  Pros", "    pro swing", "OTHER"}));

  // Collapsing through the list sets the flag on the record at once, before any reload.
  list()->collapseItem(group("MODELS"));
  EXPECT_TRUE(group("MODELS")->collapsed());
  controller->refreshLibrary();
  EXPECT_EQ(shownRows(), (QStringList{"STUDENTS", "MODELS", "OTHER"}));

  // No save() stands between the collapse and this restart, so the collapse itself must have
  // written the flag to the store.
  makeStack();
  makeController();
  EXPECT_EQ(shownRows(), (QStringList{"STUDENTS", "MODELS", "OTHER"}));
  list()->expandItem(group("MODELS"));
  EXPECT_FALSE(group("MODELS")->collapsed());
  // What the reload did not show stays as it is until the next reload.
  EXPECT_EQ(shownRows(), (QStringList{"STUDENTS", "MODELS", "  Pros", "OTHER"}));
  // The reload descends into Pros as well, whose own flag was never set to collapsed.
  controller->refreshLibrary();
  EXPECT_EQ(shownRows(), (QStringList{"STUDENTS", "MODELS", "  Pros", "    pro swing", "OTHER"}));
}

TEST_F(LibraryTree, ExpandingAStudentStoresOnlyThatStudentsFlag) {
  makeController();
  BRVCDStudent *ann = addStudent("Ann", "Lee");
  BRVCDStudent *bob = addStudent("Bob", "Stone");
  BRVCDLesson *annLesson = addLesson(ann, "2026-03-01");
  addVideo(annLesson, "a");
  addVideo(addLesson(bob, "2026-03-02"), "b");
  // Bob is stored as collapsed, so that expanding him has a flag to change.
  bob->setCollapsed(true);
  save();
  controller->refreshLibrary();
  // The selection sits on another student's lesson, to show that expanding goes by the item passed
  // in and not by the selected row.
  list()->selectRowIndexes({list()->rowForItem(annLesson)}, false);
  list()->expandItem(bob);
  EXPECT_FALSE(bob->collapsed());
  // Expanding saves its change by itself and leaves nothing pending in the context.
  EXPECT_FALSE(context()->hasChanges());
  EXPECT_FALSE(ann->collapsed());
  EXPECT_FALSE(annLesson->collapsed());
}

TEST_F(LibraryTree, ExpandingAboveALessonVideoOpensGroupStudentAndLessonInThatOrder) {
  makeController();
  BRVCDStudent *student = addStudent("Ann", "Lee");
  BRVCDLesson *lesson = addLesson(student, "2026-03-01");
  BRVCDVideo *video = addVideo(lesson, "swing");
  save();
  controller->refreshLibrary();
  // The items are collapsed from the inside outwards, while each still has a row of its own.
  list()->collapseItem(lesson);
  list()->collapseItem(student);
  list()->collapseItem(group("STUDENTS"));
  // After this reload the list shows the groups alone, so the expansion below has to bring in each
  // level in turn.
  controller->refreshLibrary();
  EXPECT_EQ(shownRows(), (QStringList{"STUDENTS", "MODELS", "OTHER"}));

  QList<QObject *> expanded;
  // The observer is held in a local so that it lasts through the expansion; it collects the items
  // in the order of their notifications.
  auto observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, QVSourceListItemDidExpandNotification, list(),
      [&](const Notification &n) { expanded << n.userInfoObject<QObject>(QVSourceListItemKey); });
  controller->expandLibraryForAndAboveItem(video);
  // The order matters: a student gets a row when the group is open, and a lesson when the student
  // is. The video itself is not expanded.
  EXPECT_EQ(expanded, (QList<QObject *>{group("STUDENTS"), student, lesson}));
  EXPECT_TRUE(list()->rowForItem(video) >= 0);
  EXPECT_FALSE(student->collapsed());
  // A null item must be accepted; the check is that the call returns.
  controller->expandLibraryForAndAboveItem(nullptr);
}

TEST_F(LibraryTree, ALessonWhoseVideosAreAllFilteredOutStillReportsItselfExpandable) {
  makeController();
  BRVCDLesson *lesson = addLesson(addStudent("Ann", "Lee"), "2026-03-01");
  addVideo(lesson, "swing", 1);
  save();
  controller->refreshLibrary();
  // The student matches by name, so the lesson is listed; its only video is not a Face On view.
  controller->searchField()->setText("Ann FO");
  EXPECT_TRUE(list()->rowForItem(lesson) < 0);
  controller->searchField()->setText("Ann");
  EXPECT_TRUE(list()->isExpandable(lesson));
  EXPECT_TRUE(controller->librarySourceForLessonItem(lesson).size() == 1);
  controller->searchField()->setText("Ann VID PIC");
  // Whether a lesson is expandable does not follow the filter: this search leaves it no videos,
  // and it still answers yes.
  EXPECT_TRUE(list()->isExpandable(lesson));
  EXPECT_TRUE(controller->librarySourceForLessonItem(lesson).isEmpty());
}

} // namespace
