/*
 * Draws a player's current video frame, or a still image when there is no video output, as the
 * contents of a layer. Signals from the player and its output only ask for a redraw; the frame,
 * its natural size and its transform are fetched anew at each paint. The output is also told which
 * display size to decode for and whether a grey picture is wanted.
 */
#include "platform/layers/PlayerLayer.h"

#include "platform/layers/ImageFilter.h"
#include "platform/media/Player.h"
#include "platform/media/VideoOutput.h"

#include <QPainter>

#include <cmath>

PlayerLayer::PlayerLayer() = default;

PlayerLayer::~PlayerLayer() {
  disconnectPlayer();
}

void PlayerLayer::disconnectPlayer() {
  for (const QMetaObject::Connection &c : _connections) {
    QObject::disconnect(c);
  }
  _connections.clear();
}

void PlayerLayer::setPlayer(Player *player) {
  // Setting the same player again must not add a second set of connections.
  if (player == _player.data()) {
    return;
  }
  disconnectPlayer();
  _player = player;
  if (player) {
    // The layer is not a QObject: each connection lives until the player, its output or this layer
    // goes (the destructor disconnects).
    _connections.push_back(
        QObject::connect(player, &Player::currentItemChanged, [this] { setNeedsRedraw(); }));
    if (VideoOutput *out = player->videoOutput()) {
      _connections.push_back(QObject::connect(out, &VideoOutput::frameChanged, [this] { setNeedsRedraw(); }));
      _connections.push_back(
          QObject::connect(out, &VideoOutput::geometryChanged, [this] { setNeedsRedraw(); }));
      // A size requested before there was a player was only stored, so it is passed on now.
      if (_requestedDisplaySize.isValid()) {
        out->setDisplaySize(_requestedDisplaySize);
      }
    }
  }
  setNeedsRedraw();
}

void PlayerLayer::setVideoGravity(VideoGravity gravity) {
  _videoGravity = gravity;
  setNeedsRedraw();
}

VideoOutput *PlayerLayer::output() const {
  return _player ? _player->videoOutput() : nullptr;
}

// An output takes precedence even while it has no frame; the image from setImage shows only
// without one.
QImage PlayerLayer::currentImage() const {
  if (VideoOutput *out = output()) {
    return out->currentImage();
  }
  return _image;
}

void PlayerLayer::setImage(const QImage &image, const QSizeF &naturalSize,
                           const QTransform &preferredTransform) {
  _image = image;
  _imageNaturalSize = naturalSize;
  _imageTransform = preferredTransform;
  setNeedsRedraw();
}

bool PlayerLayer::isReadyForDisplay() const {
  return !currentImage().isNull();
}

QSizeF PlayerLayer::naturalSize(const QImage &image) const {
  QSizeF size = output() ? output()->naturalSize() : _imageNaturalSize;
  // With no usable natural size, the pixel size of the image stands in.
  if (size.isEmpty()) {
    size = image.size();
  }
  return size;
}

QTransform PlayerLayer::preferredTransform() const {
  return output() ? output()->preferredTransform() : _imageTransform;
}

// Keeps the earlier request only if neither side grows and each shrinks by at most a tenth. After
// 1000 x 500, 950 x 480 is ignored, while 1001 x 500 and 890 x 500 are passed on. The comparison
// is with the last accepted size, so small steps add up.
void PlayerLayer::setPreferredDisplaySize(const QSize &pixels) {
  const QSize old = _requestedDisplaySize;
  // Re-decoding costs; small size changes (a window being dragged wider) keep the old size.
  if (old.isValid() && std::abs(old.width() - pixels.width()) <= old.width() / 10 &&
      std::abs(old.height() - pixels.height()) <= old.height() / 10 && pixels.width() <= old.width() &&
      pixels.height() <= old.height()) {
    return;
  }
  _requestedDisplaySize = pixels;
  if (VideoOutput *out = output()) {
    out->setDisplaySize(pixels);
  }
}

