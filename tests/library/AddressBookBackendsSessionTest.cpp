// The address book over both of its backends, in a desktop session of the test's own: a vCard folder,
// and the real Evolution Data Server that the private session bus starts (its registry and address-book
// factory). Cards are made, found, renamed behind Zembrix's back and shown; an address book that cannot
// be read says so; a session without EDS uses the folder.
#include "library/StudentEditorWindowController.h"
#include "platform/contacts/ContactStore.h"
#include "platform/contacts/EdsAddressBook.h"
#include "platform/contacts/VCard.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/ScriptedPresenter.h"
#include "support/LibraryFixture.h"
#include "tests/support/DesktopDoubles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

#include <csignal>

#undef signals
#include <libebook/libebook.h>

using namespace library_test;

namespace {

// What the fetches below ask for: the fields addCard fills in, plus the identifier.
const QStringList allKeys = {ContactKeys::Identifier, ContactKeys::GivenName, ContactKeys::FamilyName,
                             ContactKeys::EmailAddresses, ContactKeys::PhoneNumbers};

// The session's EDS as another program sees it (GNOME Contacts, Evolution): used to change cards
// behind Zembrix's back.
class OtherEdsClient {
public:
  // A constructor cannot use ASSERT, so a failed connection is recorded and leaves `_registry`
  // null, which the destructor allows for.
  OtherEdsClient() {
    GError *error = nullptr;
    _registry = e_source_registry_new_sync(nullptr, &error);
    EXPECT_TRUE(_registry) << (error ? error->message : "");
    g_clear_error(&error);
  }
  ~OtherEdsClient() {
    if (_registry) {
      g_object_unref(_registry);
    }
  }

