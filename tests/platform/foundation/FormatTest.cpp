/*
 * Exercises the text formatting of the platform layer by comparing its results with literal
 * strings. Tables of cases run through printf-like templates, where each argument is a variant,
 * and through the plain text given for single values. The remaining tests cover the texts of
 * errors, and dates written and parsed by pattern with an explicit time zone where the result
 * depends on one. The tests share nothing except the process-wide default locale, which the one
 * that changes it puts back.
 */
#include "platform/foundation/Format.h"
#include "platform/foundation/Error.h"

#include <QLocale>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// One row of the template table. Both texts are UTF-8 literals and must be decoded as such, or the
// degree sign in one of the rows would not compare equal.
struct FormatCase {
  const char *format;
  QVariantList arguments;
  const char *expected;
};

// Rows without enough arguments pin the fallback: a conversion with no argument writes nothing,
// while an unknown one or a lone percent sign stays as typed. With "%*d" and {4, 7} the star
// consumes 4 as the width, so 7 is padded to "   7". With "%2$@ %1$@" the numbers pick arguments
// by position, counted from 1, so the second one is written first.
TEST(FormatString, FillsTheDesignsConversions) {
  const FormatCase cases[] = {
      {"%@-%ld", {QStringLiteral("Base"), 3}, "Base-3"},
      {"%02ld:%02ld.%02ld", {1, 5, 7}, "01:05.07"},
      {"%02ld:%02ld.%03ld", {0, 59, 120}, "00:59.120"},
      {"%d%%", {50}, "50%"},
      {"%5d|%-5d|%05d", {42, 42, 42}, "   42|42   |00042"},
      {"%+d %+d", {3, -3}, "+3 -3"},
      {"%.2f", {3.14159}, "3.14"},
      {"%8.3f|%-8.1f|", {2.5, 2.5}, "   2.500|2.5     |"},
      {"%f", {1.0}, "1.000000"},
      {"%.0f°", {44.6}, "45°"},
      {"%ld", {qint64(9000000000LL)}, "9000000000"},
      {"%lu %x %X", {7u, 255, 255}, "7 ff FF"},
      {"%10@|%-6@|", {QStringLiteral("right"), QStringLiteral("left")}, "     right|left  |"},
      {"%.3@", {QStringLiteral("abcdef")}, "abc"},
      {"%*d", {4, 7}, "   7"},
      {"%2$@ %1$@", {QStringLiteral("world"), QStringLiteral("hello")}, "hello world"},
      {"Color%ld", {3}, "Color3"},
      {"%@ %@.%@",
       {QStringLiteral("Zembrix Log"), QStringLiteral("2026-12-17"), QStringLiteral("log")},
       "Zembrix Log 2026-12-17.log"},
      {"no conversions", {}, "no conversions"},
      {"missing %@ argument", {}, "missing  argument"},
      {"trailing %", {}, "trailing %"},
      {"unknown %k stays", {}, "unknown %k stays"},
      {"%c", {int('A')}, "A"},
      {"%s", {QStringLiteral("plain")}, "plain"},
  };
  // The template is streamed into the message because all rows share one assertion, and the line
  // alone would not tell which row failed.
  for (const FormatCase &c : cases) {
    EXPECT_EQ(Format::string(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected))
        << c.format;
  }
}

TEST(FormatString, NumbersIgnoreTheProcessLocale) {
  // The application sets the C library's locale from the environment; formats must still use ".".
  const QLocale before;
  // German writes a decimal comma and groups thousands with dots, so a formatter that followed the
  // default locale would not give "1234.5 1234567".
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(Format::string(QStringLiteral("%.1f %ld"), {1234.5, 1234567}), QStringLiteral("1234.5 1234567"));
  // The default locale belongs to the whole process, so later tests would inherit German without
  // this. The check above is an EXPECT, which lets the function go on to this line even when it
  // fails.
  QLocale::setDefault(before);
}

