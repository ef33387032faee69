// The address book over a folder of vCard files: reading the card forms other address books write,
// looking cards up, adding cards, and the access status.
#include "platform/contacts/ContactStore.h"
#include "platform/contacts/VCard.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The file is closed when it goes out of scope, so the bytes are on disk before a store reads
// them.
void writeFile(const QString &path, const QByteArray &data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

class ContactStoreTest : public ::testing::Test {
protected:
  // The status is static and shared by all stores, so a test that denies access must not leave it
  // set for the next one.
  void TearDown() override { ContactStore::resetAuthorizationStatusForTesting(); }
  QTemporaryDir folder;
};

// One card text and the contact it must give. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores.
struct ParseCase {
  const char *name;
  QByteArray text;
  QString identifier, given, family;
  QList<ContactLabeledValue> emails, phones;
};

class VCardParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VCardParseTest, ReadsNamesAndLabelledValues) {
  const ParseCase &c = GetParam();
  const QList<Contact> cards = VCard::parse(c.text);
  // Stops here when the count is wrong, since the checks below index the first card.
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards[0].identifier(), c.identifier);
  EXPECT_EQ(cards[0].givenName(), c.given);
  EXPECT_EQ(cards[0].familyName(), c.family);
  EXPECT_EQ(cards[0].emailAddresses(), c.emails);
  EXPECT_EQ(cards[0].phoneNumbers(), c.phones);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, VCardParseTest,
    ::testing::Values(
        ParseCase{
            "v3_folded_escaped",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nN:O'Neil\\, Jr.;Ann\r\n  Marie;;;\r\n"
            "EMAIL;TYPE=INTERNET;TYPE=WORK:a@work.example\r\nEMAIL;TYPE=INTERNET,HOME,PREF:a@home.example\r\n"
            "TEL;TYPE=MAIN:+1 555 0100\r\nitem1.TEL;TYPE=CELL:+1 555 0101\r\nEND:VCARD\r\n",
            "abc-1",
            "Ann Marie",
            "O'Neil, Jr.",
            {{"work", "a@work.example"}, {"home", "a@home.example"}},
            {{"main", "+1 555 0100"}, {"cell", "+1 555 0101"}}},
        ParseCase{"v4_quoted_types_and_uri",
                  "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:5b6e\nFN:Jörg Müller\nN:Müller;Jörg;;;\n"
                  "EMAIL;TYPE=\"home,pref\":j@example.org\nTEL;VALUE=uri;TYPE=\"voice,main\":tel:+49-30-"
                  "1234\nEND:VCARD\n",
                  "urn:uuid:5b6e",
                  "Jörg",
                  "Müller",
                  {{"home", "j@example.org"}},
                  {{"main", "+49-30-1234"}}},
        ParseCase{"v21_bare_parameters",
                  "BEGIN:VCARD\nVERSION:2.1\nN:Smith;Bo\nTEL;HOME;VOICE:12345\nEMAIL;INTERNET:bo@example."
                  "com\nEND:VCARD\n",
                  "",
                  "Bo",
                  "Smith",
                  {{"", "bo@example.com"}},
                  {{"home", "12345"}}},
        // No structured name: the formatted one gives the names.
        ParseCase{"fn_only",
                  "BEGIN:VCARD\nVERSION:3.0\nUID:fn-1\nFN:  Mary  Ann Jones \nEND:VCARD\n",
                  "fn-1",
                  "Mary Ann",
                  "Jones",
                  {},
                  {}},
        ParseCase{"fn_one_word_empty_n",
                  "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Cher\nEND:VCARD\n",
                  "",
                  "Cher",
                  "",
                  {},
                  {}},
        ParseCase{"no_names", "BEGIN:VCARD\nVERSION:3.0\nUID:x\nEND:VCARD\n", "x", "", "", {}, {}}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(VCardTest, WrittenCardReadsBackWithLongUtf8LinesFolded) {
  Contact card;
  card.setIdentifier("ID-1");
  // Semicolon, quote and backslash have a meaning in vCard text and must come back unchanged.
  card.setGivenName(QString::fromUtf8("Zoë; \"the\" \\ pro"));
  card.setFamilyName(QString(60, QChar(0x00E9))); // 120 octets in UTF-8: must fold between characters
  card.setEmailAddresses({{ContactLabels::CNLabelHome, "z@example.com"}});
  card.setPhoneNumbers({{ContactLabels::CNLabelPhoneNumberMain, "+44 20 7946 0000"}});
  const QByteArray text = VCard::serialize(card);
  for (const QByteArray &line : text.split('\n')) {
    EXPECT_LE(line.size(), 76) << line.constData(); // 75 octets plus the CR
    // A sequence cut in two decodes to replacement characters, which encode to other bytes, so the
    // line would no longer equal itself.
    EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "a UTF-8 sequence was split";
  }
  const QList<Contact> back = VCard::parse(text);
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0].identifier(), card.identifier());
  EXPECT_EQ(back[0].givenName(), card.givenName());
  EXPECT_EQ(back[0].familyName(), card.familyName());
  EXPECT_EQ(back[0].emailAddresses(), card.emailAddresses());
  EXPECT_EQ(back[0].phoneNumbers(), card.phoneNumbers());
}

