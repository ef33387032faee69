#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QVariantList>

#include <functional>

// Formatting of the design's format strings and dates, in one place.
class Format {
public:
  // Fills an Objective-C style format: `%@` (an object's description), `%d %i %ld %lld %lu %u %x %X %o
  // %c`, `%f %e %g`, `%s`, with flags (`-+ 0#`), width and precision (also `*`), positional arguments
  // (`%1$@`) and `%%`. Arguments are QVariants, one per conversion. No locale: "." decimal point, no
  // grouping. A conversion with no argument left writes nothing; an unknown conversion is copied as it
  // stands.
  //   Format::string("%@-%ld", {name, 3})      Format::string("%02ld:%02ld.%02ld", {m, s, f})
  static QString string(const QString &format, const QVariantList &arguments = {});

  // The `%@` text of a value: strings as they are; numbers in their shortest form; bools as 1/0; dates
  // as describeDate(); Error as its description(); URLs as their text (a file URL as file:///...);
  // lists as "(\n    a,\n    b\n)"; maps as "{\n    key = value;\n}"; QObjects as <ClassName: 0x...>;
  // a null variant as "(null)". Types registered with registerDescription use their function.
  static QString describe(const QVariant &value);
  static void registerDescription(int metaTypeId, std::function<QString(const QVariant &)> describe);

  // The platform's default text of a date: UTC, "2026-12-17 11:59:34 +0000".
  static QString describeDate(const QDateTime &moment);

  // Dates with the design's patterns ("yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss", "yyyy", and any other
  // pattern of letters y M d D E H h m s S a Z, with quoted literals), Gregorian calendar, in local time
  // (the process's TZ) or in `zone`. Month and day names are English.
  static QString date(const QDateTime &moment, const QString &pattern);
  static QString date(const QDateTime &moment, const QString &pattern, const QTimeZone &zone);
  // Parses such a text (numeric fields and "a" only); an invalid QDateTime when the text does not match
  // the pattern exactly or names no real day or time.
  static QDateTime dateFromString(const QString &text, const QString &pattern);
  static QDateTime dateFromString(const QString &text, const QString &pattern, const QTimeZone &zone);

  // The medium date style without time of `locale` (en_US: "Mar 7, 2019").
  static QString mediumDate(const QDate &day, const QLocale &locale = QLocale());
};

// Shorthand for Format::string.
inline QString formatString(const QString &format, const QVariantList &arguments = {}) {
  return Format::string(format, arguments);
}
