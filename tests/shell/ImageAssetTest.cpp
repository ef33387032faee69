/*
 * Still images written into a scratch folder are turned into one-frame movies, and the tests check
 * the movie's size, its picture, its playback and the lifetime of its temporary file. Converted
 * movies land directly in the system temporary folder, so counting the .mov files there shows how
 * many are alive. Messages captured from standard output tell a conversion from a cache hit and
 * one failure from another. Because of that count, each test needs the folder free of movies when
 * it starts and must let go of its assets before it ends.
 */
#include "shell/media/ImageAsset.h"

#include "platform/media/ImageGenerator.h"
#include "platform/media/Player.h"
#include "platform/media/VideoOutput.h"
#include "shell/media/AVAssetZembrix.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// An image with a differently coloured quadrant in each corner, stored at `dotsPerInch`.
QString makeImage(const QString &folder, const QString &name, QSize pixels, double dotsPerInch) {
  // The pixels start uninitialised, so the four rectangles must cover them all. The right and
  // lower ones take the remainder: a width of 15 splits into 7 and 8.
  QImage image(pixels, QImage::Format_RGB32);
  QPainter painter(&image);
  const int w = pixels.width() / 2;
  const int h = pixels.height() / 2;
  painter.fillRect(0, 0, w, h, Qt::red);
  painter.fillRect(w, 0, pixels.width() - w, h, Qt::green);
  painter.fillRect(0, h, w, pixels.height() - h, Qt::blue);
  painter.fillRect(w, h, pixels.width() - w, pixels.height() - h, Qt::yellow);
  // Painting has to finish before the image is changed and saved, as the painter would otherwise
  // stay active on it until the function returns.
  painter.end();
  // Qt stores the resolution as whole dots per metre, so 72 dots per inch becomes 2835 and 144
  // becomes 5669.
  image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
  image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
  const QString path = QDir(folder).filePath(name);
  EXPECT_TRUE(image.save(path));
  return path;
}

// Looks at the top level only and counts a movie whoever made it.
QStringList moviesInTemp() {
  return QDir(QDir::tempPath()).entryList({"*.mov"}, QDir::Files);
}

// Allows each channel to be off by up to 39, since JPEG compression shifts colours slightly.
bool near(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 &&
         std::abs(qBlue(a) - b.blue()) < 40;
}

class ImageAssetTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // A movie left by anything else would upset the later counts. A failed assertion here keeps
    // the test body from running.
    ASSERT_TRUE(moviesInTemp().isEmpty());
  }
  QTemporaryDir dir;
};

// Pixels are first scaled to points at 72 per inch, so 2000 pixels at 144 dots per inch are 1000
// points. Each side then drops to a multiple of 16: 1000 to 992, 750 to 736 and 33 to 32.
TEST_F(ImageAssetTest, MovieSizeIsThePointSizeRoundedDownToSixteen) {
  const struct {
    QSize pixels;
    double dotsPerInch;
    QSize movie;
  } cases[] = {
      {{1000, 750}, 72, {992, 736}},
      {{2000, 1500}, 144, {992, 736}},
      {{64, 33}, 72, {64, 32}},
  };
  int index = 0;
  for (const auto &c : cases) {
    // The index gives each case its own URL, so the cache cannot answer with the movie of another
    // case.
    const QString path = makeImage(dir.path(), QString("image%1.png").arg(index++), c.pixels, c.dotsPerInch);
    const auto asset = ImageAsset::movieAssetForImage(QUrl::fromLocalFile(path));
    ASSERT_NE(asset, nullptr) << c.pixels.width();
    const QList<AssetTrack> video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video.first().naturalSize, QSizeF(c.movie)) << c.pixels.width();
    EXPECT_EQ(video.first().codecName, "mjpeg");
    EXPECT_EQ(asset->duration(), MediaTime::make(1, 30));
    EXPECT_TRUE(asset->tempUrl().toLocalFile().startsWith(QDir::tempPath()));
    EXPECT_TRUE(QFileInfo(asset->tempUrl().toLocalFile())
                    .fileName()
                    .contains(QRegularExpression(
                        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov$")));
  }
}

TEST_F(ImageAssetTest, TheWholePictureIsInTheOneFrame) {
  const QString path = makeImage(dir.path(), "corners.png", {200, 100}, 72);
  const auto asset = ImageAsset::movieAssetForImage(QUrl::fromLocalFile(path));
  ASSERT_NE(asset, nullptr);
  ImageGenerator generator(asset);
  const QImage frame = generator.copyImageAtTime(MediaTime::zero(), nullptr, nullptr);
  // 200 by 100 rounds down to 192 by 96. The samples below lie 4 pixels in from the edges (191 - 4
  // = 187, 95 - 4 = 91), far from the quadrant borders, where compression blends the colours.
  ASSERT_EQ(frame.size(), QSize(192, 96));
  EXPECT_TRUE(near(frame.pixel(4, 4), Qt::red));
  EXPECT_TRUE(near(frame.pixel(187, 4), Qt::green));
  EXPECT_TRUE(near(frame.pixel(4, 91), Qt::blue));
  EXPECT_TRUE(near(frame.pixel(187, 91), Qt::yellow));

  // It plays like any movie: ready, its one picture shown, steps stay on it.
  const PlayerItemPtr item = PlayerItem::create(asset);
  Player player(item);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.videoOutput()->hasImage(); }, 10000));
  EXPECT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
  EXPECT_EQ(item->presentationSize(), QSizeF(192, 96));
  item->stepByCount(1);
  item->stepByCount(-1);
  // Runs the event loop for a moment, so that a picture changed by the steps has time to arrive
  // before the comparison.
  QTest::qWait(50);
  EXPECT_EQ(player.videoOutput()->currentImage(), frame);
  EXPECT_EQ(item->currentTime(), MediaTime::zero());
}

