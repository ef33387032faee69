// The lesson editor on a real data bundle, opened from the library as a sheet: creating a lesson
// (or finding the one of that day), editing notes and date, renaming the lesson's folder with every
// stored path following, and merging into another lesson of the new day without losing a file.
#include "support/EditorSheetFixture.h"
#include "support/FfmpegMovie.h"

#include "library/LessonEditorWindowController.h"

#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>

namespace {

using library_test::countLogLines;
using library_test::EditorSheetFixture;

const QString kAnn = "STUDENTS/Ann Lee";

// A lesson made by addLesson is expected to stand at noon of its day, so at(day) doubles as the
// untouched date of such a lesson. A test that types another hour can then tell whether the typed
// time was taken over or the stored one kept.
QDateTime at(const QString &day, QTime time = QTime(12, 0)) {
  return QDateTime(QDate::fromString(day, Qt::ISODate), time);
}

// A test builds records and files first, brings up the sheet with open(), commits it with
// accept(), then compares the records with the files on disk. open() does the saving, so the
// records have to be finished before that call.
class LessonEditor : public EditorSheetFixture {
protected:
  void SetUp() override {
    EditorSheetFixture::SetUp();
    student = addStudent("Ann", "Lee");
    withFolder(student, kAnn);
  }

  BRVCDLesson *lessonWithFolder(const QString &day, const QString &notes = {}) {
    BRVCDLesson *lesson = addLesson(student, day);
    withFolder(lesson, kAnn + "/" + day);
    lesson->setNotes(notes);
    return lesson;
  }

  // The sheet as the library opens it for `action` with `row` selected.
  LessonEditorWindowController *open(const QString &action, BRVCDSourceListItem *row) {
    save();
    controller->refreshLibrary();
    selectItems({row});
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. A failed open still hands back the pointer, possibly null, and a caller
    // can stop on it with ASSERT_TRUE.
    EXPECT_TRUE(controller->tryToPerform(action));
    LessonEditorWindowController *editor = controller->lessonEditor();
    EXPECT_TRUE(editor && window->attachedSheet() == editor->window());
    return editor;
  }

  // Sets the picker and the notes and presses Save; the sheet must be gone afterwards.
  void accept(LessonEditorWindowController *editor, const QDateTime &date, const QString &notes) {
    editor->lessonDate()->setDateTime(date);
    editor->lessonNotes()->setPlainText(notes);
    // click() runs the save handler before it returns, so the sheet can be checked on the next
    // line without waiting. Tests read lessonData() from the same editor afterwards, so the
    // controller has to outlive its sheet.
    editor->saveButton()->click();
    EXPECT_EQ(window->attachedSheet(), nullptr);
  }

  // Reads the stored attribute by key. The rename test needs this value, since the stored title
  // stays at the first day while sortString() moves on to the new one.
  QString storedTitle(BRVCDLesson *lesson) { return lesson->primitiveValueForKey("title").toString(); }

  BRVCDStudent *student = nullptr;
};

TEST_F(LessonEditor, NewLessonTakesItsDayAsTitleAndFolderFromAStudentLessonOrLessonVideoRow) {
  BRVCDLesson *earlier = lessonWithFolder("2021-01-01");
  BRVCDVideo *video = videoWithFiles(earlier, kAnn + "/2021-01-01", "Swing.mov");
  // Three kinds of row lead to the same student: the student itself, one of the student's lessons,
  // and a video inside that lesson. The days of the cases have no lesson yet, so each Save creates
  // one instead of finding one.
  const struct {
    BRVCDSourceListItem *row;
    QString day;
  } cases[] = {{student, "2021-03-04"}, {earlier, "2021-03-05"}, {video, "2021-03-06"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.day.toStdString());
    LessonEditorWindowController *editor = open("addLesson:", c.row);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->studentData(), student);
    // The time separates the values: title, sort string and folder take the day alone, for example
    // 2021-03-04, while lessonDate() keeps 15:30.
    accept(editor, at(c.day, QTime(15, 30)), "Grip");
    BRVCDLesson *lesson = editor->lessonData();
    ASSERT_TRUE(lesson);
    EXPECT_EQ(storedTitle(lesson), c.day);
    EXPECT_EQ(lesson->sortString(), c.day);
    EXPECT_EQ(lesson->lessonDate(), at(c.day, QTime(15, 30)));
    EXPECT_EQ(lesson->notes(), "Grip");
    EXPECT_EQ(lesson->bundlePath(), kAnn + "/" + c.day);
    EXPECT_TRUE(isFolder(kAnn + "/" + c.day));
    EXPECT_FALSE(lesson->hasChanges()) << "saved";
    EXPECT_EQ(selectedItem(), lesson);
  }
  EXPECT_EQ(all<BRVCDLesson>("Lesson").size(), 4);
}