// Of h1 and h2, both labelled home, the later one wins. With no match the first value is taken
// whatever its label, and an empty list gives an empty string.
TEST(ContactTest, PreferredValueIsTheLastWithTheLabelElseTheFirst) {
  const QList<ContactLabeledValue> emails = {{"work", "w"}, {"home", "h1"}, {"home", "h2"}};
  EXPECT_EQ(Contact::preferredValue(emails, ContactLabels::CNLabelHome), "h2");
  EXPECT_EQ(Contact::preferredValue({{"work", "only"}}, ContactLabels::CNLabelPhoneNumberMain), "only");
  EXPECT_TRUE(Contact::preferredValue({}, ContactLabels::CNLabelHome).isEmpty());
}

TEST_F(ContactStoreTest, FindsCardsByIdentifierAndByName) {
  const QDir dir(folder.path());
  writeFile(dir.filePath("two.vcf"), "BEGIN:VCARD\nVERSION:3.0\nUID:u-1\nN:Hogan;Ben\nEND:VCARD\n"
                                     "BEGIN:VCARD\nVERSION:3.0\nUID:u-2\nN:Sorenstam;Annika\nEND:VCARD\n");
  QDir().mkpath(dir.filePath("work"));
  // Covers three things at once: a subfolder, an extension in capitals and a card without a UID.
  writeFile(dir.filePath("work/nouid.VCF"), "BEGIN:VCARD\nVERSION:4.0\nN:hogan;benjamin\nEND:VCARD\n");
  writeFile(dir.filePath("notes.txt"), "BEGIN:VCARD\nUID:ignored\nN:Hogan;Ben\nEND:VCARD\n");

  ContactStore store(folder.path());
  Error error;
  const QList<Contact> byId = store.unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsWithIdentifiers({"u-2"}), {}, &error);
  ASSERT_EQ(byId.size(), 1);
  EXPECT_EQ(byId[0].givenName(), "Annika");
  EXPECT_FALSE(error);

  // Case is ignored and a word may match the beginning of a name: "ben" finds "benjamin".
  const QList<Contact> byName = store.unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsMatchingName("ben HOGAN"), {}, &error);
  ASSERT_EQ(byName.size(), 2);                // "Ben Hogan" and "benjamin hogan"; the .txt file is no card
  EXPECT_EQ(byName[1].identifier(), "nouid"); // known by its file name

  // An empty name matches nobody rather than everybody.
  EXPECT_TRUE(
      store.unifiedContactsMatchingPredicate(ContactPredicate::forContactsMatchingName(""), {}, &error)
          .isEmpty());

  // An empty key list, as in the fetches above, brings all fields; a list with keys limits the
  // result to those.
  const QList<Contact> keysOnly = store.unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsWithIdentifiers({"u-1"}), {ContactKeys::Identifier}, &error);
  ASSERT_EQ(keysOnly.size(), 1);
  EXPECT_TRUE(keysOnly[0].givenName().isEmpty()) << "fields not asked for stay empty";
}

