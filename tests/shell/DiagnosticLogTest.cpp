/*
 * Checks the dated log file that BRVExtensions writes by going through the real folder on disk.
 * The tests call logToFile, which takes a message as it is, or logStringToFile, which fills in a
 * format, then read the file back as bytes and compare stamps, line feeds and text. The log folder
 * is the state they share, so the fixture deletes it before each test and the tests cannot run
 * side by side on one support directory. Further cases cover several threads, bytes that are not
 * UTF-8, a changed time zone and a folder that cannot be made.
 */
#include "shell/support/StringBRVExtensions.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/StandardPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

QString logsFolder() {
  // SetUp deletes whatever this path names, so a change here also changes what the tests erase.
  return StandardPaths::applicationSupportDirectory() + "/com.tavoquelsin.Zembrix/Logs";
}

QString todaysFile() {
  return logsFolder() + "/Zembrix Log " + QDateTime::currentDateTime().toString("yyyy-MM-dd") + ".log";
}

QByteArray readAll(const QString &path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, so a missing log shows up as a failed content
  // check.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Matches 26 characters: 10 for the date, 8 for the time, 5 for the offset and three spaces. The
// calls to mid(26) below rely on that width.
const QRegularExpression stamp("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\+0000 ");

class DiagnosticLog : public ::testing::Test {
protected:
  void SetUp() override { QDir(logsFolder()).removeRecursively(); }
};

TEST_F(DiagnosticLog, NilWritesNothingNotEvenTheFolder) {
  EXPECT_FALSE(BRVExtensions::logToFile(QString()));
  EXPECT_FALSE(BRVExtensions::logStringToFile(QString()));
  EXPECT_FALSE(QFileInfo::exists(logsFolder()));
}

TEST_F(DiagnosticLog, LinesAreJoinedByOneLineFeedWithoutALeadingOrTrailingOne) {
  ASSERT_TRUE(BRVExtensions::logToFile("Application was launched and XIB loaded."));
  const QByteArray first = readAll(todaysFile());
  EXPECT_TRUE(QString::fromUtf8(first).contains(QRegularExpression(
      "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\+0000 Application was launched and XIB loaded\\.$")))
      << first.constData();

  ASSERT_TRUE(
      BRVExtensions::logStringToFile("Found Zembrix Data file at %@", {"/home/u/Videos/Zembrix Data"}));
  ASSERT_TRUE(BRVExtensions::logToFile("100% done %@ %ld"));                    // not a format
  ASSERT_TRUE(BRVExtensions::logStringToFile("Tempo frame count: %f", {12.0})); // a format
  ASSERT_TRUE(BRVExtensions::logToFile("first line\nsecond line"));             // written as it is
  ASSERT_TRUE(BRVExtensions::logToFile(QString::fromUtf8("Ünïcode – ok")));
  ASSERT_TRUE(BRVExtensions::logToFile("")); // empty is not nil

  const QByteArray bytes = readAll(todaysFile());
  EXPECT_FALSE(bytes.startsWith('\n'));
  EXPECT_FALSE(bytes.endsWith('\n'));
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(bytes).split('\n');
  // Seven calls give eight lines, because one message holds a line feed. The assertion also keeps
  // the index into messages in range below.
  ASSERT_EQ(lines.size(), 8);
  const QStringList messages{"Application was launched and XIB loaded.",
                             "Found Zembrix Data file at /home/u/Videos/Zembrix Data",
                             "100% done %@ %ld",
                             "Tempo frame count: 12.000000",
                             "first line",
                             "second line",
                             QString::fromUtf8("Ünïcode – ok"),
                             ""};
  for (int i = 0; i < lines.size(); ++i) {
    if (i == 5) {
      EXPECT_EQ(lines[i], messages[i]); // the continuation of a multi-line message has no stamp
      continue;
    }
    EXPECT_TRUE(lines[i].contains(stamp)) << qPrintable(lines[i]);
    EXPECT_EQ(lines[i].mid(26), messages[i]);
  }
}

TEST_F(DiagnosticLog, ConcurrentWritersLoseNoLine) {
  constexpr int threads = 8, perThread = 150;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Takes t by value, since the loop goes on changing it while the threads run.
    workers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) {
        BRVExtensions::logStringToFile("writer %d line %d", {t, i});
      }
    });
  }
  for (auto &w : workers) {
    w.join();
  }
  const QStringList lines = QString::fromUtf8(readAll(todaysFile())).split('\n');
  ASSERT_EQ(lines.size(), threads * perThread);
  // The messages are all different, so a doubled line that hid a lost one would leave fewer than
  // 1200 entries here even if the line count were right.
  QSet<QString> seen;
  for (const QString &line : lines) {
    ASSERT_TRUE(line.contains(stamp)) << qPrintable(line);
    seen.insert(line.mid(26));
  }
  EXPECT_EQ(seen.size(), threads * perThread);
  // Each writer's lines keep their order.
  for (int t = 0; t < threads; ++t) {
    int last = -1;
    for (const QString &line : lines) {
      const QRegularExpressionMatch m =
          QRegularExpression(QString("writer %1 line (\\d+)$").arg(t)).match(line);
      if (m.hasMatch()) {
        EXPECT_GT(m.captured(1).toInt(), last);
        last = m.captured(1).toInt();
      }
    }
    EXPECT_EQ(last, perThread - 1);
  }
}

