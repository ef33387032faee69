#include "platform/media/PlayerItem.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PlayerItemEngine.h"
#include "platform/media/VideoOutput.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>

#include <utility>

PlayerItemPtr PlayerItem::create(const AssetPtr &asset) {
  return PlayerItemPtr(new PlayerItem(asset));
}

PlayerItem::PlayerItem(const AssetPtr &asset) : _asset(asset) {
  const qint64 megabytes = UserDefaults::standardUserDefaults()->integerForKey(
      QString::fromLatin1(FrameCacheBudget::LimitDefaultsKey));
  if (megabytes > 0) {
    FrameCacheBudget::shared().setLimitBytes(megabytes * 1024 * 1024);
  }
  QPointer<PlayerItem> self(this);
  PlayerItemEngine::Callbacks callbacks;
  callbacks.ready = [self](const Error &error, const MediaTime &duration, const AssetTrack &track,
                           bool hasVideo) {
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
      return; // the application is being torn down
    }
    QMetaObject::invokeMethod(
        application,
        [self, error, duration, track, hasVideo] {
          if (self) {
            self->_videoTrack = track;
            self->_hasVideoTrack = hasVideo;
            self->onEngineReady(error, duration);
          }
        },
        Qt::QueuedConnection);
  };
  callbacks.present = [self](quint64 id, PlayerItemEngine::PresentKind kind, const QImage &image,
                             const QImage &grey, const MediaTime &time) {
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
      return;
    }
    QMetaObject::invokeMethod(
        application,
        [self, id, kind, image, grey, time] {
          if (self) {
            self->onFramePresented(id, image, grey, time, static_cast<int>(kind));
          }
        },
        Qt::QueuedConnection);
  };
  _engine = std::make_shared<PlayerItemEngine>(asset, std::move(callbacks));
  _engine->start();
}

PlayerItem::~PlayerItem() {
  if (_pendingSeekCompletion) {
    auto completion = std::move(_pendingSeekCompletion);
    completion(false);
  }
  // The worker may be in the middle of a decode (or of opening a slow file): it ends on its own.
  PlayerItemEngine::release(std::move(_engine));
}

MediaTime PlayerItem::currentTime() const {
  return _currentTime;
}

QSizeF PlayerItem::presentationSize() const {
  return _hasVideoTrack ? _videoTrack.naturalSize : QSizeF(0, 0);
}

bool PlayerItem::hasVideo() const {
  return _hasVideoTrack;
}

bool PlayerItem::hasAudio() const {
  for (const AssetTrack &track : _asset->tracksWithMediaType(MediaType::Audio)) {
    if (track.isDecodable) {
      return true;
    }
  }
  return false;
}

void PlayerItem::seekToTime(const MediaTime &time, std::function<void(bool)> completion) {
  seekToTime(time, MediaTime::positiveInfinity(), MediaTime::positiveInfinity(), std::move(completion));
}

void PlayerItem::seekToTime(const MediaTime &time, const MediaTime &toleranceBefore,
                            const MediaTime &toleranceAfter, std::function<void(bool)> completion) {
  // The seek this one replaces hears of it only once this one is in place: a seek started from that
  // completion then replaces this one in turn, and every completion is called exactly once.
  std::function<void(bool)> replaced = std::exchange(_pendingSeekCompletion, {});
  const auto finishReplaced = qScopeGuard([&replaced] {
    if (replaced) {
      replaced(false);
    }
  });
  if (_status == PlayerItemStatus::Failed || !time.isValid() || time.isIndefinite()) {
    if (completion) {
      completion(false);
    }
    return;
  }
  MediaTime target = time;
  if (target <= MediaTime::zero()) {
    // The start, in the item's own timescale (the asset's), as any time the item reports.
    target = _duration.isNumeric()
                 ? MediaTime::make(0, _duration.timescale)
                 : (time.isNumeric() ? MediaTime::make(0, time.timescale) : MediaTime::zero());
  }
  if (_duration.isNumeric() && target > _duration) {
    target = _duration;
  }
  applyTime(target.isNumeric() ? target : _duration);
  const quint64 id = ++_lastRequest;
  _seekRequest = id;
  _timedRequest = id;
  _pendingSeekCompletion = std::move(completion);
  if (!_hasVideoTrack && _status == PlayerItemStatus::ReadyToPlay) {
    // Nothing to decode: the seek is done once the time is set.
    QPointer<PlayerItem> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, id] {
          if (self) {
            self->onFramePresented(id, QImage(), QImage(), MediaTime::invalid(), 0);
          }
        },
        Qt::QueuedConnection);
    return;
  }
  _engine->seek(id, target, toleranceBefore, toleranceAfter);
}

void PlayerItem::stepByCount(int count) {
  if (count == 0 || _status != PlayerItemStatus::ReadyToPlay || !_hasVideoTrack) {
    return;
  }
  const quint64 id = ++_lastRequest;
  const MediaTime time = _engine->step(id, count);
  if (time.isValid()) {
    applyTime(time);
    _timedRequest = id;
  }
  // A step that cannot move (past the last frame, before the first) leaves the time as it is.
}

