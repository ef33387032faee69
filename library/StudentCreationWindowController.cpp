/*
 * Runs the sheet that makes a new student, typed in by hand or taken from a card in Contacts.
 * Picking a card fills the fields and sets _abUniqueIdentifier, which marks the entry as linked;
 * editing either name drops the link. createEntry checks the entry, saves a new card if it is
 * unlinked, and has storeNewStudentDetails make the record from _abForeName, _abSurname and
 * _abUniqueIdentifier, so these must be set first. The delegate hears the outcome last, also for a
 * cancelled entry; a refusal shown in an alert tells it nothing, so the user can correct the
 * fields.
 */
#include "library/StudentCreationWindowController.h"

#include "library/StudentEditorWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Predicate.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_StudentCreationWindow.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

const QStringList creationCardKeys = {ContactKeys::Identifier, ContactKeys::GivenName,
                                      ContactKeys::FamilyName, ContactKeys::EmailAddresses,
                                      ContactKeys::PhoneNumbers};

// Blanks and tabs off both ends; line breaks stay.
QString trimmedBlanks(const QString &text) {
  const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isBlank(text.at(start))) {
    ++start;
  }
  while (end > start && isBlank(text.at(end - 1))) {
    --end;
  }
  return text.mid(start, end - start);
}

bool sameIgnoringCase(const QString &a, const QString &b) {
  // Qt compares null and empty texts as equal, so a stored student without a surname matches an
  // empty surname field.
  return a.toCaseFolded() == b.toCaseFolded();
}

// A student's name from its given and family name: both set, "given family" (also when one is
// empty); one set, that one; neither, the placeholder.
QString nameFrom(const QString &given, const QString &family) {
  if (!given.isNull() && !family.isNull()) {
    // Ann with an empty family name gives "Ann " with the space kept, since an empty text is not
    // null.
    return Format::string(QStringLiteral("%@ %@"), {given, family});
  }
  if (!given.isNull() || !family.isNull()) {
    return Format::string(QStringLiteral("%@"), {given.isNull() ? family : given});
  }
  return localizedString(QStringLiteral("NoNamePlaceholder"));
}

// Line edits never give a null text; an empty field still counts as set.
QString textOf(const QLineEdit *field) {
  const QString text = field->text();
  return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

StudentCreationWindowController::StudentCreationWindowController(const QString &windowNibName,
                                                                 QObject *parent)
    : WindowController(windowNibName, parent) {}

// The delegate is cleared first so that the picker cannot call back into a controller being
// destroyed. The picker is deleted here, ahead of the members, because it was given a pointer to
// _contactStore.
StudentCreationWindowController::~StudentCreationWindowController() {
  if (_contactPicker) {
    _contactPicker->setDelegate(nullptr);
    delete _contactPicker.data();
  }
}

BRVCDStudent *StudentCreationWindowController::studentData() const {
  return qobject_cast<BRVCDStudent *>(_studentData.data());
}

// This and the accessors below return null until loadWindow has built the form; the methods that
// use them unchecked need the window loaded.
QWidget *StudentCreationWindowController::containerView() const {
  return _form ? _form->containerView : nullptr;
}
QLineEdit *StudentCreationWindowController::firstNameTextField() const {
  return _form ? _form->firstNameTextField : nullptr;
}
QLineEdit *StudentCreationWindowController::lastNameTextField() const {
  return _form ? _form->lastNameTextField : nullptr;
}
QLineEdit *StudentCreationWindowController::phoneNumberTextField() const {
  return _form ? _form->phoneNumberTextField : nullptr;
}
QLineEdit *StudentCreationWindowController::emailAddressTextField() const {
  return _form ? _form->emailAddressTextField : nullptr;
}
QPushButton *StudentCreationWindowController::lookupButton() const {
  return _form ? _form->lookupButton : nullptr;
}
QPushButton *StudentCreationWindowController::cancelButton() const {
  return _form ? _form->cancelButton : nullptr;
}
QPushButton *StudentCreationWindowController::createButton() const {
  return _form ? _form->createButton : nullptr;
}

void StudentCreationWindowController::loadWindow() {
  auto *content = new QWidget;
  _form = std::make_unique<Ui::StudentCreationWindow>();
  _form->setupUi(content);
  setWindowWithContent(content, localizedString(QStringLiteral("New Student")));

  connect(_form->lookupButton, &QPushButton::clicked, this, [this] { lookupInContacts(); });
  connect(_form->createButton, &QPushButton::clicked, this, [this] { createEntry(); });
  connect(_form->cancelButton, &QPushButton::clicked, this, [this] { cancelEntry(); });
  for (QLineEdit *field : {_form->firstNameTextField, _form->lastNameTextField}) {
    // textEdited reports typing but not setText, so filling the fields from a card does not count
    // as an edit and the link survives.
    connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
  }
  // Return is Create (the window presses its default button); Escape is Cancel.
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), content);
  connect(escape, &QShortcut::activated, this, [this] { cancelEntry(); });
}

