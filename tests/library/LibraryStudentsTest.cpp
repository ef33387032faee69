// New Student from the library: the Contacts check, the new-student sheet on the library's window, and
// the student editor that follows it for the new student (also when its row is not shown); Edit on a
// student's row.
#include "library/StudentCreationWindowController.h"
#include "library/StudentEditorWindowController.h"
#include "platform/contacts/ContactStore.h"
#include "support/EditorSheetFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace library_test;

namespace {

// Runs New Student and Edit through the controller's actions and follows the sheets they put on
// the library's window. openNewStudentSheet returns the creator once its sheet is attached, create
// fills in and submits it, and waitForStudentEditor waits for the editor's sheet to take its
// place. Contacts and the sheets answer later, so the steps wait for a state instead of reading it
// directly.
class LibraryStudentsTest : public EditorSheetFixture {
protected:
  void SetUp() override {
    EditorSheetFixture::SetUp();
    // The base SetUp must run first, since root comes from it. The contacts folder then lies below
    // the test's own folder.
    UserDefaults::standardUserDefaults()->setString(root.filePath("contacts"), ContactsFolderPathUserDefault);
  }
  void TearDown() override {
    // The status set for testing is static, so it would outlive this test. Left at Denied, it
    // would give the next test an alert in place of the sheet.
    ContactStore::resetAuthorizationStatusForTesting();
    UserDefaults::standardUserDefaults()->removeObjectForKey(ContactsFolderPathUserDefault);
    EditorSheetFixture::TearDown();
  }
  // New Student… as the menu sends it; the sheet opens once Contacts has answered.
  StudentCreationWindowController *openNewStudentSheet() {
    controller->tryToPerform(QStringLiteral("addStudent:"));
    // ASSERT cannot be used in a function that returns a value, so failures are recorded with
    // EXPECT and the callers assert the returned pointer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->attachedSheet() != nullptr; }));
    StudentCreationWindowController *creator = controller->studentCreator();
    EXPECT_TRUE(creator);
    EXPECT_EQ(window->attachedSheet(), creator ? creator->window() : nullptr);
    return creator;
  }
  void create(StudentCreationWindowController *creator, const QString &first, const QString &last,
              bool byReturn = false) {
    creator->firstNameTextField()->setText(first);
    creator->lastNameTextField()->setText(last);
    // Return is sent to the last name field and must submit the sheet just as the button does.
    if (byReturn) {
      QTest::keyClick(creator->lastNameTextField(), Qt::Key_Return);
    } else {
      creator->createButton()->click();
    }
  }
  // Waits for the student editor to be the sheet on the library's window.
  StudentEditorWindowController *waitForStudentEditor() {
    const bool shown = QTest::qWaitFor([&] {
      // Both conditions are needed: the editor may exist while the creator's sheet is still the
      // one attached to the window.
      return controller->studentEditor() && window->attachedSheet() == controller->studentEditor()->window();
    });
    EXPECT_TRUE(shown);
    return shown ? controller->studentEditor() : nullptr;
  }
};

TEST_F(LibraryStudentsTest, ANewStudentIsSelectedAndItsDetailsSheetFollowsAsAContinuation) {
  StudentCreationWindowController *creator = openNewStudentSheet();
  ASSERT_TRUE(creator);
  create(creator, "Ann", "Lee");
  StudentEditorWindowController *editor = waitForStudentEditor();
  ASSERT_TRUE(editor);
  // The creator is released separately from the change of sheets, so its end gets a wait of its
  // own.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller->studentCreator() == nullptr; }));
  auto *ann = qobject_cast<BRVCDStudent *>(selectedItem());
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->title(), "Ann Lee");
  EXPECT_EQ(editor->studentData(), ann);
  // As a continuation the editor offers Done and no Cancel, because the student already exists;
  // Edit on a row gives Save and Cancel. isVisibleTo asks whether the button would show with its
  // window, even if that window is not on screen.
  EXPECT_EQ(editor->saveButton()->text(), "Done");
  EXPECT_FALSE(editor->cancelButton()->isVisibleTo(editor->window()));
  EXPECT_TRUE(isFolder("STUDENTS/Ann Lee"));

