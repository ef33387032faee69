/*
 * Converts between vCard text and contacts. On reading, folded lines are joined first, each line
 * is split into name, types and a still escaped value, and the loop in parse() fills one contact
 * between BEGIN and END. Values are unescaped only once the property is known, because N has to be
 * cut at its bare semicolons first. On writing, the same steps run backwards: each value is
 * escaped, put into a line and then folded by octet count.
 */
#include "platform/contacts/VCard.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

struct Property {
  QString name;      // upper case, group prefix removed
  QStringList types; // lower case TYPE values (and bare 2.1 parameters)
  QString rawValue;  // still escaped
};

// Splits at `separator` outside double quotes.
QStringList splitOutsideQuotes(const QString &text, QChar separator) {
  // The quotes themselves are dropped, so `TYPE="work,voice"` comes out as `TYPE=work,voice` and
  // parseProperty() can still split it at the comma. There is always at least one part, even for
  // empty text, which makes head.first() valid there.
  QStringList parts;
  QString current;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      continue;
    }
    if (c == separator && !quoted) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  parts << current;
  return parts;
}

// Splits a structured value at unescaped `separator`, leaving escapes in place.
QStringList splitUnescaped(const QString &text, QChar separator) {
  QStringList parts;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A backslash carries the next character along unexamined. `Doe\;Co;Ann` gives `Doe\;Co` and
    // `Ann`, while in `a\\;b` the backslash is itself escaped and the semicolon does separate.
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      current += c;
      current += text.at(++i);
    } else if (c == separator) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  parts << current;
  return parts;
}

// Works in one pass from left to right, so an escaped backslash followed by n stays a backslash
// and an n; replacing `\n` over the whole text would make it a line break. Unknown escapes lose
// their backslash, and a lone one at the end is kept.
QString unescape(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      const QChar next = text.at(++i);
      out += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : next;
    } else {
      out += c;
    }
  }
  return out;
}

// Carriage returns are dropped, so a CRLF inside a value becomes a single `\n`. Apart from those,
// unescape() restores the exact text.
QString escape(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
      out += QLatin1Char('\\');
      out += c;
    } else if (c == QLatin1Char('\n')) {
      out += QLatin1String("\\n");
    } else if (c != QLatin1Char('\r')) {
      out += c;
    }
  }
  return out;
}

QStringList unfoldedLines(const QByteArray &data) {
  const QString text = QString::fromUtf8(data);
  // CRLF must come first in the pattern. Otherwise it would count as two breaks, and a
  // continuation would be attached to the empty line between them.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines;
  for (const QString &line : text.split(lineBreak)) {
    if (!lines.isEmpty() && !line.isEmpty() &&
        (line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t'))) {
      // Just one blank belongs to the fold; further ones are part of the value.
      lines.last() += line.mid(1);
    } else {
      lines << line;
    }
  }
  return lines;
}

// Returns false for a line that is no property, which parse() then skips. On success both the name
// and the types of an earlier use are overwritten.
bool parseProperty(const QString &line, Property *property) {
  // The name and parameters end at the first colon outside quotes.
  qsizetype colon = -1;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line.at(i) == QLatin1Char('"')) {
      quoted = !quoted;
    } else if (line.at(i) == QLatin1Char(':') && !quoted) {
      colon = i;
      break;
    }
  }
  // Covers a line without a colon as well as one with nothing before it.
  if (colon <= 0) {
    return false;
  }
  const QStringList head = splitOutsideQuotes(line.left(colon), QLatin1Char(';'));
  QString name = head.first().trimmed().toUpper();
  // `item1.EMAIL` is read as EMAIL.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) {
    name = name.mid(dot + 1);
  }
  property->name = name;
  property->types.clear();
  for (qsizetype i = 1; i < head.size(); ++i) {
    const QString parameter = head.at(i).trimmed();
    const qsizetype equals = parameter.indexOf(QLatin1Char('='));
    if (equals < 0) {
      property->types << parameter.toLower();
      continue;
    }
    // TYPE may be repeated or hold a list: `TYPE=HOME;TYPE=VOICE` and `TYPE=home,voice` both give
    // home and voice. Other named parameters are ignored.
    if (parameter.left(equals).trimmed().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0) {
      for (const QString &type : parameter.mid(equals + 1).split(QLatin1Char(','))) {
        property->types << type.trimmed().toLower();
      }
    }
  }
  property->rawValue = line.mid(colon + 1);
  return true;
}

// The order of the table decides, not the order on the card: `TYPE=CELL,WORK` gets the work label
// because work is listed before cell. Unknown types are consulted only when no known one matches,
// and the first that is not generic becomes the label itself, in lower case.
QString labelForTypes(const QStringList &types) {
  static const QList<QPair<QString, QString>> known = {
      {QStringLiteral("home"), ContactLabels::CNLabelHome},
      {QStringLiteral("work"), ContactLabels::CNLabelWork},
      {QStringLiteral("main"), ContactLabels::CNLabelPhoneNumberMain},
      {QStringLiteral("cell"), ContactLabels::CNLabelPhoneNumberMobile},
      {QStringLiteral("mobile"), ContactLabels::CNLabelPhoneNumberMobile},
      {QStringLiteral("other"), ContactLabels::CNLabelOther},
  };
  for (const auto &[type, label] : known) {
    if (types.contains(type)) {
      return label;
    }
  }
  // Types that only say what kind of value it is carry no label.
  static const QStringList generic = {QStringLiteral("pref"), QStringLiteral("internet"),
                                      QStringLiteral("voice"), QStringLiteral("x400"),
                                      QStringLiteral("text")};
  for (const QString &type : types) {
    if (!type.isEmpty() && !generic.contains(type)) {
      return type;
    }
  }
  return QString();
}

