// Every library operation that moves a user's files, killed with SIGKILL after each of its steps:
// after the next start (and the launch sync and a library check, as a user's next session would run
// them) the store and the disk agree, in the old or the new state, and no file, marker, note or card
// link is lost.
#include "support/ContactsFolder.h"
#include "support/FfmpegMovie.h"
#include "support/LibraryFixture.h"

#include "library/FolderEditorWindowController.h"
#include "library/LessonEditorWindowController.h"
#include "library/StudentEditorWindowController.h"
#include "platform/contacts/ContactStore.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "tests/shell/support/KillAtEveryStep.h"

#include <QDateTimeEdit>
#include <QLineEdit>

namespace {

using library_test::LibraryFixture;

// Relative to the library bundle, as the records store their paths; full() puts the bundle's path
// in front.
const QString kAnn = "STUDENTS/Ann Lee";

// Each test freezes the library with keepAsStart and hands forEveryStep three callbacks: put the
// start back, run the operation, and check what a run left. The start and the check open a stack
// of their own, so nothing in memory carries over from one run to the next and only the store and
// the disk count.
class LibraryFileOperationsKill : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    contacts = std::make_unique<library_test::ContactsFolder>(root.filePath("contacts"));
    contacts->writeCard("card-ann", "Ann", "Lee");
    makeController();
    student = addStudent("Ann", "Lee");
    // This identifier ties the student to the card. Card and student begin with the same name, so
    // the launch sync has nothing to rename except in the test that rewrites the card.
    student->setAbUniqueIdentifier("card-ann");
    folderOf(student, kAnn);
    // Two days with two videos each make four records, and Tempo below is the fifth. The movie
    // copied by hand becomes the sixth once a library check has found it, which is where the 6 in
    // the later tests comes from.
    for (const QString day : {"2021-03-04", "2021-03-05"}) {
      BRVCDLesson *lesson = addLesson(student, day);
      folderOf(lesson, kAnn + "/" + day);
      lesson->setNotes("notes of " + day);
      for (const QString name : {"Swing", "Putt"}) {
        addVideoWithFiles(lesson, kAnn + "/" + day, name + "-" + day);
      }
    }
    write(kAnn + "/2021-03-04/notes.txt", "the instructor's own notes");
    // A movie on disk without a record. The check adds it to the lesson of its folder, so that
    // lesson ends up with three videos.
    write(kAnn + "/2021-03-04/copied by hand.mov", library_test::ffmpegMovie("copied by hand"));
    BRVCDModel *drills = addFolder<BRVCDModel>("Model", "MODELS", "Drills");
    folderOf(drills, "MODELS/Drills");
    addVideoWithFiles(drills, "MODELS/Drills", "Tempo");
  }

  QString full(const QString &relative) const { return bundlePath + "/" + relative; }
  void write(const QString &relative, const QByteArray &contents) {
    ASSERT_TRUE(kill_test::writeFile(full(relative), contents));
  }
  void folderOf(BRVCDSourceListItem *item, const QString &path) {
    item->setBundlePath(path);
    QDir().mkpath(full(path));
  }
  // A video whose movie and poster lie in `folder`, with three markers.
  void addVideoWithFiles(BRVCDSourceListItem *container, const QString &folder, const QString &name) {
    BRVCDVideo *video = addVideo(container, name);
    video->setFileName(name + ".mov");
    video->setBundlePath(folder + "/" + name + ".mov");
    video->setPosterImageFileName(folder + "/" + name + ".png");
    const QByteArray movie = library_test::ffmpegMovie(name);
    ASSERT_FALSE(movie.isEmpty());
    write(video->bundlePath(), movie);
    // The poster's bytes contain the video's name, so no two posters are alike and a missing one
    // can be told from the rest.
    write(video->posterImageFileName(), "poster " + name.toUtf8());
    // The markers sit at 100, 400 and 700 milliseconds. Later checks only count them, so a video
    // that comes back with fewer than three has lost some.
    for (int position : {1, 4, 7}) {
      auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
      marker->setPosition(position);
      marker->setTimeValueMilliseconds(100 * position);
      marker->setVideo(video);
    }
  }

  // Deleted files are looked for in its "files" folder. restoreStart removes the whole Trash, so
  // files from an earlier run cannot pass for those of the present one.
  QString trash() const { return StandardPaths::applicationSupportDirectory() + "/Trash"; }

  // Saves the library as it is now as the start of every run.
  void keepAsStart() {
    // Saving comes first, as the copy made below holds only what has reached the disk.
    save();
    before = kill_test::contents(bundlePath, [](const QString &p) { return !kill_test::isBookkeeping(p); });
    // A deletion removes the posters it made for good: everything else of the user's must stay.
    userFiles = kill_test::contents(
        bundlePath, [](const QString &p) { return !kill_test::isBookkeeping(p) && !p.endsWith(".png"); });
    // The controller goes before the stack it works on, and the application's pointer is cleared
    // before the stack is destroyed. The copy is then taken with the library closed.
    controller.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    pristine = root.filePath("pristine");
    ASSERT_TRUE(FileSystem::copyItemNoReplace(bundlePath, pristine));
  }
  // Leaves no stack open: whatever runs next has to call makeStack itself, as a newly started app
  // would.
  void restoreStart() {
    controller.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    QDir(bundlePath).removeRecursively();
    QDir(trash()).removeRecursively();
    ASSERT_TRUE(FileSystem::copyItemNoReplace(pristine, bundlePath));
  }

  // The next session: start-up (the recovery runs when the store opens), the launch sync, and, with
  // `check`, a library check.
  void nextSession(bool check) {
    makeStack();
    ASSERT_TRUE(context());
    // The sync is called directly on a controller that never shows its window.
    StudentEditorWindowController sync;
    sync.verifyAddressBookLinks();
    if (check) {
      BRVDatabaseValidationWindowController validation;
      // Errors become test failures and ending the sheet does nothing, so the check can run
      // without a user or a parent window.
      validation.presentError = [](const Error &error) { ADD_FAILURE() << qPrintable(error.description()); };
      validation.endSheet = [](int) {};
      ASSERT_TRUE(validation.window());
      validation.validateData();
    }
  }

  // What must hold after every run: nothing on a missing file, nothing lost, every video with its
  // markers, every lesson with its notes, the student with its card.
  void expectNothingLost() {
    EXPECT_EQ(kill_test::recordsOnMissingFiles(context(), bundlePath), QStringList());
    // A file that lies in the Trash counts as kept; one found neither there nor in the bundle is
    // lost.
    EXPECT_EQ(kill_test::lostFiles(before, bundlePath, trash() + "/files"), QStringList());
    // The journal folder has to be gone by now, or a later start would still find unfinished work.
    EXPECT_FALSE(QFileInfo::exists(full(BRVFileJournal::journalFolderName())));
    for (BRVCDVideo *video : kill_test::all<BRVCDVideo>(context(), "Video")) {
      // The check made this video's record from a bare file, so it never had markers.
      if (video->title() != "copied by hand") {
        EXPECT_EQ(video->markers().size(), 3) << qPrintable(video->title());
      }
    }
    for (BRVCDStudent *s : kill_test::all<BRVCDStudent>(context(), "Student")) {
      EXPECT_EQ(s->abUniqueIdentifier(), "card-ann");
    }
  }
  QStringList lessonNotes() {
    QStringList notes;
    for (BRVCDLesson *lesson : kill_test::all<BRVCDLesson>(context(), "Lesson")) {
      notes << lesson->notes();
    }
    // Sorted because the fetch promises no order, while the tests compare whole lists.
    notes.sort();
    return notes;
  }
  int videoCount() { return int(kill_test::all<BRVCDVideo>(context(), "Video").size()); }
  // Matches on either the sort string or the title, so the same helper finds a lesson by its day
  // and a folder by its name. Gives the first match, or null when there is none, which callers use
  // to tell the old state from the new.
  template <class T> T *only(const QString &entity, const QString &title) {
    for (T *item : kill_test::all<T>(context(), entity)) {
      if (item->sortString() == title || item->title() == title) {
        return item;
      }
    }
    return nullptr;
  }

  // The lesson of `day` moved to `to` in the lesson editor.
  void moveLesson(const QString &day, const QDateTime &to) {
    LessonEditorWindowController editor("LessonEditor", nullptr);
    BRVCDLesson *lesson = only<BRVCDLesson>("Lesson", day);
    ASSERT_TRUE(lesson);
    editor.setStudentData(lesson->student());
    editor.setLessonData(lesson);
    ASSERT_TRUE(editor.window());
    // Drives the editor without showing it: the new date goes into its field, and
    // updateLessonDetails then carries out the move. The window is requested beforehand because
    // the field is part of it.
    editor.lessonDate()->setDateTime(to);
    editor.updateLessonDetails();
  }

  std::unique_ptr<library_test::ContactsFolder> contacts;
  BRVCDStudent *student = nullptr;
  QString pristine;
  // Both are filled once by keepAsStart and read after each run, so every run is measured against
  // the same start.
  QMultiHash<QByteArray, QString> before;
  QMultiHash<QByteArray, QString> userFiles;
};

