/*
 * Creates small media files, opens them as assets and checks the tracks, durations, rotation,
 * dates and errors that are reported, then checks how files are sorted into image and audiovisual
 * types. Each test writes into its own temporary directory, which is removed when the test ends.
 * Most clips come from the shared clip helpers, while the creation date test runs the ffmpeg
 * program, which must be installed. Assets are queried right after they are created, without
 * waiting for a load to finish.
 */
#include "platform/media/Asset.h"

#include "platform/media/MediaTypes.h"

#include "support/MediaTestClips.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MediaTestClips;

namespace {

// 24 frames at 240 per second last 24/240 = 1/10 second. At 24000 ticks per second one frame is
// 100 ticks, or 1/240 second. Times are compared as exact fractions, so no tolerance is needed.
TEST(AssetTest, DescribesTheVideoTrackOfAMovie) {
  QTemporaryDir dir;
  ClipSpec spec;
  spec.fileName = QStringLiteral("swing ü é 240.mov"); // spaces and non-ASCII letters
  spec.fps = 240;
  spec.frames = 24;
  spec.keyFrameInterval = 240;
  const QString path = makeClip(dir.path(), spec);
  ASSERT_FALSE(path.isEmpty());
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  ASSERT_TRUE(asset->isPlayable()) << asset->loadError().description().toStdString();
  EXPECT_FALSE(asset->loadError());
  EXPECT_EQ(asset->duration(), MediaTime::make(1, 10));
  const QList<AssetTrack> video = asset->tracksWithMediaType(MediaType::Video);
  // Stops the test here if there is no track, because first() must not be called on an empty list.
  ASSERT_EQ(video.size(), 1);
  const AssetTrack &track = video.first();
  EXPECT_EQ(track.naturalSize, QSizeF(160, 96));
  EXPECT_FLOAT_EQ(track.nominalFrameRate, 240.0F);
  EXPECT_EQ(track.naturalTimeScale, 24000);
  EXPECT_EQ(track.minFrameDuration, MediaTime::make(1, 240));
  EXPECT_TRUE(track.preferredTransform.isIdentity());
  EXPECT_EQ(track.timeRange.duration, MediaTime::make(1, 10));
  EXPECT_TRUE(track.hasMediaCharacteristic(MediaCharacteristic::Visual));
  EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Audio).isEmpty());
}

TEST(AssetTest, ReportsTheRotationOfTheDisplayMatrix) {
  QTemporaryDir dir;
  // Each matrix turns the 160 x 96 picture and shifts it back so that its corner is at the origin
  // again. For 90 degrees x' = 96 - y and y' = x, so (0, 0) goes to (96, 0) and (160, 96) to (0,
  // 160), filling 96 x 160.
  const struct {
    double degrees;
    QTransform transform;
  } cases[] = {
      {90, QTransform(0, 1, -1, 0, 96, 0)},
      {180, QTransform(-1, 0, 0, -1, 160, 96)},
      {270, QTransform(0, -1, 1, 0, 0, 160)},
  };
  for (const auto &c : cases) {
    ClipSpec spec;
    spec.fileName = QStringLiteral("turned-%1.mov").arg(c.degrees);
    spec.frames = 2;
    spec.rotationDegrees = c.degrees;
    const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(makeClip(dir.path(), spec)));
    // value(0) yields an empty track when there is none, so a clip that failed to load shows up as
    // failed expectations instead of a crash.
    const AssetTrack track = asset->tracksWithMediaType(MediaType::Video).value(0);
    EXPECT_DOUBLE_EQ(track.preferredRotationDegrees, c.degrees);
    EXPECT_EQ(track.preferredTransform, c.transform) << c.degrees;
    EXPECT_EQ(track.naturalSize, QSizeF(160, 96)) << "the natural size stays untransformed";
  }
}

