#pragma once

// A silent, still preview of one movie that the user scrubs by moving the pointer across it: the
// pointer's horizontal position picks the frame, the start at the left edge and the end at the right.
// The movie never plays. Used by the import sheet's tiles and the video details editor.

#include "platform/layers/LayerHostWidget.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"

#include <QMatrix4x4>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Player;
class PlayerLayer;

class ImportMovieViewDelegate {
public:
  virtual ~ImportMovieViewDelegate() = default;
  // The first frame of `asset` is on screen (told once per movie).
  virtual void importMovieViewWithDidDisplayMovie(const AssetPtr &asset) = 0;
};

class ImportMovieView : public LayerHostWidget {
  Q_OBJECT

public:
  explicit ImportMovieView(QWidget *parent = nullptr);
  ~ImportMovieView() override;

  // Shows `asset` muted, filling the view (cropped where it exceeds it) under `transform`. Replaces an
  // earlier movie and starts a new wait for the first frame, which then stands at 2 % of the movie.
  void setupMovieWithMovieAsset(const AssetPtr &asset, const QMatrix4x4 &transform = {});
  void removeMovie();
  // Seeks exactly to `percent` of the duration (clamped to 0..100). Nothing happens, and `completion`
  // is not called, without a movie that has a player item, while it plays, or for a value that is not
  // finite. `completion` gets whether the seek finished (false when a later seek replaced it). Returns
  // whether a seek was made (and so whether `completion` will be called).
  bool setMovieTimeTo(double percent, std::function<void(bool finished)> completion = {});

  // The delegate is not owned; set it to null before it goes away.
  ImportMovieViewDelegate *delegate() const { return _delegate; }
  void setDelegate(ImportMovieViewDelegate *delegate) { _delegate = delegate; }

  std::shared_ptr<PlayerLayer> movieLayer() const { return _movieLayer; }
  Player *player() const;

  // The percentage a pointer at `x` (view coordinates) picks in a view `width` wide: (x + 1) * 100 / width.
  static double percentageForPointerX(double x, double width);
  // The exact seek target for `percent` of `duration`; nullopt for a value that is not finite or a
  // product outside the 64-bit range.
  static std::optional<MediaTime> seekTargetForPercentage(double percent, const MediaTime &duration);

protected:
  void mouseMoveEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // Whether a seek was made (its completion will come).
  bool seekToPercent(double percent, std::function<void(bool)> completion);
  void layerMayBeReady();
  void hoverSeek(double percent);
  void issueHoverSeek();
  void updateDisplaySize();

  std::shared_ptr<PlayerLayer> _movieLayer;
  std::unique_ptr<Player> _player;
  AssetPtr _asset;
  QMetaObject::Connection _layerReadyForDisplayObservation;
  ImportMovieViewDelegate *_delegate = nullptr;
  // Hover seeks are coalesced: one at a time, the latest pointer position waits for it to finish.
  bool _hoverSeekInFlight = false;
  std::optional<double> _pendingHoverPercent;
  quint64 _movieGeneration = 0;
};
