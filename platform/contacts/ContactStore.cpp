/*
 * Reads and adds address-book cards through one of two backends: a folder of vCard files, handled
 * here, or Evolution Data Server, reached through EdsAddressBook. A default-constructed store
 * takes the backend that chosenBackend settles once for the process; the folder constructor and
 * overEvolutionDataServer go round that choice. A fetch loads cards from the backend, tests them
 * against the predicate, strips the fields not asked for and passes them to the caller's block.
 * For the folder, allCards does the loading and refreshes `_cache`, which the lookup of a card's
 * file then searches. Fetching, saving and viewing first check an authorization status shared by
 * all stores.
 */
#include "platform/contacts/ContactStore.h"

#include "platform/contacts/EdsAddressBook.h"
#include "platform/contacts/VCard.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// How long the session may take to show its Evolution Data Server when the choice is made.
constexpr int edsProbeTimeoutMs = 5000;

// The choice shared by the whole process. `mutex` guards the other two fields, and `backend` is
// empty until the first call of chosenBackend or after a reset.
struct BackendChoice {
  std::mutex mutex;
  std::optional<ContactsBackend> backend;
  QString reason;
};

// A local static is built on first use, so it is ready even for a store created during static
// initialization.
BackendChoice &backendChoice() {
  static BackendChoice choice;
  return choice;
}

// The vCard folder the user default names; empty when it names none (only an absolute folder counts:
// anything else would depend on the working directory).
QString configuredFolder() {
  const QString configured =
      UserDefaults::standardUserDefaults()->stringForKey(ContactsFolderPathUserDefault);
  return QDir::isAbsolutePath(configured) ? QDir::cleanPath(configured) : QString();
}

// -1: no test override.
std::atomic<int> authorizationOverride{-1};

Error unreadableError(const QString &folder) {
  return Error::withDescription(ContactsErrorDomain, static_cast<qint64>(ContactsErrorCode::storeNotReadable),
                                QStringLiteral("The address book in %1 could not be read.").arg(folder));
}

Error deniedError() {
  return Error::withDescription(ContactsErrorDomain,
                                static_cast<qint64>(ContactsErrorCode::authorizationDenied),
                                QStringLiteral("Access to Contacts was denied."));
}

// Names are split at spaces as well: given name "Anna Maria" and family name "Berg" make three
// words, each of which a search can match.
QStringList wordsOf(const Contact &contact) {
  return (contact.givenName() + QLatin1Char(' ') + contact.familyName())
      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// An empty key list means the whole card. With keys, the formatted name is not carried over, so
// formattedName() on the result joins whichever name parts were asked for.
Contact masked(const Contact &card, const QStringList &keys) {
  if (keys.isEmpty()) {
    return card;
  }
  Contact out;
  if (keys.contains(ContactKeys::Identifier)) {
    out.setIdentifier(card.identifier());
  }
  if (keys.contains(ContactKeys::GivenName)) {
    out.setGivenName(card.givenName());
  }
  if (keys.contains(ContactKeys::FamilyName)) {
    out.setFamilyName(card.familyName());
  }
  if (keys.contains(ContactKeys::EmailAddresses)) {
    out.setEmailAddresses(card.emailAddresses());
  }
  if (keys.contains(ContactKeys::PhoneNumbers)) {
    out.setPhoneNumbers(card.phoneNumbers());
  }
  return out;
}

// Writes `data` to `path` only when nothing is there: written to a temporary file first and then
// hard-linked into place, so a reader never sees half a card and no existing file is replaced.
bool writeNewFile(const QString &path, const QByteArray &data, Error *error) {
  // The temporary file sits in the target's own folder because a hard link cannot cross file
  // systems. Its leading dot and .tmp suffix keep allCards from taking it for a card.
  const QString temporary = QFileInfo(path).dir().filePath(
      QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
  const QByteArray temporaryName = QFile::encodeName(temporary);
  // O_EXCL refuses a name that already exists, and mode 0600 keeps the card private to its owner;
  // the hard link made later shares that mode.
  const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error::posix(errno, temporary).assignTo(error);
    return false;
  }
  qsizetype written = 0;
  while (written < data.size()) {
    // write may take fewer bytes than offered, so each round continues from `written`.
    const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // close and unlink can change errno, so the cause is kept before cleaning up.
      const int saved = errno;
      ::close(fd);
      ::unlink(temporaryName.constData());
      Error::posix(saved, temporary).assignTo(error);
      return false;
    }
    written += n;
  }
  // The data is forced to disk before the final name exists, so a crash does not leave that name
  // on an incomplete card.
  const bool synced = ::fsync(fd) == 0;
  const int syncErrno = errno;
  ::close(fd);
  if (!synced) {
    ::unlink(temporaryName.constData());
    Error::posix(syncErrno, temporary).assignTo(error);
    return false;
  }
  // link fails with EEXIST when `path` is taken, where a rename would replace the file. The
  // temporary name is removed either way; after a success the data lives on under `path`.
  const int linked = ::link(temporaryName.constData(), QFile::encodeName(path).constData());
  const int linkErrno = errno;
  ::unlink(temporaryName.constData());
  if (linked != 0) {
    Error::posix(linkErrno, path).assignTo(error);
    return false;
  }
  return true;
}

} // namespace

