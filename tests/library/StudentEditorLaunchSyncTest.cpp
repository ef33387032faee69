// The launch-time name sync of the student editor: students follow renamed Contacts cards, and
// their folders move with every stored path below them.
#include "library/StudentEditorWindowController.h"

#include "platform/contacts/ContactStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/FileManagerNLTExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the global
// namespace where QString lives, not in the unnamed one below. Without it a failed comparison
// would print a QString as a container of characters instead of readable text.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

// Counts lines, not occurrences: a line that holds the needle twice adds one. The sum runs over
// all matching log files, so callers here take a count before the sync and compare the difference
// afterwards. A file that cannot be opened adds nothing, and a missing folder gives 0.
int countLogLines(const QString &needle) {
  const QDir logs(QDir(NLTExtensions::nlt_appSupportDirectory()).filePath("Logs"));
  int n = 0;
  for (const QString &name : logs.entryList({"Zembrix Log *.log"}, QDir::Files)) {
    QFile file(logs.filePath(name));
    if (file.open(QIODevice::ReadOnly)) {
      for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        n += line.contains(needle) ? 1 : 0;
      }
    }
  }
  return n;
}

// The parent folders are made first because opening a QFile does not create them. A failed ASSERT
// leaves only this helper, not the test that called it. The file's content is its own path, so
// files made for different paths differ.
void touch(const QString &path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(path.toUtf8());
}

// Gives each test a real store, data bundle and contacts folder below one temporary directory. The
// tests share an order: add students, saveFixture(), write cards, run the sync, then compare
// records, disk and the number of saves.
class StudentEditorLaunchSyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    auto *defaults = UserDefaults::standardUserDefaults();
    // Both paths are in place before the stack is built and before the workspace is asked for its
    // bundle, so that neither starts from another location.
    defaults->setString(root.path(), BundlePathUserDefault);
    defaults->setString(root.filePath("contacts"), ContactsFolderPathUserDefault);
    QDir().mkpath(root.filePath("contacts"));
    BRVCoreDataStack::Hooks hooks;
    // Replaces the end of the process with a test failure. FAIL() returns only from the lambda, so
    // SetUp goes on and the null check on the context below is what stops it.
    hooks.exitProcess = [](int status) { FAIL() << "store could not be opened: " << status; };
    stack = std::make_unique<BRVCoreDataStack>(hooks);
    BRVCoreDataStack::setApplicationStack(stack.get());
    context = stack->managedObjectContext();
    ASSERT_NE(context, nullptr);
    bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
    group = insert<BRVCDVideoGroup>("VideoGroup");
    group->setTitle("STUDENTS");
    group->setBundlePath("STUDENTS");
    // Every save of the context is counted, the fixture's own included, which is why saveFixture()
    // sets the count back to 0.
    QObject::connect(context, &ManagedObjectContext::didSave, [this] { ++saves; });
  }
  void TearDown() override {
    // The shared pointer is cleared before the stack it points to is destroyed. The two defaults
    // are removed because the defaults object is shared with the other tests in the process.
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    UserDefaults::standardUserDefaults()->removeObjectForKey(BundlePathUserDefault);
    UserDefaults::standardUserDefaults()->removeObjectForKey(ContactsFolderPathUserDefault);
  }

  // The cast gives null when the entity's class is not T. An ASSERT cannot be used in a function
  // that returns a value, so the mismatch is recorded with EXPECT and null is returned.
  template <class T> T *insert(const char *entity) {
    auto *object = dynamic_cast<T *>(
        context->insertNewObjectForEntity(stack->managedObjectModel()->entityNamed(entity)));
    EXPECT_NE(object, nullptr) << entity;
    return object;
  }

  // A student "<forename> <surname>" in STUDENTS with one lesson holding one video and its poster, on
  // disk as in the store.
  BRVCDStudent *addStudent(const QString &forename, const QString &surname, const QString &cardID) {
    auto *student = insert<BRVCDStudent>("Student");
    const QString name = forename + " " + surname;
    student->setAbForename(forename);
    student->setAbSurname(surname);
    student->setAbUniqueIdentifier(cardID);
    student->setTitle(name);
    student->setSortString(name);
    // Paths are stored relative to the bundle, and lesson, movie and poster each repeat the
    // student's folder: "Ann", "Lee" gives "STUDENTS/Ann Lee", then "STUDENTS/Ann
    // Lee/2026-12-01/swing.mov". A rename therefore has to rewrite all of them.
    student->setBundlePath("STUDENTS/" + name);
    student->setGroup(group);
    auto *lesson = insert<BRVCDLesson>("Lesson");
    lesson->setBundlePath("STUDENTS/" + name + "/2026-12-01");
    lesson->setStudent(student);
    auto *video = insert<BRVCDVideo>("Video");
    video->setBundlePath(lesson->bundlePath() + "/swing.mov");
    video->setPosterImageFileName(lesson->bundlePath() + "/swing.png");
    video->setLesson(lesson);
    touch(bundle + "/" + video->bundlePath());
    touch(bundle + "/" + video->posterImageFileName());
    return student;
  }

  // The file name and the UID are independent, so two files can carry the same UID. The file is
  // closed when the function returns, so a sync started afterwards reads the whole card.
  void writeCard(const QString &file, const QString &uid, const QString &given, const QString &family) {
    QFile out(root.filePath("contacts/" + file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The N property puts the family name first, hence the argument order: given "Annie" and
    // family "Lee" become "N:Lee;Annie;;;". The values are not escaped, so a semicolon in a name
    // would start the next field.
    out.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:%2;%3;;;\r\nEND:VCARD\r\n")
                  .arg(uid, family, given)
                  .toUtf8());
  }

  // Commits what the test has prepared and restarts the count, so that a later value of saves, and
  // a later hasChanges(), speak only of the sync.
  void saveFixture() {
    Error error;
    ASSERT_TRUE(context->save(&error)) << error.description().toStdString();
    saves = 0;
  }

  // Declared first and so destroyed last: the folder is still there while the stack that keeps its
  // store in use goes away.
  QTemporaryDir root;
  std::unique_ptr<BRVCoreDataStack> stack;
  ManagedObjectContext *context = nullptr;
  QString bundle;
  BRVCDVideoGroup *group = nullptr;
  int saves = 0;
};