TEST_F(DiagnosticLog, KeepsEarlierBytesThatAreNotUtf8) {
  ASSERT_TRUE(QDir().mkpath(logsFolder()));
  const QByteArray damaged("old \xff\xfe bytes", 13);
  {
    // The inner scope closes the file, so its bytes are on disk before the logger opens it.
    QFile f(todaysFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
  }
  ASSERT_TRUE(BRVExtensions::logToFile("after"));
  const QByteArray bytes = readAll(todaysFile());
  EXPECT_TRUE(bytes.startsWith(damaged + "\n"));
  EXPECT_TRUE(bytes.endsWith(" after"));
}

TEST_F(DiagnosticLog, TheFileFollowsTheLocalDayAndTheStampStaysUtc) {
  // A zone whose date differs from the UTC date right now: the file is named by the local date.
  const QDateTime utcNow = QDateTime::currentDateTimeUtc();
  // The signs in these zone names are reversed: Etc/GMT+12 is twelve hours behind UTC, Etc/GMT-14
  // fourteen ahead. At 09:00 UTC the first gives 21:00 of the day before; at 12:00 UTC the second
  // gives 02:00 of the day after.
  const QByteArray zone = utcNow.time().hour() < 12 ? "Etc/GMT+12" : "Etc/GMT-14";
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", zone);
  ::tzset();
  const QString localDay = QDateTime::currentDateTime().toString("yyyy-MM-dd");
  // The result is only kept here, because an assertion that failed now would return with the
  // changed zone still set for later tests.
  const bool written = BRVExtensions::logToFile("zone test");
  if (oldTz.isEmpty()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", oldTz);
  }
  ::tzset();
  ASSERT_TRUE(written);
  ASSERT_NE(localDay, utcNow.toString("yyyy-MM-dd"));
  // Built from the saved day, as todaysFile() would use the zone that has been put back.
  const QString file = logsFolder() + "/Zembrix Log " + localDay + ".log";
  const QString line = QString::fromUtf8(readAll(file));
  // Accepts two dates in case UTC midnight passes during the test.
  EXPECT_TRUE(line.startsWith(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd")) ||
              line.startsWith(utcNow.toString("yyyy-MM-dd")))
      << qPrintable(line);
  EXPECT_TRUE(line.endsWith("+0000 zone test"));
}

TEST_F(DiagnosticLog, AFolderThatCannotBeMadeGivesNo) {
  // A file where the Logs folder should be.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(logsFolder()).absolutePath()));
  {
    QFile f(logsFolder());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_FALSE(BRVExtensions::logToFile("lost"));
  // SetUp removes a directory, not a plain file, so the blocking file has to go here or later
  // tests could not make the folder.
  QFile::remove(logsFolder());
}

} // namespace
