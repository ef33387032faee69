/*
 * Writes and reads dates by letter patterns without using the locale, and builds a locale's medium
 * date style. walkPattern splits a pattern into letter runs and literal text and passes them in
 * order to two callbacks, so formatting and parsing share the same quoting rules. formatDate
 * appends text for each piece, while parseDate moves a position through the input and builds a
 * QDateTime only after the whole text has matched. mediumDate stands apart and edits Qt's long
 * format instead.
 */
#include "Format.h"

#include <QLocale>
#include <QRegularExpression>

#include <optional>

namespace {

const char *const shortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const longMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
// Monday comes first because QDate::dayOfWeek() returns 1 for Monday; the tables are indexed with
// that value minus one.
const char *const shortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const longDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Pads with zeros but never shortens: number(7, 2) gives "07" and number(2019, 1) gives "2019".
QString number(int value, int minDigits) {
  return QStringLiteral("%1").arg(value, minDigits, 10, QLatin1Char('0'));
}

// Runs `field(letter, count)` for each run of a pattern letter and `literal(text)` for the rest.
template <class Field, class Literal> void walkPattern(const QString &pattern, Field field, Literal literal) {
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern[i];
    // Quoted text is passed on as one literal, with a doubled quote inside it read as one quote:
    // 'o''clock' gives o'clock. An empty pair '' outside quotes stands for a single quote. A quote
    // that is never closed runs to the end of the pattern.
    if (c == '\'') {
      qsizetype j = i + 1;
      QString text;
      while (j < pattern.size()) {
        if (pattern[j] == '\'') {
          if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            text += '\'';
            j += 2;
            continue;
          }
          break;
        }
        text += pattern[j++];
      }
      literal(j == i + 1 ? QStringLiteral("'") : text);
      i = j + 1;
      continue;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      qsizetype j = i;
      while (j < pattern.size() && pattern[j] == c) {
        ++j;
      }
      field(c.toLatin1(), int(j - i));
      i = j;
      continue;
    }
    literal(QString(c));
    ++i;
  }
}

// The sign is taken before abs() removes it. For -12600 seconds the hours are 3 and the remaining
// 1800 seconds make 30 minutes, giving "-0330".
QString zoneOffset(int seconds) {
  const QChar sign = seconds < 0 ? '-' : '+';
  seconds = std::abs(seconds);
  return sign + number(seconds / 3600, 2) + number((seconds % 3600) / 60, 2);
}

QString formatDate(const QDateTime &t, const QString &pattern);
QDateTime parseDate(const QString &text, const QString &pattern, const std::optional<QTimeZone> &zone);

} // namespace

QString Format::date(const QDateTime &moment, const QString &pattern) {
  return formatDate(moment.toLocalTime(), pattern);
}

QString Format::date(const QDateTime &moment, const QString &pattern, const QTimeZone &zone) {
  // An invalid zone falls back to local time; parseDate does the same.
  return formatDate(zone.isValid() ? moment.toTimeZone(zone) : moment.toLocalTime(), pattern);
}

QDateTime Format::dateFromString(const QString &text, const QString &pattern) {
  return parseDate(text, pattern, std::nullopt);
}

QDateTime Format::dateFromString(const QString &text, const QString &pattern, const QTimeZone &zone) {
  return parseDate(text, pattern, zone);
}

