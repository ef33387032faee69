// Reader for strings tables: `"key" = "value";` entries with C comments.
#include <QByteArray>
#include <QHash>
#include <QString>

namespace {

// One forward pass over the text with _i as the shared cursor: each helper starts at _i and leaves
// it after what it consumed.
class StringsReader {
public:
  StringsReader(const QString &text, const QString &file) : _s(text), _file(file) {}

  // Reads entries until the end of the text. A repeated key keeps its last value, and at the first
  // syntax error the entries read so far are returned.
  QHash<QString, QString> read() {
    QHash<QString, QString> out;
    for (;;) {
      skipSpaceAndComments();
      if (atEnd()) {
        break;
      }
      QString key;
      if (!readString(&key)) {
        return fail(out, "a quoted key");
      }
      skipSpaceAndComments();
      QString value = key; // `"key";` alone maps the key to itself
      if (peek() == '=') {
        ++_i;
        skipSpaceAndComments();
        if (!readString(&value)) {
          return fail(out, "a quoted value");
        }
        skipSpaceAndComments();
      }
      if (peek() != ';') {
        return fail(out, "';'");
      }
      ++_i;
      out.insert(key, value);
    }
    return out;
  }

private:
  bool atEnd() const { return _i >= _s.size(); }
  // Past the end this gives a null character, which matches no expected token, so a cut-off file
  // ends in fail and not in an out-of-range read.
  QChar peek() const { return atEnd() ? QChar() : _s[_i]; }

  QHash<QString, QString> fail(const QHash<QString, QString> &sofar, const char *expected) {
    const int line = int(_s.left(_i).count(QLatin1Char('\n'))) + 1;
    qWarning("Strings: %s:%d: expected %s; the rest of the file is ignored", qPrintable(_file), line,
             expected);
    return sofar;
  }

  void skipSpaceAndComments() {
    while (!atEnd()) {
      // QChar does not count U+FEFF as space, so it is named explicitly.
      if (_s[_i].isSpace() || _s[_i] == QChar(0xFEFF)) {
        ++_i;
      } else if (_s.mid(_i, 2) == QLatin1String("/*")) {
        const qsizetype end = _s.indexOf(QLatin1String("*/"), _i + 2);
        // An unclosed comment swallows the rest of the text.
        _i = end < 0 ? _s.size() : end + 2;
      } else if (_s.mid(_i, 2) == QLatin1String("//")) {
        const qsizetype end = _s.indexOf(QLatin1Char('\n'), _i);
        _i = end < 0 ? _s.size() : end + 1;
      } else {
        return;
      }
    }
  }

  // Writes *out only once the closing quote is reached, so a failed read leaves the caller's
  // string as it was.
  bool readString(QString *out) {
    if (peek() != '"') {
      return false;
    }
    ++_i;
    QString s;
    while (!atEnd()) {
      const QChar c = _s[_i++];
      if (c == '"') {
        *out = s;
        return true;
      }
      if (c != '\\') {
        s += c;
        continue;
      }
      if (atEnd()) {
        return false;
      }
      const QChar e = _s[_i++];
      switch (e.unicode()) {
      case 'n':
        s += '\n';
        break;
      case 't':
        s += '\t';
        break;
      case 'r':
        s += '\r';
        break;
      case 'U':
      case 'u': {
        bool ok = false;
        const uint code = _s.mid(_i, 4).toUInt(&ok, 16);
        if (!ok) {
          return false;
        }
        _i += 4;
        s += QChar(char16_t(code));
        break;
      }
      default:
        s += e; // \" \\ \' and anything else stand for themselves
        break;
      }
    }
    return false;
  }

  QString _s;
  QString _file;
  qsizetype _i = 0;
};

} // namespace

QHash<QString, QString> parseStringsTable(const QByteArray &bytes, const QString &fileNameForWarnings) {
  QString text;
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    // UTF-16 with a byte-order mark, as older tables were saved.
    const bool little = bytes.startsWith("\xFF\xFE");
    // Starts after the mark, and an odd last byte is dropped. In little-endian order the bytes 41
    // 00 combine to 0x0041, the letter A.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
      const uchar a = uchar(bytes[i]), b = uchar(bytes[i + 1]);
      text += QChar(char16_t(little ? (b << 8 | a) : (a << 8 | b)));
    }
  } else {
    text = QString::fromUtf8(bytes);
  }
  return StringsReader(text, fileNameForWarnings).read();
}
