// The library's entity classes: the source-list protocol, group children, lesson titles, extra
// properties, and what fetches and in-memory filters see of them.
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataManager.h"
#include "support/LibraryStoreFixture.h"

#include <QLocale>

using store_test::LibraryStoreFixture;

namespace {

// Adds shorthand for inserting records. Tests that call makeStack() afterwards fetch their records
// again instead of using the pointers they inserted, so what they check has come back from the
// store.
class EntityClassesTest : public LibraryStoreFixture {
protected:
  BRVCDVideoGroup *group(const QString &title) {
    auto *g = insert<BRVCDVideoGroup>("VideoGroup");
    g->setTitle(title);
    // The title doubles as the bundle path, so two groups with one title also share a path.
    g->setBundlePath(title);
    return g;
  }
  BRVCDVideo *video(const QString &title) {
    auto *v = insert<BRVCDVideo>("Video");
    v->setTitle(title);
    return v;
  }
};

QStringList titlesOf(const QList<BRVCDSourceListItem *> &items) {
  QStringList out;
  for (BRVCDSourceListItem *i : items) {
    out << i->title();
  }
  return out;
}

TEST_F(EntityClassesTest, GroupChildrenAreItsSubRecordsThenItsVideos) {
  BRVCDVideoGroup *students = group("STUDENTS");
  for (const char *name : {"Ann Lee", "Bob Ray"}) {
    auto *s = insert<BRVCDStudent>("Student");
    s->setTitle(name);
    s->setGroup(students);
  }
  // This video hangs on the group itself and not on a student, which is why it is expected after
  // both students.
  video("Loose swing")->setVideoGroup(students);
  BRVCDVideoGroup *models = group("MODELS");
  auto *model = insert<BRVCDModel>("Model");
  model->setTitle("Pro");
  model->setGroup(models);
  BRVCDVideoGroup *other = group("OTHER");
  // A second group with the same title makes the lookup by title return two records. OTHER is
  // therefore checked on its own below and not in the table, which requires exactly one match per
  // title.
  BRVCDVideoGroup *empty = group("OTHER");
  Q_UNUSED(empty);
  // A group with this title is expected to show no children even though a video points at it.
  BRVCDVideoGroup *stray = group("Elsewhere");
  video("In a stray group")->setVideoGroup(stray);
  save();
  makeStack(); // read back from the file

  struct Case {
    QString title;
    QStringList children; // in order: sub-records first (any order among them), then videos
    // Tells how many leading children may come in any order; those after them are compared in
    // place.
    int subRecords;
  };
  const QList<Case> cases = {
      {"STUDENTS", {"Ann Lee", "Bob Ray", "Loose swing"}, 2},
      {"MODELS", {"Pro"}, 1},
      {"Elsewhere", {}, 0},
  };
  for (const Case &c : cases) {
    PredicatePtr p = Predicate::withFormat("title == %@", {c.title});
    auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
        "VideoGroup", p.get(), nullptr);
    ASSERT_TRUE(groups && groups->size() == 1) << qPrintable(c.title);
    BRVCDVideoGroup *g = groups->first();
    QStringList children = titlesOf(g->children());
    EXPECT_EQ(g->hasChildren(), !c.children.isEmpty()) << qPrintable(c.title);
    ASSERT_EQ(children.size(), c.children.size()) << qPrintable(c.title);
    // For STUDENTS the first two titles are sorted before comparing, so Bob Ray ahead of Ann Lee
    // passes, while Loose swing must stand at index 2.
    QStringList head = children.mid(0, c.subRecords), expectedHead = c.children.mid(0, c.subRecords);
    head.sort();
    EXPECT_EQ(head, expectedHead) << qPrintable(c.title);
    EXPECT_EQ(children.mid(c.subRecords), c.children.mid(c.subRecords)) << qPrintable(c.title);
  }
  PredicatePtr otherGroups = Predicate::withFormat("title == %@", {"OTHER"});
  const auto others = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsFromEntityNamed(
      "VideoGroup", otherGroups.get(), nullptr);
  ASSERT_TRUE(others && others->size() == 2);
  for (ManagedObject *o : *others) {
    EXPECT_FALSE(dynamic_cast<BRVCDVideoGroup *>(o)->hasChildren());
  }
  Q_UNUSED(other);
}

