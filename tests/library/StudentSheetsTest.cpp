// The student sheets on a real data bundle and a vCard folder made by the test: the student editor
// (the card's e-mail and phone, the link repair, the handicap fields, Contacts and e-mail) and the
// new-student sheet (picked or typed cards, the refusals, the student's folder).
#include "library/StudentCreationWindowController.h"
#include "library/StudentEditorWindowController.h"
#include "platform/contacts/ContactPicker.h"
#include "platform/contacts/ContactStore.h"
#include "platform/contacts/VCard.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVCoreDataManager.h"
#include "support/LibraryFixture.h"
#include "tests/support/DesktopDoubles.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace library_test;

namespace {

// Keeps every answer in the order given. An empty list means that the sheet has not reported an
// end, and answers from several sheets add up unless a test clears them.
struct CreationAnswers : StudentCreationWindowControllerDelegate {
  void studentCreationWindowController(StudentCreationWindowController *, bool created) override {
    answers << created;
  }
  QList<bool> answers;
};

using Labelled = QList<ContactLabeledValue>;

class StudentSheetsTest : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    contactsFolder = root.filePath("contacts");
    QDir().mkpath(contactsFolder);
    UserDefaults::standardUserDefaults()->setString(contactsFolder, ContactsFolderPathUserDefault);
    makeController(); // makes the three groups
    // Commits the groups, so that hasChanges() in a test speaks only of what that test did.
    save();
  }
  void TearDown() override {
    // The status is static and would carry over to later tests. Resetting it here also covers a
    // test that left early at a failed ASSERT.
    ContactStore::resetAuthorizationStatusForTesting();
    UserDefaults::standardUserDefaults()->removeObjectForKey(ContactsFolderPathUserDefault);
    LibraryFixture::TearDown();
  }

  // Goes through the library's own serializer, so labels reach the file in the form the store
  // reads. The file is named after the identifier, which the Show Card tests rely on when they
  // expect "d.vcf" or "m.vcf".
  Contact writeCard(const QString &uid, const QString &given, const QString &family,
                    const Labelled &emails = {}, const Labelled &phones = {}) {
    Contact card;
    card.setIdentifier(uid);
    card.setGivenName(given);
    card.setFamilyName(family);
    card.setEmailAddresses(emails);
    card.setPhoneNumbers(phones);
    QFile out(QDir(contactsFolder).filePath(uid + ".vcf"));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(VCard::serialize(card));
    return card;
  }
  // The request carries no predicate and the callback leaves its stop flag alone, so the
  // enumeration runs through the whole folder.
  static QList<Contact> allCards(ContactStore &store) {
    QList<Contact> all;
    store.enumerateContactsWithFetchRequest({{}, std::nullopt}, nullptr,
                                            [&all](const Contact &card, bool *) { all << card; });
    return all;
  }
  // Opens a new store for each count, so the result does not depend on what an earlier store has
  // read. It uses contactsFolder directly and is not affected when a test points the default
  // elsewhere.
  int cardCount() {
    ContactStore store(contactsFolder);
    return int(allCards(store).size());
  }

  // A null identifier, the default, leaves the student's link untouched; an empty but non-null
  // string would be stored.
  BRVCDStudent *student(const QString &forename, const QString &surname, const QString &cardID = {}) {
    BRVCDStudent *s = addStudent(forename, surname);
    if (!cardID.isNull()) {
      s->setAbUniqueIdentifier(cardID);
    }
    s->setBundlePath("STUDENTS/" + s->title());
    return s;
  }

  // Student, button style and completion are set before the window is shown, because the tests
  // expect filled fields and a repaired link as soon as this returns. The completion adds 1 for an
  // accepted sheet and 0 for a cancelled one to endings.
  std::unique_ptr<StudentEditorWindowController> openEditor(BRVCDStudent *s, bool continuation = false) {
    auto editor = std::make_unique<StudentEditorWindowController>(QStringLiteral("StudentEditor"));
    editor->setStudentData(s);
    editor->setShowContinuationStyleButtons(continuation);
    editor->setStandaloneCompletion([this](ModalResponse code) { endings << code; });
    editor->showWindow();
    return editor;
  }

  std::unique_ptr<StudentCreationWindowController> openCreation() {
    auto creation = std::make_unique<StudentCreationWindowController>();
    creation->setDelegate(&answers);
    creation->showWindow();
    return creation;
  }
  // Types the four fields as the user would (the name fields report their edits).
  void type(StudentCreationWindowController *c, const QString &first, const QString &last,
            const QString &phone = {}, const QString &email = {}) {
    for (auto [field, text] :
         {std::pair{c->firstNameTextField(), first}, std::pair{c->lastNameTextField(), last},
          std::pair{c->phoneNumberTextField(), phone}, std::pair{c->emailAddressTextField(), email}}) {
      // The phone and e-mail fields are disabled while a picked card is linked, so they are passed
      // over. The others are emptied first because typed keys add to the text already there; an
      // empty argument thus leaves an empty field. Key events make a QLineEdit emit textEdited,
      // which setText() does not.
      if (field->isEnabled()) {
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
      }
    }
  }
  QStringList alertMessages() const {
    QStringList messages;
    for (const AlertRequest &alert : presenter.shownAlerts()) {
      messages << alert.messageText;
    }
    return messages;
  }
  // A fetch that yields no value is treated as an empty list.
  QList<BRVCDStudent *> students() {
    return BRVCoreDataManager::sharedInstance()
        ->retrieveManagedObjectsAs<BRVCDStudent>("Student", nullptr, nullptr)
        .value_or(QList<BRVCDStudent *>());
  }
  bool folderExists(const QString &relative) const { return QFileInfo(bundlePath + "/" + relative).isDir(); }

  QString contactsFolder;
  ScriptedPresenter presenter;
  // Each scope is declared after the object it points to. Members are destroyed in reverse order,
  // so the scope ends while its presenter or desktop still exists.
  PresenterScope presenterScope{&presenter};
  OpeningDesktop desktop;
  DesktopScope desktopScope{&desktop};
  QList<ModalResponse> endings;
  CreationAnswers answers;
};