QRectF PlayerLayer::videoRect() const {
  const QImage image = currentImage();
  if (image.isNull()) {
    return {};
  }
  // The transform may turn the picture: 1920 x 1080 with a quarter turn is fitted as 1080 x 1920.
  // Only the size counts here; paintContents deals with the moved origin.
  const QSizeF shown = preferredTransform().mapRect(QRectF(QPointF(0, 0), naturalSize(image))).size();
  ContentsGravity gravity = ContentsGravity::ResizeAspect;
  if (_videoGravity == VideoGravity::Resize) {
    gravity = ContentsGravity::Resize;
  } else if (_videoGravity == VideoGravity::ResizeAspectFill) {
    gravity = ContentsGravity::ResizeAspectFill;
  }
  return rectForGravity(shown, bounds(), gravity);
}

// True for exactly one colour controls filter that removes saturation and leaves brightness and
// contrast neutral, the case for which the output has a ready grey picture.
bool PlayerLayer::showsPlainGrey() const {
  const std::vector<ImageFilterPtr> &list = filters();
  if (list.size() != 1 || !list.front() || list.front()->name() != ImageFilter::colorControlsName) {
    return false;
  }
  const ImageFilter &filter = *list.front();
  return filter.value(QStringLiteral("inputSaturation")) == 0.0 &&
         filter.value(QStringLiteral("inputBrightness")) == 0.0 &&
         filter.value(QStringLiteral("inputContrast")) == 1.0;
}

void PlayerLayer::paintContents(QPainter &painter, double opacity) const {
  const QImage frame = currentImage();
  if (frame.isNull()) {
    return;
  }
  // The plain grey picture comes made by the player's worker (once per frame); other filters apply here.
  const bool grey = showsPlainGrey();
  QImage image;
  if (VideoOutput *out = output()) {
    // Told at each paint, so the request also ends when the filters change.
    out->setWantsGreyImage(grey);
    if (grey) {
      image = out->currentGreyImage();
    }
  }
  // Without a grey picture, or with one whose size differs from the frame's, the filters run here
  // instead.
  if (image.isNull() || image.size() != frame.size()) {
    image = filteredImage(frame);
  }
  const QSizeF natural = naturalSize(frame);
  const QTransform pref = preferredTransform();
  const QRectF shownRect = pref.mapRect(QRectF(QPointF(0, 0), natural));
  const QRectF target = videoRect();
  // Both sizes are divisors or scales below, so empty ones stop here.
  if (target.isEmpty() || shownRect.isEmpty()) {
    return;
  }
  // Image pixels -> natural picture (the frame may be decoded smaller) -> preferred transform ->
  // the target rectangle, flipped into the y-up layer space.
  const QTransform toNatural =
      QTransform::fromScale(natural.width() / image.width(), natural.height() / image.height());
  // A turning transform can leave the picture at negative coordinates, such as x from -1080 to 0;
  // this brings its corner back to the origin.
  const QTransform toShownOrigin = QTransform::fromTranslate(-shownRect.x(), -shownRect.y());
  // The negative y scale puts the first image row at target.bottom(), the larger y and so the
  // upper edge in y-up space.
  const QTransform toTarget =
      QTransform(target.width() / shownRect.width(), 0, 0, -target.height() / shownRect.height(),
                 target.left(), target.bottom());
  const QTransform saved = painter.worldTransform();
  painter.save();
  // A filling picture overhangs the bounds. The clip is set while the painter still works in layer
  // coordinates, before the device transform replaces them.
  if (_videoGravity == VideoGravity::ResizeAspectFill) {
    painter.setClipRect(bounds(), Qt::IntersectClip);
  }
  QTransform device = toNatural * pref * toShownOrigin * toTarget * saved;
  // A picture decoded for the size it is shown at (its sides rounded down to even numbers, so up to two
  // pixels short) is copied centred, not resampled: far cheaper, and sharper.
  const double widthShown = device.m11() * image.width();
  const double heightShown = device.m22() * image.height();
  // Turned, sheared or mirrored pictures keep the full transform; a plain copy would lose it.
  // Otherwise half the difference centres the copy: 638 pixels shown 639 wide from x 10 start at
  // 10.5, rounded to 11, so pixels fall on whole positions.
  if (device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0 &&
      std::abs(widthShown - image.width()) < 2.0 && std::abs(heightShown - image.height()) < 2.0) {
    device = QTransform::fromTranslate(std::round(device.dx() + (widthShown - image.width()) / 2),
                                       std::round(device.dy() + (heightShown - image.height()) / 2));
  }
  painter.setWorldTransform(device);
  painter.setOpacity(opacity);
  painter.drawImage(QPointF(0, 0), image);
  painter.restore();
}
