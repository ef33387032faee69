/*
 * Records a take from a capture session into a movie file and measures the sound level along the
 * way. Pictures are numbered on a fixed frame grid and encoded on a queue into a hidden video
 * part, while sound passes through a tap to a recorder that writes a hidden audio part. Stopping,
 * a failing camera and destruction all lead to finishTake(), which closes both parts, joins them
 * into the final file on the queue and tells the delegate. The output's mutex guards the current
 * take and the levels; the take itself is shared with the queued jobs and so outlives its place in
 * the output.
 */
#include "platform/capture/CaptureMovieFileOutput.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/MovieComposition.h"
#include "platform/media/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The grid on which pictures are numbered. Take lengths are counted in the same unit, so the
// writer's rate has to stay equal to it.
constexpr int kFrameRate = 30;
// Pictures that may wait for the encoder; a camera faster than the encoder loses the ones after.
constexpr int kMaximumWaitingFrames = 8;
// Floor of the levels in decibels, which also stands for complete silence, where the logarithm has
// no finite value.
constexpr float kSilence = -160;

// Hands the session's sound to a recorder while the take runs.
struct Tap {
  std::mutex mutex;
  AudioInputSource::Deliver deliver;
  int sampleRate = 0;
  int channels = 0;
};

// Lets the recorder pull from the tap as if it were a sound device. The requested format is
// ignored and the tap's own is reported, since the session decides what arrives.
class TapSource : public AudioInputSource {
public:
  explicit TapSource(std::shared_ptr<Tap> tap) : _tap(std::move(tap)) {}
  bool start(int, int, Deliver deliver, int *sampleRate, int *channels, Error *) override {
    std::lock_guard lock(_tap->mutex);
    _tap->deliver = std::move(deliver);
    *sampleRate = _tap->sampleRate;
    *channels = _tap->channels;
    return true;
  }
  void stop() override {
    // Deliveries hold the same mutex, so once this returns none is running and none will follow.
    std::lock_guard lock(_tap->mutex);
    _tap->deliver = nullptr;
  }

private:
  std::shared_ptr<Tap> _tap;
};

float decibels(double power) {
  return power > 0 ? std::max(kSilence, float(10 * std::log10(power))) : kSilence;
}

Error withFinishedFlag(const Error &error, bool finished) {
  QVariantMap info = error.userInfo();
  info.insert(CaptureRecordingSuccessfullyFinishedKey, finished);
  return Error(error.domain(), error.code(), info);
}

} // namespace

// Running sums for the current tenth of a second and the last finished result. The size of squares
// is also the channel count, which a starting take reads from here.
struct CaptureMovieFileOutput::Levels {
  int sampleRate = 0;
  std::vector<double> squares;
  std::vector<float> peaks;
  int frames = 0;
  QList<CaptureAudioChannel> published;
};

// Everything that belongs to one recording. The fields are divided by thread, as marked below;
// capturing goes from true to false once and never back, and a negative firstFrameTime means that
// no picture has come yet.
struct CaptureMovieFileOutput::Take {
  QUrl url;
  QString finalPath;
  QString videoPart;
  QString audioPart;
  std::mutex delegateMutex;
  CaptureFileOutputRecordingDelegate *delegate = nullptr;
  std::atomic<bool> capturing{true};
  std::atomic<double> firstFrameTime{-1};
  std::atomic<int> waiting{0};
  qint64 lastIndex = -1; // under the output's mutex
  // The queue's alone:
  MovieWriter writer;
  bool writerOpen = false;
  bool writerFailed = false;
  Error writeError;
  // Main thread:
  std::shared_ptr<Tap> tap;
  std::unique_ptr<AudioRecorder> audio;

  // Calls the delegate with its mutex held, so the pointer can't be cleared in the middle of a
  // call. The mutex isn't recursive: a callback that comes while the take is still the current one
  // must not call clearRecordingDelegate().
  template <class Call> void tellDelegate(Call call) {
    std::lock_guard lock(delegateMutex);
    if (delegate) {
      call(delegate);
    }
  }
};

CaptureMovieFileOutput::CaptureMovieFileOutput()
    : _levels(std::make_unique<Levels>()),
      _queue(std::make_shared<DispatchQueue>(QStringLiteral("capture.movie-file-output"),
                                             QualityOfService::UserInitiated)) {}

