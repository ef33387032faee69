#include "platform/ui/Sound.h"

#include "platform/foundation/Bundle.h"
#include "platform/media/AudioFileReader.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

namespace {

// Extra time after the expected end before a sink that never reports idle counts as done.
constexpr int kEndSlackMs = 1500;
// How often a drained sink is asked how much of the sound it has played.
constexpr int kEndPollMs = 15;

} // namespace

struct Sound::Private {
  bool playing = false;
  bool decoded = false;
  QByteArray pcm;
  QAudioFormat format;
  QAudioSink *sink = nullptr;
  QBuffer *buffer = nullptr;
  QTimer *watchdog = nullptr;
  QTimer *endPoll = nullptr;

  // The file is read once, by FFmpeg (Qt's own decoder needs GStreamer plug-ins that a desktop may
  // lack, and reported every missing one on stderr at each play).
  void decode(const QString &path) {
    decoded = true;
    AudioFileReader::Sound sound;
    if (!AudioFileReader::read(path, &sound)) {
      return;
    }
    format.setSampleRate(sound.sampleRate);
    format.setChannelCount(sound.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    pcm = sound.samples;
  }

  void release() {
    if (watchdog) {
      watchdog->stop();
    }
    if (endPoll) {
      endPoll->stop();
    }
    if (sink) {
      sink->disconnect();
      sink->stop();
      sink->deleteLater();
      sink = nullptr;
    }
    if (buffer) {
      buffer->deleteLater();
      buffer = nullptr;
    }
  }
};

Sound::Sound(const QString &filePath, QObject *parent)
    : QObject(parent), _filePath(filePath), _name(QFileInfo(filePath).completeBaseName()),
      d(std::make_unique<Private>()) {
  d->watchdog = new QTimer(this);
  d->watchdog->setSingleShot(true);
  connect(d->watchdog, &QTimer::timeout, this, [this] {
    // The device went quiet: the sound is over either way.
    finish(d->sink != nullptr);
  });
  d->endPoll = new QTimer(this);
  d->endPoll->setInterval(kEndPollMs);
  connect(d->endPoll, &QTimer::timeout, this, [this] { finishOnceHeard(); });
}

Sound::~Sound() {
  d->release();
}

std::unique_ptr<Sound> Sound::soundNamed(const QString &name, QObject *parent) {
  const Bundle bundle = Bundle::mainBundle();
  for (const QString &type : {QStringLiteral("aiff"), QStringLiteral("mp3"), QStringLiteral("wav")}) {
    const QString path = bundle.pathForResource(name, type);
    if (!path.isEmpty()) {
      auto sound = std::make_unique<Sound>(path, parent);
      sound->setName(name);
      return sound;
    }
  }
  return nullptr;
}

bool Sound::isPlaying() const {
  return d->playing;
}

double Sound::duration() const {
  if (!d->decoded || !d->format.isValid() || d->format.bytesPerFrame() == 0) {
    return 0.0;
  }
  return double(d->format.framesForBytes(d->pcm.size())) / d->format.sampleRate();
}

bool Sound::play() {
  if (d->playing) {
    return false;
  }
  d->playing = true;
  if (!d->decoded) {
    d->decode(_filePath);
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  // Every end, even one known now, is reported from the event loop.
  QTimer::singleShot(0, this, [this, device] {
    if (!d->playing) {
      return;
    }
    if (device.isNull() || d->pcm.isEmpty() || !d->format.isValid()) {
      finish(false);
      return;
    }
    d->buffer = new QBuffer(this);
    d->buffer->setData(d->pcm);
    d->buffer->open(QIODevice::ReadOnly);
    d->sink = new QAudioSink(device, d->format, this);
    d->sink->setVolume(_volume);
    connect(d->sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
      if (!d->sink) {
        return;
      }
      if (state == QAudio::IdleState) {
        finishOnceHeard();
      } else if (state == QAudio::StoppedState && d->sink->error() != QAudio::NoError) {
        finish(false);
      }
    });
    d->sink->start(d->buffer);
    if (d->sink->error() != QAudio::NoError) {
      finish(false);
      return;
    }
    d->watchdog->start(int(duration() * 1000) + kEndSlackMs);
  });
  return true;
}

// A sink is idle once it has taken the last sample into the sound server's buffer, which holds a
// short sound whole: it has been heard when the sink has played its length. Stopping the sink before
// would cut the sound off (the countdown's beeps came out as 50 ms clicks in a quarter of a second).
void Sound::finishOnceHeard() {
  if (!d->sink) {
    return;
  }
  if (d->sink->processedUSecs() >= qint64(duration() * 1e6)) {
    finish(true);
  } else if (!d->endPoll->isActive()) {
    d->endPoll->start();
  }
}

void Sound::stop() {
  if (d->playing) {
    finish(false);
  }
}

void Sound::finish(bool finishedPlaying) {
  if (!d->playing) {
    return;
  }
  d->playing = false;
  d->release();
  QPointer<Sound> guard(this);
  if (_didFinish) {
    _didFinish(this, finishedPlaying);
  }
  if (guard) {
    Q_EMIT didFinishPlaying(finishedPlaying);
  }
}
