#pragma once

#include "platform/contacts/Contact.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ContactPredicate;
class Error;

// The user's address books in Evolution Data Server (GNOME's address book, the one GNOME Contacts and
// Evolution show): the enabled address-book sources its registry lists, the system address book among
// them. Cards go through EDS as vCard text, read and written by our own VCard, so labels mean the same
// as in a vCard folder. One connection serves the whole process; every call to EDS runs on a thread of
// its own, and the calling thread waits a bounded time for the answer. A call that times out is
// cancelled and reported as an unreadable address book; while it is still stuck, further calls fail at
// once instead of waiting again.
class EdsAddressBook {
public:
  static EdsAddressBook &shared();

  // Whether the session has EDS: a session bus on which the registry is running or can be started,
  // and a registry that answers within `timeoutMs`. The first call decides for the process; later calls
  // answer at once with the same result.
  bool isAvailable(int timeoutMs);
  // Forgets the answer, so that the next call asks the session again.
  void resetAvailabilityForTesting();

  struct Card {
    QString sourceUid; // the address book that holds it
    Contact contact;   // the card as a vCard reads, its identifier the card's UID
  };
  // The cards of every enabled address book that `predicate` selects (every card without one). False
  // with `error` (storeNotReadable) when EDS is not there or an address book could not be read; the
  // cards of the others still come back.
  bool cards(const std::optional<ContactPredicate> &predicate, QList<Card> *out, Error *error);
  // Adds the cards to the default address book; each gets the UID EDS gave it. False with `error`
  // (recordNotWritable) on the first card that could not be added.
  bool addCards(QList<Contact> *cards, Error *error);
  // The registry's default address book (the system address book unless the user chose another).
  QString defaultAddressBookUid();
  // Display names of the address books a fetch reads, the default one first.
  QStringList addressBookNames();

  // GNOME Contacts names a card by the id of the folks individual it belongs to; a card that is not
  // linked with another is its own individual, with this id.
  static QString folksIndividualIdentifier(const QString &sourceUid, const QString &contactUid);

  // How long one call may take before it counts as unanswered (10 s).
  static int operationTimeoutMs();
  static void setOperationTimeoutForTesting(int timeoutMs);

private:
  EdsAddressBook();
  struct Worker;
  std::shared_ptr<Worker> _worker;
};
