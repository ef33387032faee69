// Unique video file names, byte-size texts and colours in the defaults.
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCommon.h"
#include "shell/support/ImageBRVExtensions.h"
#include "shell/support/NumberBRVExtensions.h"
#include "shell/support/UserDefaultsBRVAdditions.h"
#include "support/LibraryStoreFixture.h"

#include <QLocale>

using store_test::LibraryStoreFixture;

namespace {

// Puts video records into the fixture's store and asks BRVCommon for free names.
class UniqueNamesTest : public LibraryStoreFixture {
protected:
  // Inserts without saving, so each test decides whether the name check meets a saved or a pending
  // record.
  BRVCDVideo *video(const QString &bundlePath) {
    auto *v = insert<BRVCDVideo>("Video");
    v->setBundlePath(bundlePath);
    return v;
  }
  // Swaps the arguments of the real call so that the ignored object can be left out.
  QString unique(const QString &base, const QObject *ignoring = nullptr) {
    return BRVCommon::sharedInstance()->createUniqueFileNameForObject(ignoring, base);
  }
};

TEST_F(UniqueNamesTest, NamesAreUniqueAcrossTheLibraryAndCaseCounts) {
  ASSERT_TRUE(context());
  EXPECT_EQ(unique("Swing"), "Swing"); // an empty library
  video("STUDENTS/Ann Lee/2019-03-07/Swing.mov");
  video("MODELS/Pro/Swing-1.mp4");
  save();
  video("OTHER/Misc/putt.mov"); // unsaved, still counts
  struct Case {
    QString base, expected;
  };
  // Folder and extension play no part: Swing.mov and Swing-1.mp4 in different folders take "Swing"
  // and "Swing-1", which leaves "Swing-2". A number is added to the whole base, never counted up
  // within it, so the taken "Swing-1" becomes "Swing-1-1".
  for (const Case &c : {Case{"Drive", "Drive"}, Case{"Swing", "Swing-2"}, Case{"swing", "swing"},
                        Case{"putt", "putt-1"}, Case{"PUTT", "PUTT"}, Case{"Swing-1", "Swing-1-1"}}) {
    EXPECT_EQ(unique(c.base), c.expected) << qPrintable(c.base);
  }
}

TEST_F(UniqueNamesTest, TheIgnoredVideoNeverBlocksItsOwnName) {
  ASSERT_TRUE(context());
  QDir().mkpath(bundlePath + "/OTHER/Misc");
  // The movie and its poster really exist on disk, so the ignored video must not be blocked by its
  // own files either.
  for (const char *name : {"/OTHER/Misc/Swing.mov", "/OTHER/Misc/Swing.png"}) {
    QFile f(bundlePath + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  BRVCDVideo *own = video("OTHER/Misc/Swing.mov");
  own->setPosterImageFileName("OTHER/Misc/Swing.png");
  EXPECT_EQ(unique("Swing", own), "Swing");
  // With nothing ignored, the same record takes the name and the first suffix is used.
  EXPECT_EQ(unique("Swing"), "Swing-1");
  EXPECT_EQ(unique("Swing", context()), "Swing-1"); // any other object ignores nothing
}

TEST_F(UniqueNamesTest, OnlyTheVideosCountAndTheCallerMayTakeMore) {
  ASSERT_TRUE(context());
  // Files without records, the store file and posters do not take a name.
  QDir().mkpath(bundlePath + "/MODELS/Pro");
  for (const char *name : {"/MODELS/Pro/Orphan.mov", "/MODELS/Pro/Swing.png"}) {
    QFile f(bundlePath + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(unique("Orphan"), "Orphan");
  // This is the base name of the store file in the bundle.
  EXPECT_EQ(unique("Zembrix Data"), "Zembrix Data");
  // Names given out earlier in a run, and what the caller says is taken (the file at the destination).
  video("MODELS/Pro/Swing.mov");
  // The record takes "Swing" and the list passed in takes "Swing-1", so the search goes on to 2.
  EXPECT_EQ(BRVCommon::sharedInstance()->createUniqueFileNameForObject(nullptr, "Swing", {"Swing-1"}),
            "Swing-2");
  // No record is called Orphan; the callback alone refuses the name, and it is asked again about
  // "Orphan-1", which it accepts.
  EXPECT_EQ(BRVCommon::sharedInstance()->createUniqueFileNameForObject(
                nullptr, "Orphan", {}, [](const QString &name) { return name == "Orphan"; }),
            "Orphan-1");
}

TEST(ByteSizeTest, HumanReadableBase10InEnglish) {
  // The default locale belongs to the whole process, so it is set explicitly here and put back to
  // C at the end.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    quint64 bytes;
    const char *text;
  };
  // Units step by 1000 and show at most one decimal: 1234567 / 1000000 = 1.234567 gives "1.2 MB".
  // The unit is chosen before rounding, so 999999999999 bytes are 999.99... GB and round to "1,000
  // GB" without moving up a unit.
  for (const Case &c : {Case{0, "0 bytes"}, Case{999, "999 bytes"}, Case{1000, "1 KB"}, Case{1536, "1.5 KB"},
                        Case{1000000, "1 MB"}, Case{1234567, "1.2 MB"}, Case{999999999999ull, "1,000 GB"},
                        Case{2500000000ull, "2.5 GB"}}) {
    EXPECT_EQ(NumberBRVExtensions::humanReadableBase10(c.bytes), QString(c.text)) << c.bytes;
  }
  // Here the divisor is 1024, and 1536 / 1024 is exactly 1.5.
  EXPECT_EQ(NumberBRVExtensions::humanReadableBase2(1536), "1.5 KiB");
  // 83.25 s is one minute (60 s) and 23.25 s.
  EXPECT_EQ(NumberBRVExtensions::timecodeFromSeconds(83.25), "1:23.25");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(NumberBRVExtensions::humanReadableBase10(1536), "1,5 KB");
  QLocale::setDefault(QLocale::c());
}

TEST(ColorDefaultsTest, ColoursRoundTripAndMissingOnesAreNil) {
  QTemporaryDir dir;
  UserDefaults defaults(dir.path() + "/defaults.conf");
  EXPECT_FALSE(UserDefaultsBRVAdditions::colorForKey(&defaults, "ColorWellColorUserDefault").isValid());
  // Text that can't be read as a colour gives an invalid QColor, the same result as a missing key.
  defaults.setString("not a colour", "Broken");
  EXPECT_FALSE(UserDefaultsBRVAdditions::colorForKey(&defaults, "Broken").isValid());
  const QColor colour = QColor::fromRgbF(0.25, 0.5, 0.75, 0.5);
  UserDefaultsBRVAdditions::setColor(&defaults, colour, "ColorWellColorUserDefault");
  const QColor back = UserDefaultsBRVAdditions::colorForKey(&defaults, "ColorWellColorUserDefault");
  ASSERT_TRUE(back.isValid());
  // The tolerance leaves room for components being rounded when they are stored.
  EXPECT_NEAR(back.redF(), 0.25, 1e-3);
  EXPECT_NEAR(back.alphaF(), 0.5, 1e-3);
}

TEST(ImageRotationTest, TurnedImageFillsItsBoundingBox) {
  QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::blue);
  // One marked corner shows the direction of the turn, which the size alone can't.
  image.setPixelColor(0, 0, Qt::red); // top left
  const QImage quarter = ImageBRVExtensions::imageRotatedByDegrees(image, 90);
  EXPECT_EQ(quarter.size(), QSize(20, 40));
  EXPECT_EQ(quarter.pixelColor(19, 0), QColor(Qt::red)); // clockwise on screen: top left goes top right
  // The box side is (40 + 20) × sin 45° = 42.43, rounded up to 43 so that no corner is cut off.
  EXPECT_EQ(ImageBRVExtensions::imageRotatedByDegrees(image, 45).size(), QSize(43, 43));
  EXPECT_TRUE(ImageBRVExtensions::imageRotatedByDegrees(QImage(), 30).isNull());
}

} // namespace
