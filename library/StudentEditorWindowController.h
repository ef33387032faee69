#pragma once

#include "platform/contacts/Contact.h"
#include "platform/contacts/ContactStore.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/ui/ModalResponse.h"
#include "platform/ui/WindowController.h"

#include <QList>
#include <QPointer>

#include "shell/model/BRVCDStudent.h"
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BRVCDStudent;
class Error;
class QLabel;
namespace LibraryFolderPaths {
class FolderMoves;
}
class QLineEdit;
class QPushButton;

namespace Ui {
class StudentEditor;
}

inline const QString StudentEditorContextInfo = QStringLiteral("StudentEditorContextInfo");

// The student editor and its Contacts link. As a sheet (layout "StudentEditor") it shows the student's
// name, e-mail and phone from the linked card and edits the golf details; opening it repairs a broken
// link (by identifier, then by name, else a new card). Made with no layout, it serves the launch-time
// name sync: students whose linked card was renamed follow the card, and their folders (with every
// stored path below them) move to the new name.
class StudentEditorWindowController : public WindowController {
  Q_OBJECT
public:
  // A controller without a window (the launch-time sync).
  StudentEditorWindowController();
  explicit StudentEditorWindowController(const QString &windowNibName, QObject *parent = nullptr);
  ~StudentEditorWindowController() override;

  // The student shown (a `Student` record of the library).
  BRVCDStudent *studentData() const { return _studentData; }
  void setStudentData(BRVCDStudent *student) { _studentData = student; }
  bool showContinuationStyleButtons() const { return _showContinuationStyleButtons; }
  void setShowContinuationStyleButtons(bool show) { _showContinuationStyleButtons = show; }
  ContactStore *contactStore() const { return _contactStore.get(); }

  // ---- The sheet (StudentEditorWindowController_Sheet.cpp) ----
  // Outlets of the layout (valid once the window is loaded).
  QLabel *studentName() const;
  QLineEdit *studentEmailAddress() const;
  QLineEdit *studentPhoneNumber() const;
  QPushButton *sendEmailButton() const;
  QPushButton *viewInAddressBookButton() const;
  QLineEdit *handicapBeginning() const;
  QLineEdit *handicapCurrent() const;
  QLineEdit *currentGoals() const;
  QLineEdit *shotPattern() const;
  QLineEdit *physicalLimitations() const;
  QLineEdit *distances() const;
  QPushButton *cancelButton() const;
  QPushButton *saveButton() const;

  // Save (or Done): commits the field being edited, writes the details and ends the sheet with 1. A
  // handicap the field refuses keeps the sheet open.
  void acceptSheet(const ActionSender &sender = {});
  // Ends the sheet with 0; nothing is written (a link repaired on opening stays pending in the store).
  void cancelSheet(const ActionSender &sender = {});
  // Writes the six detail fields into the student and saves.
  void updateStudentDetails();
  // Shows the linked card in the desktop's contacts program (GNOME Contacts for an EDS card, the
  // handler of the card's file for the vCard folder).
  void viewInAddressBook(const ActionSender &sender = {});
  // A new e-mail to the shown address in the user's mail program.
  void sendEmail(const ActionSender &sender = {});

  // The handicaps' formatter: "0.0;0.0;+0.0" (a plus handicap, below zero, shows a "+"), -8 to 40.
  static NumberFormatter handicapFormatter();
  // A handicap text the formatter refused: logged, and the field keeps the focus. Always false.
  bool control(QWidget *control, const QString &didFailToFormatString, const QString &errorDescription);

  // The cards whose given and family names equal these (ignoring letter case); nullopt for a null or
  // empty forename. `error` tells a failed read of the address book from "no such card".
  std::optional<QList<Contact>> contactsWithForename(const QString &forename, const QString &surname,
                                                     Error *error = nullptr);
  // Saves a new card with the student's names (else the first two words of its title, else "Unknown
  // Student"). The card comes back with its identifier, or with none when it could not be saved.
  Contact addStudentToContacts(BRVCDStudent *student, Error *error = nullptr);

  // A sheet that stands alone (no parent window) reports its end here instead.
  void setStandaloneCompletion(std::function<void(ModalResponse)> completion) {
    _standaloneCompletion = std::move(completion);
  }

  // ---- Student folders (StudentEditorWindowController_Folders.cpp) ----
  // The folder (relative to the data bundle) of a student named `name` in `groupFolder`: the name as it
  // stands (blanks kept) made one safe path component. Empty when nothing usable is left of the name.
  static QString folderPathForStudentName(const QString &groupFolder, const QString &name);
  // Whether `relativePath` is already in use: something stands there on disk, or another student
  // (not `except`) has it as its folder.
  static bool isStudentFolderTaken(const QString &relativePath, const BRVCDStudent *except = nullptr);

  // The launch-time name sync: for each student linked to exactly one card whose given or family name
  // differs, the names follow the card, title and sort string become "forename surname", and the
  // student's folder moves to that name. Saves once, and only when a student changed.
  void verifyAddressBookLinks();

  // The cards with that identifier; nullopt for a null or empty identifier. `error` tells a failed read
  // of the address book from "no such card".
  std::optional<QList<Contact>> contactsWithUniqueIdentifier(const QString &identifier,
                                                             Error *error = nullptr);

  // Moves the student's folder from `fromOldBundlePath` to `toNewBundlePath` (both relative to the data
  // bundle) and re-roots the stored paths below it: the student, its lessons, their videos and posters.
  // A failed or refused move is logged and changes no stored path. The moves go through `moves`'
  // journal; nothing is saved (the caller commits the journal).
  void updateBundlePathsInStudentObject(BRVCDStudent *student, const QString &fromOldBundlePath,
                                        const QString &toNewBundlePath,
                                        LibraryFolderPaths::FolderMoves &moves);

protected:
  void loadWindow() override;
  void awakeFromNib() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Resolves the student's card, repairing the link when it can (none when the address book could
  // not be read or no card could be made).
  std::optional<Contact> resolveLinkedCard();
  void showCard(const std::optional<Contact> &card);
  // Reads a handicap field and shows the value formatted; false (and the failure reported) when the
  // formatter refuses the text.
  bool commitHandicapField(QLineEdit *field);
  void endSheet(ModalResponse code);

  std::shared_ptr<Ui::StudentEditor> _form; // shared: its deleter is made where the form is complete
  std::function<void(ModalResponse)> _standaloneCompletion;
  QPointer<BRVCDStudent> _studentData;
  bool _showContinuationStyleButtons = false;
  std::unique_ptr<ContactStore> _contactStore;
};
