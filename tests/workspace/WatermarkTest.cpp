// The watermark: its settings (clamped, persisted, announced), the stored image (downscaled, LZW TIFF,
// written atomically, nothing changed on failure), and its place in the two panes.
#include "workspace/WatermarkModel.h"
#include "workspace/WatermarkViewLayoutManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/model/BRVAppWorkspace.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

UserDefaults *defaults() {
  return UserDefaults::standardUserDefaults();
}

class WatermarkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    defaults()->setString(folder.path(), BundlePathUserDefault);
    // Values from earlier tests are removed before fixed ones are set. The switch for showing the
    // watermark gets no value afterwards, so models here start with it off.
    for (const QString &key :
         {WatermarkUserDefaults::showWatermark(), WatermarkUserDefaults::opacityPercent(),
          WatermarkUserDefaults::verticalScalePercent(), WatermarkUserDefaults::location()}) {
      defaults()->removeObjectForKey(key);
    }
    defaults()->setFloat(80, WatermarkUserDefaults::opacityPercent());
    defaults()->setFloat(20, WatermarkUserDefaults::verticalScalePercent());
    defaults()->setInteger(3, WatermarkUserDefaults::location());
    // Records the names of watermark notifications in the order they are posted. Others pass
    // through the same center and are filtered out by prefix, so the exact lists and counts below
    // stay stable.
    names = NotificationCenter::defaultCenter()->addScopedObserver(nullptr, {}, {},
                                                                   [this](const Notification &n) {
                                                                     if (n.name().startsWith("Watermark")) {
                                                                       posted.append(n.name());
                                                                     }
                                                                   });
  }
  void TearDown() override { defaults()->removeObjectForKey(BundlePathUserDefault); }

  QString imagePath() const { return folder.path() + "/Zembrix Data.zembrixdata/Custom_Watermark.tiff"; }
  // Qt stores resolution in dots per metre, so the value is divided by 0.0254 and rounded: 72 per
  // inch becomes 2835. The fill is partly transparent, so the images have a real alpha channel.
  static QImage image(int w, int h, int dotsPerInch = 72) {
    QImage i(w, h, QImage::Format_ARGB32);
    i.fill(QColor(200, 30, 30, 180));
    i.setDotsPerMeterX(int(std::lround(dotsPerInch / 0.0254)));
    i.setDotsPerMeterY(int(std::lround(dotsPerInch / 0.0254)));
    return i;
  }

  QTemporaryDir folder;
  QStringList posted;
  // Declared after the list its callback appends to, so that it is destroyed first and no
  // notification can reach a list that is already gone.
  ScopedObserver names;
};

TEST_F(WatermarkTest, SettersClampPersistAndAnnounce) {
  WatermarkModel model;
  struct Case {
    double given, stored;
  };
  // The range is 10 to 100 for both settings: 5 is raised, 150 is cut, and 55.5 passes with its
  // fraction. The stored value is read by its literal key, which pins the names that existing
  // settings are saved under.
  for (const Case &c : {Case{5, 10}, Case{150, 100}, Case{100, 100}, Case{55.5, 55.5}}) {
    model.setWatermarkOpacityPercent(float(c.given));
    EXPECT_FLOAT_EQ(model.watermarkOpacityPercent(), float(c.stored));
    EXPECT_FLOAT_EQ(defaults()->floatForKey("WatermarkOpacity"), float(c.stored));
    model.setWatermarkVerticalScalePercent(c.given);
    EXPECT_DOUBLE_EQ(model.watermarkVerticalScalePercent(), c.stored);
    EXPECT_DOUBLE_EQ(defaults()->doubleForKey("WatermarkScale"), c.stored);
  }
  model.setWatermarkLocation(1);
  EXPECT_EQ(defaults()->integerForKey("WatermarkLocation"), 1);
  model.setShowWatermark(true);
  model.setShowWatermark(true); // the same value still persists and posts
  EXPECT_TRUE(defaults()->boolForKey("ShowWatermark"));
  // Four cases with two setters each give 8, the location adds 1 and the repeated switch adds 2.
  // Setting 100 right after 150 was cut to 100 also counts, since an unchanged value is announced
  // as well.
  EXPECT_EQ(posted.size(), 11);
  EXPECT_EQ(posted.count("WatermarkSettingsChanged"), 11);
}

