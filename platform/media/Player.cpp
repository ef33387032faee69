/*
 * Drives a PlayerItem from a timer-based clock and keeps sound, picture and observers in step with
 * it. The position is an anchor time plus the time elapsed since the clock was restarted, so a
 * start, a speed change or a seek has to renew both together and restart the audio from the same
 * anchor. While the clock runs, tick moves the item and informs the time observers; while it
 * stands still, the item's own time changes do. A rate set before the item is ready is remembered
 * and takes effect when its status changes.
 */
#include "platform/media/Player.h"

#include "platform/media/AudioOutput.h"
#include "platform/media/VideoOutput.h"

#include <cmath>

namespace {

// How often the clock advances while playing: often enough for a 120 Hz display.
constexpr int kClockIntervalMs = 8;

} // namespace

Player::Player(const PlayerItemPtr &item, QObject *parent)
    : QObject(parent), _videoOutput(new VideoOutput(this)) {
  _clockTimer.setTimerType(Qt::PreciseTimer);
  _clockTimer.setInterval(kClockIntervalMs);
  connect(&_clockTimer, &QTimer::timeout, this, &Player::tick);
  replaceCurrentItem(item);
}

Player::~Player() {
  _clockTimer.stop();
  _audio.reset();
  if (_item) {
    _item->setPlaying(false, 0);
    // The item may have been given another output since; only this player's own is detached,
    // before it is destroyed with its parent.
    if (_item->videoOutput() == _videoOutput) {
      _item->setVideoOutput(nullptr);
    }
  }
}

void Player::replaceCurrentItem(const PlayerItemPtr &item) {
  if (item == _item) {
    return;
  }
  // Comes first, while _item is still the old item, so that the clock, its audio and its playing
  // state are stopped.
  setRate(0);
  for (const QMetaObject::Connection &connection : _itemConnections) {
    disconnect(connection);
  }
  _itemConnections.clear();
  _audio.reset();
  if (_item && _item->videoOutput() == _videoOutput) {
    _item->setVideoOutput(nullptr);
  }
  _item = item;
  _videoOutput->clear();
  if (_item) {
    _item->setVideoOutput(_videoOutput);
    _itemConnections.append(
        connect(_item.get(), &PlayerItem::statusChanged, this, [this](PlayerItemStatus status) {
          if (status == PlayerItemStatus::ReadyToPlay) {
            updateAudio();
            // Playback was requested before the item was ready; the audio made just above starts
            // along with the clock.
            if (_rate > 0) {
              startClock();
            }
          }
          Q_EMIT statusChanged(this->status());
        }));
    _itemConnections.append(connect(_item.get(), &PlayerItem::currentTimeChanged, this, [this] {
      // While the clock runs, tick notifies the observers itself; without this test they would
      // hear of each step twice.
      if (!_clockTimer.isActive()) {
        notifyTimeObservers(true);
      }
    }));
    if (_item->status() == PlayerItemStatus::ReadyToPlay) {
      updateAudio();
    }
  }
  Q_EMIT currentItemChanged();
}

PlayerStatus Player::status() const {
  if (!_item) {
    return PlayerStatus::Unknown;
  }
  // The cast needs both status enums to keep the same numeric values.
  return static_cast<PlayerStatus>(static_cast<int>(_item->status()));
}

Error Player::error() const {
  return _item ? _item->error() : Error();
}

void Player::setRate(float rate) {
  // Written as a negation so that NaN also ends up as 0, like negative and infinite rates.
  if (!(rate > 0) || !std::isfinite(rate)) {
    rate = 0;
  }
  if (rate == _rate) {
    return;
  }
  const bool wasPlaying = _rate > 0;
  _rate = rate;
  if (_rate > 0) {
    _lastPlaybackRate = _rate;
  }
  if (_rate > 0 && _item && _item->status() == PlayerItemStatus::ReadyToPlay) {
    if (wasPlaying) {
      // A new speed from the current position.
      _clockAnchor = _item->currentTime();
      _clock.restart();
      if (_audio) {
        _audio->start(_clockAnchor, _rate);
      }
      clockWasAnchored();
    } else {
      startClock();
    }
  } else if (_rate == 0) {
    stopClock();
  }
  Q_EMIT rateChanged(_rate);
}

void Player::startClock() {
  if (!_item) {
    return;
  }
  // The tick is queued so that setRate can announce the new rate before the end of playback sets
  // it back to 0.
  if (_item->duration().isNumeric() && _item->currentTime() >= _item->duration()) {
    // Nothing left to play: end at once, as reaching the end would.
    QMetaObject::invokeMethod(
        this, [this] { tick(); }, Qt::QueuedConnection);
  }
  _clockAnchor = _item->currentTime().isNumeric() ? _item->currentTime() : MediaTime::zero();
  _clock.start();
  _item->setPlaying(true, _rate);
  if (_audio) {
    _audio->start(_clockAnchor, _rate);
  }
  _clockTimer.start();
  clockWasAnchored();
}

// Leaves _rate alone; setRate and tick set it to 0 before calling.
void Player::stopClock() {
  _clockTimer.stop();
  if (_item) {
    _item->setPlaying(false, 0);
  }
  if (_audio) {
    _audio->stop();
  }
  clockWasAnchored();
}