CaptureMovieFileOutput::~CaptureMovieFileOutput() {
  std::shared_ptr<Take> take;
  {
    std::lock_guard lock(_mutex);
    take = _take;
  }
  if (take) {
    finishTake(take, {});
  }
  _queue.reset(); // waits for the file to be finished
}

// Stays true after a stop until the file is finished, whereas isCapturing() turns false as soon as
// the stop begins.
bool CaptureMovieFileOutput::isRecording() const {
  std::lock_guard lock(_mutex);
  return _take != nullptr;
}

bool CaptureMovieFileOutput::isCapturing() const {
  std::lock_guard lock(_mutex);
  return _take && _take->capturing;
}

QUrl CaptureMovieFileOutput::outputFileURL() const {
  std::lock_guard lock(_mutex);
  return _take ? _take->url : QUrl();
}

double CaptureMovieFileOutput::recordedDuration() const {
  std::lock_guard lock(_mutex);
  if (!_take || _take->firstFrameTime < 0) {
    return 0;
  }
  // Only meaningful because the pictures' times come from the same host clock.
  return CaptureSession::hostTime() - _take->firstFrameTime;
}

void CaptureMovieFileOutput::clearRecordingDelegate() {
  std::shared_ptr<Take> take;
  {
    std::lock_guard lock(_mutex);
    take = _take;
  }
  if (take) {
    // Waits for a callback in progress to return, because tellDelegate() holds this mutex during
    // the call.
    std::lock_guard lock(take->delegateMutex);
    take->delegate = nullptr;
  }
}

QList<CaptureConnection> CaptureMovieFileOutput::connections() const {
  std::lock_guard lock(_mutex);
  QList<CaptureConnection> list;
  if (_hasVideo) {
    list.append({CaptureMediaType::Video, {}});
  }
  if (_hasAudio) {
    list.append({CaptureMediaType::Audio, _levels->published});
  }
  return list;
}

void CaptureMovieFileOutput::inputsChanged(bool hasVideo, bool hasAudio) {
  std::lock_guard lock(_mutex);
  _hasVideo = hasVideo;
  _hasAudio = hasAudio;
  *_levels = Levels();
}

void CaptureMovieFileOutput::receiveAudio(const float *samples, int frames, int sampleRate, int channels,
                                          double) {
  if (frames <= 0 || channels <= 0 || sampleRate <= 0) {
    return;
  }
  std::shared_ptr<Take> take;
  {
    std::lock_guard lock(_mutex);
    Levels &levels = *_levels;
    // A new format starts the measurement afresh, as sums over different channels or rates can't
    // be mixed. The published levels are dropped with it.
    if (levels.sampleRate != sampleRate || int(levels.squares.size()) != channels) {
      levels = Levels();
      levels.sampleRate = sampleRate;
      levels.squares.assign(size_t(channels), 0);
      levels.peaks.assign(size_t(channels), 0);
    }
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        const float value = samples[size_t(i) * size_t(channels) + size_t(c)];
        levels.squares[size_t(c)] += double(value) * value;
        levels.peaks[size_t(c)] = std::max(levels.peaks[size_t(c)], std::fabs(value));
      }
    }
    levels.frames += frames;
    // Levels are published about ten times a second and only at the end of a block: at 48000 Hz
    // the limit is 4800 frames, so blocks of 1024 publish after the fifth, averaged over 5120
    // frames.
    if (levels.frames >= sampleRate / 10) {
      levels.published.clear();
      for (int c = 0; c < channels; ++c) {
        const float peak = levels.peaks[size_t(c)];
        // Mean power comes first, then the peak, which is an amplitude and therefore takes the
        // factor 20. A full-scale sine gives about -3 dB and 0 dB.
        levels.published.append({decibels(levels.squares[size_t(c)] / levels.frames),
                                 peak > 0 ? std::max(kSilence, 20 * std::log10(peak)) : kSilence});
      }
      std::fill(levels.squares.begin(), levels.squares.end(), 0);
      std::fill(levels.peaks.begin(), levels.peaks.end(), 0.0F);
      levels.frames = 0;
    }
    if (!_take || !_take->capturing) {
      return;
    }
    take = _take;
  }
  // Read without the output's mutex, which is possible because the tap is set before the take is
  // published and isn't replaced afterwards. The recorder was told its format once at the start,
  // so blocks in another format are left out.
  if (take->tap) {
    std::lock_guard lock(take->tap->mutex);
    if (take->tap->deliver && take->tap->sampleRate == sampleRate && take->tap->channels == channels) {
      take->tap->deliver(samples, frames);
    }
  }
}

