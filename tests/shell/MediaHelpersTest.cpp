/*
 * Exercises the Zembrix helpers that answer questions about assets, player items, players and
 * URLs: frame rates, time strings, poster frames, looping and file types. The table-driven tests
 * at the start feed plain values to the helpers, while the later ones encode small movies and a
 * sound file into a temporary folder and open them through the asset, item and player layers.
 * Loading, seeking and playback finish asynchronously, so those tests wait for a condition before
 * asserting on its outcome. The default notification center is shared state, which is why the
 * looping test measures observer counts against a baseline.
 */
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/AVPlayerItemZembrix.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/media/ImageAsset.h"
#include "shell/support/URLZembrix.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MovieWriter.h"

#include <QDirIterator>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Keeps the event loop running while it polls, so callbacks and status changes can arrive during
// the wait. It returns false on timeout; callers wrap it in ASSERT_TRUE because the checks that
// follow mean nothing if the condition was never met.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

// A small H.264 movie whose frames differ.
QString makeMovie(const QString &folder, const QString &name, int fps, int frames) {
  // The length follows from the arguments: 60 frames at 30 fps last 2 seconds. The path is
  // returned even when encoding fails, since the EXPECT macros record a failure without leaving
  // the function.
  const QString path = folder + "/" + name;
  MovieWriter writer;
  MovieWriter::Settings settings;
  settings.size = QSize(64, 48);
  settings.frameRateNumerator = fps;
  settings.keyFrameInterval = 10;
  Error error;
  EXPECT_TRUE(writer.open(path, settings, &error)) << error.description().toStdString();
  for (int i = 0; i < frames; ++i) {
    QImage image(settings.size, QImage::Format_RGB32);
    // The hue moves 40 degrees per frame and repeats after nine, so neighbouring frames differ. In
    // a 24-frame movie the first frame has hue 0 and the last 920 % 360 = 200, which lets a poster
    // test tell the two ends apart.
    image.fill(QColor::fromHsv((i * 40) % 360, 255, 255));
    EXPECT_TRUE(writer.appendImage(image, &error));
  }
  EXPECT_TRUE(writer.finish(&error)) << error.description().toStdString();
  return path;
}

// Encodes one second of a 440 Hz sine tone as AAC. It needs an ffmpeg executable on the PATH and
// blocks until the process ends or 30 seconds pass.
QString makeSoundFile(const QString &folder) {
  const QString path = folder + "/tone.m4a";
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", "-c:a", "aac", path});
  EXPECT_TRUE(ffmpeg.waitForFinished(30000));
  EXPECT_EQ(ffmpeg.exitCode(), 0);
  return path;
}

// Builds a track from bare numbers, so the frame rate rules can be tested without encoding a file.
AssetTrack visualTrack(float nominalRate, int32_t timescale) {
  AssetTrack track;
  track.mediaType = MediaType::Video;
  track.nominalFrameRate = nominalRate;
  track.naturalTimeScale = timescale;
  return track;
}

// A positive nominal rate wins. Without one, the expected values equal the timescale divided by
// 100, but only when that gives a plausible rate: 2400 gives 24, whereas 600 (6) and 90000 (900)
// give 0. The audio track carries a timescale of 2400 and must still give 0, because only visual
// tracks count.
TEST(MediaHelpersTest, FrameRateFallsBackToTheTimescale) {
  AssetTrack sound;
  sound.mediaType = MediaType::Audio;
  sound.naturalTimeScale = 2400;
  const struct {
    const char *name;
    QList<AssetTrack> tracks;
    float expected;
  } cases[] = {
      {"nominal rate", {visualTrack(29.97F, 30000)}, 29.97F},
      {"the first visual track with a rate", {visualTrack(0, 600), visualTrack(25, 2500)}, 25},
      {"timescale 2400", {visualTrack(0, 2400)}, 24},
      {"timescale 1000", {visualTrack(0, 1000)}, 10},
      {"timescale 6000", {visualTrack(0, 6000)}, 60},
      {"timescale 600", {visualTrack(0, 600)}, 0},
      {"timescale 90000", {visualTrack(0, 90000)}, 0},
      {"no visual track", {sound}, 0},
      {"nothing", {}, 0},
  };
  for (const auto &c : cases) {
    EXPECT_FLOAT_EQ(Zembrix::frameRateOfVisualTracks(c.tracks), c.expected) << c.name;
  }
}

