#include "library/StudentEditorWindowController.h"

#include "library/LibraryFolderPaths.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PathGuard.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"

#include <QHash>

namespace {

const QStringList cardKeys = {ContactKeys::Identifier, ContactKeys::GivenName, ContactKeys::FamilyName,
                              ContactKeys::EmailAddresses, ContactKeys::PhoneNumbers};

using LibraryFolderPaths::joined;
using LibraryFolderPaths::parentOf;

} // namespace

StudentEditorWindowController::StudentEditorWindowController() : WindowController(QString()) {}

StudentEditorWindowController::StudentEditorWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {}

StudentEditorWindowController::~StudentEditorWindowController() = default;

std::optional<QList<Contact>>
StudentEditorWindowController::contactsWithUniqueIdentifier(const QString &identifier, Error *error) {
  if (identifier.isEmpty()) {
    return std::nullopt;
  }
  if (!_contactStore) {
    _contactStore = std::make_unique<ContactStore>();
  }
  // Errors (access refused, an unreadable folder) come back as no cards, and in `error`.
  return _contactStore->unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsWithIdentifiers({identifier}), cardKeys, error);
}

void StudentEditorWindowController::verifyAddressBookLinks() {
  _contactStore = std::make_unique<ContactStore>();
  const auto students = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDStudent>(
      QStringLiteral("Student"), nullptr, nullptr);
  if (!students) {
    return;
  }
  // One pass over the address book serves every student: a library of thousands of students would
  // otherwise read the card folder once per student at every launch. Unreadable cards or refused
  // access leave the index empty, so every student is skipped.
  QHash<QString, QList<Contact>> cardsByIdentifier;
  _contactStore->enumerateContactsWithFetchRequest(ContactFetchRequest{cardKeys, std::nullopt}, nullptr,
                                                   [&cardsByIdentifier](const Contact &card, bool *) {
                                                     cardsByIdentifier[card.identifier()].append(card);
                                                   });
  bool anyChanged = false;
  // Every folder move of the sync goes through one journal, committed by the one save.
  BRVFileJournal journal(QStringLiteral("Contacts name sync"));
  LibraryFolderPaths::FolderMoves moves(journal);
  for (BRVCDStudent *student : *students) {
    const QString identifier = student->abUniqueIdentifier();
    if (identifier.isEmpty()) {
      continue;
    }
    const QList<Contact> cards = cardsByIdentifier.value(identifier);
    if (cards.size() != 1) {
      continue;
    }
    const Contact &card = cards.first();
    if (card.givenName().trimmed().isEmpty() && card.familyName().trimmed().isEmpty()) {
      continue; // a card that names nobody would blank the student's names
    }
    bool changed = false;
    // A missing name differs from any card name, an empty one included.
    const QVariant forename = student->valueForKey(QStringLiteral("abForename"));
    if (forename.isNull() || forename.toString() != card.givenName()) {
      student->setValueForKey(card.givenName(), QStringLiteral("abForename"));
      changed = true;
    }
    const QVariant surname = student->valueForKey(QStringLiteral("abSurname"));
    if (surname.isNull() || surname.toString() != card.familyName()) {
      student->setValueForKey(card.familyName(), QStringLiteral("abSurname"));
      changed = true;
    }
    if (!changed) {
      continue;
    }
    anyChanged = true;
    const QString name = Format::string(QStringLiteral("%@ %@"), {card.givenName(), card.familyName()});
    student->setTitle(name);
    student->setSortString(name);

    // The card's name becomes a folder name: one safe path component, and the folder must stay inside
    // the STUDENTS folder it is in.
    const QString oldPath = student->bundlePath();
    const QString studentsFolder = parentOf(oldPath);
    const QString newPath = folderPathForStudentName(studentsFolder, name);
    const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
    if (bundle.isEmpty() || newPath.isEmpty() ||
        !PathGuard::isStrictlyInside(joined(bundle, newPath), joined(bundle, studentsFolder), false)) {
      BRVExtensions::logStringToFile(QStringLiteral("Refused to move the student folder %@ to %@"),
                                     {oldPath, newPath});
      continue;
    }
    // A folder on disk makes the move fail (it never replaces); one that another student claims but
    // that is not there would be shared once this one moved in.
    if (newPath != oldPath && !FileSystem::itemExists(joined(bundle, newPath)) &&
        isStudentFolderTaken(newPath, student)) {
      BRVExtensions::logStringToFile(
          QStringLiteral("%@: %@"),
          {localizedString(QStringLiteral("Error")),
           QStringLiteral("Another student already has the folder %1").arg(newPath)});
      continue;
    }
    updateBundlePathsInStudentObject(student, oldPath, newPath, moves);
  }
  if (!anyChanged) {
    return;
  }
  moves.removeLeftFoldersAfterSave();
  LibraryFolderPaths::commitOrSave(journal);
}

void StudentEditorWindowController::updateBundlePathsInStudentObject(BRVCDStudent *student,
                                                                     const QString &fromOldBundlePath,
                                                                     const QString &toNewBundlePath,
                                                                     LibraryFolderPaths::FolderMoves &moves) {
  if (!student || !moves.move(fromOldBundlePath, toNewBundlePath)) {
    return;
  }
  student->setBundlePath(toNewBundlePath);
  // Lessons (and videos) whose folders lie elsewhere, as after the re-creation merged "Jane Doe" and
  // "jane doe" into one student, follow one by one.
  for (BRVCDLesson *lesson : student->lessons()) {
    const QString lessonPath = moves.follow(lesson->bundlePath(), toNewBundlePath);
    if (lessonPath.isEmpty()) {
      continue; // a lesson without a folder has no videos to re-root onto it
    }
    lesson->setBundlePath(lessonPath);
    LibraryFolderPaths::followVideos(moves, lesson->videos(), lessonPath);
  }
}
