/*
 * Runs a capture session on synthetic devices and checks the preview, the sound levels, the
 * recorded movie and the errors. The fixture attaches one movie output to the session; a test then
 * adds inputs, starts the session and records. Frames, levels and the end of a take arrive
 * asynchronously, so the tests run the event loop until a condition holds and fail when its time
 * limit passes. Finished movies are opened again as assets, so the checks cover the file itself
 * and not just the callbacks.
 */
#include "platform/capture/CaptureSession.h"
#include "platform/capture/CaptureMovieFileOutput.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTypes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

namespace {

// The graph is an FFmpeg filter description that stands in for the lens. Its default size of
// 320x240 is what the preview test expects to see.
CaptureDevicePtr testCamera(const QString &graph = QStringLiteral("testsrc=size=320x240:rate=30")) {
  return CaptureDevice::addTestDevice(
      {QStringLiteral("test-camera"), QStringLiteral("Test Camera"), CaptureMediaType::Video, graph});
}

CaptureDevicePtr testMicrophone() {
  CaptureTestDeviceSpec spec{
      QStringLiteral("test-microphone"), QStringLiteral("Test Microphone"), CaptureMediaType::Audio, {}};
  // The sound comes from this tone, so the filter graph stays empty.
  spec.toneFrequency = 440;
  return CaptureDevice::addTestDevice(spec);
}

// One device with two streams: the graph labels the picture out0 and the sound out1.
CaptureDevicePtr muxedCamera() {
  return CaptureDevice::addTestDevice(
      {QStringLiteral("test-muxed"), QStringLiteral("Test Muxed Camera"), CaptureMediaType::Muxed,
       QStringLiteral("testsrc=size=320x240:rate=30[out0];sine=frequency=440:sample_rate=48000[out1]")});
}

// Keeps what the output reports about one take. The lock allows the callbacks to come from another
// thread than the one that polls isFinished. The flag is set under the same lock as the URL and
// the error, so a test may read those directly once isFinished has returned true.
class Recorded : public CaptureFileOutputRecordingDelegate {
public:
  void captureOutputDidStartRecording(CaptureMovieFileOutput *, const QUrl &) override {
    std::lock_guard lock(mutex);
    started = true;
  }
  void captureOutputDidFinishRecording(CaptureMovieFileOutput *, const QUrl &url, const Error &e) override {
    std::lock_guard lock(mutex);
    finishedURL = url;
    error = e;
    finished = true;
  }
  bool isFinished() {
    std::lock_guard lock(mutex);
    return finished;
  }
  std::mutex mutex;
  bool started = false;
  bool finished = false;
  QUrl finishedURL;
  Error error;
};

class CaptureSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // With the machine's own cameras and microphones hidden, device lists and defaults depend only
    // on what a test adds.
    CaptureDevice::setSystemDevicesHidden(true);
    output = std::make_shared<CaptureMovieFileOutput>();
    session.addOutput(output);
  }
  void TearDown() override {
    // The session stops before the devices it reads from are taken away.
    session.stopRunning();
    CaptureDevice::removeAllTestDevices();
  }

  void addInput(const CaptureDevicePtr &device) {
    Error error;
    CaptureDeviceInputPtr input = CaptureDeviceInput::deviceInputWithDevice(device, &error);
    ASSERT_TRUE(input) << error.description().toStdString();
    ASSERT_TRUE(session.addInput(input));
  }

  // Records for `seconds` (measured on the output's own clock) and waits for the file.
  void record(Recorded &delegate, const QString &path, double seconds) {
    output->startRecordingToOutputFileURL(QUrl::fromLocalFile(path), &delegate);
    ASSERT_TRUE(output->isRecording());
    // A take that fails ends early through the delegate, so this wait does not use up its full
    // minute.
    Dispatch::runEventLoopUntil(
        [&] { return output->recordedDuration() >= seconds || delegate.isFinished(); }, 60000);
    output->stopRecording();
    // Stopping only asks for the end. The file is complete when the delegate hears of it, which
    // needs the event loop to run again.
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return delegate.isFinished(); }, 60000));
    EXPECT_FALSE(output->isRecording());
  }

  // Averages the level over the channels of all connections. Without channels the result is 0,
  // which is also a valid level in decibels, so callers tell the two apart by channelCount.
  static float meanLevel(const QList<CaptureConnection> &connections, int *channelCount) {
    float sum = 0;
    int count = 0;
    for (const CaptureConnection &connection : connections) {
      for (const CaptureAudioChannel &channel : connection.audioChannels) {
        sum += channel.averagePowerLevel;
        ++count;
      }
    }
    *channelCount = count;
    return count ? sum / float(count) : 0;
  }

  QTemporaryDir dir;
  CaptureSession session;
  std::shared_ptr<CaptureMovieFileOutput> output;
};