TEST_F(LessonEditor, NewLessonOnADayThatHasOneSelectsItAndKeepsTheTypedNotesInIt) {
  BRVCDLesson *existing = lessonWithFolder("2021-03-04", "Old notes");
  LessonEditorWindowController *editor = open("addLesson:", student);
  // The typed time of 08:00 is dropped, and the existing lesson keeps its noon. The typed notes
  // are not: they are put after the old ones with a blank line between.
  accept(editor, at("2021-03-04", QTime(8, 0)), "Typed notes");
  EXPECT_EQ(editor->lessonData(), existing);
  EXPECT_EQ(all<BRVCDLesson>("Lesson").size(), 1);
  EXPECT_EQ(existing->notes(), "Old notes\n\nTyped notes");
  EXPECT_FALSE(existing->hasChanges());
  EXPECT_EQ(existing->lessonDate(), at("2021-03-04"));
  EXPECT_EQ(selectedItem(), existing);
}

TEST_F(LessonEditor, NewLessonWithoutAStudentIsLoggedAndCreatesNothing) {
  // A video in a model folder leads to no student. The sheet still opens; the refusal comes at
  // Save, which logs one line and leaves lessonData() null.
  auto *drills = addFolder<BRVCDModel>("Model", "MODELS", "Drills");
  BRVCDVideo *modelVideo = addVideo(drills, "Pro");
  LessonEditorWindowController *editor = open("addLesson:", modelVideo);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->studentData(), nullptr);
  accept(editor, at("2021-03-04"), "");
  EXPECT_EQ(editor->lessonData(), nullptr);
  EXPECT_TRUE(all<BRVCDLesson>("Lesson").isEmpty());
  EXPECT_EQ(newLogLines("Unable to save the lesson because the parent group does not seem to exist."), 1);
}

TEST_F(LessonEditor, NotesOrTimeOfDayChangesMoveNothing) {
  BRVCDLesson *lesson = lessonWithFolder("2021-03-04", "Before");
  videoWithFiles(lesson, kAnn + "/2021-03-04", "Swing.mov");
  const QStringList files = tree(kAnn);
  // Both edits stay on 2021-03-04. The second starts from what the first saved, and changing 12:00
  // to 18:45 must not count as a change of day, because the folder name holds only the day.
  const struct {
    QDateTime date;
    QString notes;
  } edits[] = {{at("2021-03-04"), "Notes only"}, {at("2021-03-04", QTime(18, 45)), "Later that day"}};
  for (const auto &e : edits) {
    SCOPED_TRACE(e.notes.toStdString());
    LessonEditorWindowController *editor = open("editItemInLibrary:", lesson);
    EXPECT_EQ(editor->lessonDate()->dateTime(), lesson->lessonDate());
    accept(editor, e.date, e.notes);
    EXPECT_EQ(editor->lessonData(), lesson);
    EXPECT_EQ(lesson->notes(), e.notes);
    EXPECT_EQ(lesson->lessonDate(), e.date);
    EXPECT_EQ(lesson->sortString(), "2021-03-04");
    EXPECT_EQ(lesson->bundlePath(), kAnn + "/2021-03-04");
    EXPECT_FALSE(lesson->hasChanges());
    EXPECT_EQ(tree(kAnn), files);
  }
  EXPECT_EQ(newLogLines("Error: "), 0);
}