// The limits apply in the setters only, so 5 and 150 come back as stored. The location has just
// four valid values, 0 to 3, and anything outside reads as 3.
TEST_F(WatermarkTest, LoadsTheStoredSettingsUnclampedAndAnInvalidLocationAsBottomRight) {
  defaults()->setFloat(5, "WatermarkOpacity");
  defaults()->setFloat(150, "WatermarkScale");
  struct Case {
    qint64 stored, read;
  };
  for (const Case &c : {Case{7, 3}, Case{-1, 3}, Case{0, 0}, Case{2, 2}, Case{4, 3}}) {
    defaults()->setInteger(c.stored, "WatermarkLocation");
    // Constructed inside the loop because the settings are read at construction; a model made
    // earlier would not see the value just stored.
    WatermarkModel model;
    EXPECT_EQ(model.watermarkLocation(), c.read) << c.stored;
    EXPECT_FLOAT_EQ(model.watermarkOpacityPercent(), 5);
    EXPECT_DOUBLE_EQ(model.watermarkVerticalScalePercent(), 150);
    EXPECT_FALSE(model.showWatermark());
    EXPECT_TRUE(model.currentWatermarkImage().isNull());
  }
}

TEST_F(WatermarkTest, DownscalesToALongEdgeOf1920ByThePointRatio) {
  WatermarkModel model;
  struct Case {
    QImage given;
    QSize stored;
  };
  QImage noResolution = image(4000, 3000);
  noResolution.setDotsPerMeterX(0);
  noResolution.setDotsPerMeterY(0);
  // The long edge sets the factor for both sides: 4000 x 3000 shrinks by 0.48 to 1920 x 1440, and
  // the upright image gives the same numbers swapped. An image already at 1920 keeps its size. The
  // one with 144 dots per inch ends at the same size as the one with 72, so the results are in
  // pixels.
  const Case cases[] = {
      {image(4000, 3000), {1920, 1440}},      {image(3000, 4000), {1440, 1920}},
      {image(2500, 2500), {1920, 1920}},      {image(1920, 1080), {1920, 1080}},
      {image(4000, 3000, 144), {1920, 1440}}, {noResolution, {1920, 1440}},
  };
  for (const Case &c : cases) {
    // Calls the scaling step directly, so neither the file nor the notifications are involved.
    const QImage downscaled = model.downscaledWatermarkImage(c.given);
    EXPECT_EQ(downscaled.size(), c.stored) << c.given.width() << " x " << c.given.height();
  }
}

TEST_F(WatermarkTest, StoringTheFirstImageSwitchesTheWatermarkOnThenAnnouncesTheImage) {
  WatermarkModel model;
  ASSERT_TRUE(model.storeWatermarkImage(image(4000, 3000)));
  // The order matters to observers: by the time the new image is announced, the watermark is
  // already switched on.
  EXPECT_EQ(posted, (QStringList{"WatermarkSettingsChanged", "WatermarkImageChanged"}));
  EXPECT_TRUE(model.showWatermark());
  EXPECT_TRUE(defaults()->boolForKey("ShowWatermark"));
  EXPECT_EQ(model.currentWatermarkImage().size(), QSize(1920, 1440));

  // Opens the written file itself instead of asking the model, so format and size are those on
  // disk.
  QImageReader reader(imagePath());
  EXPECT_EQ(reader.format(), "tiff");
  EXPECT_EQ(reader.size(), QSize(1920, 1440));
  // A new model (the next start) reads it back.
  EXPECT_EQ(WatermarkModel().currentWatermarkImage().size(), QSize(1920, 1440));

  posted.clear();
  ASSERT_TRUE(model.storeWatermarkImage(image(1920, 1080)));
  // The watermark is already on, so no settings change is posted this time.
  EXPECT_EQ(posted, QStringList{"WatermarkImageChanged"});
  EXPECT_EQ(QImageReader(imagePath()).size(), QSize(1920, 1080));
}

