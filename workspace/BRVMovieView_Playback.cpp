// Loading a file into the movie view's player, unloading it, play and pause, frame steps, seeks, the
// position report while playing, and the library's delete and trim notifications.
#include "workspace/BRVMovieView.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/ui/AppWindow.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"
#include "shell/window/MainWindowController.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// 50 position reports a second while playing.
constexpr int kPlaybackTimerIntervalMs = 20;

MainWindowController *mainWindowControllerOf(const QWidget *view) {
  auto *window = qobject_cast<AppWindow *>(view->window());
  return window ? qobject_cast<MainWindowController *>(window->windowController()) : nullptr;
}

} // namespace

void BRVMovieView::subscribeToLibraryNotifications() {
  NotificationCenter *center = NotificationCenter::defaultCenter();
  center->addObserver(this, RemoveMovieFromPlayerNotification, {},
                      [this](const Notification &notification) { removeMovieIfLoaded(notification); });
  center->addObserver(this, VideoWasTrimmedNotification, {},
                      [this](const Notification &notification) { updateTrimmedVideo(notification); });
}

qint64 BRVMovieView::loadMovieAtURL(const QUrl &url, bool clearStack) {
  ++_loadGeneration; // a probe still running for an earlier asynchronous load is dropped
  const AssetPtr asset = Zembrix::assetConvertingImagesAtURL(url);
  return loadProbedAsset(url, asset, asset && asset->isPlayable(), clearStack);
}

void BRVMovieView::loadMovieAtURLAsynchronously(const QUrl &url, bool clearStack,
                                                std::function<void(qint64 result)> completion) {
  const quint64 generation = ++_loadGeneration;
  QPointer<BRVMovieView> self(this);
  // Opening a large movie (or converting a still image) takes a while: it happens off the main thread.
  Dispatch::globalAsync(QualityOfService::UserInitiated,
                        [self, url, clearStack, generation, completion = std::move(completion)]() mutable {
                          AssetPtr asset = Zembrix::assetConvertingImagesAtURL(url);
                          const bool playable = asset && asset->isPlayable();
                          Dispatch::mainAsync([self, url, clearStack, generation, asset, playable,
                                               completion = std::move(completion)] {
                            if (!self || generation != self->_loadGeneration) {
                              return; // superseded by a later load, or the view went away
                            }
                            const qint64 result = self->loadProbedAsset(url, asset, playable, clearStack);
                            if (completion) {
                              completion(result);
                            }
                          });
                        });
}

qint64 BRVMovieView::loadOpenedAsset(const QUrl &url, const AssetPtr &asset, bool playable, bool clearStack) {
  ++_loadGeneration;
  return loadProbedAsset(url, asset, asset && playable, clearStack);
}

qint64 BRVMovieView::loadProbedAsset(const QUrl &url, const AssetPtr &asset, bool playable, bool clearStack) {
  if (!playable) {
    BRVExtensions::logStringToFile(QStringLiteral("ERROR: The video file isn't playable at all: %@"),
                                   {url.toString()});
    return 1;
  }

  const QString previous = _movieURL.toLocalFile();

  {
    LayerTransaction::Scope transaction(1.0);
    const LayerPtr message =
        createCenteredTextDisplayOverlayLayerwithString(localizedString(QStringLiteral("Loading media...")));
    layer()->insertSublayerAbove(message, _scrollLayer.get());
    _hintLayer->removeFromSuperlayer();
  }

  if (_player && _player->rate() > 0) {
    _player->pause();
  }
  resetPlayerState();
  removeAllDrawings(clearStack);

  PlayerItemPtr item = PlayerItem::create(asset);
  item->setAudioTimePitchAlgorithm(AudioTimePitchAlgorithm::TimeDomain);
  auto *player = new Player(item);
  _rateConnection = connect(player, &Player::rateChanged, this, [this](float rate) {
    // Playback started by someone else (the loop at the end) reports its position too.
    if (rate > 0 && !(_playbackTimer && _playbackTimer->isActive())) {
      startPlaybackTimer();
    }
  });

  _movieURL = url;
  _asset = asset;
  _player = player;
  _itemFailed = false;
  setPlayerItem(item);
  letGoOfFile(previous); // unless this view shows it again, or another one does
  return 0;
}