void foldInto(QByteArray *out, const QString &line) {
  // Lines longer than 75 octets are folded, never inside a UTF-8 sequence.
  const QByteArray bytes = line.toUtf8();
  qsizetype start = 0;
  qsizetype limit = 75;
  while (bytes.size() - start > limit) {
    qsizetype end = start + limit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the cut would land on one, it
    // moves back to the character's first byte, which then starts the next line.
    while (end > start && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80) {
      --end;
    }
    out->append(bytes.mid(start, end - start));
    out->append("\r\n ");
    start = end;
    // A line of 200 ASCII characters is cut into 75, 74 and 51, and with its blank the second line
    // is again 75 octets long.
    limit = 74; // the leading blank of a continuation counts
  }
  out->append(bytes.mid(start));
  out->append("\r\n");
}

// A card without a structured name (no N, or an empty one) still names its person in FN, which every
// card must carry: the last word is taken as the family name and the words before it as the given
// name ("Cher" is a given name only).
void takeNamesFromFormattedNameIfMissing(Contact *card) {
  // One non-blank name is enough to leave the card as it is, so a card with only a family name
  // gets no given name from FN.
  if (!card->givenName().trimmed().isEmpty() || !card->familyName().trimmed().isEmpty()) {
    return;
  }
  const QString formatted = card->formattedName().simplified();
  if (formatted.isEmpty()) {
    return;
  }
  // "Ana Maria Silva" gives the given name "Ana Maria" and the family name "Silva".
  const qsizetype space = formatted.lastIndexOf(QLatin1Char(' '));
  card->setGivenName(space < 0 ? formatted : formatted.left(space));
  card->setFamilyName(space < 0 ? QString() : formatted.mid(space + 1));
}

} // namespace

// A card is added only at its END, so one cut off by the end of the data is lost. A BEGIN inside
// an open card discards what was read and starts again. If UID, N or FN is repeated, the last one
// counts; EMAIL and TEL accumulate in order.
QList<Contact> VCard::parse(const QByteArray &data) {
  QList<Contact> cards;
  Contact current;
  bool inCard = false;
  for (const QString &line : unfoldedLines(data)) {
    Property property;
    if (!parseProperty(line, &property)) {
      continue;
    }
    const QString value = property.rawValue;
    if (property.name == QLatin1String("BEGIN") &&
        value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
      current = Contact();
      inCard = true;
      continue;
    }
    if (!inCard) {
      continue;
    }
    if (property.name == QLatin1String("END") &&
        value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
      // Done at END because N and FN may come in either order.
      takeNamesFromFormattedNameIfMissing(&current);
      cards << current;
      inCard = false;
    } else if (property.name == QLatin1String("UID")) {
      current.setIdentifier(unescape(value).trimmed());
    } else if (property.name == QLatin1String("N")) {
      const QStringList parts = splitUnescaped(value, QLatin1Char(';'));
      // The family name comes first in N. value() gives an empty string for a part that is absent,
      // so a short N needs no check.
      current.setFamilyName(unescape(parts.value(0)));
      current.setGivenName(unescape(parts.value(1)));
    } else if (property.name == QLatin1String("FN")) {
      current.setFormattedName(unescape(value));
    } else if (property.name == QLatin1String("EMAIL")) {
      auto values = current.emailAddresses();
      values << ContactLabeledValue{labelForTypes(property.types), unescape(value).trimmed()};
      current.setEmailAddresses(values);
    } else if (property.name == QLatin1String("TEL")) {
      QString number = unescape(value).trimmed();
      // Phone numbers may be written as URIs: `tel:+15550100` is stored as `+15550100`.
      if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
        number = number.mid(4);
      }
      auto values = current.phoneNumbers();
      values << ContactLabeledValue{labelForTypes(property.types), number};
      current.setPhoneNumbers(values);
    }
  }
  return cards;
}

QByteArray VCard::serialize(const Contact &contact) {
  QByteArray out;
  foldInto(&out, QStringLiteral("BEGIN:VCARD"));
  foldInto(&out, QStringLiteral("VERSION:3.0"));
  if (!contact.identifier().isEmpty()) {
    foldInto(&out, QStringLiteral("UID:") + escape(contact.identifier()));
  }
  // Both names go in through one arg() call, so a `%2` within the family name is not taken for the
  // second placeholder.
  foldInto(&out, QStringLiteral("N:%1;%2;;;").arg(escape(contact.familyName()), escape(contact.givenName())));
  foldInto(&out, QStringLiteral("FN:") + escape(contact.formattedName()));
  for (const ContactLabeledValue &email : contact.emailAddresses()) {
    // An empty label is written as INTERNET, which labelForTypes() treats as generic, so it reads
    // back as empty. VOICE does the same for phones below.
    const QString type = email.label.isEmpty() ? QStringLiteral("INTERNET") : email.label.toUpper();
    foldInto(&out, QStringLiteral("EMAIL;TYPE=%1:%2").arg(type, escape(email.value)));
  }
  for (const ContactLabeledValue &phone : contact.phoneNumbers()) {
    const QString type = phone.label.isEmpty() ? QStringLiteral("VOICE") : phone.label.toUpper();
    foldInto(&out, QStringLiteral("TEL;TYPE=%1:%2").arg(type, escape(phone.value)));
  }
  foldInto(&out, QStringLiteral("END:VCARD"));
  return out;
}
