#pragma once

#include "platform/contacts/Contact.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The user default naming the folder of vCard files that serves as the address book.
inline const QString ContactsFolderPathUserDefault = QStringLiteral("ContactsFolderPathUserDefault");

// The user default that chooses the address book: "EvolutionDataServer" or "VCardFolder". Unset (or
// any other value), the choice is automatic: the vCard folder when ContactsFolderPathUserDefault names
// one, else Evolution Data Server when the session has it, else the default vCard folder.
inline const QString ContactsAddressBookUserDefault = QStringLiteral("ContactsAddressBookUserDefault");

enum class ContactsBackend { VCardFolder = 0, EvolutionDataServer = 1 };

// How the desktop shows a card: open `url` with the desktop's handler for it, or start `program` with
// `arguments`. Neither: the card is there, but no installed program shows it.
struct ContactViewing {
  QUrl url;
  QString program;
  QStringList arguments;

  bool canShow() const { return !url.isEmpty() || !program.isEmpty(); }
};

// Errors of the address book.
inline const QString ContactsErrorDomain = QStringLiteral("com.tavoquelsin.contacts");
enum class ContactsErrorCode {
  authorizationDenied = 100,
  recordDoesNotExist = 200,
  recordNotWritable = 201,
  storeNotReadable = 300
};

// The keys a fetch can ask for; fields not asked for come back empty.
namespace ContactKeys {
inline const QString Identifier = QStringLiteral("identifier");
inline const QString GivenName = QStringLiteral("givenName");
inline const QString FamilyName = QStringLiteral("familyName");
inline const QString EmailAddresses = QStringLiteral("emailAddresses");
inline const QString PhoneNumbers = QStringLiteral("phoneNumbers");
} // namespace ContactKeys

enum class ContactAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Which cards a fetch returns.
class ContactPredicate {
public:
  // Cards whose identifier is one of `identifiers`.
  static ContactPredicate forContactsWithIdentifiers(const QStringList &identifiers);
  // Cards whose names match `name`: every blank-separated word of it begins a word of the card's given
  // or family name, ignoring letter case. An empty name matches no card.
  static ContactPredicate forContactsMatchingName(const QString &name);

  bool evaluate(const Contact &contact) const;
  // What it selects by: identifiers, or the words of a name.
  bool selectsIdentifiers() const { return _kind == Kind::Identifiers; }
  QStringList values() const { return _values; }

private:
  enum class Kind { Identifiers, Name };
  Kind _kind = Kind::Identifiers;
  QStringList _values;
};

struct ContactFetchRequest {
  QStringList keysToFetch;
  std::optional<ContactPredicate> predicate; // none: every card
};

// Cards to add in one save.
class ContactSaveRequest {
public:
  void addContact(const Contact &contact, const QString &toContainerWithIdentifier = {});
  QList<Contact> addedContacts() const { return _added; }

private:
  friend class ContactStore;
  QList<Contact> _added;
};

// The address book, over one of two backends with the same behaviour:
// - a folder of vCard files (".vcf"/".vcard", one or more cards each, subfolders included; symbolic
//   links to folders are not followed). A card's identifier is its UID; a card without one is known by
//   its file's name. New cards are written as new files named by their identifier, so no existing file
//   is ever rewritten.
// - Evolution Data Server (EdsAddressBook): the cards of every enabled address book, identified by
//   their UIDs; new cards go into the default address book.
// Main thread only.
class ContactStore {
public:
  // The store over the address book chosen for this process (chosenBackend()); for the vCard folder,
  // the folder named by ContactsFolderPathUserDefault (defaultFolderPath() when unset).
  ContactStore();
  explicit ContactStore(const QString &folderPath);
  // The store over Evolution Data Server, whatever the choice.
  static ContactStore overEvolutionDataServer();

  // Which address book the default store uses, decided at the first call of the process (reading
  // ContactsAddressBookUserDefault and asking the session bus, which answers at once when it has no
  // EDS and is given a few seconds otherwise); later calls answer the same.
  static ContactsBackend chosenBackend();
  // One line that says which address book is used and where, for the log.
  static QString chosenBackendDescription();
  // Forgets the choice, so the next store decides again.
  static void resetChosenBackendForTesting();

  ContactsBackend backend() const { return _backend; }

  // `$XDG_DATA_HOME/contacts` (~/.local/share/contacts).
  static QString defaultFolderPath();
  // The vCard folder; empty over EDS.
  QString folderPath() const { return _folder; }

  // Linux needs no permission for the user's own files: Authorized, unless a test set another status.
  static ContactAuthorizationStatus authorizationStatusForEntityType();
  static void setAuthorizationStatusForTesting(ContactAuthorizationStatus status);
  static void resetAuthorizationStatusForTesting();
  // Asks for access when undecided (granted here) and calls `completion` on the main queue with the
  // answer and, when refused, an error.
  static void requestAccess(std::function<void(bool granted, const Error &error)> completion);

  QString defaultContainerIdentifier() const;

  // The file that holds the card with that identifier; empty when no readable card has it (and always
  // over EDS).
  QString filePathForContactWithIdentifier(const QString &identifier);
  // How to show the card with that identifier in the desktop's contacts program: GNOME Contacts for an
  // EDS card, the file's handler for a card of the folder. Nullopt when no card has it; then `error`
  // tells an address book that could not be read from a card that is not there.
  std::optional<ContactViewing> viewingForContactWithIdentifier(const QString &identifier, Error *error);

  // Calls `block` for every card the request selects, in a stable order (by file, then position), on
  // the calling thread. False with an error when access is not granted, or when the folder or one of its
  // card files exists but cannot be read (the cards that could be read are still passed to `block`): a
  // card that is not found may then exist all the same.
  bool
  enumerateContactsWithFetchRequest(const ContactFetchRequest &request, Error *error,
                                    const std::function<void(const Contact &contact, bool *stop)> &block);
  // The selected cards as a list; empty with an error when access is not granted, with an error when
  // some cards could not be read.
  QList<Contact> unifiedContactsMatchingPredicate(const ContactPredicate &predicate, const QStringList &keys,
                                                  Error *error);

  // Writes every added card as a new file. Cards without identifier get a new one; the request's
  // addedContacts() then carry it. False with an error when access is refused or a file cannot be written
  // (the cards written before the failure stay).
  bool executeSaveRequest(ContactSaveRequest &request, Error *error);

private:
  struct CachedFile {
    QDateTime modified;
    qint64 size = -1;
    QList<Contact> cards;
  };
  // Every readable card; `complete` (may be null) tells whether everything there could be read.
  QList<Contact> allCards(bool *complete = nullptr);
  static bool accessGranted(Error *error);

  ContactsBackend _backend = ContactsBackend::VCardFolder;
  QString _folder;
  QHash<QString, CachedFile> _cache;
};