void StudentCreationWindowController::awakeFromNib() {
  // showContactPicker hands this store to the picker unchecked, so it has to exist before the
  // first lookup.
  _contactStore = std::make_unique<ContactStore>();
  firstNameTextField()->setFocus(Qt::OtherFocusReason);
}

void StudentCreationWindowController::lookupInContacts(const ActionSender &) {
  showContactPicker(containerView());
}

void StudentCreationWindowController::showContactPicker(QWidget *view) {
  // A second lookup replaces the open picker. Cut off from its delegate, the old one can no longer
  // fill the fields, and the event loop frees it later.
  if (_contactPicker) {
    _contactPicker->setDelegate(nullptr);
    _contactPicker->deleteLater();
  }
  _contactPicker = new ContactPicker(_contactStore.get());
  _contactPicker->setDelegate(this);
  _contactPicker->showRelativeToRect(view ? view->rect() : QRect(), view, RectEdge::MaxY);
}

void StudentCreationWindowController::contactPicker(ContactPicker *, const Contact &card) {
  // 1.-3.
  firstNameTextField()->setText(card.givenName());
  lastNameTextField()->setText(card.familyName());
  phoneNumberTextField()->setText(
      Contact::preferredValue(card.phoneNumbers(), ContactLabels::CNLabelPhoneNumberMain));
  emailAddressTextField()->setText(
      Contact::preferredValue(card.emailAddresses(), ContactLabels::CNLabelHome));
  // 4.
  _abForeName = textOf(firstNameTextField());
  _abSurname = textOf(lastNameTextField());
  _abUniqueIdentifier = card.identifier();
  // 5.
  emailAddressTextField()->setEnabled(false);
  phoneNumberTextField()->setEnabled(false);
}

void StudentCreationWindowController::contactPickerDidClose(ContactPicker *picker) {
  // The picker is still inside its own call: it goes once that has returned.
  if (picker) {
    picker->setDelegate(nullptr);
    picker->deleteLater();
  }
  // showContactPicker may already have put a newer picker here, which must stay.
  if (_contactPicker == picker) {
    _contactPicker = nullptr;
  }
}

void StudentCreationWindowController::controlTextDidChange() {
  if (_abUniqueIdentifier.isNull()) {
    return;
  }
  // With Ann Lee picked, typing Anna frees the two fields and clears the link. Going back to Ann
  // does not restore it, since the identifier is gone; the card has to be picked again.
  if (firstNameTextField()->text() != _abForeName || lastNameTextField()->text() != _abSurname) {
    emailAddressTextField()->setEnabled(true);
    phoneNumberTextField()->setEnabled(true);
    _abUniqueIdentifier = QString();
  }
}

QList<Contact> StudentCreationWindowController::contactsWithForename(const QString &forename,
                                                                     const QString &surname, Error *error) {
  // createEntry relies on this as well: after the duplicate check it uses _contactStore without a
  // test.
  if (!_contactStore) {
    _contactStore = std::make_unique<ContactStore>();
  }
  QList<Contact> cards;
  const ContactPredicate predicate =
      ContactPredicate::forContactsMatchingName(forename + QLatin1Char(' ') + surname);
  _contactStore->enumerateContactsWithFetchRequest(
      ContactFetchRequest{creationCardKeys, predicate}, error, [&](const Contact &card, bool *) {
        // The name predicate may match more loosely than whole names, so a card is kept when its
        // given and family names both equal the wanted ones, case aside.
        if (sameIgnoringCase(card.givenName(), forename) && sameIgnoringCase(card.familyName(), surname)) {
          cards.append(card);
        }
      });
  return cards;
}

