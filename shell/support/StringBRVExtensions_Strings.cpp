/*
 * Makes UUID strings, searches text, undoes property-list escapes and computes hexadecimal
 * digests. The digest functions go through one helper and pass it their algorithm. unescapeString
 * is a single forward scan whose loop and escape branches share one index, and it gives up with a
 * null string at the first malformed escape or bare quote.
 */
#include "shell/support/StringBRVExtensions.h"

#include <QCryptographicHash>
#include <QUuid>

namespace BRVExtensions {

namespace {

QString digest(const QString &string, QCryptographicHash::Algorithm algorithm) {
  // The UTF-8 bytes are hashed, not QString's UTF-16 units; toHex writes lower-case letters, hence
  // toUpper.
  return QString::fromLatin1(QCryptographicHash::hash(string.toUtf8(), algorithm).toHex().toUpper());
}

int hexValue(QChar c) {
  if (c >= '0' && c <= '9') {
    return c.unicode() - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c.unicode() - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c.unicode() - 'A' + 10;
  }
  return -1;
}

} // namespace

QString stringWithUUID() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool containsString(const QString &string, const QString &needle) {
  // QString::contains answers true for an empty needle, so that case is excluded first.
  return !needle.isEmpty() && string.contains(needle);
}

QString unescapeString(const QString &string) {
  QString out;
  out.reserve(string.size());
  for (qsizetype i = 0; i < string.size(); ++i) {
    const QChar c = string.at(i);
    if (c == '"') {
      return QString(); // an unescaped quote would end the property-list string early
    }
    if (c != '\\') {
      out.append(c);
      continue;
    }
    // A backslash as the last character has nothing to escape.
    if (++i >= string.size()) {
      return QString();
    }
    const QChar e = string.at(i);
    switch (e.unicode()) {
    case 'a':
      out.append(QChar(0x07));
      break;
    case 'b':
      out.append(QChar(0x08));
      break;
    case 'f':
      out.append(QChar(0x0c));
      break;
    case 'n':
      out.append(QChar('\n'));
      break;
    case 'r':
      out.append(QChar('\r'));
      break;
    case 't':
      out.append(QChar('\t'));
      break;
    case 'v':
      out.append(QChar(0x0b));
      break;
    case 'u':
    case 'U': {
      int value = 0;
      int digits = 0;
      // Takes up to four hex digits, looking ahead so that i stays on the last one used: 41
      // followed by a space gives 0x41, the letter A.
      while (digits < 4 && i + 1 < string.size() && hexValue(string.at(i + 1)) >= 0) {
        value = value * 16 + hexValue(string.at(++i));
        ++digits;
      }
      if (digits == 0) {
        return QString();
      }
      // Four digits at most keep the value within one UTF-16 unit; a character beyond that needs
      // two escapes, one per surrogate.
      out.append(QChar(value));
      break;
    }
    default:
      if (e >= '0' && e <= '7') {
        int value = e.unicode() - '0';
        int digits = 1;
        // Up to three octal digits: 101 is (1 * 8 + 0) * 8 + 1 = 65, the letter A.
        while (digits < 3 && i + 1 < string.size() && string.at(i + 1) >= '0' && string.at(i + 1) <= '7') {
          value = value * 8 + (string.at(++i).unicode() - '0');
          ++digits;
        }
        out.append(QChar(value));
      } else {
        out.append(e); // \\ \" \' and any other character stand for themselves
      }
    }
  }
  return out;
}

QString md5(const QString &string) {
  return digest(string, QCryptographicHash::Md5);
}
QString sha1(const QString &string) {
  return digest(string, QCryptographicHash::Sha1);
}
QString sha224(const QString &string) {
  return digest(string, QCryptographicHash::Sha224);
}
QString sha256(const QString &string) {
  return digest(string, QCryptographicHash::Sha256);
}
QString sha384(const QString &string) {
  return digest(string, QCryptographicHash::Sha384);
}
QString sha512(const QString &string) {
  return digest(string, QCryptographicHash::Sha512);
}
QString toUppercase(const QString &string) {
  return sha512(string);
}

} // namespace BRVExtensions
