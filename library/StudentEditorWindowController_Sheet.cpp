// The student editor as a sheet: the card's name, e-mail and phone, the golf details, the link repair
// on opening, and the Contacts and e-mail buttons.
#include "library/StudentEditorWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/support/DesktopOpening.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_StudentEditor.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace {

// The search by name fetches these keys for the steps that follow it: contactsWithForename
// compares the two names, resolveLinkedCard stores the identifier as the link, and showCard reads
// the e-mail addresses and phone numbers.
const QStringList studentCardKeys = {ContactKeys::Identifier, ContactKeys::GivenName, ContactKeys::FamilyName,
                                     ContactKeys::EmailAddresses, ContactKeys::PhoneNumbers};

// The characters a URL host may hold as they are; everything else of an address is percent-encoded, so
// nothing in it can add a query or headers to the mailto: link.
const QByteArray hostAllowedCharacters = QByteArrayLiteral("!$&'()*+,-.:;=[]_~");

// Both sides are case-folded before the comparison, so "ANNA" equals "anna". Nothing is trimmed:
// "Anna " and "Anna" stay different names.
bool sameIgnoringCase(const QString &a, const QString &b) {
  return a.toCaseFolded() == b.toCaseFolded();
}

} // namespace

// One word serves as both the accessor's name and the widget's name in the layout, so renaming a
// widget there means renaming its accessor too. Until loadWindow has made the form, each accessor
// gives null.
#define STUDENT_EDITOR_OUTLET(Type, name)                                                                    \
  Type *StudentEditorWindowController::name() const {                                                        \
    return _form ? _form->name : nullptr;                                                                    \
  }
STUDENT_EDITOR_OUTLET(QLabel, studentName)
STUDENT_EDITOR_OUTLET(QLineEdit, studentEmailAddress)
STUDENT_EDITOR_OUTLET(QLineEdit, studentPhoneNumber)
STUDENT_EDITOR_OUTLET(QPushButton, sendEmailButton)
STUDENT_EDITOR_OUTLET(QPushButton, viewInAddressBookButton)
STUDENT_EDITOR_OUTLET(QLineEdit, handicapBeginning)
STUDENT_EDITOR_OUTLET(QLineEdit, handicapCurrent)
STUDENT_EDITOR_OUTLET(QLineEdit, currentGoals)
STUDENT_EDITOR_OUTLET(QLineEdit, shotPattern)
STUDENT_EDITOR_OUTLET(QLineEdit, physicalLimitations)
STUDENT_EDITOR_OUTLET(QLineEdit, distances)
STUDENT_EDITOR_OUTLET(QPushButton, cancelButton)
STUDENT_EDITOR_OUTLET(QPushButton, saveButton)
#undef STUDENT_EDITOR_OUTLET

NumberFormatter StudentEditorWindowController::handicapFormatter() {
  // The three patterns stand for positive, zero and negative values, in that order. So 12 shows as
  // "12.0" and -2.4 as "+2.4": the sign on screen is the reverse of the stored number's.
  NumberFormatter formatter(QStringLiteral("0.0;0.0;+0.0"));
  formatter.setMinimum(-8.0);
  formatter.setMaximum(40.0);
  formatter.setMaximumIntegerDigits(2);
  formatter.setMaximumFractionDigits(1);
  return formatter;
}

void StudentEditorWindowController::loadWindow() {
  auto *content = new QWidget;
  // The form is made before anything reads an outlet, since the accessors go through it. setupUi
  // then fills `content`, which is handed to the window as a whole.
  _form = std::make_shared<Ui::StudentEditor>();
  _form->setupUi(content);
  setWindowWithContent(content, localizedString(QStringLiteral("Student Details")));

  connect(_form->saveButton, &QPushButton::clicked, this, [this] { acceptSheet(); });
  connect(_form->cancelButton, &QPushButton::clicked, this, [this] { cancelSheet(); });
  connect(_form->viewInAddressBookButton, &QPushButton::clicked, this, [this] { viewInAddressBook(); });
  connect(_form->sendEmailButton, &QPushButton::clicked, this, [this] { sendEmail(); });
  // Return is the default button (the window presses it); Escape is Cancel when it is shown.
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), content);
  connect(escape, &QShortcut::activated, this, [this] {
    // With the continuation-style buttons awakeFromNib hides Cancel, and Escape then does nothing:
    // such a sheet closes through Done.
    if (_form->cancelButton->isVisible()) {
      cancelSheet();
    }
  });
}