void CaptureMovieFileOutput::receiveVideo(const CaptureVideoFrame &frame) {
  std::shared_ptr<Take> take;
  qint64 index = 0;
  {
    std::lock_guard lock(_mutex);
    if (!_take || !_take->capturing || frame.image.isNull()) {
      return;
    }
    take = _take;
    double first = take->firstFrameTime;
    if (first < 0) {
      first = frame.hostTime;
      take->firstFrameTime = first;
    }
    // Numbers the picture by its time since the first one, so gaps keep their length. Pictures at
    // 0, 10, 35 and 100 ms get 0, 0, 1 and 3; the second is dropped and frame 2 stays without a
    // picture of its own.
    index = std::llround((frame.hostTime - first) * kFrameRate);
    // A camera faster than the movie's rate gives several pictures per frame: the first one stays.
    if (index <= take->lastIndex || take->waiting >= kMaximumWaitingFrames) {
      return;
    }
    take->lastIndex = index;
    ++take->waiting;
  }
  std::weak_ptr<CaptureMovieFileOutput> weak = weak_from_this();
  const QImage image = frame.image;
  _queue->async([weak, take, image, index] {
    // Counted down before encoding starts, so the limit covers the pictures in line and not the
    // one in work.
    --take->waiting;
    if (take->writerFailed) {
      return;
    }
    // The writer can only be opened now, since the picture size is known from the first picture.
    // The delegate hears of the start once the file is open, not when recording was asked for.
    if (!take->writerOpen) {
      MovieWriter::Settings settings;
      // Clears the lowest bit because H.264 with halved colour planes needs even sides: 641x481
      // becomes 640x480.
      settings.size = QSize(image.width() & ~1, image.height() & ~1);
      settings.codec = MovieWriter::Codec::H264;
      settings.frameRateNumerator = kFrameRate;
      // One key frame per second, as the interval is counted in frames.
      settings.keyFrameInterval = kFrameRate;
      settings.realTime = true;
      if (!take->writer.open(take->videoPart, settings, &take->writeError)) {
        take->writerFailed = true;
        return;
      }
      take->writerOpen = true;
      take->tellDelegate([&](CaptureFileOutputRecordingDelegate *delegate) {
        if (auto self = weak.lock()) {
          delegate->captureOutputDidStartRecording(self.get(), take->url);
        }
      });
    }
    Error error;
    // Only the first write error is kept, as later ones are likely to follow from it. Further
    // pictures are still tried.
    if (!take->writer.appendImageAtFrame(image, index, &error) && take->writeError.isNull()) {
      take->writeError = error;
    }
  });
}

void CaptureMovieFileOutput::videoSourceFailed(const Error &error) {
  std::weak_ptr<CaptureMovieFileOutput> weak = weak_from_this();
  // Moved to the main thread because finishTake() stops the audio recorder, which belongs there.
  // The output may be gone by the time this runs, hence the weak pointer.
  Dispatch::mainAsync([weak, error] {
    auto self = weak.lock();
    if (!self) {
      return;
    }
    std::shared_ptr<Take> take;
    {
      std::lock_guard lock(self->_mutex);
      take = self->_take;
    }
    if (take) {
      self->finishTake(take, error);
    }
  });
}