TEST_F(CaptureSessionTest, CameraAndMicrophoneGiveAPreviewLevelsAndAMovieWithPictureAndSound) {
  addInput(testCamera());
  addInput(testMicrophone());
  session.startRunning();
  CaptureVideoPreviewLayer preview(&session);
  // The session may be running before its first frame has arrived, so the image is read only when
  // the preview says it has one.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return preview.isReadyForDisplay(); }, 30000));
  EXPECT_EQ(preview.currentImage().size(), QSize(320, 240));

  int channels = 0;
  // Channels appear only once sound has come through; until then the mean says nothing.
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        meanLevel(output->connections(), &channels);
        return channels > 0;
      },
      30000));
  // A sine of amplitude 0.5: mean power 0.125, about -9 dB.
  EXPECT_NEAR(meanLevel(output->connections(), &channels), -9.03, 1.0);
  EXPECT_EQ(channels, 1);

  Recorded delegate;
  const QString path = dir.filePath(QStringLiteral("take.mov"));
  record(delegate, path, 1.5);
  EXPECT_TRUE(delegate.error.isNull()) << delegate.error.description().toStdString();
  EXPECT_TRUE(delegate.started);
  EXPECT_EQ(delegate.finishedURL, QUrl::fromLocalFile(path));
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  ASSERT_TRUE(asset->isPlayable()) << asset->loadError().description().toStdString();
  EXPECT_EQ(asset->tracksWithMediaType(MediaType::Video).size(), 1);
  EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1);
  // The take is stopped when a polled clock passes 1.5 seconds, so its length is not exact: 1.2 to
  // 1.8 seconds pass.
  EXPECT_NEAR(asset->duration().seconds(), 1.5, 0.3);
  // Only the movie is left: the parts it was joined from are gone.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("take.mov")});
}

// No microphone is added, so both the meter's channels and the audio track must come from the
// single muxed input.
TEST_F(CaptureSessionTest, AMuxedCameraBringsItsOwnSound) {
  addInput(muxedCamera());
  session.startRunning();
  int channels = 0;
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] {
        meanLevel(output->connections(), &channels);
        return channels > 0;
      },
      30000));
  Recorded delegate;
  const QString path = dir.filePath(QStringLiteral("muxed.mov"));
  record(delegate, path, 1.0);
  EXPECT_TRUE(delegate.error.isNull()) << delegate.error.description().toStdString();
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  ASSERT_TRUE(asset->isPlayable());
  EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1);
}

TEST_F(CaptureSessionTest, WithoutSoundTheMeterHasNoChannelsAndTheMovieOnlyPicture) {
  addInput(testCamera());
  session.startRunning();
  Recorded delegate;
  const QString path = dir.filePath(QStringLiteral("silent.mov"));
  record(delegate, path, 0.5);
  EXPECT_TRUE(delegate.error.isNull()) << delegate.error.description().toStdString();
  // Starts at -1 so that a 0 can only come from meanLevel. It is read after a take of half a
  // second, when sound would have had time to show up.
  int channels = -1;
  meanLevel(output->connections(), &channels);
  EXPECT_EQ(channels, 0);
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(path));
  ASSERT_TRUE(asset->isPlayable());
  EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Audio).isEmpty());
}

TEST_F(CaptureSessionTest, ACameraThatStopsMidTakeEndsItWithAUsableMovieAndARuntimeError) {
  // The stream ends after half a second, as a camera that is pulled out does.
  addInput(testCamera(QStringLiteral("testsrc=size=320x240:rate=30:duration=0.5")));
  int runtimeErrors = 0;
  QObject::connect(&session, &CaptureSession::runtimeError, [&](const Error &) { ++runtimeErrors; });
  Recorded delegate;
  session.startRunning();
  const QString path = dir.filePath(QStringLiteral("cut.mov"));
  output->startRecordingToOutputFileURL(QUrl::fromLocalFile(path), &delegate);
  // Nothing here calls stopRecording: the end of the device's stream must finish the take. At 30
  // frames per second, half a second holds about 15 frames.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return delegate.isFinished(); }, 60000));
  ASSERT_TRUE(delegate.error);
  EXPECT_EQ(delegate.error.code(), qint64(CaptureErrorCode::DeviceWasDisconnected));
  // An error and a usable movie go together here: the error tells why the take ended, and this key
  // tells that the file was still completed.
  EXPECT_TRUE(delegate.error.userInfo().value(CaptureRecordingSuccessfullyFinishedKey).toBool());
  EXPECT_TRUE(Asset::assetWithURL(QUrl::fromLocalFile(path))->isPlayable());
  // The session's own signal may come later than the delegate's call, so it gets a separate wait.
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return runtimeErrors == 1; }, 10000));
}

