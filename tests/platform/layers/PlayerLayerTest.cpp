// The player layer paints a frame under its video gravity and the file's preferred transform.
#include "platform/layers/PlayerLayer.h"
#include "platform/layers/ImageFilter.h"
#include "platform/media/Asset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/VideoOutput.h"
#include "tests/platform/layers/support/LayerTestPixels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor black(0, 0, 0);

LayerPtr rootOfSize(double w, double h) {
  auto root = Layer::make();
  root->setBounds(QRectF(0, 0, w, h));
  root->setBackgroundColor(black);
  return root;
}

TEST(PlayerLayerTest, FitsThePictureAndAppliesThePreferredTransform) {
  // A 16 x 8 frame, left half red, right half blue, decoded at half size (8 x 4).
  QImage frame(8, 4, QImage::Format_RGB32);
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 4; ++y) {
      frame.setPixelColor(x, y, x < 4 ? red : blue);
    }
  }
  auto root = rootOfSize(40, 40);
  auto player = Layer::make<PlayerLayer>();
  player->setFrame(root->bounds());
  root->addSublayer(player);

  player->setImage(frame, QSizeF(16, 8));
  EXPECT_EQ(player->videoRect(), QRectF(0, 10, 40, 20));
  QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 10, 20), red));
  EXPECT_TRUE(isColor(layerPixel(image, 30, 20), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 20, 5), black)); // letterbox

  // A portrait recording: the file's transform turns the picture a quarter clockwise (y-down rows).
  const QTransform quarterTurn(0, 1, -1, 0, 8, 0);
  player->setImage(frame, QSizeF(16, 8), quarterTurn);
  EXPECT_EQ(player->videoRect(), QRectF(10, 0, 20, 40));
  image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 20, 30), red)); // the left of the picture is now at the top
  EXPECT_TRUE(isColor(layerPixel(image, 20, 10), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 5, 20), black));
}

TEST(PlayerLayerTest, GreyFilterTurnsOnlyThePictureGrey) {
  auto grey = ImageFilter::filterWithName(ImageFilter::colorControlsName);
  grey->setValue(0.0, "inputSaturation");
  QImage frame(16, 9, QImage::Format_RGB32);
  frame.fill(red);
  auto root = rootOfSize(32, 18);
  auto player = Layer::make<PlayerLayer>();
  player->setFrame(root->bounds());
  player->setImage(frame);
  player->setFilters({grey});
  auto drawing = Layer::make();
  drawing->setFrame(QRectF(0, 0, 4, 4));
  drawing->setBackgroundColor(blue);
  root->addSublayer(player);
  root->addSublayer(drawing);

  const QImage image = root->renderImage();
  const QColor picture = layerPixel(image, 16, 9);
  EXPECT_EQ(picture.red(), picture.blue());
  EXPECT_GT(picture.red(), 40);
  EXPECT_TRUE(isColor(layerPixel(image, 2, 2), blue, 5));
}

TEST(PlayerLayerTest, APictureDecodedAtTheSizeItIsShownAtIsCopiedPixelForPixel) {
  // A 1920 x 1080 movie in a 70 x 56 pane is shown 70 x 39.375 and decoded 70 x 38 (even sides): a
  // one-pixel checkerboard, which any resampling blurs into in-between shades.
  const QColor white(255, 255, 255);
  QImage frame(70, 38, QImage::Format_RGB32);
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      frame.setPixelColor(x, y, (x + y) % 2 ? white : black);
    }
  }
  auto root = rootOfSize(70, 56);
  root->setBackgroundColor(red);
  auto player = Layer::make<PlayerLayer>();
  player->setFrame(root->bounds());
  root->addSublayer(player);
  player->setImage(frame, QSizeF(1920, 1080));
  const QImage image = root->renderImage().convertToFormat(QImage::Format_RGB32);
  int picture = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel == red) {
        continue; // outside the picture
      }
      ++picture;
      ASSERT_TRUE(pixel == white || pixel == black) << x << "," << y << " " << pixel.name().toStdString();
      if (x > 0 && image.pixelColor(x - 1, y) != red) {
        ASSERT_NE(pixel, image.pixelColor(x - 1, y)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(picture, 70 * 38);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return condition();
}

// Two frames: red on the left and blue on the right, then all green.
QString writeClip(const QString &path, double rotationDegrees) {
  MovieWriter writer;
  Error error;
  MovieWriter::Settings settings;
  settings.size = QSize(64, 32);
  settings.codec = MovieWriter::Codec::MJPEG;
  settings.frameRateNumerator = 10;
  settings.rotationDegrees = rotationDegrees;
  QImage halves(settings.size, QImage::Format_RGB32);
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 32; ++y) {
      halves.setPixelColor(x, y, x < 32 ? red : blue);
    }
  }
  QImage green(settings.size, QImage::Format_RGB32);
  green.fill(QColor(0, 255, 0));
  const bool ok = writer.open(path, settings, &error) && writer.appendImage(halves, &error) &&
                  writer.appendImage(green, &error) && writer.finish(&error);
  EXPECT_TRUE(ok) << error.localizedDescription().toStdString();
  return path;
}

