// Renames after the library check merged case variants of folders into one record ("Jane Doe" and
// "jane doe" into one student, "2021-3-4" into the lesson 2021-03-04, "Drills" and "drills" into one
// model folder): every record names an existing file afterwards, and the next check keeps them all
// with their markers.
#include "support/ContactsFolder.h"
#include "support/FfmpegMovie.h"
#include "support/LibraryFixture.h"

#include "library/FolderEditorWindowController.h"
#include "library/LessonEditorWindowController.h"
#include "library/StudentEditorWindowController.h"
#include "platform/contacts/ContactStore.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "tests/shell/support/KillAtEveryStep.h"

#include <QDateTimeEdit>
#include <QLineEdit>

namespace {

using library_test::LibraryFixture;

// Each test follows the same path: recreate() writes movie files and lets the check build the
// records, an editor or the contact sync renames something, and expectEveryRecordOnItsFile()
// compares records with files before and after another check.
class CaseVariantRename : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    // The contacts folder lies under the fixture's root, so the base SetUp has to run before it,
    // and it is in place before the controller is made.
    contacts = std::make_unique<library_test::ContactsFolder>(root.filePath("contacts"));
    makeController();
  }

  void writeMovie(const QString &relative) {
    const QByteArray movie = library_test::ffmpegMovie(QFileInfo(relative).completeBaseName());
    // A failed ASSERT in a helper like this leaves only the helper, not the test that called it,
    // so the test runs on and may report further failures that follow from the first.
    ASSERT_FALSE(movie.isEmpty());
    ASSERT_TRUE(kill_test::writeFile(bundlePath + "/" + relative, movie));
  }

  void runCheck() {
    BRVDatabaseValidationWindowController check;
    // The check runs without a user: an error it would present becomes a test failure, and closing
    // the sheet does nothing. Both hooks must be set before validateData(), or an error raised
    // there would not be caught by this test.
    check.presentError = [](const Error &error) { ADD_FAILURE() << qPrintable(error.description()); };
    check.endSheet = [](int) {};
    ASSERT_TRUE(check.window());
    check.validateData();
  }

  // The re-created library, each video with two markers.
  void recreate(const QStringList &movies) {
    // Only files are written, never records. The records, and with them the merging of case
    // variants, come from the check, so all files must exist before it runs.
    for (const QString &movie : movies) {
      writeMovie(movie);
    }
    runCheck();
    // Merging folders must not lose or double a video, so there has to be one record for each
    // movie file.
    ASSERT_EQ(kill_test::all<BRVCDVideo>(context(), "Video").size(), movies.size());
    for (BRVCDVideo *video : kill_test::all<BRVCDVideo>(context(), "Video")) {
      // The markers tell an old record from a new one: a video that a later check dropped and made
      // again from its file would come back without them, though its path would look right.
      for (int position : {1, 4}) {
        auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
        marker->setPosition(position);
        marker->setVideo(video);
      }
    }
    save();
  }

  // After the rename and after one more check: every record on an existing file, every video with
  // its markers.
  void expectEveryRecordOnItsFile(int videos) {
    // The paths are compared before the check runs as well as after it, because the check changes
    // records itself and could hide a wrong path left by the rename.
    EXPECT_EQ(kill_test::recordsOnMissingFiles(context(), bundlePath), QStringList());
    runCheck();
    EXPECT_EQ(kill_test::recordsOnMissingFiles(context(), bundlePath), QStringList());
    const QList<BRVCDVideo *> all = kill_test::all<BRVCDVideo>(context(), "Video");
    EXPECT_EQ(all.size(), videos);
    for (BRVCDVideo *video : all) {
      EXPECT_EQ(video->markers().size(), 2) << qPrintable(video->bundlePath());
    }
  }
  QStringList pathsOf(const QString &entity) {
    QStringList paths;
    for (BRVCDSourceListItem *item : kill_test::all<BRVCDSourceListItem>(context(), entity)) {
      paths << item->bundlePath();
    }
    // Sorted so that the expected lists don't depend on the order in which records are fetched.
    paths.sort();
    return paths;
  }

  std::unique_ptr<library_test::ContactsFolder> contacts;
};