// One card changes the given name and the other the family name, and both are handled in a single
// run. This shows that either part triggers the rename and that the save is shared, not made once
// per student.
TEST_F(StudentEditorLaunchSyncTest, RenamedCardsRenameStudentsMoveFoldersAndSaveOnce) {
  BRVCDStudent *ann = addStudent("Ann", "Lee", "card-ann");
  BRVCDStudent *bo = addStudent("Bo", "Park", "card-bo");
  BRVCDVideo *video = ann->lessons().first()->videos().first();
  // A poster kept outside the lesson folder follows its movie into the new folder.
  touch(bundle + "/OTHER/ann-poster.png");
  video->setPosterImageFileName("OTHER/ann-poster.png");
  saveFixture();
  writeCard("ann.vcf", "card-ann", "Annie", "Lee");
  writeCard("bo.vcf", "card-bo", "Bo", "Park-Kim");

  StudentEditorWindowController().verifyAddressBookLinks();

  EXPECT_EQ(ann->abForename(), "Annie");
  EXPECT_EQ(ann->abSurname(), "Lee");
  EXPECT_EQ(ann->primitiveValueForKey("title").toString(), "Annie Lee");
  EXPECT_EQ(ann->sortString(), "Annie Lee");
  EXPECT_EQ(ann->bundlePath(), "STUDENTS/Annie Lee");
  EXPECT_EQ(ann->lessons().first()->bundlePath(), "STUDENTS/Annie Lee/2026-12-01");
  EXPECT_EQ(video->bundlePath(), "STUDENTS/Annie Lee/2026-12-01/swing.mov");
  // Only the file name survives from "OTHER/ann-poster.png"; the folder in front of it becomes
  // that of the movie.
  EXPECT_EQ(video->posterImageFileName(), "STUDENTS/Annie Lee/2026-12-01/ann-poster.png");
  // The video no longer names swing.png, so finding that file in the new place shows that the
  // folder moved as a whole and not just the files the records list.
  EXPECT_TRUE(QFileInfo::exists(bundle + "/STUDENTS/Annie Lee/2026-12-01/swing.mov"));
  EXPECT_TRUE(QFileInfo::exists(bundle + "/STUDENTS/Annie Lee/2026-12-01/swing.png"))
      << "moved with the folder";
  EXPECT_TRUE(QFileInfo::exists(bundle + "/STUDENTS/Annie Lee/2026-12-01/ann-poster.png"));
  EXPECT_FALSE(QFileInfo::exists(bundle + "/STUDENTS/Ann Lee"));
  EXPECT_FALSE(QFileInfo::exists(bundle + "/OTHER/ann-poster.png"));
  EXPECT_EQ(bo->bundlePath(), "STUDENTS/Bo Park-Kim");
  EXPECT_EQ(bo->lessons().first()->videos().first()->posterImageFileName(),
            "STUDENTS/Bo Park-Kim/2026-12-01/swing.png");
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(context->hasChanges());
}

