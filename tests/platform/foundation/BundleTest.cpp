/*
 * Builds small bundle folders in a temporary directory and checks what Bundle reads from them:
 * translated strings, resource paths and Info.plist values. The fixture lays out one flat bundle
 * before each of its tests, and each test opens its own Bundle on the files. The last test works
 * on the program's own resource folder instead and redirects the process-wide main bundle path, so
 * it has to put that path back before it ends.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
  f.write(data);
}

// The bundle sits in an App subfolder rather than in the temporary directory itself. That leaves
// the parent as an existing folder without an Info.plist, which serves as the invalid bundle, and
// gives the nested layout a place beside it.
class BundleTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path() + "/App";
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"CFBundleIdentifier", "com.example.app"},
                                                      {"VideoDownloaderUpdateFeedURL", "https://x/feed"}},
                                          root + "/Info.plist"));
    // The raw string passes backslashes to the parser untouched. There \U00e9 is four hex digits
    // and becomes é, and an entry without a value, such as "SelfOnly", stands for its own key.
    writeFile(root + "/strings/A.strings", R"(/* comment "with quotes" */
"Quit" = "Quit Zembrix";
// line comment
"TempoDisplayFormat" = "Tempo %.1f";
"Escapes" = "a \"b\"\n\tc \\ \U00e9";
"Twice" = "from A";
"SelfOnly";
)");
    // "Twice" is in both tables with different values, so a lookup shows which table answered: A
    // when no table is named, B when B is asked for.
    writeFile(root + "/strings/B.strings", "\"Twice\" = \"from B\";\n\"OnlyB\" = \"b\";\n");
    writeFile(root + "/Settings.plist", "x");
    writeFile(root + "/sounds/beep.aiff", "x");
    writeFile(root + "/sounds/deeper/Countdown_Go.mp3", "x");
    writeFile(root + "/yt-dlp.bundle/Info.plist", "x");
  }
  QTemporaryDir dir;
  QString root;
};

TEST_F(BundleTest, LooksUpStringsAcrossEveryTableFile) {
  const Bundle bundle(root);
  const struct {
    const char *key;
    QString expected;
  } cases[] = {
      {"Quit", "Quit Zembrix"},
      {"TempoDisplayFormat", "Tempo %.1f"},
      {"Escapes", QString("a \"b\"\n\tc \\ ") + QChar(0xe9)},
      {"Twice", "from A"},
      {"OnlyB", "b"},
      {"SelfOnly", "SelfOnly"},
      {"Not in any table", "Not in any table"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(bundle.localizedString(c.key), c.expected) << c.key;
  }
  // A given fallback is returned for a missing key in place of the key itself.
  EXPECT_EQ(bundle.localizedString("missing", "fallback"), "fallback");
  EXPECT_EQ(bundle.localizedString("Twice", {}, "B"), "from B");
}

TEST_F(BundleTest, FindsResourcesByNameAndType) {
  const Bundle bundle(root);
  EXPECT_TRUE(bundle.isValid());
  EXPECT_EQ(bundle.bundleIdentifier(), "com.example.app");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("VideoDownloaderUpdateFeedURL").toString(), "https://x/feed");
  EXPECT_EQ(bundle.pathForResource("Settings", "plist"), root + "/Settings.plist");
  EXPECT_EQ(bundle.pathForResource("beep", "aiff"), root + "/sounds/beep.aiff");
  EXPECT_EQ(bundle.pathForResource("Countdown_Go", "mp3"), root + "/sounds/deeper/Countdown_Go.mp3");
  // With an empty type, the name is taken as the whole file name, extension included.
  EXPECT_EQ(bundle.pathForResource("beep.aiff", ""), root + "/sounds/beep.aiff");
  EXPECT_EQ(bundle.pathForResource("beep", "aiff", "sounds"), root + "/sounds/beep.aiff");
  EXPECT_EQ(bundle.pathForResource("yt-dlp", "bundle"), root + "/yt-dlp.bundle");
  // Both paths with ".." would lead to files that exist (root/Info.plist and root/Settings.plist),
  // so an empty result means the path was refused, not that the file was absent.
  EXPECT_TRUE(bundle.pathForResource("Info", "plist", "yt-dlp.bundle/..").isEmpty());
  EXPECT_TRUE(bundle.pathForResource("../App/Settings", "plist").isEmpty());
  EXPECT_TRUE(bundle.pathForResource("none", "mp3").isEmpty());
  EXPECT_FALSE(Bundle(dir.path()).isValid());
}

TEST_F(BundleTest, ReadsTheNestedBundleLayout) {
  const QString nested = dir.path() + "/yt-dlp.bundle";
  ASSERT_TRUE(QDir().mkpath(nested + "/Contents"));
  ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"CFBundleVersion", qint64(2023)}},
                                        nested + "/Contents/Info.plist"));
  writeFile(nested + "/Contents/Resources/yt-dlp", "#!");
  const Bundle bundle(nested);
  EXPECT_EQ(bundle.resourcePath(), nested + "/Contents/Resources");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion").toLongLong(), 2023);
  EXPECT_EQ(bundle.pathForResource("yt-dlp", ""), nested + "/Contents/Resources/yt-dlp");
}

// The redirect is process-wide. An empty path brings the default folder back, and the check
// between the two calls is an EXPECT, so a failure there does not skip the reset.
TEST(MainBundle, IsTheResourceFolderBesideTheProgramUnlessRedirected) {
  const Bundle main = Bundle::mainBundle();
  ASSERT_TRUE(main.isValid()) << qPrintable(main.bundlePath());
  EXPECT_TRUE(main.bundlePath().endsWith("/share/zembrix"));
  EXPECT_EQ(main.bundleIdentifier(), "com.tavoquelsin.Zembrix");
  EXPECT_FALSE(main.objectForInfoDictionaryKey("VideoDownloaderUpdateFeedURL").toString().isEmpty());
  EXPECT_NE(localizedString("NoTempoPlaceholder"), "NoTempoPlaceholder");
  EXPECT_EQ(localizedString("An English text"), "An English text");

  QTemporaryDir other;
  ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"CFBundleIdentifier", "com.example.service"}},
                                        other.path() + "/Info.plist"));
  Bundle::setMainBundlePath(other.path());
  EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "com.example.service");
  Bundle::setMainBundlePath({});
  EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "com.tavoquelsin.Zembrix");
}

} // namespace
