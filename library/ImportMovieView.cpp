/*
 * Shows one asset at a time through a muted player and its layer, and turns percentages of the
 * duration into exact seeks. Pointer moves pass through hoverSeek and issueHoverSeek, explicit
 * requests through setMovieTimeTo, and both end in seekToPercent, which refuses while the player's
 * rate is not zero. Setting up or removing a movie raises _movieGeneration, so callbacks that
 * captured an older number do nothing. The layer is detached from its player before that player is
 * destroyed.
 */
#include "library/ImportMovieView.h"

#include "platform/layers/PlayerLayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/VideoOutput.h"

#include <QMouseEvent>

#include <cmath>
#include <limits>

ImportMovieView::ImportMovieView(QWidget *parent) : LayerHostWidget(parent) {
  // Pointer moves are reported while the application is active, without a button held.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

ImportMovieView::~ImportMovieView() {
  // Members are destroyed in reverse order of declaration, so _player goes before _movieLayer, and
  // a caller of movieLayer() may hold the layer even longer. It must not keep a pointer to the
  // dead player.
  QObject::disconnect(_layerReadyForDisplayObservation);
  if (_movieLayer) {
    _movieLayer->setPlayer(nullptr);
  }
}

Player *ImportMovieView::player() const {
  return _player.get();
}

void ImportMovieView::setupMovieWithMovieAsset(const AssetPtr &asset, const QMatrix4x4 &transform) {
  QObject::disconnect(_layerReadyForDisplayObservation);
  if (_movieLayer) {
    _movieLayer->setPlayer(nullptr);
  }
  ++_movieGeneration;
  // The old movie's completion will be ignored because of its generation, so the flag has to be
  // cleared here or hovering would stay blocked.
  _hoverSeekInFlight = false;
  _pendingHoverPercent.reset();
  _asset = asset;

  auto player = std::make_unique<Player>(PlayerItem::create(asset));
  player->setVolume(0.0F);
  player->setMuted(true);

  auto layer = Layer::make<PlayerLayer>();
  layer->setPlayer(player.get());
  layer->setTransform(transform);
  layer->setVideoGravity(VideoGravity::ResizeAspectFill);
  layer->setBackgroundColor(QColor::fromRgbF(0.3F, 0.3F, 0.3F, 1.0F));
  layer->setMasksToBounds(true);

  // The first presented frame makes the layer ready for display; that happens once per movie here.
  const quint64 generation = _movieGeneration;
  QPointer<ImportMovieView> self(this);
  _layerReadyForDisplayObservation =
      QObject::connect(player->videoOutput(), &VideoOutput::frameChanged, this, [self, generation] {
        if (self && self->_movieGeneration == generation) {
          self->layerMayBeReady();
        }
      });

  std::unique_ptr<Player> old = std::move(_player);
  _player = std::move(player);
  _movieLayer = layer;
  setLayer(layer);
  setWantsLayer(true);
  updateDisplaySize();
}

// Frames that arrive before the layer is ready leave the connection in place, so the next one
// tries again.
void ImportMovieView::layerMayBeReady() {
  if (!_movieLayer || !_movieLayer->isReadyForDisplay()) {
    return;
  }
  seekToPercent(2.0, {});
  QObject::disconnect(_layerReadyForDisplayObservation);
  if (_delegate) {
    _delegate->importMovieViewWithDidDisplayMovie(_asset);
  }
}

void ImportMovieView::removeMovie() {
  QObject::disconnect(_layerReadyForDisplayObservation);
  ++_movieGeneration;
  _hoverSeekInFlight = false;
  _pendingHoverPercent.reset();
  if (_movieLayer) {
    _movieLayer->setPlayer(nullptr);
  }
  _movieLayer.reset();
  _player.reset();
  _asset.reset();
  setLayer(nullptr);
  update();
}

bool ImportMovieView::setMovieTimeTo(double percent, std::function<void(bool finished)> completion) {
  // An explicit seek wins over a waiting hover position.
  _pendingHoverPercent.reset();
  return seekToPercent(percent, std::move(completion));
}

// Adding 1 lets the last pixel column reach the end: in a view 200 wide, x = 199 gives 100 and x =
// 0 gives 0.5.
double ImportMovieView::percentageForPointerX(double x, double width) {
  return (x + 1.0) * (100.0 / width);
}

std::optional<MediaTime> ImportMovieView::seekTargetForPercentage(double percent, const MediaTime &duration) {
  if (!std::isfinite(percent) || !duration.isNumeric()) {
    return std::nullopt;
  }
  const double fraction = percent > 100.0 ? 1.0 : std::max(percent, 0.0) / 100.0;
  const double product = fraction * double(duration.value);
  // 2^63 is the first double outside the range; anything at or beyond it is refused.
  constexpr double limit = 9223372036854775808.0;
  // A duration of INT64_MAX rounds up to 2^63 as a double, so even a fraction of 1 can reach the
  // limit, and converting that to int64_t would be undefined.
  if (!std::isfinite(product) || product >= limit || product < -limit) {
    return std::nullopt;
  }
  // The cast drops the fraction: 33 % of a value of 1001 is 330.33 and becomes 330.
  return MediaTime::make(static_cast<int64_t>(product), duration.timescale);
}

bool ImportMovieView::seekToPercent(double percent, std::function<void(bool)> completion) {
  if (!_movieLayer || !_movieLayer->player() || _movieLayer->player()->rate() != 0.0F) {
    return false;
  }
  Player *player = _movieLayer->player();
  const PlayerItemPtr item = player->currentItem();
  if (!item) {
    return false;
  }
  const std::optional<MediaTime> target = seekTargetForPercentage(percent, item->duration());
  if (!target) {
    return false;
  }
  if (completion) {
    player->seekToTime(*target, MediaTime::zero(), MediaTime::zero(), std::move(completion));
  } else {
    player->seekToTime(*target, MediaTime::zero(), MediaTime::zero());
  }
  return true;
}

// A newer position overwrites the waiting one: if 20, 30 and 40 arrive while the seek to 10 runs,
// only 40 is sought next.
void ImportMovieView::hoverSeek(double percent) {
  if (!std::isfinite(percent)) {
    return;
  }
  _pendingHoverPercent = percent;
  if (!_hoverSeekInFlight) {
    issueHoverSeek();
  }
}

void ImportMovieView::issueHoverSeek() {
  _hoverSeekInFlight = false;
  if (!_pendingHoverPercent) {
    return;
  }
  const double percent = *_pendingHoverPercent;
  _pendingHoverPercent.reset();
  const quint64 generation = _movieGeneration;
  QPointer<ImportMovieView> self(this);
  // Without a ready movie no seek is made and no completion comes: nothing stays in flight then.
  _hoverSeekInFlight = seekToPercent(percent, [self, generation](bool) {
    // From the event loop: a seek that another replaces reports from inside that other seek's call.
    if (!self) {
      return;
    }
    // If this ran directly and the completion came inside seekToPercent, the outer assignment
    // could set _hoverSeekInFlight back to true after this call had cleared it, and hovering would
    // stall.
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation] {
          if (self && self->_movieGeneration == generation) {
            self->issueHoverSeek();
          }
        },
        Qt::QueuedConnection);
  });
}

void ImportMovieView::mouseMoveEvent(QMouseEvent *event) {
  LayerHostWidget::mouseMoveEvent(event);
  if (width() <= 0) {
    return;
  }
  hoverSeek(percentageForPointerX(event->position().x(), width()));
}

void ImportMovieView::resizeEvent(QResizeEvent *event) {
  LayerHostWidget::resizeEvent(event);
  updateDisplaySize();
}

void ImportMovieView::updateDisplaySize() {
  if (_movieLayer) {
    const double ratio = devicePixelRatioF();
    // The size is in device pixels, rounded up so that no edge is lost: a width of 301 at a ratio
    // of 1.5 gives 452.
    _movieLayer->setPreferredDisplaySize(
        QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
  }
}