TEST_F(ContactStoreTest, SeesCardsChangedOnDiskBetweenFetches) {
  const QString path = QDir(folder.path()).filePath("a.vcf");
  writeFile(path, "BEGIN:VCARD\nUID:x\nN:Old;Name\nEND:VCARD\n");
  // One store serves both fetches, so the second result shows that it does not hold on to cards it
  // has already read.
  ContactStore store(folder.path());
  const auto byId = ContactPredicate::forContactsWithIdentifiers({"x"});
  // value(0) gives a blank contact when nothing is found, so a miss shows up as a wrong name and
  // not as an index out of range.
  ASSERT_EQ(store.unifiedContactsMatchingPredicate(byId, {}, nullptr).value(0).familyName(), "Old");
  writeFile(path, "BEGIN:VCARD\nUID:x\nN:Renamed;Name\nEND:VCARD\n");
  QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
  EXPECT_EQ(store.unifiedContactsMatchingPredicate(byId, {}, nullptr).value(0).familyName(), "Renamed");
}

TEST_F(ContactStoreTest, AddedCardIsWrittenAsANewFileAndFoundAgain) {
  // Neither folder exists yet; saving has to create both.
  const QString sub = QDir(folder.path()).filePath("not-yet/there");
  ContactStore store(sub);
  Contact card;
  card.setGivenName("Mary");
  card.setFamilyName("Ann");
  card.setEmailAddresses({{ContactLabels::CNLabelHome, "mary@example.com"}});
  ContactSaveRequest request;
  request.addContact(card, store.defaultContainerIdentifier());
  Error error;
  ASSERT_TRUE(store.executeSaveRequest(request, &error)) << error.description().toStdString();
  // The card had no identifier. The one it was given is read from the request after the save, and
  // it also names the file.
  const QString identifier = request.addedContacts().value(0).identifier();
  ASSERT_FALSE(identifier.isEmpty());
  EXPECT_TRUE(QFile::exists(QDir(sub).filePath(identifier + ".vcf")));

  // A second store on the same folder has only the file to go by, so a match proves that the card
  // reached the disk.
  ContactStore again(sub);
  const QList<Contact> found = again.unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsWithIdentifiers({identifier}), {}, &error);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].emailAddresses(), card.emailAddresses());
}

TEST_F(ContactStoreTest, AddingNeverReplacesAnExistingFile) {
  const QString existing = QDir(folder.path()).filePath("taken.vcf");
  writeFile(existing, "BEGIN:VCARD\nUID:taken\nN:Keep;Me\nEND:VCARD\n");
  ContactStore store(folder.path());
  Contact card;
  // The identifier would give the new card the file name taken.vcf, which already exists. The save
  // must fail instead of overwriting it or choosing another name.
  card.setIdentifier("taken");
  card.setGivenName("Intruder");
  ContactSaveRequest request;
  request.addContact(card);
  Error error;
  EXPECT_FALSE(store.executeSaveRequest(request, &error));
  EXPECT_TRUE(error);
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Keep;Me"));
  // Hidden files are counted as well, so a leftover temporary file with a leading dot would be
  // noticed.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST_F(ContactStoreTest, CallerIdentifierThatIsNoPlainFileNameIsReplaced) {
  ContactStore store(folder.path());
  Contact card;
  // As a file name this would lead out of the folder. The save still succeeds, but under another
  // identifier.
  card.setIdentifier("../outside");
  ContactSaveRequest request;
  request.addContact(card);
  ASSERT_TRUE(store.executeSaveRequest(request, nullptr));
  EXPECT_NE(request.addedContacts()[0].identifier(), "../outside");
  EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("../outside.vcf")));
}

TEST_F(ContactStoreTest, DeniedAccessFailsFetchAndSaveWithAnError) {
  writeFile(QDir(folder.path()).filePath("a.vcf"), "BEGIN:VCARD\nUID:a\nN:A;B\nEND:VCARD\n");
  ContactStore::setAuthorizationStatusForTesting(ContactAuthorizationStatus::Denied);
  ContactStore store(folder.path());
  Error error;
  EXPECT_TRUE(
      store.unifiedContactsMatchingPredicate(ContactPredicate::forContactsWithIdentifiers({"a"}), {}, &error)
          .isEmpty());
  EXPECT_EQ(error.code(), static_cast<qint64>(ContactsErrorCode::authorizationDenied));
  ContactSaveRequest request;
  // A blank card is enough, as the save has to be refused whatever it holds.
  request.addContact(Contact());
  EXPECT_FALSE(store.executeSaveRequest(request, nullptr));

  // granted starts as true, so the false checked below can only come from the callback.
  bool answered = false, granted = true;
  ContactStore::requestAccess([&](bool ok, const Error &) {
    answered = true;
    granted = ok;
  });
  // The callback writes to local variables, so the test waits for the answer before they go out of
  // scope.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answered; }));
  EXPECT_FALSE(granted);
}