// Fills the sheet from the student and its card. It uses the outlets without checking them, so
// loadWindow must have run. The link is resolved before anything is shown, because that step
// decides which card showCard gets and may give the student a new identifier.
void StudentEditorWindowController::awakeFromNib() {
  // 1. The handicap fields read and show their text through the formatter.
  for (QLineEdit *field : {handicapBeginning(), handicapCurrent()}) {
    // eventFilter takes each watched QLineEdit for a handicap field, so a filter on another line
    // edit would send its text through the handicap formatter as well.
    field->installEventFilter(this);
  }
  // 2.
  _contactStore = std::make_unique<ContactStore>();

  if (BRVCDStudent *student = studentData()) {
    // 3.-5.
    const std::optional<Contact> card = resolveLinkedCard();
    // 6.
    studentName()->setText(student->title());
    // 7.
    showCard(card);
    // 8.
    const QList<std::pair<QLineEdit *, QString>> details = {
        {handicapBeginning(), QStringLiteral("handicapBeginning")},
        {handicapCurrent(), QStringLiteral("handicapCurrent")},
        {currentGoals(), QStringLiteral("currentGoals")},
        {shotPattern(), QStringLiteral("shotPattern")},
        {physicalLimitations(), QStringLiteral("physicalLimitations")},
        {distances(), QStringLiteral("distances")}};
    // These keys name the same six attributes that updateStudentDetails writes back through
    // setters; a detail added to one place needs the other too. The stored text is shown as it
    // stands, and the handicaps meet the formatter at their first commit.
    for (const auto &[field, key] : details) {
      const QVariant value = student->valueForKey(key);
      // A detail that was never set leaves the field as the layout made it.
      if (!value.isNull()) {
        field->setText(value.toString());
      }
    }
  } else {
    showCard(std::nullopt);
  }
  // 9.
  if (showContinuationStyleButtons()) {
    cancelButton()->hide();
    saveButton()->setText(localizedString(QStringLiteral("Done")));
  }
  // 10.
  handicapBeginning()->setFocus(Qt::OtherFocusReason);
}

// Tries three sources in turn: the stored identifier, the student's names, then a newly saved
// card. A later one is tried when the earlier one found nothing, not when the address book failed
// to answer. The student must not be null; awakeFromNib checks that before calling.
std::optional<Contact> StudentEditorWindowController::resolveLinkedCard() {
  BRVCDStudent *student = studentData();
  Error error;
  // A student without an identifier gets nullopt here with `error` still null, and so goes on to
  // the search by name.
  const std::optional<QList<Contact>> byIdentifier =
      contactsWithUniqueIdentifier(student->abUniqueIdentifier(), &error);
  if (byIdentifier && !byIdentifier->isEmpty()) {
    // Exactly one card is shown; several with one identifier show nothing.
    return byIdentifier->size() == 1 ? std::optional<Contact>(byIdentifier->first()) : std::nullopt;
  }
  // An address book that could not be read says nothing about the link: it is left as it is, rather
  // than replaced by a new card's.
  if (!error.isNull()) {
    BRVExtensions::logStringToFile(
        QStringLiteral("Contacts could not be read, the student's link is kept: %@"),
        {error.localizedDescription()});
    return std::nullopt;
  }
  // An empty forename gives nullopt without a search, so a student with just a surname goes
  // straight on to a new card. `error` was null up to here, so an error found below comes from
  // this search.
  const std::optional<QList<Contact>> byName =
      contactsWithForename(student->abForename(), student->abSurname(), &error);
  if (!error.isNull()) {
    BRVExtensions::logStringToFile(
        QStringLiteral("Contacts could not be read, the student's link is kept: %@"),
        {error.localizedDescription()});
    return std::nullopt;
  }
  Contact card;
  if (byName && !byName->isEmpty()) {
    // When several cards bear the same name, the first one the address book lists becomes the
    // link.
    card = byName->first();
  } else {
    // No error is asked for: addStudentToContacts logs a failure itself, and a card without an
    // identifier is sign enough here.
    card = addStudentToContacts(student);
    if (card.identifier().isEmpty()) {
      // The card could not be saved: the old link stays.
      return std::nullopt;
    }
  }
  // Not saved here: the next save (Save, or any later one) stores the new link.
  student->setAbUniqueIdentifier(card.identifier());
  return card;
}

