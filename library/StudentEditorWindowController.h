#pragma once

#include "platform/contacts/Contact.h"
#include "platform/contacts/ContactStore.h"
#include "platform/ui/WindowController.h"

#include <QList>
#include <QPointer>

#include "shell/BRVCDStudent.h"
#include <QString>

#include <memory>
#include <optional>

class BRVCDStudent;

// The student editor and its Contacts link. Made with no layout, it serves the launch-time name sync:
// students whose linked card was renamed follow the card, and their folders (with every stored path
// below them) move to the new name.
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

  // The launch-time name sync: for each student linked to exactly one card whose given or family name
  // differs, the names follow the card, title and sort string become "forename surname", and the
  // student's folder moves to that name. Saves once, and only when a student changed.
  void verifyAddressBookLinks();

  // The cards with that identifier; nullopt for a null or empty identifier.
  std::optional<QList<Contact>> contactsWithUniqueIdentifier(const QString &identifier);

  // Moves the student's folder from `fromOldBundlePath` to `toNewBundlePath` (both relative to the data
  // bundle) and re-roots the stored paths below it: the student, its lessons, their videos and posters.
  // A failed or refused move is logged and changes no stored path. Nothing is saved.
  void updateBundlePathsInStudentObject(BRVCDStudent *student, const QString &fromOldBundlePath,
                                        const QString &toNewBundlePath);

private:
  QPointer<BRVCDStudent> _studentData;
  bool _showContinuationStyleButtons = false;
  std::unique_ptr<ContactStore> _contactStore;
};
