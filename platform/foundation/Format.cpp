/*
 * Fills printf-style formats from a list of QVariants and turns single values into text.
 * Format::string scans the format once, collects each conversion into a Spec, takes its argument
 * and hands both to an integer, floating-point or string helper; `%@` goes through describe first.
 * describe looks in a table of registered functions, then tries the built-in types, and calls
 * itself for the elements of lists and maps. That table is the only state shared between calls,
 * and a read-write lock guards it.
 */
#include "Format.h"

#include "Error.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace {

// Guards the describers() table: registerDescription takes it for writing, describe for reading.
QReadWriteLock describersLock;
QHash<int, std::function<QString(const QVariant &)>> &describers() {
  static QHash<int, std::function<QString(const QVariant &)>> table;
  return table;
}

// Indents the lines after the first; the caller indents the first one itself. Since describe does
// this at each level, nested lists and maps move four spaces further in per level.
QString indentLines(const QString &text) {
  QString out = text;
  out.replace('\n', QStringLiteral("\n    "));
  return out;
}

// One parsed conversion (flags, width, precision, length, type).
struct Spec {
  // Flags are kept as written, including ones that numericFlags later drops. A width or precision
  // of -1 means none was given, which differs from an explicit 0.
  QString flags;
  int width = -1;
  int precision = -1;
  QChar conversion;
  bool unsignedLength = false;
};

// Pads with spaces up to the width and never cuts. With "ab", `%5@` gives three spaces and then
// "ab", and `%-5@` gives "ab" and then three spaces. A `0` flag has no effect here.
QString pad(const QString &text, const Spec &spec) {
  if (spec.width < 0 || text.size() >= spec.width) {
    return text;
  }
  const QString fill(spec.width - text.size(), QLatin1Char(' '));
  return spec.flags.contains('-') ? text + fill : fill + text;
}

// Keeps each flag once and drops the grouping flag ', so that digits stay ungrouped.
QString numericFlags(const Spec &spec) {
  QString out;
  for (QChar c : spec.flags) {
    if (QStringLiteral("-+ 0#").contains(c) && !out.contains(c)) {
      out += c;
    }
  }
  return out;
}

// Rebuilds a C format from the parsed parts: flag "-", width 8, precision 2 and conversion f give
// "%-8.2f". The caller must pass asprintf an argument of exactly the type that `length` and
// `conversion` name.
QString printfSpec(const Spec &spec, const char *length, char conversion) {
  QString s = QStringLiteral("%") + numericFlags(spec);
  if (spec.width >= 0) {
    s += QString::number(spec.width);
  }
  if (spec.precision >= 0) {
    s += '.' + QString::number(spec.precision);
  }
  return s + QLatin1String(length) + QLatin1Char(conversion);
}

// Qt's asprintf formats numbers with the C locale whatever setlocale() says.
QString formatInteger(const Spec &spec, const QVariant &arg) {
  const char conv = spec.conversion.toLatin1();
  bool isUnsigned = conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o';
  // The length is "ll" whatever the format said, because the values passed below are 64 bits wide.
  // `%i` and `%d` print alike, so one form serves both.
  const QByteArray fmt = printfSpec(spec, "ll", conv == 'i' ? 'd' : conv).toLatin1();
  if (isUnsigned) {
    const unsigned long long v = arg.typeId() == QMetaType::Double
                                     ? static_cast<unsigned long long>(arg.toDouble())
                                     : arg.toULongLong();
    return QString::asprintf(fmt.constData(), v);
  }
  // A double is cast, which drops the fraction: 2.7 prints as 2, where QVariant's own conversion
  // would round it to 3.
  const long long v =
      arg.typeId() == QMetaType::Double ? static_cast<long long>(arg.toDouble()) : arg.toLongLong();
  return QString::asprintf(fmt.constData(), v);
}

QString formatDouble(const Spec &spec, const QVariant &arg) {
  const QByteArray fmt = printfSpec(spec, "", spec.conversion.toLatin1()).toLatin1();
  return QString::asprintf(fmt.constData(), arg.toDouble());
}

