#pragma once

#include "platform/layers/Layer.h"
// VideoOutput first: the player headers use it through QPointer.
#include "platform/media/Player.h"
#include "platform/media/VideoOutput.h"

#include <QMetaObject>
#include <QPointer>
#include <QSize>

enum class VideoGravity { Resize = 0, ResizeAspect = 1, ResizeAspectFill = 2 };

// Shows the current frame of a player: the picture turned by the track's preferred transform and
// placed in the bounds by the video gravity (aspect fit by default). The layer's filters apply to the
// picture only, so a colour-controls filter with saturation 0 shows it in grey. Repaints whenever the
// player presents a new frame.
class PlayerLayer : public Layer {
public:
  PlayerLayer();
  ~PlayerLayer() override;

  Player *player() const { return _player.data(); }
  void setPlayer(Player *player);
  VideoGravity videoGravity() const { return _videoGravity; }
  void setVideoGravity(VideoGravity gravity);

  // A frame is there to show.
  bool isReadyForDisplay() const;
  // Where the picture is drawn inside the bounds; empty without a picture.
  QRectF videoRect() const;

  // Asks the player to decode no larger than this many device pixels (the owner knows the size and
  // the screen's pixel ratio); ignored when the size hardly changes.
  void setPreferredDisplaySize(const QSize &pixels);

  // The picture to paint; taken from the player, or set directly where there is none (a still frame).
  QImage currentImage() const;
  void setImage(const QImage &image, const QSizeF &naturalSize = {},
                const QTransform &preferredTransform = {});

protected:
  void paintContents(QPainter &painter, double opacity) const override;

private:
  void disconnectPlayer();
  VideoOutput *output() const;
  // The filters are exactly the grey picture (colour controls: saturation 0, neutral brightness and
  // contrast), which the player can make on its worker.
  bool showsPlainGrey() const;
  QSizeF naturalSize(const QImage &image) const;
  QTransform preferredTransform() const;

  QPointer<Player> _player;
  std::vector<QMetaObject::Connection> _connections;
  VideoGravity _videoGravity = VideoGravity::ResizeAspect;
  QImage _image;
  QSizeF _imageNaturalSize;
  QTransform _imageTransform;
  QSize _requestedDisplaySize;
};
