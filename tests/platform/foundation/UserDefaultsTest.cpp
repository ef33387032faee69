/*
 * Exercises a settings store that keeps values in a property list file, with registered defaults
 * underneath them. Most tests give a store its own file in a temporary folder, change it, and read
 * the file back directly or through another store. Setters take the value first and the key
 * second, and changes reach the disk on synchronize or later from the event loop. The last test
 * uses the shared store of the process and moves it to another folder.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Every test gets its own folder, so no stored value leaks from one to the next. Stores opened on
// the same path within a test share the file.
class UserDefaultsTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString file() const { return dir.path() + "/com.example.test.plist"; }
  QTemporaryDir dir;
};

TEST_F(UserDefaultsTest, TellsARegisteredDefaultFromAStoredValue) {
  UserDefaults defaults(file());
  defaults.registerDefaults({{"ShowAngleUserDefault", true}, {"zoomMagnificationDelta", 0.25}});
  EXPECT_TRUE(defaults.boolForKey("ShowAngleUserDefault"));
  // A registered value answers lookups but does not count as stored, which lets callers tell a
  // user's choice from a default.
  EXPECT_TRUE(defaults.hasRegisteredValue("ShowAngleUserDefault"));
  EXPECT_FALSE(defaults.hasStoredValue("ShowAngleUserDefault"));

  // A stored false must win over the registered true; a lookup that treated false as absent would
  // fall through to the default.
  defaults.setBool(false, "ShowAngleUserDefault");
  EXPECT_FALSE(defaults.boolForKey("ShowAngleUserDefault"));
  EXPECT_TRUE(defaults.hasStoredValue("ShowAngleUserDefault"));

  defaults.removeObjectForKey("ShowAngleUserDefault");
  EXPECT_TRUE(defaults.boolForKey("ShowAngleUserDefault")); // back to the registered value
  EXPECT_FALSE(defaults.objectForKey("Unknown").isValid());

  // Only stored values reach the disk.
  defaults.setInteger(3, "Stored");
  // By now the only stored key is "Stored", because the override was removed, so neither
  // registered default may appear in the file.
  ASSERT_TRUE(defaults.synchronize());
  const QVariantMap onDisk = PropertyList::fromFile(file()).toMap();
  EXPECT_EQ(onDisk.keys(), QStringList{"Stored"});
}

TEST_F(UserDefaultsTest, TypedValuesSurviveTheFile) {
  const QDateTime when(QDate(2026, 12, 17), QTime(11, 59, 34, 250), QTimeZone::utc());
  const QColor colour = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.8f);
  {
    // The inner block destroys this store before the file is read again, so the values checked
    // below can only come from disk.
    UserDefaults defaults(file());
    defaults.setString("/home/u/Videos", "BundlePathUserDefault");
    defaults.setInteger(-42, "Int");
    defaults.setDouble(0.125, "Double");
    defaults.setBool(true, "Bool");
    // The length is given because the data begins with a zero byte, which would otherwise end the
    // literal at once.
    defaults.setData(QByteArray("\x00\x01\xff", 3), "Data");
    defaults.setDate(when, "LastVideoDownloaderUpdateCheck");
    defaults.setBoolArray({true, false, true}, "Flags");
    defaults.setColor(colour, "CustomColor");
    defaults.setObject(QStringList{"a", "b"}, "Strings");
    ASSERT_TRUE(defaults.synchronize());
  }
  UserDefaults reread(file());
  EXPECT_EQ(reread.stringForKey("BundlePathUserDefault"), "/home/u/Videos");
  EXPECT_EQ(reread.integerForKey("Int"), -42);
  EXPECT_DOUBLE_EQ(reread.doubleForKey("Double"), 0.125);
  EXPECT_TRUE(reread.boolForKey("Bool"));
  EXPECT_EQ(reread.dataForKey("Data"), QByteArray("\x00\x01\xff", 3));
  EXPECT_EQ(reread.dateForKey("LastVideoDownloaderUpdateCheck"), when);
  EXPECT_EQ(reread.boolArrayForKey("Flags"), (QList<bool>{true, false, true}));
  EXPECT_EQ(reread.stringArrayForKey("Strings"), (QStringList{"a", "b"}));
  const QColor back = reread.colorForKey("CustomColor");
  // Colour channels are rounded when stored, so they are compared with a tolerance rather than
  // exactly.
  EXPECT_NEAR(back.redF(), 0.2, 1e-3);
  EXPECT_NEAR(back.alphaF(), 0.8, 1e-3);
}

// Getters convert where a sensible reading exists: "YES" is true, "12" is 12, and 2.9 becomes 2
// because the fraction is cut off, not rounded. Where none exists, as with text read as data or as
// a colour, the result is empty or invalid.
TEST_F(UserDefaultsTest, ConvertsBetweenNumbersStringsAndBools) {
  UserDefaults defaults(file());
  defaults.setObject(QStringLiteral("YES"), "s1");
  defaults.setObject(QStringLiteral("12"), "s2");
  defaults.setDouble(2.9, "d");
  defaults.setInteger(0, "zero");
  EXPECT_TRUE(defaults.boolForKey("s1"));
  EXPECT_EQ(defaults.integerForKey("s2"), 12);
  EXPECT_EQ(defaults.integerForKey("d"), 2);
  EXPECT_FALSE(defaults.boolForKey("zero"));
  EXPECT_EQ(defaults.stringForKey("zero"), "0");
  EXPECT_TRUE(defaults.dataForKey("s1").isEmpty());
  EXPECT_FALSE(defaults.colorForKey("s1").isValid());
}

// Both stores open before either writes, so the first has never seen key A when it saves B.
// Writing out only its own view would erase A; synchronize has to merge with the file, and it also
// brings A into memory.
TEST_F(UserDefaultsTest, SynchronizeKeepsChangesMadeByAnotherWriter) {
  UserDefaults mine(file());
  UserDefaults theirs(file());
  theirs.setString("theirs", "A");
  ASSERT_TRUE(theirs.synchronize());
  mine.setString("mine", "B");
  ASSERT_TRUE(mine.synchronize());
  EXPECT_EQ(mine.stringForKey("A"), "theirs");
  // A fresh store shows that both keys are in the file and not merely in the memory of one writer.
  UserDefaults third(file());
  EXPECT_EQ(third.stringForKey("A"), "theirs");
  EXPECT_EQ(third.stringForKey("B"), "mine");
}

TEST_F(UserDefaultsTest, AnnouncesChanges) {
  UserDefaults defaults(file());
  QStringList keys;
  QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString &key) { keys << key; });
  int posted = 0;
  // Filtered by this store as the sender, since other stores may post to the same shared centre.
  // The registration ends with the test, before the counter it refers to is gone.
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, UserDefaultsDidChangeNotification, &defaults, [&](const Notification &) { ++posted; });
  defaults.setBool(true, "X");
  defaults.removeObjectForKey("X");
  defaults.removeObjectForKey("X"); // nothing stored: no change
  // Setting and removing each announce the key once, both by signal and by notification. The
  // second removal finds nothing and stays silent, so both counts are 2.
  EXPECT_EQ(keys, (QStringList{"X", "X"}));
  EXPECT_EQ(posted, 2);
}

TEST_F(UserDefaultsTest, ChangesReachTheDiskWithoutAnExplicitSynchronize) {
  UserDefaults defaults(file());
  defaults.setString("soon", "Later");
  // Nothing calls synchronize here; the write is left pending and happens while the event loop
  // runs, so the test runs it until the file appears.
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return QFile::exists(file()); }, 3000));
  EXPECT_EQ(UserDefaults(file()).stringForKey("Later"), "soon");
}

TEST(StandardUserDefaults, LivesInTheRedirectableConfigFolder) {
  QTemporaryDir dir;
  UserDefaults *standard = UserDefaults::standardUserDefaults();
  EXPECT_EQ(standard, UserDefaults::standardUserDefaults());
  // The default folder depends on the environment, so only the file name is checked.
  EXPECT_TRUE(standard->filePath().endsWith("/com.tavoquelsin.Zembrix.plist"))
      << qPrintable(standard->filePath());
  standard->registerDefaults({{"R", 1}});
  // The folder is a static setting, yet it takes effect on the instance already handed out.
  // Registered defaults survive the move, as the value read for "R" shows.
  UserDefaults::setStorageDirectory(dir.path());
  EXPECT_EQ(standard->filePath(), dir.path() + "/com.tavoquelsin.Zembrix.plist");
  EXPECT_EQ(standard->integerForKey("R"), 1);
  standard->setInteger(2, "S");
  ASSERT_TRUE(standard->synchronize());
  EXPECT_TRUE(QFile::exists(dir.path() + "/com.tavoquelsin.Zembrix.plist"));
  UserDefaults::setStorageDirectory({});
}

} // namespace