// Both arguments are localisation keys, looked up here. The sheet's handler does nothing, so the
// caller has to stop its own work after the call.
void StudentCreationWindowController::showAlert(const QString &message, const QString &information) {
  Alert alert;
  alert.setMessageText(localizedString(message));
  alert.setInformativeText(localizedString(information));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.beginSheetModalForWindow(window(), [](ModalResponse) {});
}

BRVCDVideoGroup *StudentCreationWindowController::studentsGroup() {
  // The group is found by its translated title, so the text for STUDENTS must equal the title
  // stored with the group.
  const auto predicate =
      Predicate::withFormat(QStringLiteral("title == %@"), {localizedString(QStringLiteral("STUDENTS"))});
  const auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
      QStringLiteral("VideoGroup"), predicate.get(), nullptr);
  // A failed fetch, no group and several groups of that title all end here: with two, nothing
  // tells which should hold the student.
  if (!groups || groups->size() != 1) {
    BRVExtensions::logToFile(
        QStringLiteral("Unable to save the student because the parent group does not seem to exist."));
    return nullptr;
  }
  return groups->first();
}

// Shows the alert itself when it refuses, so the caller just returns. createEntry takes the result
// as yes or no; storeNewStudentDetails works out the path again.
std::optional<QString> StudentCreationWindowController::checkedFolderForName(BRVCDVideoGroup *group,
                                                                             const QString &name) {
  // A name with nothing left for a folder ("..", "/", blanks) would put the student's files in the
  // group's own folder.
  const QString folder = StudentEditorWindowController::folderPathForStudentName(group->bundlePath(), name);
  if (folder.isEmpty()) {
    showAlert(QStringLiteral("Valid Name Entry"), QStringLiteral("Please enter a valid first name."));
    return std::nullopt;
  }
  // Two names can give one folder ("a/b" and "a_b"), and students from a re-created library carry no
  // card names: a folder in use means a second student would share (and on deleting, wipe) it.
  if (StudentEditorWindowController::isStudentFolderTaken(folder)) {
    showAlert(QStringLiteral("Duplicate Student"),
              QStringLiteral("This Student is already listed in your Library."));
    return std::nullopt;
  }
  return folder;
}

QString StudentCreationWindowController::studentName() const {
  return nameFrom(_abForeName, _abSurname);
}