TEST_F(ContactStoreTest, UndecidedAccessIsGrantedOnRequest) {
  ContactStore::setAuthorizationStatusForTesting(ContactAuthorizationStatus::NotDetermined);
  // Here granted starts as false, the opposite of what the callback must report.
  bool answered = false, granted = false;
  ContactStore::requestAccess([&](bool ok, const Error &) {
    answered = true;
    granted = ok;
  });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answered; }));
  EXPECT_TRUE(granted);
  // The grant is remembered: the status is no longer undecided after the request.
  EXPECT_EQ(ContactStore::authorizationStatusForEntityType(), ContactAuthorizationStatus::Authorized);
}

// Makes a new store after each change of the default. An absolute path is used in its cleaned
// form, while a relative one is ignored in favour of the default folder.
TEST_F(ContactStoreTest, FolderComesFromTheUserDefaultWhenAbsolute) {
  auto *defaults = UserDefaults::standardUserDefaults();
  defaults->setString(folder.path(), ContactsFolderPathUserDefault);
  EXPECT_EQ(ContactStore().folderPath(), QDir::cleanPath(folder.path()));
  defaults->setString("relative/contacts", ContactsFolderPathUserDefault);
  EXPECT_EQ(ContactStore().folderPath(), ContactStore::defaultFolderPath());
  defaults->removeObjectForKey(ContactsFolderPathUserDefault);
  // Only the end of the path is compared, because the home folder differs between machines.
  EXPECT_TRUE(ContactStore().folderPath().endsWith("/.local/share/contacts"));
}

} // namespace

TEST_F(ContactStoreTest, AnAddressBookThatCannotBeListedIsAnErrorNotAnEmptyBook) {
  // Nothing was saved yet at this path, which is a normal state: the fetch gives no cards and
  // leaves the error unset.
  ContactStore missing(QDir(folder.path()).filePath("not-there"));
  Error error;
  EXPECT_TRUE(
      missing.unifiedContactsMatchingPredicate(ContactPredicate::forContactsMatchingName("a"), {}, &error)
          .isEmpty());
  EXPECT_FALSE(error) << "no folder yet is an empty address book";

  const QString file = QDir(folder.path()).filePath("plain-file");
  writeFile(file, "not a folder");
  // The path exists but is a plain file, so it cannot be listed. This must be told apart from a
  // missing folder, otherwise a broken address book would look empty.
  ContactStore unreadable(file);
  bool called = false;
  EXPECT_FALSE(unreadable.enumerateContactsWithFetchRequest(
      {{}, std::nullopt}, &error, [&called](const Contact &, bool *) { called = true; }));
  EXPECT_EQ(error.code(), static_cast<qint64>(ContactsErrorCode::storeNotReadable));
  // The failure is known before any contact is handed out.
  EXPECT_FALSE(called);
}

TEST_F(ContactStoreTest, TheFileOfACardIsFoundByItsIdentifier) {
  const QDir dir(folder.path());
  QDir().mkpath(dir.filePath("sub"));
  // Two cards share a file whose name matches neither identifier, so the lookup has to go by the
  // UIDs inside. Asking for the second card shows that it reads past the first.
  writeFile(dir.filePath("sub/two.vcf"),
            "BEGIN:VCARD\nUID:u-1\nN:A;B\nEND:VCARD\nBEGIN:VCARD\nUID:u-2\nN:C;D\nEND:VCARD\n");
  ContactStore store(folder.path());
  EXPECT_EQ(store.filePathForContactWithIdentifier("u-2"), dir.filePath("sub/two.vcf"));
  EXPECT_TRUE(store.filePathForContactWithIdentifier("u-3").isEmpty());
  // An empty identifier finds no file, like an unknown one.
  EXPECT_TRUE(store.filePathForContactWithIdentifier("").isEmpty());
}