TEST_F(EntityClassesTest, ListsOfEntityClassesSortBySortString) {
  // Inserted in the order 2, 0, 1. Neither this order nor the alphabetical one, MODELS, OTHER,
  // STUDENTS, equals the expected result, so only a sort by the key can pass.
  for (const auto &[title, sort] :
       {std::pair{"OTHER", "2"}, std::pair{"STUDENTS", "0"}, std::pair{"MODELS", "1"}}) {
    group(title)->setSortString(sort);
  }
  // No save is called before this fetch, so it has to return records that are still pending.
  auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
      "VideoGroup", nullptr, nullptr);
  ASSERT_TRUE(groups);
  // Reorders the fetched list in place; the loop below reads that same list.
  sortObjectsUsingDescriptors(*groups, {SortDescriptor::withKey("sortString")});
  QStringList order;
  for (BRVCDVideoGroup *g : *groups) {
    order << g->title();
  }
  EXPECT_EQ(order, (QStringList{"STUDENTS", "MODELS", "OTHER"}));
}

TEST_F(EntityClassesTest, ContainersListTheirOwnRecords) {
  auto *student = insert<BRVCDStudent>("Student");
  auto *lesson = insert<BRVCDLesson>("Lesson");
  lesson->setStudent(student);
  auto *folder = insert<BRVCDOtherFolder>("OtherFolder");
  EXPECT_TRUE(student->hasChildren());
  EXPECT_FALSE(lesson->hasChildren());
  EXPECT_FALSE(folder->hasChildren());
  BRVCDVideo *v = video("swing");
  // Only the video's side of the relationship is set. The lesson's list has to follow at once,
  // without a save or a new fetch.
  v->setLesson(lesson);
  EXPECT_TRUE(lesson->hasChildren());
  EXPECT_EQ(lesson->children(), QList<BRVCDSourceListItem *>{v});
  v->setLesson(nullptr);
  v->setOtherFolder(folder); // moved: the lesson lets go of it
  EXPECT_FALSE(lesson->hasChildren());
  EXPECT_EQ(folder->children(), QList<BRVCDSourceListItem *>{v});
  EXPECT_FALSE(v->hasChildren());
  EXPECT_TRUE(v->children().isEmpty());
  // A student lists the lesson itself and not the videos below it.
  EXPECT_EQ(student->children(), QList<BRVCDSourceListItem *>{lesson});
}

TEST_F(EntityClassesTest, LessonShowsItsDateInTheMediumStyleButKeepsItsSortString) {
  // The medium date style depends on the default locale, so it is fixed before the text is
  // compared.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto *lesson = insert<BRVCDLesson>("Lesson");
  lesson->setLessonDate(QDateTime(QDate(2019, 3, 7), QTime(12, 0)));
  // The stored title differs on purpose from the one shown: title() is expected to build its text
  // from the lesson date.
  lesson->setTitle("2019-03-07");
  lesson->setSortString("2019-03-07");
  save();
  makeStack();
  auto lessons =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDLesson>("Lesson", nullptr, nullptr);
  ASSERT_EQ(lessons->size(), 1);
  BRVCDLesson *back = lessons->first();
  // The accessor and the lookup by key must agree, since code that reads through keys should see
  // the same text.
  EXPECT_EQ(back->title(), "Mar 7, 2019");
  EXPECT_EQ(back->valueForKey("title").toString(), "Mar 7, 2019");
  EXPECT_EQ(back->sortString(), "2019-03-07");
  // A fetch compares what is stored; a filter in memory what is shown.
  PredicatePtr stored = Predicate::withFormat("title == %@", {"2019-03-07"});
  EXPECT_EQ(BRVCoreDataManager::sharedInstance()
                ->retrieveManagedObjectsFromEntityNamed("Lesson", stored.get(), nullptr)
                ->size(),
            1);
  // The [cd] option ignores case and accents, so "mar 7" is found in "Mar 7, 2019". The stored
  // "2019-03-07" does not contain it, so a match proves that the filter read the shown title.
  EXPECT_TRUE(Predicate::withFormat("title CONTAINS[cd] %@", {"mar 7"})->evaluateWithObject(back));
  QLocale::setDefault(QLocale::c());
}