// Without a card both fields are emptied and the e-mail button is hidden, so nothing from an
// earlier card stays on screen.
void StudentEditorWindowController::showCard(const std::optional<Contact> &card) {
  const QString email =
      card ? Contact::preferredValue(card->emailAddresses(), ContactLabels::CNLabelHome) : QString();
  const QString phone =
      card ? Contact::preferredValue(card->phoneNumbers(), ContactLabels::CNLabelPhoneNumberMain) : QString();
  studentEmailAddress()->setText(email);
  // setText leaves the cursor at the end; moving it to the start makes a text longer than the
  // field show its beginning.
  studentEmailAddress()->setCursorPosition(0);
  studentPhoneNumber()->setText(phone);
  studentPhoneNumber()->setCursorPosition(0);
  sendEmailButton()->setVisible(!email.isEmpty());
}

std::optional<QList<Contact>> StudentEditorWindowController::contactsWithForename(const QString &forename,
                                                                                  const QString &surname,
                                                                                  Error *error) {
  if (forename.isEmpty()) {
    return std::nullopt;
  }
  if (!_contactStore) {
    _contactStore = std::make_unique<ContactStore>();
  }
  // The predicate gets both names as one text and serves as a first sieve. The comparison in the
  // callback decides: a card "Anne Lee" let through for "Ann" and "Lee" is dropped there. With an
  // empty surname, a card must have an empty family name to be kept.
  const ContactPredicate predicate =
      ContactPredicate::forContactsMatchingName(forename + QLatin1Char(' ') + surname);
  QList<Contact> cards;
  _contactStore->enumerateContactsWithFetchRequest(
      ContactFetchRequest{studentCardKeys, predicate}, error, [&](const Contact &card, bool *) {
        if (sameIgnoringCase(card.givenName(), forename) && sameIgnoringCase(card.familyName(), surname)) {
          cards.append(card);
        }
      });
  // An empty list can mean that nobody matches or that the read failed, so a caller has to look at
  // `error` before taking it as "no such card".
  return cards;
}

Contact StudentEditorWindowController::addStudentToContacts(BRVCDStudent *student, Error *error) {
  QString given = student ? student->abForename() : QString();
  QString family = student ? student->abSurname() : QString();
  // One name is enough to skip the title: a student with just the surname "Smith" gets a card with
  // an empty given name.
  if (given.isEmpty() && family.isEmpty()) {
    const QString title = student ? student->title() : QString();
    if (!title.isEmpty()) {
      const QStringList pieces = title.split(QLatin1Char(' '));
      // value() gives an empty string past the end, so the title "Cher" yields "Cher" and no
      // family name. From "Mary Ann Smith" the card takes "Mary" and "Ann".
      given = pieces.value(0);
      family = pieces.value(1);
    } else {
      given = QStringLiteral("Unknown");
      family = QStringLiteral("Student");
    }
  }
  Contact card;
  card.setGivenName(given);
  card.setFamilyName(family);
  if (!_contactStore) {
    _contactStore = std::make_unique<ContactStore>();
  }
  ContactSaveRequest request;
  request.addContact(card, _contactStore->defaultContainerIdentifier());
  Error saveError;
  if (!_contactStore->executeSaveRequest(request, &saveError)) {
    BRVExtensions::logStringToFile(
        QStringLiteral("Contacts executeSaveRequest: failed %@"),
        {!saveError.isNull() ? saveError.description() : QStringLiteral("No Error Given")});
    saveError.assignTo(error);
    return card; // without an identifier: nothing to link to
  }
  // The identifier comes with the request's copy of the card, not with the local `card`. Should
  // the request list no added card, the local one goes back without an identifier, which
  // resolveLinkedCard treats as a failed save.
  return request.addedContacts().value(0, card);
}

