/*
 * Works out the name to show for a card and picks one value out of a labelled list.
 */
#include "platform/contacts/Contact.h"

QString Contact::formattedName() const {
  if (!_formattedName.isEmpty()) {
    return _formattedName;
  }
  QStringList parts;
  if (!_givenName.isEmpty()) {
    parts << _givenName;
  }
  if (!_familyName.isEmpty()) {
    parts << _familyName;
  }
  return parts.join(QLatin1Char(' '));
}

QString Contact::preferredValue(const QList<ContactLabeledValue> &values, const QString &label) {
  // For home, work, home, asking for "home" returns the third value; asking for "cell" returns the
  // first.
  for (qsizetype i = values.size() - 1; i >= 0; --i) {
    if (values.at(i).label == label) {
      return values.at(i).value;
    }
  }
  return values.isEmpty() ? QString() : values.first().value;
}