TEST_F(LessonEditor, AFreeDayRenamesTheFolderAndEveryStoredPathFollows) {
  BRVCDLesson *lesson = lessonWithFolder("2021-03-04");
  const QString old = kAnn + "/2021-03-04", moved = kAnn + "/2021-03-05";
  BRVCDVideo *swing = videoWithFiles(lesson, old, "Swing.mov");
  BRVCDVideo *still = videoWithFiles(lesson, old, "Still.png");
  BRVCDVideo *noPoster = videoWithFiles(lesson, old, "Putt.mov");
  // Turns Putt into a movie without a poster, both on disk and in the record. Its empty poster
  // name has to stay empty: putting the new folder in front of it would make the record name the
  // folder itself as a poster.
  QFile::remove(full(noPoster->posterImageFileName()));
  noPoster->setPosterImageFileName("");

  accept(open("editItemInLibrary:", lesson), at("2021-03-05", QTime(9, 0)), "");
  EXPECT_FALSE(isFolder(old));
  EXPECT_EQ(tree(moved), (QStringList{"Putt.mov", "Still.png", "Swing.mov", "Swing.png"}));
  EXPECT_EQ(lesson->bundlePath(), moved);
  EXPECT_EQ(swing->bundlePath(), moved + "/Swing.mov");
  EXPECT_EQ(swing->posterImageFileName(), moved + "/Swing.png");
  EXPECT_EQ(still->bundlePath(), moved + "/Still.png");
  EXPECT_EQ(still->posterImageFileName(), moved + "/Still.png");
  EXPECT_EQ(noPoster->bundlePath(), moved + "/Putt.mov");
  EXPECT_EQ(noPoster->posterImageFileName(), "");
  EXPECT_EQ(lesson->lessonDate(), at("2021-03-05", QTime(9, 0)));
  EXPECT_EQ(lesson->sortString(), "2021-03-05");
  EXPECT_EQ(storedTitle(lesson), "2021-03-04") << "the stored title is never rewritten";
  EXPECT_FALSE(lesson->hasChanges());
}

TEST_F(LessonEditor, ARenameOntoAFolderThatIsThereMovesNothingAndKeepsEveryPath) {
  BRVCDLesson *lesson = lessonWithFolder("2021-03-04");
  BRVCDVideo *swing = videoWithFiles(lesson, kAnn + "/2021-03-04", "Swing.mov");
  // This folder belongs to no lesson, so the edit is handled as a rename and not as a merge. The
  // name is taken, so the rename fails, logs one error and leaves record and files in the old
  // folder.
  write(kAnn + "/2021-03-05/stray.txt");
  accept(open("editItemInLibrary:", lesson), at("2021-03-05"), "");
  EXPECT_EQ(newLogLines("Error: "), 1);
  EXPECT_EQ(lesson->bundlePath(), kAnn + "/2021-03-04");
  EXPECT_EQ(swing->bundlePath(), kAnn + "/2021-03-04/Swing.mov");
  EXPECT_TRUE(isFile(swing->bundlePath()));
  EXPECT_EQ(tree(kAnn + "/2021-03-05"), QStringList{"stray.txt"});
}

TEST_F(LessonEditor, MovingOntoADayWithALessonMergesIntoItAndRemovesTheOldLessonAndFolder) {
  BRVCDLesson *lesson = lessonWithFolder("2021-03-04", "Edited notes");
  BRVCDLesson *target = lessonWithFolder("2021-03-05", "Target notes");
  const QString old = kAnn + "/2021-03-04", into = kAnn + "/2021-03-05";
  BRVCDVideo *swing = videoWithFiles(lesson, old, "Swing.mov");
  BRVCDVideo *still = videoWithFiles(lesson, old, "Still.png");
  BRVCDVideo *putt = videoWithFiles(target, into, "Putt.mov");

  LessonEditorWindowController *editor = open("editItemInLibrary:", lesson);
  // Save takes what is in the sheet: "Typed" has replaced "Edited notes" and is what gets appended
  // to the target's notes. The 16:00 is dropped, since the target keeps its own date. The record
  // behind lesson is deleted by the merge, so the checks below go through target.
  accept(editor, at("2021-03-05", QTime(16, 0)), "Typed");
  EXPECT_EQ(editor->lessonData(), target);
  EXPECT_EQ(all<BRVCDLesson>("Lesson"), QList<BRVCDLesson *>{target});
  EXPECT_FALSE(isFolder(old));
  EXPECT_EQ(tree(into), (QStringList{"Putt.mov", "Putt.png", "Still.png", "Swing.mov", "Swing.png"}));
  for (BRVCDVideo *video : {swing, still, putt}) {
    EXPECT_EQ(video->lesson(), target);
    EXPECT_EQ(QFileInfo(video->bundlePath()).path(), into);
    EXPECT_EQ(QFileInfo(video->posterImageFileName()).path(), into);
  }
  EXPECT_EQ(still->posterImageFileName(), still->bundlePath());
  EXPECT_EQ(target->lessonDate(), at("2021-03-05"));
  EXPECT_EQ(target->notes(), "Target notes\n\nTyped") << "the merged lesson's notes follow the target's";
  EXPECT_FALSE(target->hasChanges());
  EXPECT_EQ(selectedItem(), target);
  EXPECT_EQ(newLogLines("Error: "), 0);
}