TEST_F(LibraryFileOperationsKill, RenamingAStudentThroughItsCard) {
  keepAsStart();
  // Written after the start was kept. restoreStart leaves the contacts folder alone, so every run
  // begins with the library saying Ann and the card saying Anna, and the sync has a rename to do.
  contacts->writeCard("card-ann", "Anna", "Lee");
  int renamed = 0;
  const int steps = kill_test::forEveryStep(
      [&] { restoreStart(); },
      [&] {
        makeStack();
        StudentEditorWindowController sync;
        sync.verifyAddressBookLinks();
      },
      [&](const kill_test::Run &) {
        // Opens the store without the launch sync, to see what recovery alone leaves. With
        // nextSession here the sync would finish the rename first and hide a mixed state.
        makeStack();
        auto *s = kill_test::all<BRVCDStudent>(context(), "Student").value(0);
        ASSERT_TRUE(s);
        // Old or new, never a mixture.
        const bool isNew = s->bundlePath() == "STUDENTS/Anna Lee";
        // Counts the runs found in the new state. The checks below accept the old state as well,
        // so without the count at the end a rename that never happened would pass.
        renamed += isNew;
        EXPECT_EQ(s->title(), isNew ? "Anna Lee" : "Ann Lee");
        EXPECT_EQ(QFileInfo::exists(full(kAnn)), !isNew);
        for (BRVCDLesson *lesson : s->lessons()) {
          EXPECT_TRUE(lesson->bundlePath().startsWith(s->bundlePath() + "/"))
              << qPrintable(lesson->bundlePath());
        }
        EXPECT_EQ(kill_test::recordsOnMissingFiles(context(), bundlePath), QStringList());
        // The next launch finishes what the killed one began.
        nextSession(true);
        // Fetched again because nextSession built a new stack, and the earlier pointer belongs to
        // the one before it.
        s = kill_test::all<BRVCDStudent>(context(), "Student").value(0);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->bundlePath(), "STUDENTS/Anna Lee");
        EXPECT_EQ(lessonNotes(), QStringList({"notes of 2021-03-04", "notes of 2021-03-05"}));
        expectNothingLost();
      });
  // A lower bound on the steps shows that the operation really was interrupted at several points
  // and did not end early.
  EXPECT_GE(steps, 4);
  EXPECT_GT(renamed, 0);
}