// ---- Student editor ----

TEST_F(StudentSheetsTest, EditorShowsTheLinkedCardsHomeEmailAndMainPhone) {
  struct Case {
    const char *name;
    Labelled emails, phones;
    QString shownEmail, shownPhone;
  };
  const QList<Case> cases = {
      {"work, home, home: the last home",
       {{"work", "w@x.org"}, {"home", "h1@x.org"}, {"home", "h2@x.org"}},
       {{"cell", "1"}, {"main", "2"}, {"main", "3"}},
       "h2@x.org",
       "3"},
      {"no label matches: the first",
       {{"work", "w@x.org"}, {"other", "o@x.org"}},
       {{"work", "555"}},
       "w@x.org",
       "555"},
      {"nothing on the card", {}, {}, "", ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    const QString uid = QStringLiteral("card-%1").arg(++n);
    // The round number serves as the surname, so no two cards share a name and the shown values
    // can only come from the card of this round.
    writeCard(uid, "Ann", QString::number(n), c.emails, c.phones);
    auto editor = openEditor(student("Ann", QString::number(n), uid));
    EXPECT_EQ(editor->studentEmailAddress()->text(), c.shownEmail) << c.name;
    EXPECT_EQ(editor->studentPhoneNumber()->text(), c.shownPhone) << c.name;
    // isVisibleTo() asks whether the button would show if the window did, which keeps the check
    // independent of the window really being on screen.
    EXPECT_EQ(editor->sendEmailButton()->isVisibleTo(editor->window()), !c.shownEmail.isEmpty()) << c.name;
    EXPECT_EQ(editor->studentName()->text(), "Ann " + QString::number(n)) << c.name;
  }
  EXPECT_EQ(cardCount(), 3); // a standing link makes no card
}

TEST_F(StudentSheetsTest, EditorRepairsABrokenLinkByNameInAnyCaseElseWithANewCard) {
  writeCard("other-case", "aNN", "lee", {{"home", "ann@lee.org"}}, {{"main", "0123"}});
  // No card has the identifier "deleted-card", so the editor has to fall back on the names, and
  // "Ann Lee" must match the card's "aNN lee".
  BRVCDStudent *byName = student("Ann", "Lee", "deleted-card");
  auto editor = openEditor(byName);
  EXPECT_EQ(byName->abUniqueIdentifier(), "other-case");
  EXPECT_EQ(editor->studentEmailAddress()->text(), "ann@lee.org");
  EXPECT_EQ(editor->studentPhoneNumber()->text(), "0123");
  EXPECT_TRUE(context()->hasChanges()) << "the repaired link waits for the next save";
  editor->cancelSheet();
  EXPECT_EQ(endings, QList<ModalResponse>{0});
  EXPECT_EQ(byName->abUniqueIdentifier(), "other-case") << "Cancel keeps the repaired link pending";
  // The matching card was linked and no second one was written.
  EXPECT_EQ(cardCount(), 1);

  // No card matches: one is made from the names, else from the title's first two words, else
  // "Unknown Student"; it has no e-mail or phone.
  struct Case {
    const char *forename, *surname, *title;
    QString given, family;
  };
  const QList<Case> cases = {{"Bob", "Stone", "Bob Stone", "Bob", "Stone"},
                             {nullptr, nullptr, "Mary Ann Smith", "Mary", "Ann"},
                             {nullptr, nullptr, "Cher", "Cher", ""},
                             {nullptr, nullptr, "", "Unknown", "Student"}};
  for (const Case &c : cases) {
    auto *s = insert<BRVCDStudent>("Student");
    // A null forename leaves both names unset, which is what sends the editor to the title. "Mary
    // Ann Smith" then gives Mary and Ann, and the third word is dropped.
    if (c.forename) {
      s->setAbForename(c.forename);
      s->setAbSurname(c.surname);
    }
    s->setTitle(c.title);
    s->setGroup(group("STUDENTS"));
    auto made = openEditor(s);
    ContactStore store(contactsFolder);
    // Looking the card up by the student's identifier checks two things at once: the card was
    // written, and the student is linked to that card.
    const QList<Contact> linked = store.unifiedContactsMatchingPredicate(
        ContactPredicate::forContactsWithIdentifiers({s->abUniqueIdentifier()}), {}, nullptr);
    ASSERT_EQ(linked.size(), 1) << c.title;
    EXPECT_EQ(linked.first().givenName(), c.given) << c.title;
    EXPECT_EQ(linked.first().familyName(), c.family) << c.title;
    EXPECT_TRUE(made->studentEmailAddress()->text().isEmpty());
    EXPECT_FALSE(made->sendEmailButton()->isVisibleTo(made->window()));
  }
}

TEST_F(StudentSheetsTest, EditorKeepsTheLinkWhenContactsCannotBeReadOrTheCardCannotBeSaved) {
  writeCard("kept", "Ann", "Lee");
  BRVCDStudent *s = student("Ann", "Lee", "kept");
  // Saved first, so that a context without changes after opening the editor proves the link was
  // not touched.
  save();
  ContactStore::setAuthorizationStatusForTesting(ContactAuthorizationStatus::Denied);
  auto editor = openEditor(s);
  EXPECT_EQ(s->abUniqueIdentifier(), "kept");
  EXPECT_FALSE(context()->hasChanges());
  editor->cancelSheet();
  // Access has to be restored before the cards can be counted.
  ContactStore::resetAuthorizationStatusForTesting();
  EXPECT_EQ(cardCount(), 1) << "no card is made while the address book cannot be read";

  // An address book that cannot be written: the card is not made, and the old (dangling) link stays.
  QFile blocker(root.filePath("not-a-folder"));
  // Opening creates a plain file. Since a folder cannot be made below a file, writing the card
  // fails whatever rights the test runs with.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  UserDefaults::standardUserDefaults()->setString(root.filePath("not-a-folder/contacts"),
                                                  ContactsFolderPathUserDefault);
  // The card "kept" lies in the former folder and is out of reach here, so the link dangles and
  // the editor tries to make a new card. Only after that card is saved may the link change.
  auto unsaved = openEditor(s);
  EXPECT_EQ(s->abUniqueIdentifier(), "kept");
  EXPECT_GE(countLogLines("Contacts executeSaveRequest: failed"), 1);
}