TEST_F(LessonEditor, AMergeTakesFilesWithoutRecordsAlongAndWhatClashesGoesToTheTrash) {
  BRVCDLesson *lesson = lessonWithFolder("2021-03-04");
  lessonWithFolder("2021-03-05");
  const QString old = kAnn + "/2021-03-04", into = kAnn + "/2021-03-05";
  videoWithFiles(lesson, old, "Swing.mov");
  const QByteArray byHand = library_test::ffmpegMovie("copied by hand");
  ASSERT_FALSE(byHand.isEmpty());
  write(old + "/copied by hand.mov", byHand);
  write(old + "/drills/deeper.txt", "deeper");
  write(old + "/notes.txt", "the old lesson's notes");
  write(into + "/notes.txt", "the target's notes");
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  // An earlier run may have left a folder of this name in the Trash. A second one would be stored
  // under another name, and the check below would then read the older folder's notes.
  QDir(trash + "/2021-03-04").removeRecursively();

  accept(open("editItemInLibrary:", lesson), at("2021-03-05"), "");
  EXPECT_FALSE(isFolder(old));
  EXPECT_EQ(read(into + "/copied by hand.mov"), byHand);
  EXPECT_EQ(read(into + "/drills/deeper.txt"), "deeper");
  EXPECT_EQ(read(into + "/notes.txt"), "the target's notes") << "never replaced";
  // notes.txt exists on both sides, so it stays in the old folder, which is trashed whole under
  // its own name. That is why the file is looked up inside 2021-03-04 and not at the top of the
  // Trash.
  QFile clashed(trash + "/2021-03-04/notes.txt");
  ASSERT_TRUE(clashed.open(QIODevice::ReadOnly)) << "the old folder went to the Trash with it";
  EXPECT_EQ(clashed.readAll(), "the old lesson's notes");
}

TEST_F(LessonEditor, AMergeNameClashLeavesThatFileAndTheOldFolderWhereTheyAre) {
  BRVCDLesson *lesson = lessonWithFolder("2021-03-04");
  BRVCDLesson *target = lessonWithFolder("2021-03-05");
  const QString old = kAnn + "/2021-03-04", into = kAnn + "/2021-03-05";
  BRVCDVideo *clash = videoWithFiles(lesson, old, "Swing.mov");
  BRVCDVideo *other = videoWithFiles(lesson, old, "Chip.mov");
  // Written without a record, yet it blocks the name Swing.mov in the target folder. Unlike the
  // unrecorded notes.txt of the previous test, the file that cannot move belongs to a video, so
  // the old folder stays and the record goes on naming it.
  write(into + "/Swing.mov", "the target's own swing");

  accept(open("editItemInLibrary:", lesson), at("2021-03-05"), "");
  EXPECT_EQ(read(into + "/Swing.mov"), "the target's own swing");
  EXPECT_EQ(clash->bundlePath(), old + "/Swing.mov");
  // The test file holds its own original path as content, which shows that this is still the old
  // lesson's movie.
  EXPECT_EQ(read(clash->bundlePath()), (old + "/Swing.mov").toUtf8());
  EXPECT_EQ(clash->posterImageFileName(), into + "/Swing.png") << "the poster had no clash";
  EXPECT_EQ(other->bundlePath(), into + "/Chip.mov");
  EXPECT_TRUE(isFolder(old));
  EXPECT_EQ(clash->lesson(), target);
  EXPECT_EQ(newLogLines("Error: "), 1);
}

} // namespace