ContactPredicate ContactPredicate::forContactsWithIdentifiers(const QStringList &identifiers) {
  ContactPredicate predicate;
  predicate._kind = Kind::Identifiers;
  predicate._values = identifiers;
  return predicate;
}

ContactPredicate ContactPredicate::forContactsMatchingName(const QString &name) {
  ContactPredicate predicate;
  predicate._kind = Kind::Name;
  predicate._values = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return predicate;
}

bool ContactPredicate::evaluate(const Contact &contact) const {
  if (_kind == Kind::Identifiers) {
    // A card without an identifier matches no identifier list, not even one that contains an empty
    // string.
    return !contact.identifier().isEmpty() && _values.contains(contact.identifier());
  }
  // all_of is true for an empty list, so without this check a blank name would match every card.
  if (_values.isEmpty()) {
    return false;
  }
  const QStringList words = wordsOf(contact);
  // Each typed word must begin some word of the name, in whatever order: "be an" matches Anna
  // Berg, while "an na" does not, since neither word starts with "na".
  return std::all_of(_values.begin(), _values.end(), [&words](const QString &token) {
    return std::any_of(words.begin(), words.end(),
                       [&token](const QString &word) { return word.startsWith(token, Qt::CaseInsensitive); });
  });
}

void ContactSaveRequest::addContact(const Contact &contact, const QString &) {
  _added << contact;
}

// `_folder` is left empty when the choice falls on Evolution Data Server.
ContactStore::ContactStore() : _backend(chosenBackend()) {
  if (_backend == ContactsBackend::VCardFolder) {
    const QString configured = configuredFolder();
    _folder = configured.isEmpty() ? defaultFolderPath() : configured;
  }
}

ContactStore::ContactStore(const QString &folderPath) : _folder(QDir::cleanPath(folderPath)) {}

// Starts from the folder constructor because that one does not consult chosenBackend, so neither
// the user defaults nor the probe play a part.
ContactStore ContactStore::overEvolutionDataServer() {
  ContactStore store{QString()};
  store._folder.clear();
  store._backend = ContactsBackend::EvolutionDataServer;
  return store;
}

ContactsBackend ContactStore::chosenBackend() {
  BackendChoice &choice = backendChoice();
  // Held during the probe too, which is given up to 5 seconds: threads that arrive meanwhile wait
  // and get the same answer instead of probing themselves.
  std::lock_guard lock(choice.mutex);
  if (choice.backend) {
    return *choice.backend;
  }
  // A recognized name settles the matter without a probe. An unset or unknown value falls through
  // to the configured folder and then to the probe. The result stands until it is reset, even if
  // the defaults change.
  const QString asked = UserDefaults::standardUserDefaults()->stringForKey(ContactsAddressBookUserDefault);
  if (asked == QLatin1String("EvolutionDataServer")) {
    choice.backend = ContactsBackend::EvolutionDataServer;
    choice.reason = QStringLiteral("chosen by %1").arg(ContactsAddressBookUserDefault);
  } else if (asked == QLatin1String("VCardFolder")) {
    choice.backend = ContactsBackend::VCardFolder;
    choice.reason = QStringLiteral("chosen by %1").arg(ContactsAddressBookUserDefault);
  } else if (!configuredFolder().isEmpty()) {
    // A folder the user named is where their cards are; it is not given up for EDS.
    choice.backend = ContactsBackend::VCardFolder;
    choice.reason = QStringLiteral("named by %1").arg(ContactsFolderPathUserDefault);
  } else if (EdsAddressBook::shared().isAvailable(edsProbeTimeoutMs)) {
    choice.backend = ContactsBackend::EvolutionDataServer;
    choice.reason = QStringLiteral("the session has it");
  } else {
    choice.backend = ContactsBackend::VCardFolder;
    choice.reason = QStringLiteral("the session has no Evolution Data Server");
  }
  return *choice.backend;
}