TEST_F(LibraryFileOperationsKill, MovingALessonToAFreeDay) {
  keepAsStart();
  const int steps = kill_test::forEveryStep(
      [&] { restoreStart(); },
      [&] {
        makeStack();
        moveLesson("2021-03-04", QDateTime(QDate(2021, 4, 1), QTime(12, 0)));
      },
      [&](const kill_test::Run &) {
        nextSession(true);
        BRVCDLesson *moved = only<BRVCDLesson>("Lesson", "2021-04-01");
        BRVCDLesson *kept = only<BRVCDLesson>("Lesson", "2021-03-04");
        // Negation turns each pointer into a bool, and the two differ only when one lesson is
        // found and the other is not. Both days present, or neither, fails.
        EXPECT_NE(!moved, !kept) << "exactly one of the two days";
        BRVCDLesson *lesson = moved ? moved : kept;
        ASSERT_TRUE(lesson);
        EXPECT_EQ(lesson->bundlePath(), kAnn + (moved ? "/2021-04-01" : "/2021-03-04"));
        EXPECT_EQ(lesson->videos().size(), 3) << "its two and the movie the check found beside them";
        EXPECT_EQ(lesson->notes(), "notes of 2021-03-04");
        expectNothingLost();
      });
  EXPECT_GE(steps, 4);
}

TEST_F(LibraryFileOperationsKill, MergingALessonIntoAnotherOfTheSameDay) {
  keepAsStart();
  const int steps = kill_test::forEveryStep(
      [&] { restoreStart(); },
      [&] {
        makeStack();
        moveLesson("2021-03-04", QDateTime(QDate(2021, 3, 5), QTime(9, 0)));
      },
      [&](const kill_test::Run &) {
        nextSession(true);
        const int lessons = int(kill_test::all<BRVCDLesson>(context(), "Lesson").size());
        // One lesson means the merge was completed, two that it was undone or never began. Either
        // is accepted, but each brings its own demands on folders and notes.
        EXPECT_TRUE(lessons == 1 || lessons == 2);
        if (lessons == 1) {
          EXPECT_FALSE(QFileInfo::exists(full(kAnn + "/2021-03-04")));
          // The instructor's file has no record in the store, so its arrival in the target's
          // folder is checked by hand.
          EXPECT_TRUE(QFileInfo::exists(full(kAnn + "/2021-03-05/notes.txt")));
          // The target keeps its notes, followed by those of the lesson merged into it.
          EXPECT_EQ(only<BRVCDLesson>("Lesson", "2021-03-05")->notes(),
                    "notes of 2021-03-05\n\nnotes of 2021-03-04");
        } else {
          EXPECT_TRUE(QFileInfo::exists(full(kAnn + "/2021-03-04/notes.txt")));
          EXPECT_EQ(lessonNotes(), QStringList({"notes of 2021-03-04", "notes of 2021-03-05"}));
        }
        expectNothingLost();
      });
  EXPECT_GE(steps, 8);
}