bool PlayerItem::canStepForward() const {
  return _status == PlayerItemStatus::ReadyToPlay && _hasVideoTrack;
}

bool PlayerItem::canStepBackward() const {
  return _status == PlayerItemStatus::ReadyToPlay && _hasVideoTrack;
}

void PlayerItem::setAudioTimePitchAlgorithm(AudioTimePitchAlgorithm algorithm) {
  _pitchAlgorithm = algorithm;
}

void PlayerItem::setVideoOutput(VideoOutput *output) {
  if (_output == output) {
    return;
  }
  if (_output) {
    disconnect(_output, nullptr, this, nullptr);
  }
  _output = output;
  if (!_output) {
    return;
  }
  connect(_output, &VideoOutput::displaySizeChanged, this,
          [this](const QSize &size) { _engine->setDisplaySize(size); });
  connect(_output, &VideoOutput::wantsGreyImageChanged, this,
          [this](bool wants) { _engine->setWantsGrey(wants); });
  _engine->setDisplaySize(_output->displaySize());
  _engine->setWantsGrey(_output->wantsGreyImage());
  if (_hasVideoTrack) {
    _output->setTrackGeometry(_videoTrack.naturalSize, _videoTrack.preferredTransform);
  }
  if (!_lastImage.isNull()) {
    _output->presentFrame(_lastImage, _lastImageTime, _lastGreyImage);
  }
}

qint64 PlayerItem::cachedFrameBytes() const {
  return _engine->cachedBytes();
}

int PlayerItem::cachedFrameCount() const {
  return _engine->cachedFrames();
}

void PlayerItem::setPlaying(bool playing, double) {
  _engine->setPlaying(playing);
}

void PlayerItem::advanceClockTo(const MediaTime &time) {
  applyTime(time);
  if (_hasVideoTrack) {
    _engine->setPlayhead(time);
  }
}

void PlayerItem::finishPlayback() {
  Q_EMIT didPlayToEndTime();
  NotificationCenter::defaultCenter()->post(PlayerItemDidPlayToEndTimeNotification, NotificationObject(this));
}

void PlayerItem::applyTime(const MediaTime &time) {
  if (time == _currentTime && time.timescale == _currentTime.timescale) {
    return;
  }
  _currentTime = time;
  Q_EMIT currentTimeChanged();
}

void PlayerItem::onEngineReady(const Error &error, const MediaTime &duration) {
  if (error) {
    _error = error;
    _status = PlayerItemStatus::Failed;
    if (_pendingSeekCompletion) {
      auto completion = std::move(_pendingSeekCompletion);
      _pendingSeekCompletion = {};
      completion(false);
    }
    Q_EMIT statusChanged(_status);
    return;
  }
  _duration = duration;
  if (_currentTime.isNumeric() && _currentTime.value == 0 && duration.isNumeric()) {
    _currentTime = MediaTime::make(0, duration.timescale);
  }
  if (_output && _hasVideoTrack) {
    _output->setTrackGeometry(_videoTrack.naturalSize, _videoTrack.preferredTransform);
  }
  Q_EMIT durationChanged();
  _status = PlayerItemStatus::ReadyToPlay;
  Q_EMIT statusChanged(_status);
}

void PlayerItem::onFramePresented(quint64 requestId, const QImage &image, const QImage &grey,
                                  const MediaTime &frameTime, int kind) {
  if (!image.isNull()) {
    _lastImage = image;
    _lastGreyImage = grey;
    _lastImageTime = frameTime;
    if (_output) {
      _output->presentFrame(image, frameTime, grey);
    }
  }
  const auto presentKind = static_cast<PlayerItemEngine::PresentKind>(kind);
  // A queued step's frame moves the playhead unless a later request has already put it somewhere (a
  // seek, or a step answered from the cache). The steps queued after it follow in order; one that cannot
  // move (at the first or last frame) sends nothing, so the frame before it must have moved the playhead.
  // A frame the engine shows again of its own accord (decoded anew for a changed display size, request 0)
  // leaves it alone: that frame was taken before any seek or step still on its way, and its time would
  // send the playhead back.
  if (presentKind == PlayerItemEngine::PresentKind::Step && frameTime.isValid() && requestId != 0 &&
      requestId > _timedRequest) {
    applyTime(frameTime);
    _timedRequest = requestId;
  }
  if (presentKind == PlayerItemEngine::PresentKind::Seek && requestId == _seekRequest &&
      _pendingSeekCompletion) {
    auto completion = std::move(_pendingSeekCompletion);
    _pendingSeekCompletion = {};
    completion(true);
  }
}

qint64 PlayerItem::decodedFrameCount() const {
  return _engine->decodedFrames();
}

qint64 PlayerItem::behindDecodedFrameCount() const {
  return _engine->behindDecodedFrames();
}
