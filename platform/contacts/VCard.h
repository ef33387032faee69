#pragma once

#include "platform/contacts/Contact.h"

#include <QByteArray>
#include <QList>

// Reader and writer of vCard text (versions 3.0 and 4.0; 2.1 cards with bare TYPE parameters are read
// too, quoted-printable values are not decoded).
// Only the fields a Contact holds are kept; everything else on a card is skipped when reading.
class VCard {
public:
  // Every card in the text, in order. A card without UID comes back with an empty identifier.
  static QList<Contact> parse(const QByteArray &data);

  // One card as vCard 3.0 text (CRLF line ends, long lines folded).
  static QByteArray serialize(const Contact &contact);
};