QString ContactStore::chosenBackendDescription() {
  // Called before the lock below is taken: chosenBackend locks the same mutex, which is not
  // recursive.
  const ContactsBackend backend = chosenBackend();
  QString reason;
  {
    // The block ends the lock before ContactStore() is built further down, since its constructor
    // calls chosenBackend again.
    std::lock_guard lock(backendChoice().mutex);
    reason = backendChoice().reason;
  }
  if (backend == ContactsBackend::VCardFolder) {
    return QStringLiteral("Address book: the vCard folder %1 (%2)").arg(ContactStore().folderPath(), reason);
  }
  EdsAddressBook &eds = EdsAddressBook::shared();
  // Asked here even though the backend is settled, because a user default can pick the server
  // without a probe.
  if (!eds.isAvailable(edsProbeTimeoutMs)) {
    return QStringLiteral("Address book: Evolution Data Server (%1), which this session does not have: no "
                          "card can be read or added")
        .arg(reason);
  }
  return QStringLiteral("Address book: Evolution Data Server (%1), address books: %2")
      .arg(reason, eds.addressBookNames().join(QStringLiteral(", ")));
}

// Affects stores made later; an existing store keeps the backend it took at construction.
void ContactStore::resetChosenBackendForTesting() {
  std::lock_guard lock(backendChoice().mutex);
  backendChoice().backend.reset();
  backendChoice().reason.clear();
}

// On Linux this is usually ~/.local/share/contacts.
QString ContactStore::defaultFolderPath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("contacts"));
}

// The status is Authorized unless an override is set, by a test or by requestAccess.
ContactAuthorizationStatus ContactStore::authorizationStatusForEntityType() {
  const int value = authorizationOverride.load();
  if (value >= 0) {
    return static_cast<ContactAuthorizationStatus>(value);
  }
  return ContactAuthorizationStatus::Authorized;
}

void ContactStore::setAuthorizationStatusForTesting(ContactAuthorizationStatus status) {
  authorizationOverride.store(static_cast<int>(status));
}

void ContactStore::resetAuthorizationStatusForTesting() {
  authorizationOverride.store(-1);
}

// Only NotDetermined is turned into a grant, and it stays granted for the whole process through
// the override. A status that was already refused is reported as denied.
void ContactStore::requestAccess(std::function<void(bool, const Error &)> completion) {
  ContactAuthorizationStatus status = authorizationStatusForEntityType();
  if (status == ContactAuthorizationStatus::NotDetermined) {
    // The user's own files need no permission: asking grants.
    authorizationOverride.store(static_cast<int>(ContactAuthorizationStatus::Authorized));
    status = ContactAuthorizationStatus::Authorized;
  }
  const bool granted = status == ContactAuthorizationStatus::Authorized;
  // The answer is settled now and travels by value, so a status change before the completion runs
  // on the main thread does not alter it.
  Dispatch::mainAsync([completion = std::move(completion), granted] {
    if (completion) {
      completion(granted, granted ? Error() : deniedError());
    }
  });
}

bool ContactStore::accessGranted(Error *error) {
  if (authorizationStatusForEntityType() == ContactAuthorizationStatus::Authorized) {
    return true;
  }
  deniedError().assignTo(error);
  return false;
}

QString ContactStore::defaultContainerIdentifier() const {
  if (_backend == ContactsBackend::EvolutionDataServer) {
    return EdsAddressBook::shared().defaultAddressBookUid();
  }
  return _folder;
}