TEST_F(StudentSheetsTest, HandicapFieldsShowPlusHandicapsAndRefuseValuesOutOfRange) {
  struct Case {
    const char *typed;
    const char *shown; // nullptr: refused
  };
  // Accepted values run from -8 to 40, both ends included. A typed minus stands for a plus
  // handicap, so "-2" and "+2" both become "+2.0", and "+9" is refused just as "-8.1" is. "7.25"
  // is exact in binary, and the tie goes to the even digit, giving "7.2". Empty text is accepted
  // and stays empty.
  const QList<Case> cases = {{"-2", "+2.0"},    {"+2", "+2.0"},    {"12", "12.0"},  {"0", "0.0"},
                             {"7.25", "7.2"},   {"40", "40.0"},    {"-8", "+8.0"},  {"", ""},
                             {"40.1", nullptr}, {"-8.1", nullptr}, {"+9", nullptr}, {"abc", nullptr},
                             {"123", nullptr}};
  writeCard("h", "Ann", "Lee");
  BRVCDStudent *s = student("Ann", "Lee", "h");
  for (const Case &c : cases) {
    auto editor = openEditor(s);
    // The log keeps the lines of earlier rounds, so each round compares against its own starting
    // count.
    const int errorsBefore = countLogLines("Format error");
    editor->handicapCurrent()->setText(c.typed);
    editor->acceptSheet();
    if (c.shown) {
      EXPECT_EQ(endings.size(), 1) << c.typed;
      EXPECT_EQ(s->handicapCurrent(), QString(c.shown)) << c.typed;
      EXPECT_EQ(countLogLines("Format error"), errorsBefore) << c.typed;
    } else {
      EXPECT_TRUE(endings.isEmpty()) << c.typed << ": the sheet stays open";
      EXPECT_EQ(countLogLines("Format error"), errorsBefore + 1) << c.typed;
      // A refused value leaves the sheet open, so it is closed by hand. This adds a 0 to endings,
      // which is cleared before the next round.
      editor->cancelSheet();
    }
    endings.clear();
  }
}