TEST_F(LibraryFileOperationsKill, RenamingAFolderAndSwitchingItsKind) {
  keepAsStart();
  // Both rounds rename Drills to Swings. Segment 0 keeps it a model folder, segment 1 also turns
  // it into an other folder, which moves it from MODELS to OTHER.
  for (const bool switchKind : {false, true}) {
    SCOPED_TRACE(switchKind ? "kind switch" : "rename");
    kill_test::forEveryStep(
        [&] { restoreStart(); },
        [&] {
          makeStack();
          FolderEditorWindowController editor("FolderEditor", nullptr);
          editor.setModelData(only<BRVCDModel>("Model", "Drills"));
          ASSERT_TRUE(editor.window());
          editor.folderName()->setText("Swings");
          editor.setSelectedSegment(switchKind ? 1 : 0);
          editor.updateModelFolderDetails();
        },
        [&](const kill_test::Run &) {
          nextSession(true);
          const QList<BRVCDModel *> models = kill_test::all<BRVCDModel>(context(), "Model");
          const QList<BRVCDOtherFolder *> others = kill_test::all<BRVCDOtherFolder>(context(), "OtherFolder");
          // Counted over both kinds: a switch cut in half could leave the folder twice, once as
          // each kind, or not at all.
          ASSERT_EQ(models.size() + others.size(), 1);
          BRVCDSourceListItem *folder = models.isEmpty() ? static_cast<BRVCDSourceListItem *>(others.first())
                                                         : static_cast<BRVCDSourceListItem *>(models.first());
          const QStringList expected = {"MODELS/Drills", switchKind ? "OTHER/Swings" : "MODELS/Swings"};
          EXPECT_TRUE(expected.contains(folder->bundlePath())) << qPrintable(folder->bundlePath());
          // The title must agree with the last part of the path: "OTHER/Swings" gives "Swings",
          // "MODELS/Drills" gives "Drills".
          EXPECT_EQ(folder->title(), folder->bundlePath().section('/', 1));
          EXPECT_EQ(videoCount(), 6);
          expectNothingLost();
        });
  }
}

TEST_F(LibraryFileOperationsKill, DeletingAStudent) {
  keepAsStart();
  const int steps = kill_test::forEveryStep(
      [&] { restoreStart(); },
      [&] {
        makeStack();
        makeController();
        controller->deleteLibraryItems({kill_test::all<BRVCDStudent>(context(), "Student").value(0)});
      },
      [&](const kill_test::Run &) {
        nextSession(true);
        const bool deleted = kill_test::all<BRVCDStudent>(context(), "Student").isEmpty();
        // After a finished deletion only Tempo remains, in the model folder. Otherwise all six are
        // there: the student's four, Tempo and the movie copied by hand.
        EXPECT_EQ(videoCount(), deleted ? 1 : 6);
        if (deleted) {
          EXPECT_FALSE(QFileInfo::exists(full(kAnn)));
          // The student's folder went to the Trash with what the instructor had put into it.
          EXPECT_TRUE(QFileInfo::exists(trash() + "/files/Ann Lee/2021-03-04/notes.txt"));
          // That day held only movies and posters that have records, nothing the instructor had
          // added, so no folder for it appears under the student's in the Trash.
          EXPECT_FALSE(QFileInfo::exists(trash() + "/files/Ann Lee/2021-03-05"));
        } else {
          EXPECT_EQ(lessonNotes(), QStringList({"notes of 2021-03-04", "notes of 2021-03-05"}));
        }
        EXPECT_EQ(kill_test::recordsOnMissingFiles(context(), bundlePath), QStringList());
        // expectNothingLost is not used here, since it also asks for the posters, which a finished
        // deletion removes for good. If the student is still there, nothing may be missing, so the
        // full list applies.
        EXPECT_EQ(kill_test::lostFiles(deleted ? userFiles : before, bundlePath, trash() + "/files"),
                  QStringList());
      });
  // Like the other lower bounds, this fails if the deletion passes through too few steps for the
  // kills to mean much.
  EXPECT_GE(steps, 8);
}

} // namespace