TEST_F(ImageAssetTest, TheCacheSharesOneAssetWhileItIsHeld) {
  const QUrl url = QUrl::fromLocalFile(makeImage(dir.path(), "shared.png", {64, 64}, 72));
  // GoogleTest allows one capture of standard output at a time, so each capture must be collected
  // before the next begins.
  testing::internal::CaptureStdout();
  auto first = ImageAsset::movieAssetForImage(url);
  auto second = ImageAsset::movieAssetForImage(url);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_NE(printed.find("Converting to AVAsset took "), std::string::npos);
  EXPECT_NE(printed.find("Got cached asset for image URL"), std::string::npos);
  EXPECT_EQ(moviesInTemp().size(), 1);
  // Copied now because the pointer is null after the reset below.
  const QString firstFile = first->tempUrl().toLocalFile();

  testing::internal::CaptureStdout();
  first.reset();
  // Both pointers share one asset, so the file goes only with this second release.
  second.reset();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Removing temporary image asset URL"),
            std::string::npos);
  EXPECT_FALSE(QFile::exists(firstFile));

  const auto again = ImageAsset::movieAssetForImage(url);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->tempUrl().toLocalFile(), firstFile);
}

TEST_F(ImageAssetTest, ConcurrentRequestsConvertOnce) {
  const QUrl url = QUrl::fromLocalFile(makeImage(dir.path(), "busy.png", {320, 240}, 72));
  // Sized before the threads start: each thread writes its own element, which needs no lock as
  // long as the vector is never resized.
  std::vector<std::shared_ptr<ImageAsset>> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] { results[i] = ImageAsset::movieAssetForImage(url); });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  for (const auto &result : results) {
    EXPECT_EQ(result, results.front());
  }
  EXPECT_NE(results.front(), nullptr);
  // The results still hold the asset here, so its file is present to be counted.
  EXPECT_EQ(moviesInTemp().size(), 1);
}

// A side below 16 rounds down to zero, which leaves no frame to make: 15 by 40 fails on its width
// alone. The panorama's 65600 is a multiple of 16 and survives the rounding, but exceeds the 65535
// that JPEG's 16-bit dimensions can hold.
TEST_F(ImageAssetTest, ImagesThatCannotBecomeMoviesGiveNothing) {
  const struct {
    const char *name;
    QSize pixels;
    const char *line;
  } cases[] = {
      {"tiny.png", {15, 40}, "Failed to create buffer (CV return code "},
      {"small.png", {14, 14}, "Failed to create buffer (CV return code "},
      // Wider than a JPEG frame can be: the writer refuses the input.
      {"panorama.png", {65600, 16}, "Video writer cannot accept our input. Bailing.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = makeImage(dir.path(), c.name, c.pixels, 72);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ImageAsset::movieAssetForImage(QUrl::fromLocalFile(path)), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(c.line), std::string::npos);
    EXPECT_TRUE(moviesInTemp().isEmpty());
    // The plain asset the helpers fall back to is no movie either: the caller finds it unplayable.
    const AssetPtr fallback = Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(path));
    EXPECT_FALSE(fallback->isPlayable());
    EXPECT_TRUE(fallback->loadError());
    const PlayerItemPtr item = PlayerItem::create(fallback);
    // The item's status settles asynchronously, so the event loop has to run before it can be
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->status() != PlayerItemStatus::Unknown; }));
    EXPECT_EQ(item->status(), PlayerItemStatus::Failed);
  }
  EXPECT_TRUE(moviesInTemp().isEmpty());

  // A temporary folder that takes no files (not even from root): writing cannot start.
  const QByteArray savedTemp = qgetenv("TMPDIR");
  qputenv("TMPDIR", "/proc");
  ASSERT_EQ(QDir::tempPath(), "/proc");
  // The scratch folder was created before TMPDIR changed, so the source image can still be written
  // and only the movie has nowhere to go.
  const QString image = makeImage(dir.path(), "fine.png", {64, 48}, 72);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ImageAsset::movieAssetForImage(QUrl::fromLocalFile(image)), nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  // A null value means the variable was not set at all, which differs from set but empty, so it is
  // removed again instead of being set to an empty string.
  if (savedTemp.isNull()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", savedTemp);
  }
  EXPECT_NE(printed.find("Writer failed to start writing: "), std::string::npos) << printed;
  EXPECT_TRUE(QDir("/proc").entryList({"*.mov"}, QDir::Files).isEmpty());

  // Saved and then deleted, so the URL is well formed but has no file behind it. The text file
  // further down is never created either.
  const QString gone = makeImage(dir.path(), "gone.png", {64, 64}, 72);
  QFile::remove(gone);
  EXPECT_EQ(ImageAsset::movieAssetForImage(QUrl::fromLocalFile(gone)), nullptr);
  EXPECT_EQ(ImageAsset::movieAssetForImage(QUrl::fromLocalFile(dir.filePath("notes.txt"))), nullptr);
  EXPECT_TRUE(moviesInTemp().isEmpty());
}

} // namespace