TEST(MediaHelpersTest, FrameTimesAndSuggestedRates) {
  const struct {
    float fps;
    qint64 frameMs;
    float rate;
  } cases[] = {
      {30, 34, 1},    {25, 40, 1},      {50, 20, 1}, {60, 17, 1}, {59.94F, 17, 1},
      {120, 9, 0.25}, {240, 5, 0.125F}, {0, 0, 1},   {-5, 0, 1},  {60.0001F, 17, 30 / 60.0001F},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Zembrix::maximumFrameTimeForFrameRate(c.fps), c.frameMs) << c.fps;
    EXPECT_FLOAT_EQ(Zembrix::suggestedPlaybackRateForFrameRate(c.fps), c.rate) << c.fps;
  }
}

// The part after the dot is a frame number, not a decimal fraction: 45300 / 600 is 75.5 s, and
// half a second at 30 fps is frame 15. Frames are truncated (0.5 * 29.97 = 14.985 shows 14) and
// padded to three digits at 120 fps. Minutes do not roll over into hours, so 3725 s reads 62:05.
// Times that are not numeric give an empty string.
TEST(MediaHelpersTest, TimeStringsShowMinutesSecondsAndFrames) {
  const struct {
    MediaTime time;
    float fps;
    const char *expected;
  } cases[] = {
      {MediaTime::make(45300, 600), 30, "01:15.15"},
      {MediaTime::make(45300, 600), 120, "01:15.060"},
      {MediaTime::make(45000, 30000), 29.97F, "00:01.14"},
      {MediaTime::make(495, 600), 120, "00:00.099"},
      {MediaTime::make(45300, 600), 0, "01:15.00"},
      {MediaTime::make(3725, 1), 25, "62:05.00"},
      {MediaTime::zero(), 24, "00:00.00"},
      {MediaTime::invalid(), 30, ""},
      {MediaTime::indefinite(), 30, ""},
      {MediaTime::positiveInfinity(), 30, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Zembrix::timeString(c.time, c.fps), QString::fromLatin1(c.expected)) << c.expected;
  }
}

TEST(MediaHelpersTest, AssetQuestionsOnRealFiles) {
  // Declared first so that it is destroyed last: the folder and its files are deleted only after
  // the assets and items opened from them are gone.
  QTemporaryDir dir;
  const AssetPtr movie =
      Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(makeMovie(dir.path(), "fast.mov", 240, 24)));
  EXPECT_TRUE(movie->options().preferPreciseDurationAndTiming);
  EXPECT_EQ(Zembrix::naturalSizeOfFirstVisualTrack(*movie), QSizeF(64, 48));
  EXPECT_FLOAT_EQ(Zembrix::frameRateOfFirstVisualTrack(*movie), 240);
  EXPECT_EQ(Zembrix::maximumFrameTimeOfFirstVisualTrack(*movie), 5);
  EXPECT_FLOAT_EQ(Zembrix::suggestedPlaybackRate(*movie), 0.125F);

  // Clamped fractions: below 0 the first frame, above 1 the end (the last frame).
  ImageGenerator generator(movie);
  EXPECT_EQ(Zembrix::posterFrameAtNormalizedTime(movie, -0.5F),
            generator.copyImageAtTime(MediaTime::zero(), nullptr, nullptr));
  EXPECT_EQ(Zembrix::posterFrameAtNormalizedTime(movie, 1.7F),
            generator.copyImageAtTime(movie->duration(), nullptr, nullptr));

  // Sound only: no geometry, no frame rate, no poster, times ending in ".00".
  const AssetPtr sound = Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(makeSoundFile(dir.path())));
  EXPECT_EQ(Zembrix::naturalSizeOfFirstVisualTrack(*sound), QSizeF(0, 0));
  EXPECT_EQ(Zembrix::frameRateOfFirstVisualTrack(*sound), 0);
  EXPECT_EQ(Zembrix::maximumFrameTimeOfFirstVisualTrack(*sound), 0);
  EXPECT_EQ(Zembrix::suggestedPlaybackRate(*sound), 1.0F);
  EXPECT_TRUE(Zembrix::posterFrameAtNormalizedTime(sound, 0.5F).isNull());
  // The duration string depends on a loaded item, so the test waits for readiness first. With no
  // frame rate, the frame part has nothing to count and stays at 00.
  const PlayerItemPtr item = PlayerItem::create(sound);
  ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
  EXPECT_TRUE(Zembrix::durationTimeString(*item).endsWith(".00"));
}