// Lists are written one element to a line with four spaces of indent, UUIDs in upper case without
// braces, and a null object pointer the same way as an invalid variant. A null string differs from
// both: it stays empty instead of becoming "(null)".
TEST(FormatDescribe, GivesThePlatformTextOfEachValue) {
  QObject object;
  object.setObjectName("x");
  const QDateTime moment(QDate(2026, 12, 17), QTime(11, 59, 34), QTimeZone::utc());
  const Error error = Error::withDescription(QStringLiteral("com.example"), 7, QStringLiteral("It broke."));
  const struct {
    QVariant value;
    QString expected;
  } cases[] = {
      {QVariant(), QStringLiteral("(null)")},
      {QStringLiteral("text"), QStringLiteral("text")},
      {QString(), QString()},
      {42, QStringLiteral("42")},
      {0.1, QStringLiteral("0.1")},
      {true, QStringLiteral("1")},
      {moment, QStringLiteral("2026-12-17 11:59:34 +0000")},
      {QUrl::fromLocalFile("/tmp/a b.mov"), QStringLiteral("file:///tmp/a b.mov")},
      {QVariant::fromValue(error), QStringLiteral("Error Domain=com.example Code=7 \"It broke.\"")},
      {QVariantList{1, QStringLiteral("b")}, QStringLiteral("(\n    1,\n    b\n)")},
      {QVariant::fromValue(QUuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")),
       QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")},
      {QVariant::fromValue<QObject *>(nullptr), QStringLiteral("(null)")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Format::describe(c.value), c.expected) << qPrintable(c.expected);
  }
  // The address changes from run to run, so only the start is compared. It shows the class name,
  // not the object name "x" set above.
  EXPECT_TRUE(Format::describe(QVariant::fromValue(&object)).startsWith("<QObject: 0x"));
}

TEST(FormatDescribe, DescribesErrorsWithoutADescription) {
  const Error error(QStringLiteral("com.example"), 4);
  // With no description given, the text is built from the domain and the code, here "com.example"
  // and 4.
  EXPECT_EQ(error.localizedDescription(),
            QStringLiteral("The operation couldn’t be completed. (com.example error 4.)"));
  EXPECT_TRUE(Error().isNull());
  EXPECT_FALSE(bool(Error()));
  // An errno value keeps its own domain, and the path given with it is carried in the user info
  // rather than in the domain.
  EXPECT_EQ(Error::posix(ENOENT, "/x").domain(), ErrorPOSIXDomain);
  EXPECT_EQ(Error::posix(ENOENT, "/x").userInfo().value(ErrorFilePathKey).toString(), QStringLiteral("/x"));
}

TEST(FormatDate, WritesTheDesignsPatternsInTheGivenZone) {
  // Half an hour before midnight UTC, so a zone two hours ahead is already on the next day:
  // 23:30:05 becomes 01:30:05 on 8 March.
  const QDateTime moment(QDate(2019, 3, 7), QTime(23, 30, 5), QTimeZone::utc());
  // This constructor takes the offset from UTC in seconds, so two hours are 7200.
  const QTimeZone plusTwo(2 * 3600);
  EXPECT_EQ(Format::date(moment, "yyyy-MM-dd", QTimeZone::utc()), "2019-03-07");
  EXPECT_EQ(Format::date(moment, "yyyy-MM-dd", plusTwo), "2019-03-08");
  EXPECT_EQ(Format::date(moment, "yyyy-MM-dd HH:mm:ss", plusTwo), "2019-03-08 01:30:05");
  EXPECT_EQ(Format::date(moment, "yyyy", QTimeZone::utc()), "2019");
  // Text in single quotes is copied as it stands; otherwise the "a" of "at" would be read as the
  // AM/PM field. Hour 23 becomes 11 PM.
  EXPECT_EQ(Format::date(moment, "d MMM yyyy 'at' h a", QTimeZone::utc()), "7 Mar 2019 at 11 PM");
  EXPECT_EQ(Format::date(QDateTime(), "yyyy"), QString());
  // The description is in UTC whatever zone the value carries: 01:30:05 at +2 is written as
  // 23:30:05 +0000.
  EXPECT_EQ(Format::describeDate(moment.toTimeZone(plusTwo)), "2019-03-07 23:30:05 +0000");
}

// The locale is passed in, so the result does not depend on the machine's settings.
TEST(FormatDate, MediumStyleOfUsEnglish) {
  EXPECT_EQ(Format::mediumDate(QDate(2019, 3, 7), QLocale(QLocale::English, QLocale::UnitedStates)),
            "Mar 7, 2019");
  EXPECT_EQ(Format::mediumDate(QDate(2026, 12, 17), QLocale(QLocale::English, QLocale::UnitedStates)),
            "Dec 17, 2026");
}

TEST(FormatDate, ParsesOnlyTextsThatMatchThePattern) {
  const QDateTime t = Format::dateFromString("2019-03-07 09:05:01", "yyyy-MM-dd HH:mm:ss", QTimeZone::utc());
  EXPECT_EQ(t, QDateTime(QDate(2019, 3, 7), QTime(9, 5, 1), QTimeZone::utc()));
  // No zone is passed here, so only the calendar date is compared and not the instant.
  EXPECT_EQ(Format::dateFromString("2019-03-07", "yyyy-MM-dd").date(), QDate(2019, 3, 7));
  // In turn: a month of one digit where the pattern wants two, a day that February lacks, text
  // left over after the match, no text, and letters in place of digits.
  for (const char *bad : {"2019-3-07", "2019-02-30", "2019-03-07x", "", "abcd-ef-gh"}) {
    EXPECT_FALSE(Format::dateFromString(bad, "yyyy-MM-dd").isValid()) << bad;
  }
}

} // namespace