TEST_F(StudentSheetsTest, EditorShowsAndSavesTheGolfDetailsAndOpensAsAContinuationSheet) {
  // The address holds "?" and "=" so that the mail link checked below would gain a query if it
  // were joined without encoding.
  writeCard("d", "Ann", "Lee", {{"home", "ann+golf@lee.org?cc=x"}});
  BRVCDStudent *s = student("Ann", "Lee", "d");
  s->setShotPattern("Fade");
  save();
  auto editor = openEditor(s, /*continuation=*/true);
  EXPECT_FALSE(editor->cancelButton()->isVisibleTo(editor->window()));
  EXPECT_EQ(editor->saveButton()->text(), "Done");
  EXPECT_EQ(editor->shotPattern()->text(), "Fade");
  EXPECT_TRUE(editor->currentGoals()->text().isEmpty());
  editor->currentGoals()->setText("Break 80");
  editor->distances()->setText("7i 150");
  editor->handicapBeginning()->setText("18");
  editor->saveButton()->click();
  EXPECT_EQ(endings, QList<ModalResponse>{1});
  // Here the context is clean after accepting, whereas Cancel leaves a repaired link waiting for
  // another save.
  EXPECT_FALSE(context()->hasChanges()) << "accepting saves";
  EXPECT_EQ(s->currentGoals(), "Break 80");
  EXPECT_EQ(s->distances(), "7i 150");
  EXPECT_EQ(s->handicapBeginning(), "18.0");
  EXPECT_EQ(s->shotPattern(), "Fade");

  // The address goes into the mailto: link encoded, so it cannot add a query; the card's own file
  // opens for Show Card.
  editor->sendEmail();
  ASSERT_EQ(desktop.opened.size(), 1);
  // "@" becomes %40 and "?" becomes %3F, while "+" and "=" may stand in a path. With no bare "?"
  // left, the URL has no query part.
  EXPECT_EQ(desktop.opened.first().toEncoded(), QByteArray("mailto:ann+golf%40lee.org%3Fcc=x"));
  EXPECT_TRUE(desktop.opened.first().query().isEmpty());
  editor->viewInAddressBook();
  ASSERT_EQ(desktop.opened.size(), 2);
  EXPECT_EQ(desktop.opened.last(), QUrl::fromLocalFile(QDir(contactsFolder).filePath("d.vcf")));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  // Without a link there is no card to open: the desktop is not asked, its count stays at 2, and
  // the user gets an alert instead.
  s->setAbUniqueIdentifier(QString());
  editor->viewInAddressBook();
  EXPECT_EQ(desktop.opened.size(), 2);
  EXPECT_EQ(alertMessages(), QStringList{"Unable to Display"});
}