bool StudentEditorWindowController::eventFilter(QObject *watched, QEvent *event) {
  auto *field = qobject_cast<QLineEdit *>(watched);
  if (field && event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent *>(event)->reason();
    // Another window or a menu taking the keyboard is no end of editing.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      // The result is not needed: on a refusal commitHandicapField has already called control(),
      // which brings the focus back.
      commitHandicapField(field);
    }
  }
  // The event is passed on in either case, so the field still does its own work on losing the
  // focus.
  return WindowController::eventFilter(watched, event);
}

// Rewrites an accepted text in the display form, "12" becoming "12.0". A text accepted without a
// value empties the field, and a refused text stays as typed for the user to correct.
bool StudentEditorWindowController::commitHandicapField(QLineEdit *field) {
  std::optional<double> value;
  QString why;
  if (!handicapFormatter().getObjectValue(&value, field->text(), &why)) {
    control(field, field->text(), why);
    return false;
  }
  field->setText(value ? handicapFormatter().stringFromNumber(*value) : QString());
  return true;
}

bool StudentEditorWindowController::control(QWidget *control, const QString &, const QString &) {
  BRVExtensions::logToFile(QStringLiteral("Format error"));
  if (control) {
    // The field keeps the keyboard until its text is one the formatter takes.
    QPointer<QWidget> field(control);
    // The refusal may come from inside the focus-out event, while the focus is still moving to
    // another widget. Asking for it back at once could be undone by that move, so the request
    // waits until control returns to the event loop.
    QTimer::singleShot(0, control, [field] {
      if (field) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto *edit = qobject_cast<QLineEdit *>(field.data())) {
          edit->selectAll();
        }
      }
    });
  }
  return false;
}

void StudentEditorWindowController::acceptSheet(const ActionSender &) {
  // The field still being edited commits first; a handicap it refuses keeps the sheet open.
  for (QLineEdit *field : {handicapBeginning(), handicapCurrent()}) {
    // The first refusal stops everything: the second field is not looked at, nothing is written,
    // and control() puts the user back into the refused field.
    if (!commitHandicapField(field)) {
      return;
    }
  }
  if (AppWindow *w = window(); w && w->focusWidget()) {
    // Clearing the focus sends a handicap field through eventFilter and a second commit. By now
    // its text is what the formatter itself produced.
    w->focusWidget()->clearFocus();
  }
  updateStudentDetails();
  endSheet(1);
}

void StudentEditorWindowController::cancelSheet(const ActionSender &) {
  endSheet(0);
}

// Takes the fields' texts as they are, without checking the handicaps, so commitHandicapField must
// have accepted both beforehand, as acceptSheet sees to.
void StudentEditorWindowController::updateStudentDetails() {
  BRVCDStudent *student = studentData();
  if (!student) {
    return;
  }
  student->setHandicapBeginning(handicapBeginning()->text());
  student->setHandicapCurrent(handicapCurrent()->text());
  student->setCurrentGoals(currentGoals()->text());
  student->setShotPattern(shotPattern()->text());
  student->setPhysicalLimitations(physicalLimitations()->text());
  student->setDistances(distances()->text());
  // The save covers the store's pending changes as well, so a link repaired by resolveLinkedCard
  // is kept from here on.
  BRVCoreDataManager::sharedInstance()->saveCoreData();
}