TEST_F(WatermarkTest, AFailedStoreReturnsNoAndChangesNothing) {
  WatermarkModel model;
  // Sets up a state in which changes would show: an image of known size, the watermark off and an
  // empty list of notifications.
  ASSERT_TRUE(model.storeWatermarkImage(image(300, 200)));
  model.setShowWatermark(false);
  posted.clear();

  // The file's place is taken by a folder: the write cannot replace it.
  ASSERT_TRUE(QFile::remove(imagePath()));
  ASSERT_TRUE(QDir().mkpath(imagePath()));
  EXPECT_FALSE(model.storeWatermarkImage(image(500, 500)));
  // The model must not take over the new image before the file is written, or memory and disk
  // would disagree until the next start.
  EXPECT_EQ(model.currentWatermarkImage().size(), QSize(300, 200));
  EXPECT_FALSE(model.showWatermark());
  EXPECT_TRUE(posted.isEmpty());
  // Clears the blocked place, so the next failure has its own cause.
  ASSERT_TRUE(QDir(imagePath()).removeRecursively());

  // No data bundle at all: its folder lies below a plain file.
  QFile plain(folder.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // The model made earlier follows this new path, so the location is looked up when needed and not
  // kept from construction. A folder cannot be created below a plain file, which leaves no address
  // to store under.
  defaults()->setString(folder.path() + "/plain/below", BundlePathUserDefault);
  EXPECT_FALSE(model.watermarkImageURL().has_value());
  EXPECT_FALSE(model.storeWatermarkImage(image(500, 500)));
  EXPECT_TRUE(posted.isEmpty());
  EXPECT_FALSE(model.storeWatermarkImage(QImage()));
}

TEST_F(WatermarkTest, ReadsImagesUnderAnAllocationLimit) {
  // A PNG header that claims 60000 x 60000 pixels (over 13 GB decoded).
  const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a"
                                             "0000000d494844520000ea600000ea60080600000080d27542"
                                             "0000001149444154789c63601805a360140c77000003e80001b3a6d346");
  // Decoding at 4 bytes per pixel would need 60000 x 60000 x 4, or 14.4 billion bytes. The limit
  // turns that into a null image, the same answer as for data that is no image.
  EXPECT_TRUE(WatermarkModel::readImageData(png).isNull());
  QFile text(folder.path() + "/notes.txt");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an image");
  text.close();
  EXPECT_TRUE(WatermarkModel::readImage(text.fileName()).isNull());
}

// Both panes' managers on one model, as the workspace has them.
class WatermarkLayoutTest : public WatermarkTest {
protected:
  void SetUp() override {
    // Has to run first: it stores the opacity of 80, the scale of 20 and the location 3 that the
    // model reads when it is made.
    WatermarkTest::SetUp();
    model = std::make_unique<WatermarkModel>();
    for (QWidget *parent : {&leftParent, &rightParent}) {
      parent->resize(400, 600);
      parent->show(); // a hidden widget gets no resize events
    }
    // The parent widgets own the two views, so the members for them are plain pointers and are not
    // deleted here.
    leftView = new WatermarkImageView(&leftParent);
    rightView = new WatermarkImageView(&rightParent);
    left = std::make_unique<WatermarkViewLayoutManager>(leftView, &leftParent,
                                                        WatermarkViewLayoutMode::leftPlayer, model.get());
    right = std::make_unique<WatermarkViewLayoutManager>(rightView, &rightParent,
                                                         WatermarkViewLayoutMode::rightPlayer, model.get());
  }
  std::unique_ptr<WatermarkModel> model;
  QWidget leftParent, rightParent;
  WatermarkImageView *leftView = nullptr;
  WatermarkImageView *rightView = nullptr;
  // Declared last and so destroyed first, while the views, parents and model they were given as
  // plain pointers still exist.
  std::unique_ptr<WatermarkViewLayoutManager> left, right;
};