TEST_F(StudentSheetsTest, EditorSaysWhenNoProgramOpensTheCardOrTheMailLink) {
  writeCard("m", "Ann", "Lee", {{"home", "ann@lee.org"}});
  BRVCDStudent *s = student("Ann", "Lee", "m");
  auto editor = openEditor(s);
  // From here the desktop still records each address but reports that nothing could be opened.
  desktop.opens = false;
  // Both actions have the same signature, so one loop can call them through member pointers. The
  // texts name different things, the student for the card and the address for the mail. They pass
  // through fromUtf8() because of the curly quotes.
  const struct {
    const char *name;
    void (StudentEditorWindowController::*action)(const ActionSender &);
    QUrl address;
    QString message;
    QString informative;
  } cases[] = {
      // The card is there: the program is missing, not the card.
      {"Show Card", &StudentEditorWindowController::viewInAddressBook,
       QUrl::fromLocalFile(QDir(contactsFolder).filePath("m.vcf")), "Unable to Display",
       QString::fromUtf8("No program that shows Contacts records could be started for \u201cAnn Lee\u201d.")},
      {"Send E-mail", &StudentEditorWindowController::sendEmail, QUrl::fromEncoded("mailto:ann%40lee.org"),
       "Unable to Send E-mail",
       QString::fromUtf8("No e-mail program could be started for \u201cann@lee.org\u201d.")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    desktop.opened.clear();
    presenter.clear();
    (editor.get()->*c.action)({});
    // The address is compared as well as the alert, so the message is known to follow a real
    // attempt with the right target.
    EXPECT_EQ(desktop.opened, QList<QUrl>{c.address});
    EXPECT_EQ(alertTexts(presenter), (QList<QStringList>{{c.message, c.informative, "Close"}}));
  }
  EXPECT_TRUE(endings.isEmpty()) << "the sheet stays open";
}

// ---- New-student sheet ----

TEST_F(StudentSheetsTest, TypedStudentGetsACardTheRecordAndItsFolder) {
  auto creation = openCreation();
  type(creation.get(), "  Anna\t", "", "", "anna@example.org");
  creation->createEntry();
  ASSERT_EQ(answers.answers, QList<bool>{true});
  BRVCDStudent *anna = creation->studentData();
  ASSERT_TRUE(anna);
  EXPECT_EQ(creation->firstNameTextField()->text(), "Anna") << "trimmed and written back";
  // The title is forename, space, surname, and the space stays when the surname is empty. Sort
  // string and folder carry the same trailing space, so code that compares them must not trim one
  // alone.
  EXPECT_EQ(anna->title(), "Anna ");
  EXPECT_EQ(anna->sortString(), "Anna ");
  EXPECT_EQ(anna->abForename(), "Anna");
  EXPECT_EQ(anna->abSurname(), "");
  EXPECT_EQ(anna->group(), group("STUDENTS"));
  EXPECT_EQ(anna->bundlePath(), "STUDENTS/Anna ") << "the folder is named as the student is";
  EXPECT_TRUE(folderExists(anna->bundlePath()));
  EXPECT_FALSE(context()->hasChanges());
  ContactStore store(contactsFolder);
  const QList<Contact> card = store.unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsWithIdentifiers({anna->abUniqueIdentifier()}), {}, nullptr);
  ASSERT_EQ(card.size(), 1);
  EXPECT_EQ(card.first().givenName(), "Anna");
  // A typed address is stored under the label "home". The phone field was empty and adds no entry
  // at all, not an empty one.
  EXPECT_EQ(card.first().emailAddresses(), (Labelled{{"home", "anna@example.org"}}));
  EXPECT_TRUE(card.first().phoneNumbers().isEmpty());
}