void StudentEditorWindowController::viewInAddressBook(const ActionSender &) {
  BRVCDStudent *student = studentData();
  const QString identifier = student ? student->abUniqueIdentifier() : QString();
  if (!_contactStore) {
    _contactStore = std::make_unique<ContactStore>();
  }
  // The failures share a title and a Close button and differ in the explanation. The alert is
  // returned rather than run, because one of them is handed to DesktopOpening to show if the start
  // fails.
  const auto unableToDisplay = [](const QString &why) {
    Alert alert;
    alert.setMessageText(localizedString(QStringLiteral("Unable to Display")));
    alert.setInformativeText(why);
    alert.addButtonWithTitle(localizedString(QStringLiteral("Close")));
    return alert;
  };
  // The desktop's contacts program shows the card: GNOME Contacts for a card in Evolution Data
  // Server, the file's own handler for a card of the vCard folder.
  Error error;
  // Without an identifier the address book is not asked and `error` stays null, so the user is
  // told that the record could not be found, not that reading failed.
  const std::optional<ContactViewing> viewing =
      identifier.isEmpty() ? std::nullopt
                           : _contactStore->viewingForContactWithIdentifier(identifier, &error);
  if (!viewing) {
    if (!error.isNull()) {
      BRVExtensions::logStringToFile(QStringLiteral("Contacts could not be read to show a card: %@"),
                                     {error.localizedDescription()});
      unableToDisplay(localizedString(QStringLiteral("The address book could not be read."))).runModal();
      return;
    }
    unableToDisplay(localizedString(QStringLiteral("The corresponding Contacts record could not be found.")))
        .runModal();
    return;
  }
  // The card is there: a program that does not show it is said to be missing, not the card.
  const Alert noProgram = unableToDisplay(
      formatString(localizedString(QStringLiteral(
                       "No program that shows Contacts records could be started for \u201c%@\u201d.")),
                   {student->title()}));
  // A program to start goes before a URL to open. With neither there is nothing to try, and the
  // alert is shown directly.
  if (!viewing->program.isEmpty()) {
    DesktopOpening::startOrAlert(viewing->program, viewing->arguments, noProgram);
  } else if (!viewing->url.isEmpty()) {
    DesktopOpening::openOrAlert(viewing->url, noProgram);
  } else {
    Alert alert = noProgram;
    alert.runModal();
  }
}

void StudentEditorWindowController::sendEmail(const ActionSender &) {
  const QString address = studentEmailAddress() ? studentEmailAddress()->text() : QString();
  // "@" and "?" are not among the allowed characters, so "a?b" becomes "a%3Fb" and "@" becomes
  // "%40". "&" and "=" stay, but without a bare "?" they cannot begin a query.
  const QByteArray encoded = QUrl::toPercentEncoding(address, hostAllowedCharacters);
  Alert failure;
  failure.setMessageText(localizedString(QStringLiteral("Unable to Send E-mail")));
  failure.setInformativeText(formatString(
      localizedString(QStringLiteral("No e-mail program could be started for \u201c%@\u201d.")), {address}));
  failure.addButtonWithTitle(localizedString(QStringLiteral("Close")));
  // fromEncoded reads the bytes as already percent-encoded, so the "%" signs made above are not
  // encoded a second time.
  DesktopOpening::openOrAlert(QUrl::fromEncoded(QByteArrayLiteral("mailto:") + encoded), failure);
}

// Both ways out of the sheet end here, with 1 from acceptSheet and 0 from cancelSheet. The
// completion is passed by address, so it is the one set at the time of closing.
void StudentEditorWindowController::endSheet(ModalResponse code) {
  window()->endAsSheet(code, &_standaloneCompletion);
}