// Locations 0 and 2 belong to the left pane, 1 and 3 to the right one, so one watermark shows
// across both. The box is 20 % of the height less 10 points at either end: 0.2 * 580 = 116. On the
// right it starts at 400 - 10 - 116 = 274, at the bottom at 600 - 10 - 116 = 474.
TEST_F(WatermarkLayoutTest, ShowsOnceInTheChosenOuterCorner) {
  // No image has been stored yet, so there is nothing to show in either pane.
  EXPECT_TRUE(leftView->isHidden());
  EXPECT_TRUE(rightView->isHidden());
  ASSERT_TRUE(model->storeWatermarkImage(image(300, 200)));
  struct Case {
    qint64 location;
    bool leftShown, rightShown;
    QRect geometry; // of the shown view, y down
    Qt::Alignment alignment;
  };
  // 600 high at 20 %: a 116-point box, 10 points from the outer edges.
  const Case cases[] = {
      {3, false, true, {274, 474, 116, 116}, Qt::AlignRight | Qt::AlignBottom},
      {0, true, false, {10, 10, 116, 116}, Qt::AlignLeft | Qt::AlignTop},
      {1, false, true, {274, 10, 116, 116}, Qt::AlignRight | Qt::AlignTop},
      {2, true, false, {10, 474, 116, 116}, Qt::AlignLeft | Qt::AlignBottom},
  };
  for (const Case &c : cases) {
    model->setWatermarkLocation(c.location);
    EXPECT_EQ(!leftView->isHidden(), c.leftShown) << c.location;
    EXPECT_EQ(!rightView->isHidden(), c.rightShown) << c.location;
    WatermarkImageView *shown = c.leftShown ? leftView : rightView;
    EXPECT_EQ(shown->geometry(), c.geometry) << c.location;
    EXPECT_EQ(shown->imageAlignment(), c.alignment) << c.location;
    // The hidden one keeps a current frame too.
    EXPECT_EQ((c.leftShown ? rightView : leftView)->geometry(), c.geometry) << c.location;
  }
  // The last case left the location at 2. The manager's frame measures from the bottom, so its y
  // is 600 - 474 - 116 = 10 where the widget has 474.
  EXPECT_EQ(left->watermarkFrame(), QRectF(10, 10, 116, 116)); // y up: the bottom-left corner

  model->setShowWatermark(false);
  EXPECT_TRUE(leftView->isHidden());
  EXPECT_TRUE(rightView->isHidden());
}

TEST_F(WatermarkLayoutTest, OpacityFollowsWithoutMovingTheBoxAndSizeFollowsThePane) {
  ASSERT_TRUE(model->storeWatermarkImage(image(300, 200)));
  // The percentage is held in single precision, so the expected value is widened from a float. A
  // plain 0.8 would differ by more than this comparison allows.
  EXPECT_DOUBLE_EQ(rightView->opacity(), double(0.8F));
  const QRect frame = rightView->geometry();
  model->setWatermarkOpacityPercent(35);
  EXPECT_DOUBLE_EQ(rightView->opacity(), double(0.35F));
  EXPECT_EQ(rightView->geometry(), frame);

  // The height less both margins is 280, which makes the box 56. It starts at 800 - 10 - 56 = 734
  // and 300 - 10 - 56 = 234.
  rightParent.resize(800, 300);
  EXPECT_EQ(rightView->geometry(), QRect(734, 234, 56, 56)); // 20 % of 280, in the bottom-right corner
  // A parent under 20 points leaves the frame as it was.
  rightParent.resize(800, 15);
  EXPECT_EQ(rightView->geometry(), QRect(734, 234, 56, 56));
  rightParent.resize(15, 400);
  EXPECT_EQ(rightView->geometry(), QRect(734, 234, 56, 56));
}

TEST_F(WatermarkLayoutTest, ANewImageShowsAtOnceAndIsPaintedInItsCorner) {
  ASSERT_TRUE(model->storeWatermarkImage(image(300, 200)));
  EXPECT_EQ(rightView->image().size(), QSize(300, 200));
  ASSERT_TRUE(model->storeWatermarkImage(image(100, 400)));
  EXPECT_EQ(rightView->image().size(), QSize(100, 400));
  EXPECT_EQ(leftView->image().size(), QSize(100, 400));
  // A tall image in a square box hugs the right edge.
  EXPECT_EQ(rightView->imageRect(), QRectF(116 - 29, 0, 29, 116));
  QImage shot = rightParent.grab().toImage();
  // At 106 across, this point lies within the image's 87 to 116, while the other, at 10, lies in
  // the empty part of the same box. Differing colours there show that the image is really painted
  // and on the correct side.
  const QPoint inside = rightView->geometry().topLeft() + QPoint(116 - 10, 50);
  const QPoint beside = rightView->geometry().topLeft() + QPoint(10, 50);
  EXPECT_NE(shot.pixel(inside), shot.pixel(beside));
}

} // namespace