void BRVMovieView::setPlayerItem(const PlayerItemPtr &item) {
  if (_playerItem && _isObservingPlayerItemState) {
    disconnect(_statusConnection);
    _isObservingPlayerItemState = false;
  }
  _playerItem = item;
  if (!item) {
    return;
  }
  _statusConnection = connect(item.get(), &PlayerItem::statusChanged, this,
                              [this](PlayerItemStatus) { handlePlayerItemStateChanged(); });
  connect(item.get(), &PlayerItem::currentTimeChanged, this, [this, raw = item.get()] {
    // A step or seek whose frame was not cached moves the playhead when its frame arrives; report it
    // then (while playing, the timer reports).
    if (_playerItem.get() == raw && !movieIsPlaying() && _player) {
      updateMovieCurrentTime();
    }
  });
  _isObservingPlayerItemState = true;
  // The current value is reported at once.
  if (item->status() != PlayerItemStatus::Unknown) {
    handlePlayerItemStateChanged();
  }
}

void BRVMovieView::removePlayerStatusObserver() {
  if (_isObservingPlayerItemState) {
    disconnect(_statusConnection);
    _isObservingPlayerItemState = false;
  }
}

void BRVMovieView::handlePlayerItemStateChanged() {
  if (!_playerItem) {
    return;
  }
  switch (_playerItem->status()) {
  case PlayerItemStatus::ReadyToPlay: {
    removeCenteredTextDisplayOverlayLayer();
    _playerLayer->setPlayer(_player);
    markScrollLayerForDisplay();
    removePlayerStatusObserver();
    const Notification notification(MovieDidLoadIntoPlayerNotification, this);
    if (_delegate) {
      _delegate->movieDidLoadIntoPlayer(notification);
    }
    NotificationCenter::defaultCenter()->post(notification);
    if (_delegate) {
      _delegate->movieDidPlayPause(movieIsPlaying());
    }
    break;
  }
  case PlayerItemStatus::Failed: {
    removePlayerStatusObserver();
    _itemFailed = true;
    LayerTransaction::Scope transaction(0);
    const LayerPtr message = createCenteredTextDisplayOverlayLayerwithString(
        localizedString(QStringLiteral("Cannot load video.")));
    layer()->insertSublayerAbove(message, _scrollLayer.get());
    // The pane shows its empty state under the message instead of the previous movie's controls.
    if (_delegate) {
      _delegate->movieDidFailToLoadIntoPlayer(Notification(MovieDidLoadIntoPlayerNotification, this));
    }
    break;
  }
  case PlayerItemStatus::Unknown:
    break;
  }
}

void BRVMovieView::resetPlayerState() {
  if (_player) {
    _player->pause();
  }
  if (_playbackTimer) {
    _playbackTimer->stop();
  }
  disconnect(_rateConnection);
  _playerLayer->setPlayer(nullptr);
  if (_player) {
    // Signals of the old player may still be on their way: it goes once they are delivered.
    _player->deleteLater();
  }
  _player = nullptr;
  setPlayerItem(nullptr);
  _asset = nullptr;
  _movieURL = QUrl();
  _itemFailed = false;
}

void BRVMovieView::removeAllDrawings(bool tellStack) {
  MainWindowController *controller = tellStack ? mainWindowControllerOf(this) : nullptr;
  const std::vector<LayerPtr> drawings = _drawingCanvasLayer->sublayers();
  for (auto it = drawings.rbegin(); it != drawings.rend(); ++it) {
    if (controller) {
      controller->removeStackItemNamed((*it)->name());
    }
    (*it)->removeFromSuperlayer();
  }
}

void BRVMovieView::clearMovie() {
  const QString previous = _movieURL.toLocalFile();
  resetPlayerState();
  // One of the two: the hint, not a failed load's message over it.
  removeCenteredTextDisplayOverlayLayer();
  letGoOfFile(previous);
  layer()->insertSublayer(_hintLayer, 1);
  removeAllDrawings(true);
  const Notification notification(MovieDidUnloadFromPlayerNotification);
  if (_delegate) {
    _delegate->movieDidUnloadFromPlayer(notification);
  }
  NotificationCenter::defaultCenter()->post(notification);
}

QUrl BRVMovieView::movieURL() const {
  if (_videoMO && _movieURL.isLocalFile() && !QFileInfo::exists(_movieURL.toLocalFile())) {
    const QUrl current = _videoMO->fullFileLocation();
    if (current.isLocalFile() && current != _movieURL && QFileInfo::exists(current.toLocalFile())) {
      return current;
    }
  }
  return _movieURL;
}

bool BRVMovieView::contentIsImage() const {
  return hasContent() && Zembrix::isImageFile(_movieURL);
}

bool BRVMovieView::movieIsPlaying() const {
  return hasContent() && _player && _player->rate() > 0;
}

bool BRVMovieView::movieFailedToLoad() const {
  return hasContent() && _itemFailed;
}

void BRVMovieView::startPlaybackTimer() {
  if (!_playbackTimer) {
    _playbackTimer = new QTimer(this);
    _playbackTimer->setTimerType(Qt::PreciseTimer);
    _playbackTimer->setInterval(kPlaybackTimerIntervalMs);
    connect(_playbackTimer, &QTimer::timeout, this, [this] { updateMovieCurrentTime(); });
  }
  // One timer however often playback starts.
  _playbackTimer->start();
}