TEST_F(StudentSheetsTest, CreateRefusesBlankFirstNamesAndDuplicates) {
  writeCard("lee", "Ann", "Lee", {{"home", "ann@lee.org"}}, {{"cell", "1"}, {"main", "2"}, {"main", "3"}});
  // This student has no card, and the card "Ann Lee" has no student. The two duplicate refusals
  // below can therefore each come from one check only.
  BRVCDStudent *bob = student("Bob", "Stone");
  (void)bob;
  save();
  struct Case {
    const char *name;
    QString first, last;
    bool pickCard;
    QString alert;
  };
  const QList<Case> cases = {
      {"blanks only", " \t ", "Lee", false, "Valid Name Entry"},
      {"a typed name with a card, other case", "ann", "LEE", false, "Duplicate Contact Entry"},
      {"a typed student's name, other case", "BOB", "stone", false, "Duplicate Student"},
  };
  for (const Case &c : cases) {
    presenter.clear();
    auto creation = openCreation();
    type(creation.get(), c.first, c.last);
    creation->createEntry();
    EXPECT_EQ(alertMessages(), QStringList{c.alert}) << c.name;
    ASSERT_EQ(presenter.shown().size(), 1);
    // The alert is attached to the sheet's window, which stays open for a correction.
    EXPECT_TRUE(presenter.shown().first().asSheet) << c.name;
    EXPECT_TRUE(answers.answers.isEmpty()) << c.name << ": the sheet stays open";
  }
  presenter.clear();
  auto blank = openCreation();
  type(blank.get(), "   ", "");
  blank->createEntry();
  EXPECT_EQ(blank->firstNameTextField()->text(), "") << "the field is left empty";

  // Picking the card that a typed name was refused for is accepted, with its second main phone.
  auto picked = openCreation();
  ContactStore store(contactsFolder);
  // Hands the card over as the picker would, without opening one. The phone shown is "3", the last
  // main number, and the field is locked as long as the link stands.
  picked->contactPicker(nullptr, allCards(store).first());
  EXPECT_EQ(picked->phoneNumberTextField()->text(), "3");
  EXPECT_EQ(picked->emailAddressTextField()->text(), "ann@lee.org");
  EXPECT_FALSE(picked->phoneNumberTextField()->isEnabled());
  picked->createEntry();
  ASSERT_EQ(answers.answers, QList<bool>{true});
  EXPECT_EQ(picked->studentData()->abUniqueIdentifier(), "lee");
  EXPECT_EQ(cardCount(), 1) << "a picked card is not saved again";

  // The same card picked again now belongs to a student.
  presenter.clear();
  // The card is the same as before, but the student just created now holds its identifier, so this
  // time picking it does not help. The number of answers stays at 1.
  auto again = openCreation();
  again->contactPicker(nullptr, allCards(store).first());
  again->createEntry();
  EXPECT_EQ(alertMessages(), QStringList{"Duplicate Student"});
  EXPECT_EQ(answers.answers.size(), 1);
}