// Four ways to have no single changed card: an empty identifier, an identifier no card has, one
// shared by two cards, and one card whose name is unchanged. The unrelated card shares the
// forename "No" with the unlinked student, so a match by name would show up here.
TEST_F(StudentEditorLaunchSyncTest, StudentsWithoutExactlyOneChangedCardAreLeftAlone) {
  BRVCDStudent *unlinked = addStudent("No", "Card", "");
  BRVCDStudent *missing = addStudent("Gone", "Card", "card-gone");
  BRVCDStudent *twice = addStudent("Two", "Cards", "card-twice");
  BRVCDStudent *same = addStudent("Same", "Name", "card-same");
  saveFixture();
  writeCard("a.vcf", "card-twice", "Other", "Name");
  writeCard("b.vcf", "card-twice", "Third", "Name");
  writeCard("c.vcf", "card-same", "Same", "Name");
  writeCard("d.vcf", "unrelated", "No", "Renamed");
  // A save attempted without changes writes this line but does not raise saves, so the log is the
  // only place where such an attempt shows.
  const int cancelled = countLogLines("Cancelling save due to MOC not having any changes.");

  StudentEditorWindowController().verifyAddressBookLinks();

  for (BRVCDStudent *student : {unlinked, missing, twice, same}) {
    // The expected path is built from the current names, so this would also hold if a name and its
    // folder had both changed. The check of "Two" after the loop rules that out for the student
    // with two cards.
    EXPECT_EQ(student->bundlePath(), "STUDENTS/" + student->abForename() + " " + student->abSurname());
    EXPECT_TRUE(QFileInfo::exists(bundle + "/" + student->bundlePath()));
  }
  EXPECT_EQ(twice->abForename(), "Two");
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(context->hasChanges());
  EXPECT_EQ(countLogLines("Cancelling save due to MOC not having any changes."), cancelled)
      << "no save was tried";
}