TEST_F(CaptureSessionTest, ATakeThatCannotBeWrittenLeavesNoFile) {
  addInput(testCamera());
  session.startRunning();
  Recorded delegate;
  // The parent folder is never created, so the movie cannot be written. record() still expects
  // isRecording right after the start, which means the failure has to arrive through the delegate.
  const QString path = dir.filePath(QStringLiteral("missing folder/take.mov"));
  record(delegate, path, 0.3);
  ASSERT_TRUE(delegate.error);
  EXPECT_FALSE(delegate.error.userInfo().value(CaptureRecordingSuccessfullyFinishedKey).toBool());
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(CaptureSessionTest, InputsReportDevicesThatCannotBeUsed) {
  struct Case {
    int openErrno;
    CaptureErrorCode code;
  };
  for (const Case &c : {Case{EACCES, CaptureErrorCode::ApplicationIsNotAuthorizedToUseDevice},
                        Case{EBUSY, CaptureErrorCode::DeviceAlreadyUsedByAnotherSession}}) {
    CaptureTestDeviceSpec spec{QStringLiteral("refusing"), QStringLiteral("Refusing Camera"),
                               CaptureMediaType::Video, QStringLiteral("testsrc")};
    // Makes opening the device fail with this system error, which the input must translate into
    // the matching capture error.
    spec.openErrno = c.openErrno;
    Error error;
    EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::addTestDevice(spec), &error));
    EXPECT_EQ(error.code(), qint64(c.code)) << c.openErrno;
    EXPECT_FALSE(error.localizedDescription().isEmpty());
  }
  const CaptureDevicePtr camera = testCamera();
  // The pointer keeps the device object alive after its removal, so this checks a device that is
  // known but no longer plugged in.
  CaptureDevice::removeTestDevice(camera->uniqueID());
  Error error;
  EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(camera, &error));
  EXPECT_EQ(error.code(), qint64(CaptureErrorCode::DeviceNotConnected));
}

TEST_F(CaptureSessionTest, PluggingAndUnpluggingIsAnnouncedAndListed) {
  QStringList seen;
  // Each observer stays registered until its variable goes out of scope. The list they write to is
  // declared first and so outlives them.
  ScopedObserver connected = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, CaptureDeviceWasConnectedNotification, {},
      [&](const Notification &n) { seen << "+" + n.object().as<CaptureDevice>()->localizedName(); });
  ScopedObserver disconnected = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, CaptureDeviceWasDisconnectedNotification, {},
      [&](const Notification &n) { seen << "-" + n.object().as<CaptureDevice>()->localizedName(); });
  Dispatch::runEventLoopFor(10); // the first scan's devices are not news
  const CaptureDevicePtr camera = testCamera();
  const CaptureDevicePtr muxed = muxedCamera();
  EXPECT_EQ(CaptureDevice::devicesWithMediaType(CaptureMediaType::Video), QList<CaptureDevicePtr>{camera});
  EXPECT_EQ(CaptureDevice::devicesWithMediaType(CaptureMediaType::Muxed), QList<CaptureDevicePtr>{muxed});
  EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Video), camera);
  // The muxed camera carries sound but does not count as an audio device, just as it is absent
  // from the video list above.
  EXPECT_FALSE(CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Audio));
  CaptureDevice::removeTestDevice(camera->uniqueID());
  EXPECT_FALSE(camera->isConnected());
  EXPECT_TRUE(CaptureDevice::devicesWithMediaType(CaptureMediaType::Video).isEmpty());
  // The event loop does not run after the devices are added, so the announcements must have been
  // delivered by the time those calls returned, in the order of the changes.
  EXPECT_EQ(seen, (QStringList{"+Test Camera", "+Test Muxed Camera", "-Test Camera"}));
}

} // namespace