TEST(AssetTest, SoundOnlyDamagedAndMissingFiles) {
  QTemporaryDir dir;
  const AssetPtr sound = Asset::assetWithURL(QUrl::fromLocalFile(makeAudioOnlyFile(dir.path())));
  EXPECT_TRUE(sound->isPlayable());
  EXPECT_TRUE(sound->tracksWithMediaCharacteristic(MediaCharacteristic::Visual).isEmpty());
  ASSERT_EQ(sound->tracksWithMediaType(MediaType::Audio).size(), 1);
  EXPECT_EQ(sound->tracksWithMediaType(MediaType::Audio).first().sampleRate, 44100);
  EXPECT_NEAR(sound->duration().seconds(), 1.0, 0.05);

  QFile damaged(dir.filePath("damaged.mp4"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray(10000, '\x01'));
  // Closing writes the buffered bytes to disk before the asset reads the file.
  damaged.close();
  // Three ways to fail: a file without media content, a file that does not exist and an address
  // that is not a local file. Each must still give an asset object, one that carries an error and
  // has no tracks.
  for (const QUrl &url :
       {QUrl::fromLocalFile(damaged.fileName()), QUrl::fromLocalFile(dir.filePath("none.mov")),
        QUrl(QStringLiteral("https://example.com/clip.mov"))}) {
    const AssetPtr asset = Asset::assetWithURL(url);
    EXPECT_FALSE(asset->isPlayable()) << url.toString().toStdString();
    EXPECT_TRUE(asset->loadError()) << url.toString().toStdString();
    EXPECT_TRUE(asset->tracks().isEmpty());
    // An unknown duration is not a number, which keeps it distinct from a real length of zero.
    EXPECT_FALSE(asset->duration().isNumeric());
  }
}

TEST(AssetTest, ReadsTheCreationDate) {
  QTemporaryDir dir;
  const QString path = dir.filePath("dated.mov");
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "testsrc=size=64x48:rate=10:duration=0.5", "-metadata",
                                          "creation_time=2024-05-17T09:30:00Z", "-c:v", "mpeg4", path});
  // This is also false when ffmpeg could not be started, so a machine without it fails here.
  ASSERT_TRUE(ffmpeg.waitForFinished(30000));
  ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  // The Z in the metadata means UTC, so the expected time is built in UTC and the result does not
  // depend on the machine's time zone.
  EXPECT_EQ(asset->creationDate(), QDateTime(QDate(2024, 5, 17), QTime(9, 30), Qt::UTC));
}

TEST(MediaTypesTest, ImageAndAudioVisualFilesByContent) {
  QTemporaryDir dir;
  QImage(8, 8, QImage::Format_RGB32).save(dir.filePath("still.png"));
  QImage(8, 8, QImage::Format_RGB32).save(dir.filePath("photo.jpg"));
  ClipSpec spec;
  spec.frames = 2;
  // The spec keeps its default file name, which the table below expects to be clip.mov.
  makeClip(dir.path(), spec);
  const QString sound = makeAudioOnlyFile(dir.path());
  QFile text(dir.filePath("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("plain words");
  text.close();
  // A directory with a movie's extension shows that the name alone does not decide the type.
  QDir(dir.path()).mkdir("folder.mov");
  const struct {
    QUrl url;
    bool image;
    bool audioVisual;
  } cases[] = {
      {QUrl::fromLocalFile(dir.filePath("still.png")), true, false},
      {QUrl::fromLocalFile(dir.filePath("photo.jpg")), true, false},
      {QUrl::fromLocalFile(dir.filePath("clip.mov")), false, true},
      {QUrl::fromLocalFile(sound), false, true},
      {QUrl::fromLocalFile(dir.filePath("notes.txt")), false, false},
      {QUrl::fromLocalFile(dir.filePath("missing.png")), false, false},
      {QUrl::fromLocalFile(dir.filePath("folder.mov")), false, false},
      {QUrl(QStringLiteral("https://example.com/still.png")), false, false},
  };
  for (const auto &c : cases) {
    const QString type = MediaTypes::typeIdentifierForURL(c.url);
    EXPECT_EQ(MediaTypes::isImageType(type), c.image)
        << c.url.toString().toStdString() << " " << type.toStdString();
    EXPECT_EQ(MediaTypes::isAudiovisualType(type), c.audioVisual) << c.url.toString().toStdString();
    // The type is empty for whatever cannot be identified: the missing file, the directory and the
    // remote address. The text file is the exception, having a type that is neither image nor
    // audiovisual.
    EXPECT_EQ(type.isEmpty(), !c.image && !c.audioVisual && c.url.fileName() != "notes.txt")
        << c.url.toString().toStdString();
  }
}

} // namespace