// Loads the cards of the folder and its subfolders, parsing again only those files whose size or
// modification time differs from `_cache`. Whatever could be read is returned even when something
// else could not; `complete`, which may be null, tells the two cases apart.
QList<Contact> ContactStore::allCards(bool *complete) {
  bool everythingRead = true;
  // A folder that is not there is an empty address book; one that is there but cannot be listed is not.
  const QFileInfo folderInfo(_folder);
  if (folderInfo.exists() &&
      (!folderInfo.isDir() || !folderInfo.isReadable() || !folderInfo.isExecutable())) {
    everythingRead = false;
  }
  QStringList files;
  QDirIterator it(_folder, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo entry = it.fileInfo();
    if (entry.isDir()) {
      // Directories are listed just to notice those that cannot be entered. Linked ones are
      // exempt, because the iterator does not descend into them anyway.
      if (!entry.isSymLink() && (!entry.isReadable() || !entry.isExecutable())) {
        everythingRead = false;
      }
      continue;
    }
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("vcf"), Qt::CaseInsensitive) == 0 ||
        suffix.compare(QLatin1String("vcard"), Qt::CaseInsensitive) == 0) {
      files << path;
    }
  }
  // The iterator gives no fixed order; sorting makes the order of cards the same from call to
  // call.
  files.sort();

  QList<Contact> cards;
  // Filled only with files met in this pass, so entries of deleted files disappear when it
  // replaces `_cache`.
  QHash<QString, CachedFile> fresh;
  for (const QString &path : files) {
    const QFileInfo info(path);
    CachedFile entry = _cache.value(path);
    if (entry.size != info.size() || entry.modified != info.lastModified()) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened gets no cache entry and is tried again on the next call.
        everythingRead = false;
        continue;
      }
      entry.cards = VCard::parse(file.readAll());
      entry.size = info.size();
      entry.modified = info.lastModified();
      // A card without UID is known by its file's name (and its place in the file after the first).
      for (qsizetype i = 0; i < entry.cards.size(); ++i) {
        // Three cards without UID in friends.vcf become friends, friends#1 and friends#2. These
        // names depend on the file's name and the order in it, so they change when either does.
        if (entry.cards.at(i).identifier().isEmpty()) {
          const QString base = info.completeBaseName();
          entry.cards[i].setIdentifier(i == 0 ? base : QStringLiteral("%1#%2").arg(base).arg(i));
        }
      }
    }
    cards << entry.cards;
    fresh.insert(path, entry);
  }
  _cache = fresh;
  if (complete) {
    *complete = everythingRead;
  }
  return cards;
}

QString ContactStore::filePathForContactWithIdentifier(const QString &identifier) {
  // Server cards have no file, and a refused access looks the same as an unknown identifier here.
  if (identifier.isEmpty() || _backend != ContactsBackend::VCardFolder || !accessGranted(nullptr)) {
    return {};
  }
  // Called for its effect on `_cache`, which the search below reads.
  allCards();
  QStringList paths = _cache.keys();
  // A hash has no stable key order; sorted, the first path wins when two files hold the same
  // identifier.
  paths.sort();
  for (const QString &path : paths) {
    for (const Contact &card : _cache.value(path).cards) {
      if (card.identifier() == identifier) {
        return path;
      }
    }
  }
  return {};
}

// A false result does not mean that nothing was delivered: after a partial read the block still
// gets the cards that were found. When access is refused it is not called.
bool ContactStore::enumerateContactsWithFetchRequest(
    const ContactFetchRequest &request, Error *error,
    const std::function<void(const Contact &contact, bool *stop)> &block) {
  if (!accessGranted(error)) {
    return false;
  }
  bool stop = false;
  bool complete = true;
  QList<Contact> cards;
  if (_backend == ContactsBackend::EvolutionDataServer) {
    QList<EdsAddressBook::Card> found;
    // The predicate is handed over and also applied in the loop below, so evaluate has the last
    // word for both backends.
    complete = EdsAddressBook::shared().cards(request.predicate, &found, error);
    for (const EdsAddressBook::Card &card : found) {
      cards << card.contact;
    }
  } else {
    cards = allCards(&complete);
    if (!complete) {
      unreadableError(_folder).assignTo(error);
    }
  }
  for (const Contact &card : cards) {
    // Tested on the full card before masking, so a search by name works even when the names are
    // not among the keys to fetch.
    if (request.predicate && !request.predicate->evaluate(card)) {
      continue;
    }
    block(masked(card, request.keysToFetch), &stop);
    // Stopping early is no failure: the result still tells only whether the reading was complete.
    if (stop) {
      break;
    }
  }
  return complete;
}

