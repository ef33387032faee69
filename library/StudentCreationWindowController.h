#pragma once

// The sheet in which the user adds a student: picked from the address book or typed in (then a new
// card is saved for it). It refuses an empty first name, a typed name that already has a card, a name
// that already belongs to a student and a name whose folder is taken; on success it makes the Student
// under STUDENTS with its folder and tells its delegate. The delegate ends the sheet.

#include "platform/contacts/ContactPicker.h"
#include "platform/contacts/ContactStore.h"
#include "platform/ui/WindowController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class BRVCDStudent;
class BRVCDVideoGroup;
class Error;
class QLineEdit;
class QPushButton;
class StudentCreationWindowController;

namespace Ui {
class StudentCreationWindow;
}

class StudentCreationWindowControllerDelegate {
public:
  virtual ~StudentCreationWindowControllerDelegate() = default;
  // Once per sheet: YES when a student was made (in `studentData`), NO when the user cancelled or it
  // could not be made.
  virtual void studentCreationWindowController(StudentCreationWindowController *controller,
                                               bool didFinishCreatingNewRecord) = 0;
};

class StudentCreationWindowController : public WindowController, public ContactPickerDelegate {
  Q_OBJECT
public:
  explicit StudentCreationWindowController(
      const QString &windowNibName = QStringLiteral("StudentCreationWindow"), QObject *parent = nullptr);
  ~StudentCreationWindowController() override;

  StudentCreationWindowControllerDelegate *delegate() const { return _delegate; }
  void setDelegate(StudentCreationWindowControllerDelegate *delegate) { _delegate = delegate; }
  // The student made by Create; null until then.
  BRVCDStudent *studentData() const;
  ContactStore *contactStore() const { return _contactStore.get(); }
  // The picker while it is shown.
  ContactPicker *contactPicker() const { return _contactPicker; }

  // The linked card's names and identifier (the identifier is null while no card is linked).
  QString abForeName() const { return _abForeName; }
  QString abSurname() const { return _abSurname; }
  QString abUniqueIdentifier() const { return _abUniqueIdentifier; }

  // Outlets of the layout (valid once the window is loaded).
  QWidget *containerView() const;
  QLineEdit *firstNameTextField() const;
  QLineEdit *lastNameTextField() const;
  QLineEdit *phoneNumberTextField() const;
  QLineEdit *emailAddressTextField() const;
  QPushButton *lookupButton() const;
  QPushButton *cancelButton() const;
  QPushButton *createButton() const;

  void lookupInContacts(const ActionSender &sender = {});
  void showContactPicker(QWidget *view);
  // ContactPickerDelegate
  void contactPicker(ContactPicker *picker, const Contact &didSelectContact) override;
  void contactPickerDidClose(ContactPicker *picker) override;
  // A name field's text changed by the user: a name that no longer matches the linked card unlinks it.
  void controlTextDidChange();
  void createEntry(const ActionSender &sender = {});
  void cancelEntry(const ActionSender &sender = {});
  // The cards whose given and family names equal these, ignoring letter case (an empty forename is
  // searched as well). `error` tells an unreadable address book from "no such card".
  QList<Contact> contactsWithForename(const QString &forename, const QString &surname,
                                      Error *error = nullptr);
  // Makes the Student from the linked names under STUDENTS, saves and makes its folder. False (and
  // nothing made) without a STUDENTS group or a usable, free folder.
  bool storeNewStudentDetails();

protected:
  void loadWindow() override;
  void awakeFromNib() override;

private:
  void showAlert(const QString &message, const QString &information);
  // The STUDENTS group; null (logged) unless exactly one exists.
  static BRVCDVideoGroup *studentsGroup();
  // The name the student gets from the linked names.
  QString studentName() const;
  // The student's folder for `name`, refusing (with its alert) one that is unusable or taken.
  std::optional<QString> checkedFolderForName(BRVCDVideoGroup *group, const QString &name);

  std::unique_ptr<Ui::StudentCreationWindow> _form;
  StudentCreationWindowControllerDelegate *_delegate = nullptr;
  QPointer<QObject> _studentData; // a BRVCDStudent
  std::unique_ptr<ContactStore> _contactStore;
  QPointer<ContactPicker> _contactPicker;
  QString _abForeName;
  QString _abSurname;
  QString _abUniqueIdentifier;
};
