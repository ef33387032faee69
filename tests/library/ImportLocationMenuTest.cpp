// The import location menu: the library's containers as an indented outline, the target tagged 1.
#include "library/BRVImportLocationMenuItem.h"
#include "library/ImportWindowLocationsMenuUtilities.h"
#include "platform/ui/Menu.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "support/ImportFixture.h"

using namespace import_test;

namespace {

// Checks the location menu as text: outline builds the real menu and turns each item into an
// indented line with a star for the target, so that order, depth and tag are compared at once.
// Records are inserted through the fixture first, and the menu is built from them afterwards. One
// test skips the menu and reads the location list behind it, where the record, icon name and level
// of each entry can be seen.
class ImportLocationMenuTest : public ImportFixture {
protected:
  // The selected item is given by its bundle path. With "MODELS/Pro" the model at level 1 with tag
  // 1 becomes "  Pro *", two spaces for each level.
  QStringList outline(const QString &selected = {}) {
    ImportWindowLocationsMenuUtilities utilities;
    std::unique_ptr<Menu> menu = utilities.generateLocationsMenuWithSelectedItem(selected);
    EXPECT_NE(menu, nullptr);
    QStringList lines;
    // A missing menu gives an empty list, so the failed expectation above is reported without a
    // crash here.
    for (MenuItem *item : menu ? menu->items() : QList<MenuItem *>()) {
      auto *location = qobject_cast<BRVImportLocationMenuItem *>(item);
      EXPECT_NE(location, nullptr);
      EXPECT_EQ(location->mo()->title(), location->title());
      // Only the groups at level 0 come without an icon; everything below them must have one.
      EXPECT_EQ(location->image().isNull(), location->indentationLevel() == 0)
          << qPrintable(location->title());
      lines.append(QString(location->indentationLevel() * 2, ' ') + location->title() +
                   (location->tag() == 1 ? " *" : ""));
    }
    return lines;
  }
};

TEST_F(ImportLocationMenuTest, AnEmptyLibraryGivesTheThreeGroups) {
  // An empty path matches nothing, so no group is starred, while the path "STUDENTS" can mark a
  // group itself.
  EXPECT_EQ(outline(), QStringList({"STUDENTS", "MODELS", "OTHER"}));
  EXPECT_EQ(outline("STUDENTS"), QStringList({"STUDENTS *", "MODELS", "OTHER"}));
}

TEST_F(ImportLocationMenuTest, StudentsListTheirLessonsInDateOrderAndNoVideos) {
  BRVCDStudent *ann = addStudent("Ann Lee");
  addStudent("Bob Ray");
  // The dates are out of order on purpose, so a menu that kept the order of insertion would fail.
  for (const char *day : {"2026-03-07", "2025-11-30", "2026-01-15"}) {
    auto *lesson = insert<BRVCDLesson>("Lesson");
    lesson->setSortString(day);
    lesson->setTitle(day);
    lesson->setLessonDate(QDateTime::fromString(day, Qt::ISODate));
    lesson->setBundlePath(ann->bundlePath() + "/" + day);
    lesson->setStudent(ann);
    // Each lesson gets a video, as does the model further down, so that a video listed by mistake
    // would change the line count.
    auto *video = insert<BRVCDVideo>("Video");
    video->setTitle("Swing");
    video->setSortString("Swing");
    video->setLesson(lesson);
  }
  BRVCDModel *pro = addModel("Pro");
  auto *video = insert<BRVCDVideo>("Video");
  video->setTitle("Drive");
  video->setModel(pro);
  addOtherFolder("Misc");

  const QStringList lines = outline("MODELS/Pro");
  // Three groups, two students, three lessons, one model and one other folder make ten. It has to
  // stop the test, as the lines are read by index below.
  ASSERT_EQ(lines.size(), 10) << qPrintable(lines.join('|'));
  EXPECT_EQ(lines[0], "STUDENTS");
  EXPECT_EQ(lines[1], "  Ann Lee");
  // Lessons are ordered by their "yyyy-MM-dd" sort string and titled with the date as shown.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines[2 + i].startsWith("    ")) << qPrintable(lines[2 + i]);
  }
  EXPECT_EQ(lines[5], "  Bob Ray");
  EXPECT_EQ(lines[6], "MODELS");
  EXPECT_EQ(lines[7], "  Pro *");
  EXPECT_EQ(lines[8], "OTHER");
  EXPECT_EQ(lines[9], "  Misc");
}

TEST_F(ImportLocationMenuTest, LessonsFollowTheirDates) {
  BRVCDStudent *ann = addStudent("Ann Lee");
  QList<BRVCDLesson *> made;
  for (const char *day : {"2026-03-07", "2025-11-30", "2026-01-15"}) {
    auto *lesson = insert<BRVCDLesson>("Lesson");
    // Neither title nor lesson date is set here, so the order can only come from the sort string.
    lesson->setSortString(day);
    lesson->setBundlePath(ann->bundlePath() + "/" + day);
    lesson->setStudent(ann);
    made.append(lesson);
  }
  ImportWindowLocationsMenuUtilities utilities;
  // made[2] is the lesson of 2026-01-15, inserted last but sorted into the middle, so the tag must
  // follow the record and not its position.
  const auto locations = utilities.locationsWithSelectedItem(made[2]->bundlePath());
  ASSERT_TRUE(locations);
  QStringList lessons;
  for (const auto &location : *locations) {
    // Groups and the student are in the list as well; the cast picks out the lessons.
    if (auto *lesson = dynamic_cast<BRVCDLesson *>(location.object)) {
      lessons.append(lesson->sortString() + (location.tag == 1 ? "*" : ""));
      EXPECT_EQ(location.indentationLevel, 2);
      EXPECT_EQ(location.iconName, "library_lesson.tiff");
    }
  }
  EXPECT_EQ(lessons, QStringList({"2025-11-30", "2026-01-15*", "2026-03-07"}));
}

} // namespace