void StudentCreationWindowController::createEntry(const ActionSender &) {
  // 1. A field still being edited commits.
  if (AppWindow *w = window(); w && w->focusWidget()) {
    w->focusWidget()->clearFocus();
  }
  // A linked entry is neither trimmed nor looked up in Contacts below: its names stay as the card
  // gave them, and its person is expected to be there.
  const bool linked = !_abUniqueIdentifier.isNull();
  // 2.
  if (!linked) {
    firstNameTextField()->setText(trimmedBlanks(firstNameTextField()->text()));
    if (firstNameTextField()->text().isEmpty()) {
      showAlert(QStringLiteral("Valid Name Entry"), QStringLiteral("Please enter a valid first name."));
      return;
    }
    // An empty surname is accepted; the first name is the one that is required.
    lastNameTextField()->setText(trimmedBlanks(lastNameTextField()->text()));
    if (!contactsWithForename(firstNameTextField()->text(), lastNameTextField()->text()).isEmpty()) {
      showAlert(QStringLiteral("Duplicate Contact Entry"),
                QStringLiteral("This person already exists in your Contacts."));
      return;
    }
  }
  const QString first = textOf(firstNameTextField());
  const QString last = textOf(lastNameTextField());
  // 3.
  const auto students = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDStudent>(
      QStringLiteral("Student"), nullptr, nullptr);
  // A failed fetch counts as no students. The stored card names are compared, not the title.
  for (const BRVCDStudent *student : students.value_or(QList<BRVCDStudent *>())) {
    if (sameIgnoringCase(student->abForename(), first) && sameIgnoringCase(student->abSurname(), last)) {
      showAlert(QStringLiteral("Duplicate Student"),
                QStringLiteral("This Student is already listed in your Library."));
      return;
    }
  }
  // The group and the folder are checked before a card is saved, so that a refused Create leaves no
  // card behind. Without a STUDENTS group (a damaged store) the sheet is done all the same: the
  // delegate hears YES, with no student made.
  BRVCDVideoGroup *group = studentsGroup();
  if (!group) {
    if (_delegate) {
      _delegate->studentCreationWindowController(this, true);
    }
    return;
  }
  // Built from first and last because _abForeName and _abSurname, which studentName() uses, are
  // not updated until further down.
  if (!checkedFolderForName(group, nameFrom(first, last))) {
    return;
  }
  if (linked) {
    // 4.
    _abForeName = first;
    _abSurname = last;
  } else {
    // 5.
    Contact card;
    card.setGivenName(first);
    card.setFamilyName(last);
    // Empty fields are left off, so the card gets no blank address or number.
    if (const QString email = emailAddressTextField()->text(); !email.isEmpty()) {
      card.setEmailAddresses({{ContactLabels::CNLabelHome, email}});
    }
    if (const QString phone = phoneNumberTextField()->text(); !phone.isEmpty()) {
      card.setPhoneNumbers({{ContactLabels::CNLabelPhoneNumberMain, phone}});
    }
    ContactSaveRequest request;
    request.addContact(card, _contactStore->defaultContainerIdentifier());
    Error error;
    // Set before the save, since the student is made from them whether or not the save succeeds.
    _abForeName = first;
    _abSurname = last;
    if (_contactStore->executeSaveRequest(request, &error)) {
      _abUniqueIdentifier = request.addedContacts().value(0).identifier();
    } else {
      // The student is made all the same; the student editor links it (or makes its card) when it
      // next opens.
      BRVExtensions::logStringToFile(
          QStringLiteral("Contacts executeSaveRequest: failed %@"),
          {error.isNull() ? QStringLiteral("No Error Given") : error.description()});
      _abUniqueIdentifier = QString();
    }
  }
  // 6.
  const bool created = storeNewStudentDetails();
  // The delegate call stays last: no member is touched after it, so the delegate is free to let go
  // of the sheet.
  if (_delegate) {
    _delegate->studentCreationWindowController(this, created);
  }
}

// Asks for the group and the folder again instead of relying on createEntry's check, and refuses
// with false and no alert. The record is inserted after these checks, so a refusal by them adds
// nothing to the store.
bool StudentCreationWindowController::storeNewStudentDetails() {
  // 1.
  BRVCDVideoGroup *group = studentsGroup();
  if (!group) {
    return false;
  }
  // 2.-3.
  const QString name = studentName();
  const QString path = StudentEditorWindowController::folderPathForStudentName(group->bundlePath(), name);
  if (path.isEmpty() || StudentEditorWindowController::isStudentFolderTaken(path)) {
    BRVExtensions::logStringToFile(
        QStringLiteral("Refused to make the student %@: its folder %@ is unusable or taken"), {name, path});
    return false;
  }
  // 4.
  ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
  if (!context) {
    return false;
  }
  auto *student = dynamic_cast<BRVCDStudent *>(
      EntityDescription::insertNewObjectForEntityForName(QStringLiteral("Student"), context));
  if (!student) {
    return false;
  }
  student->setAbForename(_abForeName);
  student->setAbSurname(_abSurname);
  // Without a card the attribute is left untouched and not set to a null text.
  if (!_abUniqueIdentifier.isNull()) {
    student->setAbUniqueIdentifier(_abUniqueIdentifier);
  }
  student->setTitle(name);
  student->setSortString(name);
  student->setBundlePath(path);
  student->setGroup(group);
  // 5.
  BRVCoreDataManager::sharedInstance()->saveCoreData();
  BRVAppWorkspace::sharedInstance()->createBundleFolderNamed(path);
  // Set before the return, so that the delegate finds the new student in studentData() when
  // createEntry reports success.
  _studentData = student;
  return true;
}

// Forgets the names and the link but leaves the fields' text and enabled state as they are. The
// delegate gets false, as for a Create that failed, and cannot tell the two apart by that value.
void StudentCreationWindowController::cancelEntry(const ActionSender &) {
  _abForeName = QString();
  _abSurname = QString();
  _abUniqueIdentifier = QString();
  if (_delegate) {
    _delegate->studentCreationWindowController(this, false);
  }
}