TEST_F(StudentSheetsTest, EditingAPickedNameUnlinksItAndSavesANewCardWithThePickedPhoneAndEmail) {
  writeCard("picked", "Ann", "Lee", {{"home", "ann@lee.org"}}, {{"main", "0123"}});
  auto creation = openCreation();
  ContactStore store(contactsFolder);
  creation->contactPicker(nullptr, allCards(store).first());
  ASSERT_EQ(creation->abUniqueIdentifier(), "picked");
  // The key goes in at the end of the filled field and turns "Ann" into "Anne". Since the name no
  // longer fits the picked card, the link is dropped; phone and e-mail stay filled and can be
  // edited again.
  QTest::keyClick(creation->firstNameTextField(), Qt::Key_E); // "Anne"
  EXPECT_TRUE(creation->abUniqueIdentifier().isNull());
  EXPECT_TRUE(creation->phoneNumberTextField()->isEnabled());
  EXPECT_EQ(creation->phoneNumberTextField()->text(), "0123");
  creation->createEntry();
  ASSERT_EQ(answers.answers, QList<bool>{true});
  const QString id = creation->studentData()->abUniqueIdentifier();
  // The changed name goes to a card of its own, so the picked card is not rewritten.
  EXPECT_NE(id, "picked");
  const QList<Contact> card =
      store.unifiedContactsMatchingPredicate(ContactPredicate::forContactsWithIdentifiers({id}), {}, nullptr);
  ASSERT_EQ(card.size(), 1);
  EXPECT_EQ(card.first().givenName(), "Anne");
  EXPECT_EQ(card.first().familyName(), "Lee");
  EXPECT_EQ(card.first().phoneNumbers(), (Labelled{{"main", "0123"}}));
  EXPECT_EQ(card.first().emailAddresses(), (Labelled{{"home", "ann@lee.org"}}));
}

TEST_F(StudentSheetsTest, HostileOrCollidingNamesNeverLeaveOrShareAStudentsFolder) {
  // A student from a re-created library: a folder, no card names.
  auto *recreated = insert<BRVCDStudent>("Student");
  // With a title and a path but no forename or surname, this student can be recognised as a
  // duplicate only by its title or folder.
  recreated->setTitle("a_b c");
  recreated->setBundlePath("STUDENTS/a_b c");
  recreated->setGroup(group("STUDENTS"));
  QDir().mkpath(bundlePath + "/STUDENTS/a_b c");
  // This folder exists on disk alone, with no student behind it, and must still block the name.
  QDir().mkpath(bundlePath + "/STUDENTS/Taken Folder");
  save();
  struct Case {
    QString first, last;
    QString alert; // empty: created
  };
  // "/" and ":" both turn into "_", so "a/b c" and "a:b c" meet the existing "a_b c". "." and ".."
  // are refused as names. The first row is made of dots and slashes too, but becomes one folder
  // inside STUDENTS.
  const QList<Case> cases = {
      {"../..", "x/../../..", ""},
      {"a/b", "c", "Duplicate Student"},
      {"Taken", "Folder", "Duplicate Student"},
      {".", "", "Valid Name Entry"},
      {"..", "", "Valid Name Entry"},
      {"a:b", "c", "Duplicate Student"},
  };
  const QString studentsFolder = QDir(bundlePath + "/STUDENTS").canonicalPath();
  for (const Case &c : cases) {
    presenter.clear();
    answers.answers.clear();
    // Counted anew in each round, because the first row succeeds and leaves a card behind.
    const int cardsBefore = cardCount();
    auto creation = openCreation();
    type(creation.get(), c.first, c.last);
    creation->createEntry();
    const QString name = c.first + "/" + c.last;
    if (c.alert.isEmpty()) {
      ASSERT_EQ(answers.answers, QList<bool>{true}) << qPrintable(name);
      const QString folder = bundlePath + "/" + creation->studentData()->bundlePath();
      EXPECT_TRUE(QFileInfo(folder).isDir()) << qPrintable(name);
      // The canonical path has links and dots resolved, so its parent equals the STUDENTS folder
      // only if the new folder really lies directly inside it.
      EXPECT_EQ(QFileInfo(QFileInfo(folder).canonicalFilePath()).path(), studentsFolder) << qPrintable(name);
    } else {
      EXPECT_EQ(alertMessages(), QStringList{c.alert}) << qPrintable(name);
      EXPECT_TRUE(answers.answers.isEmpty()) << qPrintable(name);
      EXPECT_EQ(cardCount(), cardsBefore) << qPrintable(name) << ": a refused Create leaves no card";
    }
  }
  // The student set up above and the one from the first row; the five refusals added none.
  EXPECT_EQ(students().size(), 2);
}