TEST_F(EntityClassesTest, BadgesAndExpansion) {
  struct Case {
    QVariant badge;
    bool hasBadge;
  };
  // Minus one stands for no badge, whereas zero is a value that is shown.
  for (const Case &c : {Case{-1, false}, Case{0, true}, Case{5, true}}) {
    BRVCDVideo *v = video("v");
    v->setValueForKey(c.badge, "badgeValue");
    EXPECT_EQ(v->hasBadge(), c.hasBadge) << c.badge.toInt();
  }
  BRVCDVideo *fresh = video("fresh");
  EXPECT_FALSE(fresh->hasBadge()); // new records start without a badge
  // Stores a null value instead of false, to cover a record in which the attribute was left unset.
  fresh->setValueForKey(QVariant(), "collapsed");
  EXPECT_TRUE(fresh->isExpanded()); // nil counts as not collapsed
  // The key "expanded" gives the opposite of "collapsed", which is the value that gets set.
  EXPECT_TRUE(fresh->valueForKey("expanded").toBool());
  fresh->setCollapsed(true);
  EXPECT_FALSE(fresh->valueForKey("expanded").toBool());
}

TEST_F(EntityClassesTest, ExtraPropertiesLiveInTheArchivedDictionary) {
  auto *student = insert<BRVCDStudent>("Student");
  student->setValueForKey("left", "dominantHand"); // not declared by the entity
  // The archive is filled as soon as the value is set, before any save.
  EXPECT_FALSE(student->valueForKey(BRVExtensiblePropertiesDataKey).toByteArray().isEmpty());
  save();
  makeStack();
  auto *back = BRVCoreDataManager::sharedInstance()
                   ->retrieveManagedObjectsAs<BRVCDStudent>("Student", nullptr, nullptr)
                   ->first();
  EXPECT_EQ(back->valueForKey("dominantHand").toString(), "left");
  // Only the undeclared key may be in the dictionary; declared attributes must not turn up there
  // as well.
  EXPECT_EQ(back->extensibleProperties().size(), 1);
  auto *marker = insert<BRVCDVideoMarker>("VideoMarker"); // an entity without the attribute
  EXPECT_FALSE(marker->hasExtensibleProperties());
  // Bytes that cannot be read as an archive give an empty dictionary, so a damaged value does not
  // stop the caller.
  EXPECT_TRUE(BRVExtensibleManagedObject::unarchivedProperties("not an archive").isEmpty());
}

TEST_F(EntityClassesTest, ImportRowsPointAtAnyContainer) {
  auto *folder = insert<BRVCDModel>("Model");
  folder->setTitle("Pros");
  auto *row = insert<BRVCDImportData>("ImportData");
  EXPECT_FALSE(row->toImport());
  row->setParentObject(folder);
  // The explicit length keeps the zero byte. Without it the array would end before that byte and
  // hold three bytes instead of four.
  row->setThumbnailImage(QByteArray("II*\0", 4));
  save();
  makeStack();
  auto *back = BRVCoreDataManager::sharedInstance()
                   ->retrieveManagedObjectsAs<BRVCDImportData>("ImportData", nullptr, nullptr)
                   ->first();
  ASSERT_TRUE(back->parentObject());
  EXPECT_EQ(back->parentObject()->title(), "Pros");
  // The parent is handed out under a general type, yet the object behind it must still be of the
  // class of its entity after the reload.
  EXPECT_TRUE(dynamic_cast<BRVCDModel *>(back->parentObject()));
  EXPECT_EQ(back->thumbnailImage(), QByteArray("II*\0", 4));
  // Deleting the container leaves the row without one.
  context()->deleteObject(back->parentObject());
  // The reference must be cleared by the deletion itself, before the save, so the row does not
  // keep pointing at a deleted record.
  EXPECT_EQ(back->parentObject(), nullptr);
  save();
}

} // namespace