TEST_F(CaseVariantRename, AStudentRenamedThroughItsCardTakesEveryVariantFolderAlong) {
  // The lesson 2021-03-04 exists in both variant folders with a different video in each, so the
  // rename has to bring a.mov and c.mov together in one lesson folder, besides moving b.mov.
  recreate({"STUDENTS/Jane Doe/2021-03-04/a.mov", "STUDENTS/jane doe/2021-05-06/b.mov",
            "STUDENTS/jane doe/2021-03-04/c.mov"});
  ASSERT_EQ(pathsOf("Student").size(), 1);
  // The sheet links the student to its card by name; the card is renamed later.
  BRVCDStudent *student = kill_test::all<BRVCDStudent>(context(), "Student").first();
  student->setAbForename("Jane");
  student->setAbSurname("Doe");
  student->setAbUniqueIdentifier("card-jane");
  save();
  // The card keeps the identifier stored on the student and differs only in the forename, Janet
  // for Jane. That difference is what the sync turns into a folder rename, so the record has to be
  // saved with the old name first.
  contacts->writeCard("card-jane", "Janet", "Doe");

  StudentEditorWindowController sync;
  sync.verifyAddressBookLinks();
  EXPECT_EQ(pathsOf("Student"), QStringList{"STUDENTS/Janet Doe"});
  for (const QString &lesson : pathsOf("Lesson")) {
    EXPECT_TRUE(lesson.startsWith("STUDENTS/Janet Doe/")) << qPrintable(lesson);
  }
  EXPECT_FALSE(QFileInfo::exists(bundlePath + "/STUDENTS/jane doe")) << "emptied, and removed";
  EXPECT_FALSE(QFileInfo::exists(bundlePath + "/STUDENTS/Jane Doe"));
  expectEveryRecordOnItsFile(3);
}

TEST_F(CaseVariantRename, ALessonOnANewDayTakesTheVideosOfItsUnpaddedFolderAlong) {
  recreate({"STUDENTS/Ann Lee/2021-03-04/swing.mov", "STUDENTS/Ann Lee/2021-3-4/clip.mov"});
  ASSERT_EQ(pathsOf("Lesson").size(), 1);
  BRVCDLesson *lesson = kill_test::all<BRVCDLesson>(context(), "Lesson").first();
  LessonEditorWindowController editor("LessonEditor", nullptr);
  editor.setStudentData(lesson->student());
  editor.setLessonData(lesson);
  ASSERT_TRUE(editor.window());
  // The new day goes in through the editor's own date field. The lesson moves from 2021-03-04 to
  // 2021-03-06, and clip.mov, which still lies in 2021-3-4 although its lesson's name is padded,
  // has to come along.
  editor.lessonDate()->setDateTime(QDateTime(QDate(2021, 3, 6), QTime(10, 0)));
  editor.updateLessonDetails();

  EXPECT_EQ(pathsOf("Lesson"), QStringList{"STUDENTS/Ann Lee/2021-03-06"});
  EXPECT_EQ(pathsOf("Video"),
            QStringList({"STUDENTS/Ann Lee/2021-03-06/clip.mov", "STUDENTS/Ann Lee/2021-03-06/swing.mov"}));
  EXPECT_FALSE(QFileInfo::exists(bundlePath + "/STUDENTS/Ann Lee/2021-3-4"));
  expectEveryRecordOnItsFile(2);
}

TEST_F(CaseVariantRename, AFolderRenamedOrSwitchedTakesItsVariantAlong) {
  for (const int segment : {0, 1}) {
    SCOPED_TRACE(segment ? "kind switch" : "rename");
    // Both passes share one library, so the first pass's records and folders have to go before the
    // second. Whatever stayed in "Swings" would be found by the check, and recreate() would count
    // more than its 2 videos.
    for (BRVCDSourceListItem *item : kill_test::all<BRVCDSourceListItem>(context(), "Model") +
                                         kill_test::all<BRVCDSourceListItem>(context(), "OtherFolder")) {
      context()->deleteObject(item);
    }
    save();
    QDir(bundlePath + "/MODELS").removeRecursively();
    QDir(bundlePath + "/OTHER").removeRecursively();
    QDir().mkpath(bundlePath + "/MODELS");
    QDir().mkpath(bundlePath + "/OTHER");
    recreate({"MODELS/Drills/a.mov", "MODELS/drills/b.mov"});
    ASSERT_EQ(pathsOf("Model").size(), 1);
    FolderEditorWindowController editor("FolderEditor", nullptr);
    editor.setModelData(kill_test::all<BRVCDModel>(context(), "Model").first());
    ASSERT_TRUE(editor.window());
    // Both passes type a new name; segment 1 also turns the model folder into an OtherFolder, so
    // rename and move to OTHER happen in one update.
    editor.folderName()->setText("Swings");
    editor.setSelectedSegment(segment);
    editor.updateModelFolderDetails();

    const QString folder = segment ? "OTHER/Swings" : "MODELS/Swings";
    EXPECT_EQ(pathsOf(segment ? "OtherFolder" : "Model"), QStringList{folder});
    EXPECT_EQ(pathsOf("Video"), QStringList({folder + "/a.mov", folder + "/b.mov"}));
    // The whole directory is listed, so a leftover "Drills" or "drills" would show up either way.
    // After a rename just "Swings" remains; after a switch MODELS is empty.
    EXPECT_EQ(QDir(bundlePath + "/MODELS").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              segment ? QStringList() : QStringList{"Swings"})
        << "the variant folder is gone";
    expectEveryRecordOnItsFile(2);
  }
}

} // namespace