  // Works on the default address book, so the card must have been saved there, as addCard does. An
  // ASSERT that fails here leaves only this function; the calling test goes on to its own checks.
  void rename(const QString &uid, const QString &given, const QString &family) {
    ESource *source = e_source_registry_ref_default_address_book(_registry);
    GError *error = nullptr;
    EClient *client = e_book_client_connect_sync(source, 1, nullptr, &error);
    // The client holds its own reference to the source, so this one can be dropped whether or not
    // the connection succeeded.
    g_object_unref(source);
    ASSERT_TRUE(client) << (error ? error->message : "");
    EContact *contact = nullptr;
    // The stored card is read and changed instead of being built anew, so its UID and other fields
    // survive; the UID is how the modify call finds the card to replace.
    ASSERT_TRUE(e_book_client_get_contact_sync(E_BOOK_CLIENT(client), uid.toUtf8().constData(), &contact,
                                               nullptr, &error))
        << (error ? error->message : "");
    e_contact_set(contact, E_CONTACT_GIVEN_NAME, given.toUtf8().constData());
    e_contact_set(contact, E_CONTACT_FAMILY_NAME, family.toUtf8().constData());
    // A vCard keeps the full name apart from the name parts, so it is set as well to stop the card
    // from showing the old name.
    e_contact_set(contact, E_CONTACT_FULL_NAME, (given + " " + family).toUtf8().constData());
    EXPECT_TRUE(e_book_client_modify_contact_sync(E_BOOK_CLIENT(client), contact, E_BOOK_OPERATION_FLAG_NONE,
                                                  nullptr, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(contact);
    g_object_unref(client);
  }

  // An enabled address book whose backend EDS does not have: it is listed, but cannot be opened.
  void addBrokenAddressBook(const QString &name) {
    GError *error = nullptr;
    ESource *source = e_source_new(nullptr, nullptr, &error);
    ASSERT_TRUE(source) << (error ? error->message : "");
    e_source_set_display_name(source, name.toUtf8().constData());
    e_source_set_parent(source, "local-stub");
    // Asking for the extension creates it on a new source, and having it is what makes the source
    // an address book.
    auto *book =
        static_cast<ESourceBackend *>(e_source_get_extension(source, E_SOURCE_EXTENSION_ADDRESS_BOOK));
    e_source_backend_set_backend_name(book, "zembrix-no-such-backend");
    // Until this commit the source exists only in this process. Other clients learn of it from the
    // registry later, so a test has to wait before relying on it.
    EXPECT_TRUE(e_source_registry_commit_source_sync(_registry, source, nullptr, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(source);
  }

  // Goes by display name because the book's generated UID is not kept by the client that added it.
  // Every address book of that name is removed.
  void removeAddressBook(const QString &name) {
    GList *sources = e_source_registry_list_sources(_registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList *each = sources; each; each = each->next) {
      auto *source = E_SOURCE(each->data);
      if (name == QString::fromUtf8(e_source_get_display_name(source))) {
        GError *error = nullptr;
        EXPECT_TRUE(e_source_remove_sync(source, nullptr, &error)) << (error ? error->message : "");
        g_clear_error(&error);
      }
    }
    // The list owns a reference to each source, so both the references and the list are released.
    g_list_free_full(sources, g_object_unref);
  }

private:
  ESourceRegistry *_registry = nullptr;
};

// Each TEST_P of this fixture runs once per backend, with eds() choosing where the two differ.
// LibraryFixture already brings gtest's Test base, so only the parameter interface is added.
class AddressBookBackendsSessionTest : public LibraryFixture,
                                       public ::testing::WithParamInterface<ContactsBackend> {
protected:
  void SetUp() override {
    // Checked before anything else because the tests add and change cards in whatever address book
    // the session has.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("ZEMBRIX_TEST_PRIVATE_SESSION"))
        << "runs only in a session of its own (tests/support/private-session.sh)";
    LibraryFixture::SetUp();
    contactsFolder = root.filePath("contacts");
    auto *defaults = UserDefaults::standardUserDefaults();
    if (eds()) {
      defaults->setString("EvolutionDataServer", ContactsAddressBookUserDefault);
      // The bus starts the registry on the first call; a loaded machine may take its time.
      ASSERT_TRUE(EdsAddressBook::shared().isAvailable(60000))
          << "no Evolution Data Server on the session bus";
    } else {
      defaults->setString("VCardFolder", ContactsAddressBookUserDefault);
      defaults->setString(contactsFolder, ContactsFolderPathUserDefault);
    }
    // The choice of backend is remembered once made. It has to be forgotten after the defaults are
    // set and before a store is used, or the run would keep the backend of the previous one.
    ContactStore::resetChosenBackendForTesting();
    makeController();
    save();
  }
  void TearDown() override {
    // Takes back both defaults, also the one this run did not set, and the remembered choice, so
    // that later tests in the same program start without them.
    UserDefaults::standardUserDefaults()->removeObjectForKey(ContactsAddressBookUserDefault);
    UserDefaults::standardUserDefaults()->removeObjectForKey(ContactsFolderPathUserDefault);
    ContactStore::resetChosenBackendForTesting();
    LibraryFixture::TearDown();
  }

  static bool eds() { return GetParam() == ContactsBackend::EvolutionDataServer; }

  // The backend assigns the identifier while saving, so the card to use is the one the request
  // gives back, not the local `card`. If the save fails, value(0) yields an empty Contact instead
  // of reading past the end of the list.
  Contact addCard(const QString &given, const QString &family, const QList<ContactLabeledValue> &emails = {},
                  const QList<ContactLabeledValue> &phones = {}) {
    Contact card;
    card.setGivenName(given);
    card.setFamilyName(family);
    card.setEmailAddresses(emails);
    card.setPhoneNumbers(phones);
    ContactStore store;
    ContactSaveRequest request;
    request.addContact(card, store.defaultContainerIdentifier());
    Error error;
    EXPECT_TRUE(store.executeSaveRequest(request, &error)) << qPrintable(error.localizedDescription());
    return request.addedContacts().value(0);
  }

  // Goes around ContactStore, as another program would: through a separate EDS client, or by
  // rewriting the card's file, which is named by its identifier.
  void renameInBackend(const Contact &card, const QString &given, const QString &family) {
    if (eds()) {
      OtherEdsClient().rename(card.identifier(), given, family);
      return;
    }
    // Starts from a copy, so the identifier, addresses and numbers are written back with the new
    // name. The file is flushed and closed when the function returns, before the caller reads the
    // card.
    Contact renamed = card;
    renamed.setGivenName(given);
    renamed.setFamilyName(family);
    QFile file(QDir(contactsFolder).filePath(card.identifier() + ".vcf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(VCard::serialize(renamed));
  }

  QString contactsFolder;
};

TEST_P(AddressBookBackendsSessionTest, ACardMadeIsFoundByIdentifierAndByName) {
  ContactStore store;
  // Without this a wrong choice of backend could pass unnoticed, with the same backend tested
  // twice.
  ASSERT_EQ(store.backend(), GetParam());
  const Contact made = addCard("Ann", "Lee", {{ContactLabels::CNLabelHome, "ann@lee.example"}},
                               {{ContactLabels::CNLabelPhoneNumberMain, "+1 555 0100"}});
  ASSERT_FALSE(made.identifier().isEmpty()) << "the backend gives the new card its identifier";
  // "Leeds" begins with "Lee", so this card separates a search by prefix from a comparison of
  // whole names.
  addCard("Bob", "Leeds");

  Error error;
  const QList<Contact> byIdentifier = store.unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsWithIdentifiers({made.identifier()}), allKeys, &error);
  EXPECT_TRUE(error.isNull()) << qPrintable(error.localizedDescription());
  ASSERT_EQ(byIdentifier.size(), 1);
  EXPECT_EQ(byIdentifier[0].identifier(), made.identifier());
  EXPECT_EQ(byIdentifier[0].givenName(), "Ann");
  EXPECT_EQ(byIdentifier[0].familyName(), "Lee");
  // The label is compared along with the value, so a backend that kept the address but lost "home"
  // would fail.
  EXPECT_EQ(byIdentifier[0].emailAddresses(),
            (QList<ContactLabeledValue>{{ContactLabels::CNLabelHome, "ann@lee.example"}}));
  EXPECT_EQ(byIdentifier[0].phoneNumbers(),
            (QList<ContactLabeledValue>{{ContactLabels::CNLabelPhoneNumberMain, "+1 555 0100"}}));

  // The name predicate's words begin the card's names; the editor then wants both names equal.
  const QList<Contact> byWords = store.unifiedContactsMatchingPredicate(
      ContactPredicate::forContactsMatchingName("le"), allKeys, &error);
  // "le" begins both Lee and Leeds whatever the case, hence two cards. The editor's comparison
  // ignores case too ("ANN", "lee") but wants the whole name, so Leeds drops out and one is left.
  EXPECT_EQ(byWords.size(), 2);
  StudentEditorWindowController editor;
  const std::optional<QList<Contact>> byName = editor.contactsWithForename("ANN", "lee", &error);
  ASSERT_TRUE(byName);
  ASSERT_EQ(byName->size(), 1);
  EXPECT_EQ(byName->first().identifier(), made.identifier());
  EXPECT_TRUE(store
                  .unifiedContactsMatchingPredicate(
                      ContactPredicate::forContactsWithIdentifiers({"no-such-card"}), allKeys, &error)
                  .isEmpty());
  EXPECT_TRUE(error.isNull()) << "a card that is not there is no read failure";
}

// The student is tied to the card by identifier, so the sync can still find it after the rename.
// It must then carry the new name into the student, the stored paths and the files on disk.
TEST_P(AddressBookBackendsSessionTest, TheLaunchSyncFollowsACardRenamedInTheBackend) {
  const Contact card = addCard("Ann", "Lee");
  BRVCDStudent *student = addStudent("Ann", "Lee");
  student->setAbUniqueIdentifier(card.identifier());
  // The stored paths are relative to the library bundle and share the student's folder as their
  // beginning, so renaming that folder means rewriting the paths of the student, lesson, video and
  // poster.
  student->setBundlePath("STUDENTS/Ann Lee");
  BRVCDLesson *lesson = addLesson(student, "2026-03-01");
  lesson->setBundlePath("STUDENTS/Ann Lee/2026-03-01");
  BRVCDVideo *video = addVideo(lesson, "Swing");
  video->setBundlePath("STUDENTS/Ann Lee/2026-03-01/Swing.mov");
  video->setPosterImageFileName("STUDENTS/Ann Lee/2026-03-01/Swing.png");
  const QDir bundle(bundlePath);
  // Real files are needed because the test also checks that the folder on disk moves along with
  // the stored paths.
  ASSERT_TRUE(QDir().mkpath(bundle.filePath("STUDENTS/Ann Lee/2026-03-01")));
  for (const char *file : {"Swing.mov", "Swing.png"}) {
    QFile f(bundle.filePath(QStringLiteral("STUDENTS/Ann Lee/2026-03-01/") + file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  // Saved before the sync, so that unsaved changes found at the end could only come from the sync.
  save();

  renameInBackend(card, "Anne", "Lee-Smith");
  StudentEditorWindowController().verifyAddressBookLinks();

  EXPECT_EQ(student->abForename(), "Anne");
  EXPECT_EQ(student->abSurname(), "Lee-Smith");
  EXPECT_EQ(student->title(), "Anne Lee-Smith");
  EXPECT_EQ(student->bundlePath(), "STUDENTS/Anne Lee-Smith");
  EXPECT_EQ(lesson->bundlePath(), "STUDENTS/Anne Lee-Smith/2026-03-01");
  // "STUDENTS/Ann Lee" at the front is replaced and the rest, "/2026-03-01/Swing.mov", stays as it
  // was.
  EXPECT_EQ(video->bundlePath(), "STUDENTS/Anne Lee-Smith/2026-03-01/Swing.mov");
  EXPECT_EQ(video->posterImageFileName(), "STUDENTS/Anne Lee-Smith/2026-03-01/Swing.png");
  EXPECT_TRUE(QFile::exists(bundle.filePath("STUDENTS/Anne Lee-Smith/2026-03-01/Swing.mov")));
  // The old folder must be gone, which tells a move from a copy.
  EXPECT_FALSE(QFile::exists(bundle.filePath("STUDENTS/Ann Lee")));
  EXPECT_FALSE(context()->hasChanges()) << "the sync saves";
}

// An unreadable address book must not look like an empty one. The search is for a card that does
// not exist, so no card comes back either way, and the result and the error code have to make the
// difference.
TEST_P(AddressBookBackendsSessionTest, AnAddressBookThatCannotBeReadIsReportedSo) {
  const Contact card = addCard("Ann", "Lee");
  if (eds()) {
    OtherEdsClient().addBrokenAddressBook("Broken Book");
    // The registry tells Zembrix's connection about the new book in its own time.
    ASSERT_TRUE(Dispatch::runEventLoopUntil(
        [] { return EdsAddressBook::shared().addressBookNames().contains("Broken Book"); }, 60000));
  } else {
    // A folder that is no folder cannot be listed.
    ASSERT_TRUE(QDir(contactsFolder).removeRecursively());
    // A plain file takes the folder's place, so the path exists but cannot be listed.
    QFile plain(contactsFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  ContactStore store;
  Error error;
  QList<Contact> found;
  // The same unknown identifier gives no error when the address books can be read, as the first
  // test shows, so this failure comes from the address book and not from the missing card.
  EXPECT_FALSE(store.enumerateContactsWithFetchRequest(
      {allKeys, ContactPredicate::forContactsWithIdentifiers({"no-such-card"})}, &error,
      [&found](const Contact &c, bool *) { found << c; }));
  EXPECT_EQ(error.code(), static_cast<qint64>(ContactsErrorCode::storeNotReadable));
  EXPECT_TRUE(found.isEmpty());
  if (eds()) {
    // The other address books are still read.
    error = Error();
    const QList<Contact> ann = store.unifiedContactsMatchingPredicate(
        ContactPredicate::forContactsWithIdentifiers({card.identifier()}), allKeys, &error);
    // With one book broken, the cards of the others come back together with an error naming the
    // broken one. A caller therefore cannot take an error to mean that nothing was found.
    EXPECT_EQ(ann.size(), 1);
    EXPECT_TRUE(error.localizedDescription().contains("Broken Book"))
        << qPrintable(error.localizedDescription());
    // The session outlives the test when all tests run in one program.
    OtherEdsClient().removeAddressBook("Broken Book");
    // Waits until Zembrix's own connection has seen the removal; otherwise the next test could
    // still meet the broken book and its error.
    EXPECT_TRUE(Dispatch::runEventLoopUntil(
        [] { return !EdsAddressBook::shared().addressBookNames().contains("Broken Book"); }, 60000));
  }
}

TEST_P(AddressBookBackendsSessionTest, ShowCardOpensTheCardWhereTheDesktopShowsIt) {
  const Contact card = addCard("Ann", "Lee");
  BRVCDStudent *student = addStudent("Ann", "Lee");
  student->setAbUniqueIdentifier(card.identifier());
  student->setBundlePath("STUDENTS/Ann Lee");
  save();

  ContactStore store;
  Error error;
  const std::optional<ContactViewing> viewing =
      store.viewingForContactWithIdentifier(card.identifier(), &error);
  ASSERT_TRUE(viewing);
  if (eds()) {
    // Empty when GNOME Contacts is not installed. The viewing is then still returned, but its
    // program is expected to be empty, so the test passes on machines with and without it.
    const QString contacts = QStandardPaths::findExecutable("gnome-contacts");
    EXPECT_EQ(viewing->program, contacts);
    if (!contacts.isEmpty()) {
      // GNOME Contacts knows the card by its folks individual: the SHA-1 of "eds:<book>:<UID>".
      const QString expected = QString::fromLatin1(
          QCryptographicHash::hash(("eds:system-address-book:" + card.identifier()).toUtf8(),
                                   QCryptographicHash::Sha1)
              .toHex());
      EXPECT_EQ(viewing->arguments, (QStringList{"--individual", expected}));
    }
  } else {
    EXPECT_EQ(viewing->url, QUrl::fromLocalFile(QDir(contactsFolder).filePath(card.identifier() + ".vcf")));
  }
  // An unknown card gives no viewing and no error, so the two can be told apart from a failed
  // read.
  EXPECT_FALSE(store.viewingForContactWithIdentifier("no-such-card", &error));
  EXPECT_TRUE(error.isNull()) << qPrintable(error.localizedDescription());

  // Show Card in the student editor hands that to the desktop; a card that is not there is said so.
  OpeningDesktop desktop;
  DesktopScope desktopScope(&desktop);
  ScriptedPresenter presenter;
  PresenterScope presenterScope(&presenter);
  StudentEditorWindowController editor;
  editor.setStudentData(student);
  editor.viewInAddressBook();
  // Three outcomes are possible: a program to start, a URL to open, or neither, when EDS is used
  // without GNOME Contacts. The started command is recorded as one list, the program first and its
  // arguments after it. In none of the three may an alert appear.
  if (!viewing->program.isEmpty()) {
    EXPECT_EQ(desktop.started, QList<QStringList>{QStringList{viewing->program} + viewing->arguments});
  } else if (!viewing->url.isEmpty()) {
    EXPECT_EQ(desktop.opened, QList<QUrl>{viewing->url});
  }
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
  // The editor still holds the same student, so changing the link is enough to make its next
  // lookup fail.
  student->setAbUniqueIdentifier("no-such-card");
  editor.viewInAddressBook();
  // The texts are the title, the message and the button. This is the only alert expected, since
  // the successful call before it showed none.
  EXPECT_EQ(alertTexts(presenter),
            (QList<QStringList>{
                {"Unable to Display", "The corresponding Contacts record could not be found.", "Close"}}));
}

// The last argument names each run. gtest allows only letters, digits and underscores there, and
// the name lets a filter pick one backend.
INSTANTIATE_TEST_SUITE_P(Backends, AddressBookBackendsSessionTest,
                         ::testing::Values(ContactsBackend::VCardFolder,
                                           ContactsBackend::EvolutionDataServer),
                         [](const ::testing::TestParamInfo<ContactsBackend> &info) {
                           return info.param == ContactsBackend::EvolutionDataServer ? "EvolutionDataServer"
                                                                                     : "VCardFolder";
                         });

// The EDS processes the test's own session bus started (they carry the session's mark).
QList<pid_t> sessionEdsProcesses() {
  // The environment in /proc is a series of NAME=value strings separated by zero bytes. The whole
  // string is compared, so a session marked 1 does not match one marked 12.
  const QByteArray mark = "ZEMBRIX_TEST_PRIVATE_SESSION=" + qgetenv("ZEMBRIX_TEST_PRIVATE_SESSION");
  QList<pid_t> pids;
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    QFile comm("/proc/" + entry + "/comm");
    QFile environ("/proc/" + entry + "/environ");
    // Entries such as "self" are not numbers, and a process may end or belong to another user
    // before its files are opened; these are passed over.
    if (!number || !comm.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly)) {
      continue;
    }
    // The kernel cuts the name in comm to 15 characters, so evolution-source-registry reads
    // "evolution-sourc". Only the beginning is compared for that reason.
    if (comm.readAll().startsWith("evolution-") && environ.readAll().split('\0').contains(mark)) {
      pids << pid;
    }
  }
  return pids;
}

// Stops the EDS processes with a signal instead of ending them. A stopped process keeps its place
// on the bus, so a call is neither answered nor refused, and only the time limit ends it. The
// store is made directly over EDS, so the user defaults play no part.
TEST(EdsSessionTest, AnEdsThatStopsAnsweringIsUnreadableUntilItAnswersAgain) {
  ASSERT_TRUE(EdsAddressBook::shared().isAvailable(60000));
  ContactStore store = ContactStore::overEvolutionDataServer();
  Contact card;
  card.setGivenName("Ann");
  card.setFamilyName("Lee");
  ContactSaveRequest request;
  request.addContact(card);
  Error error;
  ASSERT_TRUE(store.executeSaveRequest(request, &error)) << qPrintable(error.localizedDescription());
  const ContactPredicate ann =
      ContactPredicate::forContactsWithIdentifiers({request.addedContacts()[0].identifier()});

  const QList<pid_t> eds = sessionEdsProcesses();
  // With nothing to stop, the calls below would be answered and the test would say nothing about
  // timeouts.
  ASSERT_FALSE(eds.isEmpty());
  for (pid_t pid : eds) {
    ::kill(pid, SIGSTOP);
  }
  // Lowered only after the card is saved, so a slow machine does not fail the preparation.
  EdsAddressBook::setOperationTimeoutForTesting(300);
  // The second round shows that a timeout is not remembered as an empty address book: the next
  // call reports the failure again. These checks are EXPECT and not ASSERT, so the processes are
  // woken below even if one fails.
  for (const char *call : {"first call", "next call"}) {
    SCOPED_TRACE(call);
    error = Error();
    EXPECT_TRUE(store.unifiedContactsMatchingPredicate(ann, allKeys, &error).isEmpty());
    EXPECT_EQ(error.code(), static_cast<qint64>(ContactsErrorCode::storeNotReadable));
    EXPECT_TRUE(error.localizedDescription().contains("did not answer in time"));
  }
  for (pid_t pid : eds) {
    ::kill(pid, SIGCONT);
  }
  // Once EDS answers again, so does the address book.
  EXPECT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        // A new Error for each attempt, so a timeout in an earlier attempt does not count against
        // a later good one. The card must be found and the error must be empty before the wait
        // ends.
        Error again;
        return store.unifiedContactsMatchingPredicate(ann, allKeys, &again).size() == 1 && again.isNull();
      },
      60000));
  // The limit is shared by the whole program, so it is raised again for the tests that follow.
  EdsAddressBook::setOperationTimeoutForTesting(10000);
}

// Which address book a launch uses, by the user defaults and by what the session has.
TEST(AddressBookChoiceSessionTest, TheUserDefaultsAndTheSessionChooseTheAddressBook) {
  // Kept so that the real bus address can be put back after the cases that replace it.
  const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_FALSE(sessionBus.isEmpty());
  // The rows show the order of precedence. An explicit choice wins over a named folder, and a
  // named folder wins over an EDS that is there; with neither, EDS is used if the session has it
  // and the folder if not. EDS chosen by name stays chosen even when it is missing, and the
  // description says so instead of falling back to the folder.
  const struct {
    const char *name;
    QString asked;
    QString folder;
    bool sessionHasEds;
    ContactsBackend expected;
    QString logSays;
  } cases[] = {
      {"automatic with EDS", "", "", true, ContactsBackend::EvolutionDataServer, "the session has it"},
      {"automatic without EDS", "", "", false, ContactsBackend::VCardFolder,
       "the session has no Evolution Data Server"},
      {"a named folder is kept", "", "/tmp/cards", true, ContactsBackend::VCardFolder,
       "named by ContactsFolderPathUserDefault"},
      {"folder chosen", "VCardFolder", "", true, ContactsBackend::VCardFolder,
       "chosen by ContactsAddressBookUserDefault"},
      {"EDS chosen over a named folder", "EvolutionDataServer", "/tmp/cards", true,
       ContactsBackend::EvolutionDataServer, "chosen by ContactsAddressBookUserDefault"},
      {"EDS chosen but missing", "EvolutionDataServer", "", false, ContactsBackend::EvolutionDataServer,
       "which this session does not have"},
  };
  auto *defaults = UserDefaults::standardUserDefaults();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A session without EDS: no bus to reach.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            c.sessionHasEds ? sessionBus : QByteArray("unix:path=/nonexistent/bus"));
    // Both the availability of EDS and the choice made from it are remembered, so both are dropped
    // after the bus address changes. Otherwise a row would be judged by the session of the row
    // before it.
    EdsAddressBook::shared().resetAvailabilityForTesting();
    ContactStore::resetChosenBackendForTesting();
    // An empty field removes the key, so the row tests a default that is not set and not one set
    // to an empty string.
    c.asked.isEmpty() ? defaults->removeObjectForKey(ContactsAddressBookUserDefault)
                      : defaults->setString(c.asked, ContactsAddressBookUserDefault);
    c.folder.isEmpty() ? defaults->removeObjectForKey(ContactsFolderPathUserDefault)
                       : defaults->setString(c.folder, ContactsFolderPathUserDefault);
    // This store is the first after the reset, so creating it makes the choice that the
    // description below then explains.
    EXPECT_EQ(ContactStore().backend(), c.expected);
    EXPECT_TRUE(ContactStore::chosenBackendDescription().contains(c.logSays))
        << qPrintable(ContactStore::chosenBackendDescription());
    if (c.expected == ContactsBackend::VCardFolder) {
      // Without a named folder the store must fall back to its default path; the row with
      // /tmp/cards must keep exactly that.
      EXPECT_EQ(ContactStore().folderPath(),
                c.folder.isEmpty() ? ContactStore::defaultFolderPath() : c.folder);
    }
  }
  // The address is restored before the resets, so that the next look for EDS finds the real
  // session again. Leaving either default behind would steer later tests in the same program.
  qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);
  EdsAddressBook::shared().resetAvailabilityForTesting();
  ContactStore::resetChosenBackendForTesting();
  defaults->removeObjectForKey(ContactsAddressBookUserDefault);
  defaults->removeObjectForKey(ContactsFolderPathUserDefault);
}

} // namespace