namespace {

QString formatDate(const QDateTime &t, const QString &pattern) {
  if (!t.isValid()) {
    return {};
  }
  const QDate d = t.date();
  const QTime tm = t.time();
  QString out;
  walkPattern(
      pattern,
      [&](char letter, int count) {
        switch (letter) {
        case 'y':
        case 'u':
          // Two letters give the last two digits of the year, so 2019 becomes "19"; any other
          // count is only a minimum width.
          out += count == 2 ? number(d.year() % 100, 2) : number(d.year(), count);
          break;
        case 'M':
        case 'L':
          if (count >= 4) {
            out += QLatin1String(longMonths[d.month() - 1]);
          } else if (count == 3) {
            out += QLatin1String(shortMonths[d.month() - 1]);
          } else {
            out += number(d.month(), count);
          }
          break;
        case 'd':
          out += number(d.day(), count);
          break;
        case 'D':
          out += number(d.dayOfYear(), count);
          break;
        case 'E':
          out += QLatin1String(count >= 4 ? longDays[d.dayOfWeek() - 1] : shortDays[d.dayOfWeek() - 1]);
          break;
        case 'H':
          out += number(tm.hour(), count);
          break;
        case 'h':
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          out += number(tm.hour() % 12 == 0 ? 12 : tm.hour() % 12, count);
          break;
        case 'm':
          out += number(tm.minute(), count);
          break;
        case 's':
          out += number(tm.second(), count);
          break;
        case 'S':
          // Takes the leading digits of the three-digit milliseconds and fills up with zeros on
          // the right, as for a decimal fraction: 45 ms is "045", so SS gives "04" and SSSS gives
          // "0450".
          out += number(tm.msec(), 3).left(count).leftJustified(count, QLatin1Char('0'));
          break;
        case 'a':
          out += tm.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
          break;
        case 'Z':
        case 'x':
        case 'X':
          out += zoneOffset(t.offsetFromUtc());
          break;
        default:
          // An unsupported letter is copied as often as it occurs; parseDate rejects such a letter
          // instead.
          out += QString(count, QLatin1Char(letter));
          break;
        }
      },
      [&](const QString &text) { out += text; });
  return out;
}

QDateTime parseDate(const QString &text, const QString &pattern, const std::optional<QTimeZone> &zone) {
  // Numeric fields are parsed by hand (Qt's parser is lenient about field widths and locale-bound).
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0, msec = 0;
  bool pm = false, hasAmPm = false, ok = true;
  qsizetype pos = 0;
  // Reads digits at `pos` and moves past them. With `exact` it needs `count` digits and leaves
  // further ones for the next field, so "yyyyMMdd" can split "20190307". Without it, `count` is
  // ignored and the whole run of digits is taken. A failure clears `ok` and leaves `pos` where it
  // was.
  auto readDigits = [&](int count, bool exact) -> int {
    qsizetype end = pos;
    const qsizetype limit = exact ? pos + count : text.size();
    while (end < text.size() && end < limit && text[end].isDigit()) {
      ++end;
    }
    if (end == pos || (exact && end - pos != count)) {
      ok = false;
      return 0;
    }
    const int v = text.mid(pos, end - pos).toInt();
    pos = end;
    return v;
  };
  walkPattern(
      pattern,
      [&](char letter, int count) {
        // walkPattern cannot be stopped early, so after a failure the remaining pieces are passed
        // over.
        if (!ok) {
          return;
        }
        const bool exact = count >= 2;
        switch (letter) {
        case 'y':
        case 'u':
          year = readDigits(count == 2 ? 2 : 4, count >= 2);
          // Two-digit years belong to 2000 to 2099: "19" is 2019.
          if (count == 2) {
            year += 2000;
          }
          break;
        case 'M':
          month = readDigits(2, exact);
          break;
        case 'd':
          day = readDigits(2, exact);
          break;
        case 'H':
        case 'h':
          hour = readDigits(2, exact);
          break;
        case 'm':
          minute = readDigits(2, exact);
          break;
        case 's':
          second = readDigits(2, exact);
          break;
        case 'S':
          msec = readDigits(count, true);
          // The digits are a decimal fraction of a second, so "5" read with S is 500 ms and "25"
          // read with SS is 250 ms.
          for (int i = count; i < 3; ++i) {
            msec *= 10;
          }
          break;
        case 'a': {
          const QString s = text.mid(pos, 2).toUpper();
          if (s != QLatin1String("AM") && s != QLatin1String("PM")) {
            ok = false;
          }
          // The marker is only remembered here, because the hour may come later in the pattern.
          hasAmPm = true;
          pm = s == QLatin1String("PM");
          pos += 2;
          break;
        }
        default:
          ok = false;
          break;
        }
      },
      [&](const QString &literal) {
        if (!ok) {
          return;
        }
        if (text.mid(pos, literal.size()) != literal) {
          ok = false;
          return;
        }
        pos += literal.size();
      });
  // Text left over after the pattern is a mismatch too.
  if (!ok || pos != text.size()) {
    return {};
  }
  if (hasAmPm) {
    // Taking the hour modulo 12 first makes 12 AM hour 0 and 12 PM hour 12; 3 PM becomes 15.
    hour = hour % 12 + (pm ? 12 : 0);
  }
  const QDate d(year, month, day);
  const QTime t(hour, minute, second, msec);
  // Fields that match by shape can still name no real day or time, such as 30 February or hour 25.
  if (!d.isValid() || !t.isValid()) {
    return {};
  }
  return zone && zone->isValid() ? QDateTime(d, t, *zone) : QDateTime(d, t, Qt::LocalTime);
}

} // namespace

QString Format::mediumDate(const QDate &day, const QLocale &locale) {
  // Qt has no medium style: take the long one without the weekday and with abbreviated month names.
  QString fmt = locale.dateFormat(QLocale::LongFormat);
  // These expressions need at least three d's, so the day number, d or dd, is left alone. For
  // "dddd, MMMM d, yyyy" the first removes "dddd, " with its comma, and the month replacement then
  // leaves "MMM d, yyyy".
  static const QRegularExpression weekdayLeading(QStringLiteral("^\\s*dddd?[,.\\s]*"));
  static const QRegularExpression weekdayTrailing(QStringLiteral("[,.\\s]*dddd?\\s*$"));
  static const QRegularExpression weekdayInner(QStringLiteral("dddd?[,.]?\\s*"));
  fmt.remove(weekdayLeading);
  fmt.remove(weekdayTrailing);
  // Runs last: a weekday at either end must already have gone together with the punctuation that
  // joined it to the rest.
  fmt.remove(weekdayInner);
  fmt.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  return locale.toString(day, fmt);
}