// A player of the two-frame clip, ready with its first picture.
class PlayerLayerClipTest : public ::testing::Test {
protected:
  void SetUp() override {
    player = std::make_unique<Player>(PlayerItem::create(
        Asset::assetWithURL(QUrl::fromLocalFile(writeClip(dir.filePath("halves.mov"), 0)))));
    ASSERT_TRUE(waitFor(
        [&] { return player->status() == PlayerStatus::ReadyToPlay && player->videoOutput()->hasImage(); }));
  }
  QTemporaryDir dir;
  std::unique_ptr<Player> player;
};

TEST_F(PlayerLayerClipTest, PaintsThePlayersCurrentFrameAndFollowsIt) {
  Player &player = *this->player;

  auto root = rootOfSize(80, 80);
  int redraws = 0;
  root->setRedrawHandler([&redraws] { ++redraws; });
  auto layer = Layer::make<PlayerLayer>();
  layer->setFrame(root->bounds());
  root->addSublayer(layer);
  EXPECT_FALSE(layer->isReadyForDisplay());
  layer->setPlayer(&player);
  EXPECT_TRUE(layer->isReadyForDisplay());
  EXPECT_EQ(layer->videoRect(), QRectF(0, 20, 80, 40));
  QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 20, 40), red));
  EXPECT_TRUE(isColor(layerPixel(image, 60, 40), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 40, 10), black));

  // A step presents the next frame, which asks the tree for a repaint.
  const int before = redraws;
  player.currentItem()->stepByCount(1);
  ASSERT_TRUE(waitFor([&] { return isColor(layerPixel(root->renderImage(), 20, 40), QColor(0, 255, 0)); }));
  EXPECT_GT(redraws, before);

  // Without its player the layer has no picture.
  layer->setPlayer(nullptr);
  EXPECT_FALSE(layer->isReadyForDisplay());
}

TEST_F(PlayerLayerClipTest, ThePlainGreyPictureIsMadeByThePlayerOncePerFrame) {
  Player &player = *this->player;
  VideoOutput *output = player.videoOutput();
  auto root = rootOfSize(80, 80);
  auto layer = Layer::make<PlayerLayer>();
  layer->setFrame(root->bounds());
  root->addSublayer(layer);
  layer->setPlayer(&player);
  ImageFilterPtr grey = ImageFilter::filterWithName(ImageFilter::colorControlsName);
  grey->setValue(0.0, QStringLiteral("inputSaturation"));
  layer->setFilters({grey});
  // The first paint filters the frame itself and asks the player for grey pictures from then on.
  const QImage first = root->renderImage();
  EXPECT_TRUE(output->wantsGreyImage());
  player.currentItem()->stepByCount(1);
  ASSERT_TRUE(waitFor([&] { return !output->currentGreyImage().isNull(); }));
  // The same pixels the filter would give, so the painted picture does not change with where it is made.
  EXPECT_EQ(output->currentGreyImage(), grey->apply(output->currentImage()));
  const QColor painted = layerPixel(root->renderImage(), 20, 40);
  EXPECT_EQ(painted.red(), painted.green());
  EXPECT_EQ(painted.green(), painted.blue());
  EXPECT_GT(painted.green(), 100); // the green frame, in grey

  // Any other setting of the filter is applied while painting, and the player stops making grey.
  grey->setValue(0.25, QStringLiteral("inputBrightness"));
  root->renderImage();
  EXPECT_FALSE(output->wantsGreyImage());
  player.currentItem()->stepByCount(-1);
  ASSERT_TRUE(waitFor([&] { return output->currentGreyImage().isNull(); }));
  EXPECT_NE(first, root->renderImage());
}

TEST(PlayerLayerTest, ShowsARotatedRecordingUpright) {
  QTemporaryDir dir;
  const QString path = writeClip(dir.filePath("portrait.mov"), 90); // a quarter turn clockwise
  Player player(PlayerItem::create(Asset::assetWithURL(QUrl::fromLocalFile(path))));
  ASSERT_TRUE(waitFor(
      [&] { return player.status() == PlayerStatus::ReadyToPlay && player.videoOutput()->hasImage(); }));
  auto root = rootOfSize(80, 80);
  auto layer = Layer::make<PlayerLayer>();
  layer->setFrame(root->bounds());
  layer->setPlayer(&player);
  root->addSublayer(layer);

  EXPECT_EQ(layer->videoRect(), QRectF(20, 0, 40, 80));
  const QImage image = root->renderImage();
  EXPECT_TRUE(isColor(layerPixel(image, 40, 60), red)); // the picture's left edge is now its top
  EXPECT_TRUE(isColor(layerPixel(image, 40, 20), blue));
  EXPECT_TRUE(isColor(layerPixel(image, 10, 40), black));
}

} // namespace