TEST_F(StudentSheetsTest, WithoutAStudentsGroupTheDelegateIsToldYesAndNothingIsMade) {
  context()->deleteObject(group("STUDENTS"));
  save();
  auto creation = openCreation();
  type(creation.get(), "Ann", "Lee", "555", "ann@lee.org");
  creation->createEntry();
  // The delegate hears true although no student exists, so a caller has to check studentData() for
  // null as well. No card is left behind either.
  EXPECT_EQ(answers.answers, QList<bool>{true});
  EXPECT_EQ(creation->studentData(), nullptr);
  EXPECT_TRUE(students().isEmpty());
  EXPECT_EQ(cardCount(), 0);
  EXPECT_EQ(countLogLines("Unable to save the student because the parent group does not seem to exist."), 1);

  auto cancelled = openCreation();
  cancelled->cancelEntry();
  // Cancel reports false, which joins the answer of the first sheet in the same list.
  EXPECT_EQ(answers.answers, (QList<bool>{true, false}));
}

TEST_F(StudentSheetsTest, ThePickerListsSearchesAndChoosesCards) {
  writeCard("c1", "Zoe", "Adams", {{"home", "zoe@a.org"}});
  writeCard("c2", "Ann", "Lee");
  writeCard("c3", "Annabel", "Ward", {}, {{"main", "77"}});
  auto creation = openCreation();
  creation->lookupButton()->click();
  ContactPicker *picker = creation->contactPicker();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isVisible());
  QStringList names;
  for (const Contact &card : picker->listedContacts()) {
    names << card.formattedName();
  }
  // The list is ordered by the full name, given name first. The cards were written in another
  // order, and sorting by family name would put Zoe Adams at the top.
  EXPECT_EQ(names, (QStringList{"Ann Lee", "Annabel Ward", "Zoe Adams"}));
  // "ann" alone would fit two cards; the "w" leaves Annabel Ward, so Return can choose her without
  // a click in the list.
  QTest::keyClicks(picker->searchField(), "ann w");
  ASSERT_EQ(picker->listedContacts().size(), 1);
  QTest::keyClick(picker->searchField(), Qt::Key_Return);
  EXPECT_EQ(creation->firstNameTextField()->text(), "Annabel");
  EXPECT_EQ(creation->phoneNumberTextField()->text(), "77");
  EXPECT_EQ(creation->abUniqueIdentifier(), "c3");
  // The picker is not gone at once, so the wait keeps events running until the controller's
  // pointer to it is null. Opening it again has to come after that.
  EXPECT_TRUE(QTest::qWaitFor([&] { return creation->contactPicker() == nullptr; }));

  // Escape closes the picker without a choice.
  creation->lookupInContacts();
  ASSERT_TRUE(creation->contactPicker());
  QTest::keyClick(creation->contactPicker()->searchField(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return creation->contactPicker() == nullptr; }));
  // Closing without a choice leaves the card picked earlier linked.
  EXPECT_EQ(creation->abUniqueIdentifier(), "c3");
}

} // namespace