void CaptureMovieFileOutput::startRecordingToOutputFileURL(const QUrl &url,
                                                           CaptureFileOutputRecordingDelegate *delegate) {
  auto take = std::make_shared<Take>();
  take->url = url;
  take->delegate = delegate;
  take->finalPath = url.toLocalFile();
  const QFileInfo info(take->finalPath);
  // The parts lie beside the final file, so moving one into place stays within one file system.
  // For "Trip.mov" they are ".Trip-video.mov" and ".Trip-audio.m4a".
  const QString stem = info.dir().filePath(QStringLiteral(".") + info.completeBaseName());
  take->videoPart = stem + QStringLiteral("-video.mov");
  take->audioPart = stem + QStringLiteral("-audio.m4a");

  std::weak_ptr<CaptureMovieFileOutput> weak = weak_from_this();
  Error refusal;
  if (take->finalPath.isEmpty()) {
    refusal =
        makeCaptureError(CaptureErrorCode::RecordingFailed, QStringLiteral("The take has no file location."));
  } else if (QFileInfo::exists(take->finalPath)) {
    refusal = makeCaptureError(CaptureErrorCode::RecordingFailed,
                               QStringLiteral("The file “%1” exists already.").arg(info.fileName()));
  }
  bool hasAudio = false;
  int rate = 0;
  int channels = 0;
  {
    std::lock_guard lock(_mutex);
    if (_take) {
      refusal =
          makeCaptureError(CaptureErrorCode::RecordingFailed, QStringLiteral("A take is being recorded."));
    }
    // The sound format is known from the blocks received so far. Until one has come since the last
    // change of inputs, rate and channels are 0 and the take is recorded without sound.
    hasAudio = _hasAudio;
    rate = _levels->sampleRate;
    channels = int(_levels->squares.size());
  }
  if (refusal) {
    // A refusal reaches the delegate through the queue like any other ending, not from inside this
    // call. The refused take never becomes the current one, so a running take isn't disturbed.
    _queue->async([weak, take, refusal] {
      take->tellDelegate([&](CaptureFileOutputRecordingDelegate *d) {
        if (auto self = weak.lock()) {
          d->captureOutputDidFinishRecording(self.get(), take->url, withFinishedFlag(refusal, false));
        }
      });
    });
    return;
  }
  // Clears away parts that an earlier take of the same name may have left behind.
  QFile::remove(take->videoPart);
  QFile::remove(take->audioPart);
  if (hasAudio && rate > 0 && channels > 0) {
    take->tap = std::make_shared<Tap>();
    take->tap->sampleRate = rate;
    take->tap->channels = channels;
    AudioRecorder::Settings settings;
    settings.sampleRate = 48000;
    settings.channels = std::min(channels, 2);
    take->audio = std::make_unique<AudioRecorder>(QUrl::fromLocalFile(take->audioPart), settings,
                                                  std::make_unique<TapSource>(take->tap));
    if (!take->audio->record()) {
      // The picture is still worth having; the take goes on without sound.
      take->audio.reset();
      take->tap.reset();
    }
  }
  // Published last: from here on the receiving methods see the take, so its tap and paths must be
  // complete.
  std::lock_guard lock(_mutex);
  _take = take;
}

void CaptureMovieFileOutput::stopRecording() {
  std::shared_ptr<Take> take;
  {
    std::lock_guard lock(_mutex);
    take = _take;
  }
  if (take) {
    finishTake(take, {});
  }
}