TEST(MediaHelpersTest, FailedPostersAreLoggedAndGiveNothing) {
  QTemporaryDir dir;
  const AssetPtr movie =
      Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(makeMovie(dir.path(), "clip.mov", 24, 4)));
  // An invalid time makes image generation fail, which must yield a null image and leave a log
  // line that the loop below looks for.
  EXPECT_TRUE(Zembrix::posterFrameAtTime(movie, MediaTime::invalid()).isNull());
  bool logged = false;
  // The search covers every log file below the generic data location, and one match in any of them
  // is enough.
  QDirIterator it(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), {"*.log"},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile log(it.next());
    log.open(QIODevice::ReadOnly);
    logged = logged || log.readAll().contains("Creating poster frame failed with error: ");
  }
  EXPECT_TRUE(logged);

  QFile damaged(dir.filePath("broken.mov"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write(QByteArray(64, '\0'));
  // Closing flushes the bytes to disk before the asset code opens the same path.
  damaged.close();
  EXPECT_TRUE(Zembrix::posterFrameAtNormalizedTime(
                  Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(damaged.fileName())), 0.5F)
                  .isNull());
}

TEST(MediaHelpersTest, PlayerStringsDurationAndProgress) {
  // A player without an item reports zero values, unlike an item that is still loading, whose
  // duration string is empty.
  Player empty;
  EXPECT_EQ(Zembrix::currentTimeString(empty), "00:00.00");
  EXPECT_EQ(Zembrix::durationTimeString(empty), "00:00.00");
  EXPECT_EQ(Zembrix::duration(empty), MediaTime::zero());
  EXPECT_EQ(Zembrix::progress(empty), 0.0);

  QTemporaryDir dir;
  const PlayerItemPtr item = PlayerItem::create(
      Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(makeMovie(dir.path(), "clip.mov", 30, 60))));
  // This has to be checked before the wait below, which lets the event loop deliver the ready
  // status.
  EXPECT_EQ(Zembrix::durationTimeString(*item), "") << "unknown until ready";
  Player player(item);
  ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
  EXPECT_EQ(Zembrix::durationTimeString(player), "00:02.00");
  bool done = false;
  // Zero tolerance on both sides asks for exactly 1.5 s. That is frame 45, which is not a key
  // frame at an interval of 10, so a looser seek could settle elsewhere. The position then reads
  // second 1, frame 15, and the progress is 1.5 / 2 = 0.75.
  player.seekToTime(MediaTime::make(1500, 1000), MediaTime::zero(), MediaTime::zero(),
                    [&](bool) { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(Zembrix::currentTimeString(player), "00:01.15");
  EXPECT_DOUBLE_EQ(Zembrix::progress(player), 0.75);
}

TEST(MediaHelpersTest, LoopPlaybackRestartsOnlyOnItsOwnItem) {
  QTemporaryDir dir;
  const QString path = makeMovie(dir.path(), "loop.mov", 30, 6);
  const PlayerItemPtr item =
      PlayerItem::create(Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(path)));
  const PlayerItemPtr other =
      PlayerItem::create(Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(path)));
  Player player(item);
  ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItemStatus::ReadyToPlay; }));
  NotificationCenter *center = NotificationCenter::defaultCenter();
  // Other code may already observe the shared center, so later counts are compared with this
  // baseline rather than with zero.
  const int before = center->observerCount();
  Zembrix::setLoopPlayback(player, true);
  // Enabling twice must not register a second observer, or one end of playback would trigger two
  // restarts.
  Zembrix::setLoopPlayback(player, true);
  EXPECT_TRUE(Zembrix::loopPlayback(player));
  EXPECT_EQ(center->observerCount(), before + 1);

  // Posted by hand for an item this player does not hold. Both items come from the same file, so
  // only object identity separates them.
  center->post(PlayerItemDidPlayToEndTimeNotification, NotificationObject(other.get()));
  EXPECT_EQ(player.rate(), 0.0F) << "another pane's item ending restarts nothing";

  int ends = 0;
  // Counts the ends of this item independently of the looping code. It adds one observer, which
  // stays registered while this object lives and explains the final count.
  ScopedObserver counter =
      center->addScopedObserver(nullptr, PlayerItemDidPlayToEndTimeNotification,
                                NotificationObject(item.get()), [&](const Notification &) { ++ends; });
  // Six frames at 30 fps last 0.2 s, so at double speed the end arrives after about 0.1 s. A rate
  // other than 1 shows that the restart keeps the playing rate.
  player.setRate(2.0F);
  ASSERT_TRUE(waitUntil([&] { return ends >= 1; }));
  EXPECT_EQ(player.rate(), 2.0F) << "restarted at the rate it played at";
  EXPECT_LT(player.currentTime(), item->duration());

  Zembrix::setLoopPlayback(player, false);
  // Disabling twice must be harmless as well and remove just the one observer.
  Zembrix::setLoopPlayback(player, false);
  EXPECT_FALSE(Zembrix::loopPlayback(player));
  EXPECT_EQ(center->observerCount(), before + 1) << "only the test's own counter is left";
  // The pass already under way runs to its end, and with looping off the player stops there.
  ASSERT_TRUE(waitUntil([&] { return ends >= 2; }));
  EXPECT_EQ(player.rate(), 0.0F);
}