QList<Contact> ContactStore::unifiedContactsMatchingPredicate(const ContactPredicate &predicate,
                                                              const QStringList &keys, Error *error) {
  QList<Contact> result;
  ContactFetchRequest request{keys, predicate};
  // The returned flag is dropped, so a caller learns of a refused or partial read only through
  // `error`.
  enumerateContactsWithFetchRequest(request, error,
                                    [&result](const Contact &card, bool *) { result << card; });
  return result;
}

// In the folder, cards are written one by one in the order they were added. The first failure ends
// the run, and files written before it stay. A newly made identifier is stored in the request's
// own card.
bool ContactStore::executeSaveRequest(ContactSaveRequest &request, Error *error) {
  if (!accessGranted(error)) {
    return false;
  }
  if (_backend == ContactsBackend::EvolutionDataServer) {
    return EdsAddressBook::shared().addCards(&request._added, error);
  }
  // mkpath also succeeds when the folder is already there.
  if (!QDir().mkpath(_folder)) {
    Error::withDescription(ContactsErrorDomain, static_cast<qint64>(ContactsErrorCode::recordNotWritable),
                           QStringLiteral("The address book folder %1 could not be created.").arg(_folder))
        .assignTo(error);
    return false;
  }
  for (Contact &card : request._added) {
    // Identifiers we make are UUIDs, so they are safe as file names; a caller's own identifier is
    // replaced when it could name anything but a plain file in the folder.
    const QString given = card.identifier();
    // "anna-1" is kept and becomes anna-1.vcf, while "a/b", ".." and ".anna" are replaced. A name
    // with a leading dot would also be hidden from the listing in allCards.
    const bool usable = !given.isEmpty() && !given.contains(QLatin1Char('/')) && !given.contains(QChar(0)) &&
                        !given.startsWith(QLatin1Char('.'));
    if (!usable) {
      card.setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    }
    const QString path = QDir(_folder).filePath(card.identifier() + QStringLiteral(".vcf"));
    // A kept identifier whose file already exists makes this fail, so adding a card does not
    // overwrite another.
    if (!writeNewFile(path, VCard::serialize(card), error)) {
      return false;
    }
  }
  return true;
}

std::optional<ContactViewing> ContactStore::viewingForContactWithIdentifier(const QString &identifier,
                                                                            Error *error) {
  // An empty identifier gives no viewing and leaves `error` untouched.
  if (identifier.isEmpty() || !accessGranted(error)) {
    return std::nullopt;
  }
  ContactViewing viewing;
  if (_backend == ContactsBackend::EvolutionDataServer) {
    QList<EdsAddressBook::Card> found;
    // What was found decides, not the returned flag, so a card that was delivered counts even if
    // the read was incomplete.
    EdsAddressBook::shared().cards(ContactPredicate::forContactsWithIdentifiers({identifier}), &found, error);
    if (found.isEmpty()) {
      return std::nullopt;
    }
    const QString contacts = QStandardPaths::findExecutable(QStringLiteral("gnome-contacts"));
    // Without the program, the viewing comes back with no program and no url: the card exists, but
    // there is nothing to open it with.
    if (!contacts.isEmpty()) {
      viewing.program = contacts;
      viewing.arguments = {QStringLiteral("--individual"),
                           EdsAddressBook::folksIndividualIdentifier(found.first().sourceUid, identifier)};
    }
    return viewing;
  }
  const QString file = filePathForContactWithIdentifier(identifier);
  if (file.isEmpty()) {
    // An empty path can mean an unknown card or an unreadable folder. Listing again tells which,
    // and only the second sets `error`; unchanged files come from the cache.
    bool complete = true;
    allCards(&complete);
    if (!complete) {
      unreadableError(_folder).assignTo(error);
    }
    return std::nullopt;
  }
  viewing.url = QUrl::fromLocalFile(file);
  return viewing;
}