  // A typed minus is stored as a plus handicap: -1.5 becomes the text +1.5.
  editor->handicapCurrent()->setText("-1.5");
  editor->saveButton()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->attachedSheet() == nullptr; }));
  EXPECT_EQ(ann->handicapCurrent(), "+1.5");
  EXPECT_EQ(selectedItem(), ann);
  EXPECT_FALSE(context()->hasChanges());
}

TEST_F(LibraryStudentsTest, TheContinuationEditsTheNewStudentEvenWhenItsRowIsNotShown) {
  BRVCDStudent *bob = addStudent("Bob", "Stone");
  bob->setBundlePath("STUDENTS/Bob Stone");
  save();
  controller->refreshLibrary();
  // The filter leaves Bob's row in the list, so the new Zed Young gets none. The editor must
  // receive its student from the creation itself and not from the selection.
  controller->searchField()->setText("Bob");
  selectItems({bob});
  StudentCreationWindowController *creator = openNewStudentSheet();
  ASSERT_TRUE(creator);
  create(creator, "Zed", "Young", /*byReturn=*/true);
  StudentEditorWindowController *editor = waitForStudentEditor();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->studentData());
  // Two are Bob and Zed. A Return handled by both the field and the default button would make
  // three or raise an alert.
  EXPECT_EQ(all<BRVCDStudent>("Student").size(), 2) << "Return creates once";
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
  EXPECT_EQ(editor->studentData()->title(), "Zed Young");
  EXPECT_EQ(selectedItem(), bob) << "the hidden student's row cannot be selected; the selection stays";
}

TEST_F(LibraryStudentsTest, CancelOrRefusedContactsOpenNoEditor) {
  StudentCreationWindowController *creator = openNewStudentSheet();
  ASSERT_TRUE(creator);
  creator->cancelButton()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->attachedSheet() == nullptr; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller->studentCreator() == nullptr; }));
  // Gives the event loop one more turn after the creator is gone, so that an editor opened by a
  // queued call would be seen here.
  QTest::qWait(0);
  EXPECT_EQ(controller->studentEditor(), nullptr);
  EXPECT_TRUE(all<BRVCDStudent>("Student").isEmpty());

  // From here on the same action must end in an alert, with neither a sheet nor a creator.
  ContactStore::setAuthorizationStatusForTesting(ContactAuthorizationStatus::Denied);
  controller->tryToPerform(QStringLiteral("addStudent:"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.shownAlerts().isEmpty(); }));
  const AlertRequest alert = presenter.shownAlerts().first();
  EXPECT_EQ(alert.messageText, "Access to Contacts Required");
  EXPECT_TRUE(alert.informativeText.startsWith("Zembrix has been denied access to your Contacts, which is "
                                               "required to add a new Student.\n\nTo grant"));
  EXPECT_EQ(alert.buttonTitles, QStringList{"OK"});
  EXPECT_EQ(window->attachedSheet(), nullptr);
  EXPECT_EQ(controller->studentCreator(), nullptr);
}

TEST_F(LibraryStudentsTest, EditOnAStudentsRowOpensTheStudentEditor) {
  BRVCDStudent *bob = addStudent("Bob", "Stone");
  bob->setBundlePath("STUDENTS/Bob Stone");
  save();
  controller->refreshLibrary();
  selectItems({bob});
  controller->tryToPerform(QStringLiteral("editItemInLibrary:"));
  StudentEditorWindowController *editor = waitForStudentEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->studentData(), bob);
  EXPECT_TRUE(editor->cancelButton()->isVisibleTo(editor->window()));
  EXPECT_EQ(editor->saveButton()->text(), "Save");
  // The text is changed in the editor before Cancel, so the empty value read from bob afterwards
  // shows that fields are not written as they are typed.
  editor->shotPattern()->setText("Draw");
  editor->cancelButton()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->attachedSheet() == nullptr; }));
  EXPECT_TRUE(bob->shotPattern().isEmpty()) << "Cancel writes nothing";
}

} // namespace