void BRVMovieView::playPauseMovie() {
  if (_player) {
    if (_player->rate() != 0) {
      if (_player->rate() > 0) {
        _player->pause();
        if (_playbackTimer) {
          _playbackTimer->stop();
        }
      }
    } else {
      const MediaTime duration = Zembrix::duration(*_player);
      if (duration.isNumeric() && _player->currentTime() >= duration) {
        _player->seekToTime(MediaTime::zero(), MediaTime::zero(), MediaTime::zero());
      }
      _player->setRate(Zembrix::suggestedPlaybackRate(*_asset));
      startPlaybackTimer();
    }
  }
  if (_delegate) {
    _delegate->movieDidPlayPause(movieIsPlaying());
  }
}

void BRVMovieView::updateMovieCurrentTime() {
  if (!_player || !_playerItem) {
    return;
  }
  const Notification notification(PlayheadSliderDidChangeValueNotification,
                                  NotificationObject::fromValue(Zembrix::progress(*_player)));
  if (_delegate) {
    _delegate->playheadSliderDidChangeValue(notification);
  }
  NotificationCenter::defaultCenter()->post(notification);
  const bool playing = movieIsPlaying();
  if (_delegate) {
    _delegate->movieDidPlayPause(playing);
  }
  // Once the stop has been reported nothing changes until playback starts again, which restarts it.
  if (!playing && _playbackTimer && _playbackTimer->isActive()) {
    _playbackTimer->stop();
  }
}

void BRVMovieView::stepMovieForwards() {
  stepMovieByFrames(1);
}

void BRVMovieView::stepMovieBackwards() {
  stepMovieByFrames(-1);
}

void BRVMovieView::stepMovieByFrames(int count) {
  if (!_asset) {
    return;
  }
  if (_player && _player->rate() > 0) {
    _player->pause();
  }
  if (_playerItem && (count > 0 ? _playerItem->canStepForward() : _playerItem->canStepBackward())) {
    _playerItem->stepByCount(count);
  }
  if (_delegate) {
    _delegate->movieDidPlayPause(movieIsPlaying());
  }
  updateMovieCurrentTime();
}

void BRVMovieView::setPlayheadToMilliseconds(qint64 ms) {
  if (!_player || !_playerItem) {
    return;
  }
  const MediaTime time = MediaTime::make(ms, 1000);
  const MediaTime duration = _playerItem->duration();
  if (duration.isNumeric() && time >= duration) {
    _player->pause();
  }
  _player->seekToTime(time, MediaTime::zero(), MediaTime::zero());
  if (_delegate) {
    _delegate->movieDidPlayPause(movieIsPlaying());
  }
}

void BRVMovieView::setPlayheadTo(double progress) {
  double ms = 0.0;
  if (_playerItem && _playerItem->duration().isNumeric()) {
    const double durationMs = _playerItem->duration().seconds() * 1000.0;
    // Up to the next whole millisecond, within the movie: a frame starts at or before the time sought,
    // so a fraction read off a paused frame (a clone, a swap) lands on that frame again. Cut down to
    // the millisecond, frames that start between two of them (two of three at 30 fps) gave the one
    // before. A whole millisecond read back through the fraction stays where it is: the product can
    // come out a rounding error above it (3390 of 5000 gives 3390.0000000000005), and rounding that up
    // moved the playhead on by a millisecond at every swap.
    constexpr double kRoundingSlackMs = 1e-6;
    ms = std::min(std::ceil(progress * durationMs - kRoundingSlackMs), std::floor(durationMs + 0.5));
  }
  setPlayheadToMilliseconds(std::isfinite(ms) && ms > 0.0 ? static_cast<qint64>(ms) : 0);
}

void BRVMovieView::removeMovieIfLoaded(const Notification &notification) {
  const QString path = notification.object().toString();
  if (!_movieURL.isEmpty() && !path.isEmpty() && movieURL() == QUrl::fromLocalFile(path)) {
    clearMovie();
  }
}

void BRVMovieView::updateTrimmedVideo(const Notification &notification) {
  auto *video = notification.userInfoObject<BRVCDVideo>(TrimNewVideoObjectDictionaryKey);
  if (_movieURL.isEmpty() || !video || video != _videoMO) {
    return;
  }
  const QString path = notification.userInfo().value(TrimNewFilePathDictionaryKey).toString();
  if (loadMovieAtURL(QUrl::fromLocalFile(path), true) == 0 && _player) {
    // The new player plays at the volume the pane's slider shows.
    _player->setVolume(video->playbackVolume());
  }
}