void Player::tick() {
  if (!_item || _rate <= 0) {
    _clockTimer.stop();
    return;
  }
  const MediaTime duration = _item->duration();
  const int32_t timescale = duration.isNumeric() ? duration.timescale : 600;
  const double elapsedSeconds = elapsedClockSeconds();
  // Computed from the anchor each time rather than added up per tick, so late or skipped timer
  // events cause no drift.
  MediaTime now = _clockAnchor + MediaTime::makeWithSeconds(elapsedSeconds, timescale);
  const bool atEnd = duration.isNumeric() && now >= duration;
  if (atEnd) {
    now = duration;
  }
  // The item moves first, because notifyTimeObservers reads the time back from it.
  _item->advanceClockTo(now);
  notifyTimeObservers(false);
  Q_EMIT clockAdvanced();
  if (atEnd) {
    // Paused before the notification goes out, so that an observer may start playing again.
    _rate = 0;
    stopClock();
    Q_EMIT rateChanged(_rate);
    // A handler may replace _item during finishPlayback; the copy keeps the call on the item that
    // ended.
    const PlayerItemPtr item = _item;
    item->finishPlayback();
    notifyTimeObservers(true);
  }
}

MediaTime Player::currentTime() const {
  return _item ? _item->currentTime() : MediaTime::zero();
}

void Player::seekToTime(const MediaTime &time, std::function<void(bool)> completion) {
  seekToTime(time, MediaTime::positiveInfinity(), MediaTime::positiveInfinity(), std::move(completion));
}

void Player::seekToTime(const MediaTime &time, const MediaTime &toleranceBefore,
                        const MediaTime &toleranceAfter, std::function<void(bool)> completion) {
  if (!_item) {
    if (completion) {
      completion(false);
    }
    return;
  }
  _item->seekToTime(time, toleranceBefore, toleranceAfter, std::move(completion));
  if (_clockTimer.isActive()) {
    // Read back from the item instead of using `time`, so that the clock and audio go on from the
    // position the item reports. A paused player needs no anchor, since startClock takes a new
    // one.
    _clockAnchor = _item->currentTime();
    _clock.restart();
    if (_audio) {
      _audio->start(_clockAnchor, _rate);
    }
    clockWasAnchored();
  }
}

void Player::setVolume(float volume) {
  // NaN and infinity become 0 before the clamp; 1.5 becomes 1. While muted, the value is only
  // remembered for later.
  _volume = std::clamp(std::isfinite(volume) ? volume : 0.0F, 0.0F, 1.0F);
  if (_audio) {
    _audio->setVolume(_muted ? 0.0F : _volume);
  }
}

void Player::setMuted(bool muted) {
  _muted = muted;
  if (_audio) {
    _audio->setVolume(_muted ? 0.0F : _volume);
  }
}

int Player::addPeriodicTimeObserver(const MediaTime &interval, std::function<void(const MediaTime &)> block) {
  const int token = _nextObserverToken++;
  // A negative last time means the block has not fired yet, which makes the first notification due
  // whatever the interval.
  _observers.emplace(token, TimeObserver{interval, std::move(block), -1.0});
  return token;
}

void Player::removeTimeObserver(int token) {
  _observers.erase(token);
}

void Player::notifyTimeObservers(bool jumped) {
  if (_observers.empty()) {
    return;
  }
  const MediaTime now = currentTime();
  const double seconds = now.seconds();
  // Copy the tokens: a block may remove observers.
  std::vector<int> tokens;
  tokens.reserve(_observers.size());
  for (const auto &entry : _observers) {
    tokens.push_back(entry.first);
  }
  for (int token : tokens) {
    // Looked up again each time, as an earlier block may have removed this observer.
    auto it = _observers.find(token);
    if (it == _observers.end()) {
      continue;
    }
    TimeObserver &observer = it->second;
    const double interval = observer.interval.isNumeric() ? observer.interval.seconds() : 0.0;
    // With an interval of 0.5 s and a last call at 1.0 s, 1.3 s is skipped and 1.5 s fires. Steps
    // backwards count too, and an interval that is not numeric fires on every notification.
    const bool due = jumped || observer.lastFiredSeconds < 0 || interval <= 0 ||
                     std::abs(seconds - observer.lastFiredSeconds) >= interval;
    if (due) {
      observer.lastFiredSeconds = seconds;
      // The block may remove its own observer; running a copy keeps the function alive until it
      // returns.
      auto block = observer.block;
      block(now);
    }
  }
}

// Rebuilds the audio for the current item. If the clock is already running, the new output joins
// at the current time; otherwise startClock starts it.
void Player::updateAudio() {
  _audio.reset();
  if (!_item || !_item->hasAudio()) {
    return;
  }
  _audio = AudioOutput::create(_item->asset(), _item->audioTimePitchAlgorithm());
  if (_audio) {
    _audio->setVolume(_muted ? 0.0F : _volume);
    if (_clockTimer.isActive()) {
      _audio->start(currentTime(), _rate);
    }
  }
}