// Ends the take once, whoever asks first; a stop and a camera failure close together lead to one
// ending with the first one's reason. The recorder is stopped here, and the slow work on the files
// goes to the queue.
void CaptureMovieFileOutput::finishTake(const std::shared_ptr<Take> &take, const Error &reason) {
  if (!take->capturing.exchange(false)) {
    return;
  }
  qint64 endFrame = 0;
  {
    // With capturing already false, holding the mutex means that no receiver can change lastIndex
    // any more.
    std::lock_guard lock(_mutex);
    const double first = take->firstFrameTime;
    endFrame = first < 0 ? 0 : std::llround((CaptureSession::hostTime() - first) * kFrameRate);
    // The end must lie behind the last picture. A stop 2.5 s after the first picture gives 75; had
    // picture 75 already been taken, the end would become 76.
    endFrame = std::max(endFrame, take->lastIndex + 1);
  }
  bool hasSound = false;
  if (take->audio) {
    // Stopped before the job is queued, so the audio part is no longer being written when the job
    // reads it.
    take->audio->stop();
    hasSound = take->audio->lastError().isNull() && take->audio->currentTime() > 0;
    take->audio.reset();
  }
  std::weak_ptr<CaptureMovieFileOutput> weak = weak_from_this();
  _queue->async([weak, take, reason, endFrame, hasSound] {
    take->tellDelegate([&](CaptureFileOutputRecordingDelegate *d) {
      if (auto self = weak.lock()) {
        d->captureOutputWillFinishRecording(self.get(), take->url, reason);
      }
    });
    // The earliest cause wins: the reason for stopping, then a write error, then trouble while
    // finishing or joining. Later failures don't replace it.
    Error error = reason;
    if (!take->writeError.isNull() && error.isNull()) {
      error = makeCaptureError(
          CaptureErrorCode::RecordingFailed,
          QStringLiteral("The take couldn’t be written: %1").arg(take->writeError.localizedDescription()));
    }
    bool videoDone = false;
    if (take->writerOpen) {
      Error finishError;
      videoDone = take->writer.finish(&finishError, endFrame);
      if (!videoDone && error.isNull()) {
        error = makeCaptureError(
            CaptureErrorCode::RecordingFailed,
            QStringLiteral("The take couldn’t be finished: %1").arg(finishError.localizedDescription()));
      }
    } else if (error.isNull()) {
      error = makeCaptureError(CaptureErrorCode::NoDataCaptured,
                               QStringLiteral("No picture came from the camera."));
    }
    if (videoDone) {
      Error joinError;
      // Without usable sound the video part already is the movie and only needs its final name.
      // With sound, both tracks are copied into a new file without encoding them again.
      if (hasSound && QFileInfo(take->audioPart).size() > 0) {
        MovieComposition composition;
        const MediaTime videoLength =
            MovieComposition::trackDuration(take->videoPart, MovieComposition::Track::Video);
        const MediaTime soundLength =
            MovieComposition::trackDuration(take->audioPart, MovieComposition::Track::Audio);
        bool ok =
            composition.insertTimeRange(MovieComposition::Track::Video, take->videoPart,
                                        {MediaTime::zero(), videoLength}, MediaTime::zero(), &joinError);
        if (ok && soundLength.isValid()) {
          ok = composition.insertTimeRange(MovieComposition::Track::Audio, take->audioPart,
                                           {MediaTime::zero(), soundLength}, MediaTime::zero(), &joinError);
        }
        ok = ok && composition.exportPassthrough(take->finalPath, nullptr, {}, &joinError);
        if (!ok) {
          QFile::remove(take->finalPath);
        }
      } else if (!QFile::rename(take->videoPart, take->finalPath)) {
        joinError = makeCaptureError(CaptureErrorCode::RecordingFailed,
                                     QStringLiteral("The movie couldn’t be moved into place."));
      }
      if (joinError && error.isNull()) {
        error = makeCaptureError(
            CaptureErrorCode::RecordingFailed,
            QStringLiteral("The take couldn’t be finished: %1").arg(joinError.localizedDescription()));
      }
    } else {
      take->writer.cancel();
    }
    QFile::remove(take->videoPart);
    QFile::remove(take->audioPart);
    // Judged by the file itself, not by the error: a camera pulled out in mid-take gives an error
    // whose finished flag is true if the pictures so far made a movie.
    const bool fileMade = QFileInfo::exists(take->finalPath) && QFileInfo(take->finalPath).size() > 0;
    if (error && !fileMade) {
      QFile::remove(take->finalPath);
    }
    if (error) {
      error = withFinishedFlag(error, fileMade);
    } else if (!fileMade) {
      error = withFinishedFlag(makeCaptureError(CaptureErrorCode::RecordingFailed,
                                                QStringLiteral("The take couldn’t be written.")),
                               false);
    }
    auto self = weak.lock();
    if (self) {
      std::lock_guard lock(self->_mutex);
      // Cleared before the last callback, so isRecording() already answers false inside it. The
      // output's mutex is released first as well, because the delegate may ask the output
      // questions that lock it.
      if (self->_take == take) {
        self->_take.reset();
      }
    }
    take->tellDelegate([&](CaptureFileOutputRecordingDelegate *d) {
      // Sent even if the output has been destroyed in the meantime; its pointer is then null,
      // while the URL and the error still describe the take.
      d->captureOutputDidFinishRecording(self.get(), take->url, error);
    });
  });
}
