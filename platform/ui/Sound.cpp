#include "platform/ui/Sound.h"

#include "platform/foundation/Bundle.h"

#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int kDecodeTimeoutMs = 5000;
// Extra time after the expected end before a sink that never reports idle counts as done.
constexpr int kEndSlackMs = 1500;

} // namespace

struct Sound::Private {
  bool playing = false;
  bool decoded = false;
  QByteArray pcm;
  QAudioFormat format;
  QAudioDecoder *decoder = nullptr;
  QAudioSink *sink = nullptr;
  QBuffer *buffer = nullptr;
  QTimer *watchdog = nullptr;

  void release() {
    if (watchdog) {
      watchdog->stop();
    }
    if (decoder) {
      decoder->disconnect();
      decoder->stop();
      decoder->deleteLater();
      decoder = nullptr;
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
    // The decoder or the device went quiet: the sound is over either way.
    finish(d->sink != nullptr);
  });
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
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !QFileInfo(_filePath).isFile()) {
    // Reported from the event loop, like every other end.
    QTimer::singleShot(0, this, [this] { finish(false); });
    return true;
  }
  auto startSink = [this, device] {
    if (!d->playing) {
      return;
    }
    if (d->pcm.isEmpty() || !d->format.isValid()) {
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
        finish(true);
      } else if (state == QAudio::StoppedState && d->sink->error() != QAudio::NoError) {
        finish(false);
      }
    });
    d->sink->start(d->buffer);
    if (d->sink->error() != QAudio::NoError) {
      QTimer::singleShot(0, this, [this] { finish(false); });
      return;
    }
    d->watchdog->start(int(duration() * 1000) + kEndSlackMs);
  };
  if (d->decoded) {
    QTimer::singleShot(0, this, startSink);
    return true;
  }
  d->decoder = new QAudioDecoder(this);
  if (!d->decoder->isSupported()) {
    QTimer::singleShot(0, this, [this] { finish(false); });
    return true;
  }
  d->pcm.clear();
  connect(d->decoder, &QAudioDecoder::bufferReady, this, [this] {
    const QAudioBuffer buffer = d->decoder->read();
    if (!d->format.isValid()) {
      d->format = buffer.format();
    }
    d->pcm.append(buffer.constData<char>(), buffer.byteCount());
  });
  connect(d->decoder, &QAudioDecoder::finished, this, [this, startSink] {
    d->decoded = true;
    d->watchdog->stop();
    d->decoder->deleteLater();
    d->decoder = nullptr;
    startSink();
  });
  connect(d->decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
          [this](QAudioDecoder::Error) { finish(false); });
  d->decoder->setSource(QUrl::fromLocalFile(QFileInfo(_filePath).absoluteFilePath()));
  d->decoder->start();
  d->watchdog->start(kDecodeTimeoutMs);
  return true;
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
