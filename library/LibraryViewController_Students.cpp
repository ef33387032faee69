// New students from the library: the Contacts check, the new-student sheet, and the student editor
// that follows it (also opened by Edit on a student's row).
#include "library/LibraryViewController.h"

#include "library/BRVSourceList.h"
#include "library/StudentCreationWindowController.h"
#include "library/StudentEditorWindowController.h"
#include "platform/contacts/ContactStore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "shell/model/BRVCDStudent.h"

#include <QPointer>

namespace {

// The delay before the student editor follows a new student: the creation sheet has left by then.
constexpr int kContinuationDelayMs = 100;

} // namespace

void LibraryViewController::setUpStudents() {
  registerAction(QStringLiteral("addStudent:"), this, &LibraryViewController::addStudent);
}

void LibraryViewController::addStudent(const ActionSender &) {
  QPointer<LibraryViewController> weak(this);
  // The answer comes on the main queue, later.
  ContactStore::requestAccess([weak](bool granted, const Error &error) {
    if (!weak) {
      return;
    }
    if (granted && error.isNull()) {
      weak->_addStudentAfterPermissionCheck();
    } else {
      weak->showNoContactsPermissionAlert();
    }
  });
}

void LibraryViewController::showNoContactsPermissionAlert() {
  // Linux has no privacy settings pane to send the user to, so the alert has only its OK button.
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Access to Contacts Required")));
  alert.setInformativeText(
      localizedString(QStringLiteral(
          "Zembrix has been denied access to your Contacts, which is required to add a new Student.")) +
      QStringLiteral("\n\n") +
      localizedString(QStringLiteral(
          "To grant access, visit the Security & Privacy tab of the Privacy pane in System "
          "Preferences, and make sure Zembrix is granted permission in the Contacts section.")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.runModal();
}

void LibraryViewController::_addStudentAfterPermissionCheck() {
  AppWindow *window = libraryWindow();
  if (!window || !canBeginLibrarySheet()) {
    return;
  }
  dropStudentCreator();
  _studentCreator =
      std::make_unique<StudentCreationWindowController>(QStringLiteral("StudentCreationWindow"));
  _studentCreator->setDelegate(this);
  // No completion: the sheet ends through its delegate call.
  window->beginSheet(_studentCreator->window());
}

void LibraryViewController::studentCreationWindowController(StudentCreationWindowController *controller,
                                                            bool didFinishCreatingNewRecord) {
  if (!controller) {
    return;
  }
  // The new student itself, not whatever row is selected later: the row may be hidden (collapsed,
  // filtered out) and the creator is gone by the time the editor opens.
  QPointer<BRVCDStudent> student = didFinishCreatingNewRecord ? controller->studentData() : nullptr;
  if (didFinishCreatingNewRecord) {
    refreshLibrary();
    selectAndRevealItem(student);
    QPointer<LibraryViewController> weak(this);
    Dispatch::performInDefaultMode(
        [weak, student] {
          if (weak && student) {
            weak->showStudentEditorAsContinuationSheet(student);
          }
        },
        kContinuationDelayMs, this);
  }
  AppWindow *sheet = controller->window();
  if (AppWindow *window = libraryWindow(); window && sheet && window->attachedSheet() == sheet) {
    window->endSheet(sheet);
  }
  if (sheet) {
    sheet->orderOut();
  }
  if (_studentCreator.get() == controller) {
    dropStudentCreator();
  }
}

void LibraryViewController::dropStudentCreator() {
  // It may be inside its own button's click: it goes once that has returned.
  if (_studentCreator) {
    _studentCreator->setDelegate(nullptr);
    _studentCreator.release()->deleteLater();
  }
}

void LibraryViewController::showStudentEditorAsContinuationSheet(BRVCDStudent *student) {
  openStudentEditor(student, true);
}

void LibraryViewController::openStudentEditor(BRVCDStudent *student, bool continuation) {
  if (!student || !canBeginLibrarySheet()) {
    return;
  }
  _studentEditor = std::make_unique<StudentEditorWindowController>(QStringLiteral("StudentEditor"));
  _studentEditor->setStudentData(student);
  _studentEditor->setShowContinuationStyleButtons(continuation);
  beginLibrarySheet(_studentEditor.get(), StudentEditorContextInfo);
}
