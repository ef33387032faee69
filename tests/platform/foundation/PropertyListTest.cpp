/*
 * Exercises the conversion between variants and property lists, in the XML and the binary form.
 * Values are written to bytes or a file, read back and compared with the originals, and damaged or
 * unsupported input must return an empty or invalid result along with an error. Reading needs no
 * format argument, because the form is detected from the data.
 */
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Holds one value of each supported type, with those most easily lost: text beyond ASCII, a number
// too large for 32 bits, and empty containers inside an array. Binary property lists count dates
// from the start of 2001, so the one from 1990 is stored as a negative offset.
QVariantMap sample() {
  return {
      {"string", QStringLiteral("Zembrix – ünïcode")},
      {"integer", qint64(-7)},
      {"big", qint64(1) << 40},
      {"real", 2.5},
      {"true", true},
      {"false", false},
      {"data", QByteArray("\x00\x10\xff", 3)},
      {"date", QDateTime(QDate(2019, 3, 7), QTime(9, 5, 1), QTimeZone::utc())},
      {"old date", QDateTime(QDate(1990, 1, 1), QTime(0, 0), QTimeZone::utc())},
      {"array", QVariantList{1, QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
      {"dict", QVariantMap{{"Code", QStringLiteral("DL")}, {"Index", qint64(3)}}},
  };
}

TEST(PropertyList, RoundTripsEveryTypeInBothFormats) {
  for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
    Error error;
    const QByteArray data = PropertyList::toData(sample(), format, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error.localizedDescription());
    PropertyList::Format detected;
    const QVariant back = PropertyList::fromData(data, &error, &detected);
    EXPECT_EQ(detected, format);
    const QVariantMap map = back.toMap();
    const QVariantMap expected = sample();
    // Comparing key by key names the entry that failed, where comparing whole maps would not. A
    // missing key fails as well, because its lookup gives an invalid value.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
      EXPECT_EQ(map.value(it.key()), it.value())
          << qPrintable(it.key()) << (format == PropertyList::Format::Xml);
    }
    // The loop visits only the expected keys, so an extra one would show up only here.
    EXPECT_EQ(map.size(), sample().size());
  }
}

// The same moment goes through both forms. Binary returns 11:59:34.250, while XML drops the
// fraction and returns 11:59:34.000.
TEST(PropertyList, BinaryDatesKeepMilliseconds) {
  // XML property lists write whole seconds; the binary form keeps the fraction.
  const QDateTime when(QDate(2026, 12, 17), QTime(11, 59, 34, 250), QTimeZone::utc());
  const QByteArray binary = PropertyList::toData(QVariantList{when}, PropertyList::Format::Binary);
  EXPECT_EQ(PropertyList::fromData(binary).toList().value(0).toDateTime(), when);
  const QByteArray xml = PropertyList::toData(QVariantList{when}, PropertyList::Format::Xml);
  // Taking 250 milliseconds from the original gives the whole second that XML can hold.
  EXPECT_EQ(PropertyList::fromData(xml).toList().value(0).toDateTime(), when.addMSecs(-250));
}

// The text is fixed rather than produced by the writer, so reading is tested independently of what
// toData writes.
TEST(PropertyList, ReadsTheApplicationsInfoPlistFormat) {
  const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleVersion</key><integer>2023</integer>
  <key>YouTubeDLResourceName</key><string>yt-dlp</string>
</dict></plist>)";
  const QVariantMap info = PropertyList::fromData(xml).toMap();
  EXPECT_EQ(info.value("CFBundleVersion").toLongLong(), 2023);
  EXPECT_EQ(info.value("YouTubeDLResourceName").toString(), "yt-dlp");
}

TEST(PropertyList, ReportsDamagedAndUnwritableInput) {
  // No data at all, text that is not a property list, and XML that breaks off before its elements
  // are closed.
  for (const QByteArray &bad :
       {QByteArray(), QByteArray("not a plist"), QByteArray("<plist><dict><key>a</key>")}) {
    Error error;
    EXPECT_FALSE(PropertyList::fromData(bad, &error).isValid()) << bad.constData();
    EXPECT_FALSE(error.isNull());
  }
  Error error;
  // An invalid variant has no counterpart in a property list, so the whole map is refused instead
  // of being written without the entry.
  EXPECT_TRUE(
      PropertyList::toData(QVariantMap{{"x", QVariant()}}, PropertyList::Format::Xml, &error).isEmpty());
  EXPECT_FALSE(error.isNull());

  QTemporaryDir dir;
  Error missing;
  EXPECT_FALSE(PropertyList::fromFile(dir.path() + "/none.plist", &missing).isValid());
  // A file that cannot be opened reports the system's errno value as its code, so callers can tell
  // a missing file from a damaged one.
  EXPECT_EQ(missing.code(), ENOENT);
  ASSERT_TRUE(PropertyList::writeToFile(sample(), dir.path() + "/s.plist"));
  // Neither call names a format: the writer uses its default and the reader detects it.
  EXPECT_EQ(PropertyList::fromFile(dir.path() + "/s.plist").toMap().value("integer"), qint64(-7));
}

} // namespace