// Cards other address books write without a structured name.
TEST_F(StudentEditorLaunchSyncTest, CardWithoutStructuredNameUsesItsFormattedNameOrChangesNothing) {
  struct Case {
    const char *name;
    QByteArray nameLines; // the card's name properties
    QString expectedTitle;
    int expectedSaves;
  };
  // Each round starts from "Jane Dow". "FN:Jane Doe" differs by one letter, which gives the new
  // title and one save. An N made only of separators and an FN holding a space count as no name,
  // so the student stays as it was.
  const Case cases[] = {
      {"FN only", "FN:Jane Doe\r\n", "Jane Doe", 1},
      {"no names", "", "Jane Dow", 0},
      {"empty N and blank FN", "N:;;;;\r\nFN: \r\n", "Jane Dow", 0},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString uid = QStringLiteral("card-%1").arg(++index);
    BRVCDStudent *student = addStudent("Jane", "Dow", uid);
    saveFixture();
    QFile out(root.filePath("contacts/" + uid + ".vcf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\n" + c.nameLines + "END:VCARD\r\n");
    // The card must be flushed to disk before the sync reads it. Unlike in writeCard(), the QFile
    // lives on until the end of the round, where it also removes the card.
    out.close();

    StudentEditorWindowController().verifyAddressBookLinks();

    EXPECT_EQ(student->primitiveValueForKey("title").toString(), c.expectedTitle);
    EXPECT_EQ(student->sortString(), c.expectedTitle);
    EXPECT_EQ(student->bundlePath(), "STUDENTS/" + c.expectedTitle);
    EXPECT_TRUE(QFileInfo::exists(bundle + "/" + student->bundlePath()));
    EXPECT_EQ(saves, c.expectedSaves);
    EXPECT_FALSE(context->hasChanges());
    // The path is taken while the student still exists. Record, folder and card all go, because
    // the next round uses the same name again and would otherwise meet what this one left.
    const QString folder = bundle + "/" + student->bundlePath();
    context->deleteObject(student);
    saveFixture();
    QDir(folder).removeRecursively();
    out.remove();
  }
}

TEST_F(StudentEditorLaunchSyncTest, HostileCardNameStaysOneFolderInsideStudents) {
  BRVCDStudent *student = addStudent("Eve", "Smith", "card-eve");
  // A stored poster path that climbs out of the bundle never moves the file it names.
  touch(root.filePath("stray.png"));
  student->lessons().first()->videos().first()->setPosterImageFileName("../stray.png");
  saveFixture();
  writeCard("eve.vcf", "card-eve", "../../../Outside", "x/..");

  StudentEditorWindowController().verifyAddressBookLinks();

  EXPECT_EQ(student->abForename(), "../../../Outside");
  EXPECT_EQ(student->primitiveValueForKey("title").toString(), "../../../Outside x/..");
  const QString folder = student->bundlePath();
  EXPECT_TRUE(folder.startsWith("STUDENTS/")) << folder.toStdString();
  // mid(9) drops the nine characters of "STUDENTS/", so a slash in the rest would mean a nested
  // folder.
  EXPECT_FALSE(folder.mid(9).contains('/')) << "one component below STUDENTS: " << folder.toStdString();
  EXPECT_TRUE(QFileInfo(bundle + "/" + folder).isDir());
  EXPECT_TRUE(QFileInfo::exists(bundle + "/" + folder + "/2026-12-01/swing.mov"));
  // "Outside x" is the folder component the name would yield if its slashes were taken as
  // separators; it is looked for in the temporary root and at the top of the bundle.
  EXPECT_FALSE(QFileInfo::exists(root.filePath("Outside x")));
  EXPECT_FALSE(QFileInfo::exists(bundle + "/Outside x"));
  EXPECT_TRUE(QFileInfo::exists(root.filePath("stray.png")));
  // Hidden entries are included because a folder name that begins with a dot is hidden on Unix. A
  // count of 1 means the old folder is gone and no second one was made.
  EXPECT_EQ(QDir(bundle + "/STUDENTS").entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(StudentEditorLaunchSyncTest, FolderOutsideAGroupIsNotMoved) {
  BRVCDStudent *student = addStudent("Lone", "Rider", "card-lone");
  // Folder and record are moved to the top of the bundle together, while the lesson keeps its path
  // below STUDENTS. That mismatch makes any rewriting of stored paths visible at the end.
  QDir(bundle).rename("STUDENTS/Lone Rider", "Lone Rider");
  student->setBundlePath("Lone Rider");
  saveFixture();
  writeCard("lone.vcf", "card-lone", "Lonely", "Rider");
  const int refused = countLogLines("Refused to move the student folder Lone Rider to ");

  StudentEditorWindowController().verifyAddressBookLinks();

  EXPECT_EQ(countLogLines("Refused to move the student folder Lone Rider to "), refused + 1);
  EXPECT_EQ(student->bundlePath(), "Lone Rider");
  EXPECT_TRUE(QFileInfo::exists(bundle + "/Lone Rider/2026-12-01/swing.mov"));
  EXPECT_EQ(student->lessons().first()->bundlePath(), "STUDENTS/Lone Rider/2026-12-01")
      << "no stored path changed";
}

TEST_F(StudentEditorLaunchSyncTest, ExistingTargetFolderFailsTheMoveAndKeepsEveryPath) {
  BRVCDStudent *student = addStudent("Kim", "Ho", "card-kim");
  touch(bundle + "/STUDENTS/Kimberly Ho/keep.txt");
  saveFixture();
  writeCard("kim.vcf", "card-kim", "Kimberly", "Ho");
  // Any line with "Error: " counts, so the comparison below also proves that the failed move is
  // logged once and brings no further errors.
  const int errors = countLogLines("Error: ");

  StudentEditorWindowController().verifyAddressBookLinks();

  EXPECT_EQ(countLogLines("Error: "), errors + 1);
  EXPECT_EQ(student->bundlePath(), "STUDENTS/Kim Ho");
  EXPECT_EQ(student->lessons().first()->videos().first()->bundlePath(),
            "STUDENTS/Kim Ho/2026-12-01/swing.mov");
  EXPECT_TRUE(QFileInfo::exists(bundle + "/STUDENTS/Kim Ho/2026-12-01/swing.mov"));
  EXPECT_TRUE(QFileInfo::exists(bundle + "/STUDENTS/Kimberly Ho/keep.txt"));
  // The existing folder keeps its own file and receives nothing from the student's, so the two
  // were not merged.
  EXPECT_FALSE(QFileInfo::exists(bundle + "/STUDENTS/Kimberly Ho/2026-12-01"));
  EXPECT_EQ(student->primitiveValueForKey("title").toString(), "Kimberly Ho")
      << "the names follow the card all the same";
  EXPECT_EQ(saves, 1);
}

TEST_F(StudentEditorLaunchSyncTest, CardNamesBecomeFolderNamesByTheLibrarysRuleAndNeverAClaimedFolder) {
  BRVCDStudent *slash = addStudent("Al", "Bo", "card-al");
  BRVCDStudent *clash = addStudent("Cy", "Do", "card-cy");
  // A student whose folder is gone from disk still owns its path.
  auto *owner = insert<BRVCDStudent>("Student");
  owner->setTitle("Cyrus Do");
  owner->setBundlePath("STUDENTS/Cyrus Do");
  owner->setGroup(group);
  saveFixture();
  writeCard("al.vcf", "card-al", "A/l", "B:o");
  writeCard("cy.vcf", "card-cy", "Cyrus", "Do");

  StudentEditorWindowController().verifyAddressBookLinks();

  EXPECT_EQ(slash->bundlePath(), "STUDENTS/A_l B_o") << "\"/\" and \":\" become \"_\" as in file names";
  EXPECT_TRUE(QFileInfo::exists(bundle + "/STUDENTS/A_l B_o/2026-12-01/swing.mov"));
  // The folder stays where it was although the title follows the card, so from here on folder name
  // and title differ.
  EXPECT_EQ(clash->bundlePath(), "STUDENTS/Cy Do");
  EXPECT_TRUE(QFileInfo::exists(bundle + "/STUDENTS/Cy Do/2026-12-01/swing.mov"));
  EXPECT_FALSE(QFileInfo::exists(bundle + "/STUDENTS/Cyrus Do"));
  EXPECT_EQ(clash->primitiveValueForKey("title").toString(), "Cyrus Do");
}

} // namespace