// A type needs an existing local file: the missing file and the remote URL both end in .png, yet
// neither gets one.
TEST(MediaHelpersTest, FileTypesOfURLs) {
  QTemporaryDir dir;
  const QString png = dir.filePath("still.png");
  QImage(32, 32, QImage::Format_RGB32).save(png);
  const QString movie = makeMovie(dir.path(), "clip.mov", 30, 2);
  const struct {
    QUrl url;
    bool hasType;
    bool image;
    bool audioVisual;
  } cases[] = {
      {QUrl::fromLocalFile(png), true, true, false},
      {QUrl::fromLocalFile(movie), true, false, true},
      {QUrl::fromLocalFile(dir.filePath("missing.png")), false, false, false},
      {QUrl("https://example.com/still.png"), false, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(!Zembrix::fileUTI(c.url).isEmpty(), c.hasType) << c.url.toString().toStdString();
    EXPECT_EQ(Zembrix::isImageFile(c.url), c.image) << c.url.toString().toStdString();
    EXPECT_EQ(Zembrix::isAudioVisualFile(c.url), c.audioVisual) << c.url.toString().toStdString();
  }
  // A still image turns into its one-frame movie; a file that only looks like an image stays a plain asset.
  EXPECT_NE(
      std::dynamic_pointer_cast<ImageAsset>(Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(png))),
      nullptr);
  QFile fake(dir.filePath("fake.png"));
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
  // Starts with the PNG signature but holds no image data, so decoding fails and no ImageAsset is
  // made.
  fake.write("\x89PNG\r\n\x1a\n but nothing else");
  fake.close();
  const AssetPtr fallback = Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(fake.fileName()));
  EXPECT_EQ(std::dynamic_pointer_cast<ImageAsset>(fallback), nullptr);
  const PlayerItemPtr item = PlayerItem::create(fallback);
  // Waits for any final status rather than for readiness, since failure is the expected outcome
  // and waiting for ReadyToPlay would only time out.
  ASSERT_TRUE(waitUntil([&] { return item->status() != PlayerItemStatus::Unknown; }));
  EXPECT_EQ(item->status(), PlayerItemStatus::Failed);
}

} // namespace