// Precision is the largest number of UTF-16 units kept, and the cut comes before the padding:
// `%5.2@` with "abc" gives three spaces and "ab".
QString formatString(const Spec &spec, const QString &text) {
  QString s = text;
  if (spec.precision >= 0 && s.size() > spec.precision) {
    s.truncate(spec.precision);
  }
  return pad(s, spec);
}

// Moves `i` past the digits it reads. It returns 0 when there are none, so a caller that must tell
// this from a written 0 compares `i` before and after.
int readNumber(const QString &format, qsizetype &i) {
  int n = 0;
  while (i < format.size() && format[i].isDigit()) {
    n = n * 10 + format[i].digitValue();
    ++i;
  }
  return n;
}

} // namespace

QString Format::string(const QString &format, const QVariantList &arguments) {
  QString out;
  out.reserve(format.size() + 16);
  qsizetype next = 0; // next sequential argument
  // Positions count from 1, and 0 means the next argument in sequence. A positional argument does
  // not advance `next`, so a later plain conversion continues where the last sequential one
  // stopped.
  auto takeArg = [&](int position) -> std::optional<QVariant> {
    const qsizetype index = position > 0 ? position - 1 : next++;
    if (index < 0 || index >= arguments.size()) {
      return std::nullopt;
    }
    return arguments[index];
  };

  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    const qsizetype start = i;
    ++i;
    // A lone % at the end of the format is written as it is.
    if (i >= format.size()) {
      out += c;
      break;
    }
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    Spec spec;
    int position = 0;
    // Positional argument: digits followed by '$'.
    {
      // Reads ahead with a copy of the index, because the digits may be a width instead. In `%2$@`
      // the $ makes 2 a position; in `%05d` there is no $, so `i` stays put and the digits are
      // read again as flag 0 and width 5.
      qsizetype j = i;
      const int n = readNumber(format, j);
      if (j > i && j < format.size() && format[j] == '$') {
        position = n;
        i = j + 1;
      }
    }
    while (i < format.size() && QStringLiteral("-+ 0#'").contains(format[i])) {
      spec.flags += format[i++];
    }
    if (i < format.size() && format[i] == '*') {
      ++i;
      // The width argument is taken before the value, as in C. A negative one means left
      // alignment: `%*d` with {-5, 42} gives "42" and three spaces. With no argument left, no
      // width applies.
      const auto w = takeArg(0);
      spec.width = w ? int(w->toLongLong()) : -1;
      if (spec.width < 0 && w) {
        spec.flags += '-';
        spec.width = -spec.width;
      }
    } else if (i < format.size() && format[i].isDigit()) {
      spec.width = readNumber(format, i);
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        ++i;
        const auto p = takeArg(0);
        // A negative precision counts as none, since the helpers only apply values from 0 up.
        spec.precision = p ? int(p->toLongLong()) : -1;
      } else {
        // A dot without digits gives precision 0, so `%.f` prints no decimals.
        spec.precision = readNumber(format, i);
      }
    }
    // Length modifiers are skipped without effect, because the QVariant knows its own type.
    while (i < format.size() && QStringLiteral("hlqLzjt").contains(format[i])) {
      ++i;
    }
    // The format ended inside a conversion, so its text is copied from the % onwards.
    if (i >= format.size()) {
      out += format.mid(start);
      break;
    }
    spec.conversion = format[i];
    const char conv = spec.conversion.toLatin1();
    switch (conv) {
    case '@':
    case 's':
    case 'S': {
      const auto arg = takeArg(position);
      if (arg) {
        out += formatString(spec, conv == '@' ? describe(*arg) : arg->toString());
      }
      break;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      const auto arg = takeArg(position);
      if (arg) {
        out += formatInteger(spec, *arg);
      }
      break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      const auto arg = takeArg(position);
      if (arg) {
        out += formatDouble(spec, *arg);
      }
      break;
    }
    case 'c':
    case 'C': {
      const auto arg = takeArg(position);
      if (arg) {
        // A string gives its first UTF-16 unit; other values are taken as a character code, so 65
        // gives "A".
        const QString s = arg->typeId() == QMetaType::QString ? arg->toString().left(1)
                                                              : QString(QChar(char16_t(arg->toUInt())));
        out += pad(s, spec);
      }
      break;
    }
    case 'p': {
      const auto arg = takeArg(position);
      if (arg) {
        out += pad(QStringLiteral("0x") + QString::number(arg->toULongLong(), 16), spec);
      }
      break;
    }
    default:
      // Not a conversion we know: keep the text as written.
      out += format.mid(start, i - start + 1);
      break;
    }
  }
  return out;
}

