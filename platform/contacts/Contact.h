#pragma once

#include <QList>
#include <QString>

// Well-known labels of a card's e-mail addresses and phone numbers. They are the TYPE values a
// vCard carries, so a card written by another address book keeps its meaning here.
namespace ContactLabels {
inline const QString CNLabelHome = QStringLiteral("home");
inline const QString CNLabelWork = QStringLiteral("work");
inline const QString CNLabelOther = QStringLiteral("other");
inline const QString CNLabelPhoneNumberMain = QStringLiteral("main");
inline const QString CNLabelPhoneNumberMobile = QStringLiteral("cell");
} // namespace ContactLabels

// One labelled value of a card (an e-mail address or a phone number). The label may be empty.
struct ContactLabeledValue {
  QString label;
  QString value;

  bool operator==(const ContactLabeledValue &other) const = default;
};

// One address-book card: the fields the application reads and writes. Cards are values; a card
// read from the store carries the identifier it was stored under.
class Contact {
public:
  Contact() = default;

  // The stable identifier of the card (the vCard UID); empty for a card not yet saved.
  QString identifier() const { return _identifier; }
  void setIdentifier(const QString &identifier) { _identifier = identifier; }

  QString givenName() const { return _givenName; }
  void setGivenName(const QString &name) { _givenName = name; }

  QString familyName() const { return _familyName; }
  void setFamilyName(const QString &name) { _familyName = name; }

  QList<ContactLabeledValue> emailAddresses() const { return _emailAddresses; }
  void setEmailAddresses(const QList<ContactLabeledValue> &values) { _emailAddresses = values; }

  QList<ContactLabeledValue> phoneNumbers() const { return _phoneNumbers; }
  void setPhoneNumbers(const QList<ContactLabeledValue> &values) { _phoneNumbers = values; }

  // The card's formatted name ("FN"); when the card has none, given and family name joined.
  QString formattedName() const;
  void setFormattedName(const QString &name) { _formattedName = name; }

  // The value of the last entry labelled `label`, else of the first entry; empty when there is none.
  static QString preferredValue(const QList<ContactLabeledValue> &values, const QString &label);

  bool operator==(const Contact &other) const = default;

private:
  QString _identifier;
  QString _givenName;
  QString _familyName;
  QString _formattedName;
  QList<ContactLabeledValue> _emailAddresses;
  QList<ContactLabeledValue> _phoneNumbers;
};