// Registering a type again replaces its earlier function.
void Format::registerDescription(int metaTypeId, std::function<QString(const QVariant &)> describe) {
  QWriteLocker locker(&describersLock);
  describers().insert(metaTypeId, std::move(describe));
}

QString Format::describe(const QVariant &value) {
  if (!value.isValid()) {
    return QStringLiteral("(null)");
  }
  {
    QReadLocker locker(&describersLock);
    // This lookup comes before the built-in types, so a registered function also overrides the
    // text of a type such as QString.
    const auto it = describers().constFind(value.typeId());
    if (it != describers().constEnd()) {
      return (*it)(value);
    }
  }
  switch (value.typeId()) {
  case QMetaType::QString:
    return value.toString();
  case QMetaType::Bool:
    return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  case QMetaType::Double:
  case QMetaType::Float:
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
  case QMetaType::QDateTime:
    return describeDate(value.toDateTime());
  case QMetaType::QDate:
    // The day starts at local midnight but is printed in UTC, so two hours east of UTC 2026-03-07
    // reads "2026-03-06 22:00:00 +0000".
    return describeDate(value.toDate().startOfDay());
  case QMetaType::QUrl:
    return value.toUrl().toString();
  case QMetaType::QUuid:
    return value.toUuid().toString(QUuid::WithoutBraces).toUpper();
  case QMetaType::QByteArray:
    return QStringLiteral("<") + QString::fromLatin1(value.toByteArray().toHex()) + QStringLiteral(">");
  case QMetaType::QStringList:
  case QMetaType::QVariantList: {
    const QVariantList list = value.toList();
    if (list.isEmpty()) {
      return QStringLiteral("(\n)");
    }
    QStringList items;
    for (const QVariant &item : list) {
      items << QStringLiteral("    ") + indentLines(describe(item));
    }
    return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
  }
  case QMetaType::QVariantMap: {
    const QVariantMap map = value.toMap();
    QString s = QStringLiteral("{\n");
    // QVariantMap keeps its keys sorted, so equal maps give equal text.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      s += QStringLiteral("    ") + it.key() + QStringLiteral(" = ") + indentLines(describe(it.value())) +
           QStringLiteral(";\n");
    }
    return s + QStringLiteral("}");
  }
  default:
    break;
  }
  // canConvert alone would also accept types that merely convert to Error; the second test asks
  // for Error itself.
  if (value.canConvert<Error>() && value.metaType() == QMetaType::fromType<Error>()) {
    return value.value<Error>().description();
  }
  if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
    QObject *object = value.value<QObject *>();
    if (!object) {
      return QStringLiteral("(null)");
    }
    // Objects that describe themselves (a Q_INVOKABLE QString description() const).
    const QMetaObject *meta = object->metaObject();
    // Only methods known to the meta-object are found, such as invokables and slots. The direct
    // connection runs the method at once in the calling thread. If the call fails, the class name
    // and address below are used.
    if (meta->indexOfMethod("description()") >= 0) {
      QString text;
      if (QMetaObject::invokeMethod(object, "description", Qt::DirectConnection,
                                    Q_RETURN_ARG(QString, text))) {
        return text;
      }
    }
    return QStringLiteral("<%1: 0x%2>")
        .arg(QString::fromLatin1(meta->className()))
        .arg(quintptr(object), 0, 16);
  }
  // Integers have no case above and get their text here.
  if (value.canConvert<QString>()) {
    return value.toString();
  }
  return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString Format::describeDate(const QDateTime &moment) {
  if (!moment.isValid()) {
    return QStringLiteral("(null)");
  }
  return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}
