#pragma once

// One player pane of the analysis workspace: the movie view with its overlay bars (title and details
// on top; volume, loop, rotate and zoom below), the transport buttons, the playhead slider, the
// timecode and tempo boxes and the watermark view. The pane is the movie view's delegate and writes
// the per-video playback settings into the video object it shows.

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/ViewController.h"
#include "shell/AppDelegate.h"
#include "shell/model/BRVCDVideo.h"
#include "workspace/BRVCustomViews.h"
#include "workspace/BRVMoviePlayerMarkerHandling.h"
#include "workspace/BRVMovieView.h"
#include "workspace/BRVSliderCell.h"
#include "workspace/JQVideoMarkerView.h"
#include "workspace/WatermarkViewLayoutManager.h"

#include <QDateTime>
#include <QPointer>
#include <QRectF>

#include <climits>

class QLabel;
class QPropertyAnimation;

inline const QString PlayVideoInPlayerNotification = QStringLiteral("PlayVideoInPlayerNotification");
inline const QString PauseVideoInPlayerNotification = QStringLiteral("PauseVideoInPlayerNotification");
inline const QString MoviePlayerViewControllerDidChangeVolumeSettingsNotification =
    QStringLiteral("MoviePlayerViewControllerDidChangeVolumeSettingsNotification");
inline const QString MoviePlayerViewControllerDidChangeLoopingSettingsNotification =
    QStringLiteral("MoviePlayerViewControllerDidChangeLoopingSettingsNotification");
inline const QString MoviePlayerViewControllerDidChangeTransformSettingsNotification =
    QStringLiteral("MoviePlayerViewControllerDidChangeTransformSettingsNotification");
inline const QString MoviePlayerViewControllerDidClearDrawingsNotification =
    QStringLiteral("MoviePlayerViewControllerDidClearDrawingsNotification");
inline const QString MoviePlayerViewControllerDidLoadVideoNotification =
    QStringLiteral("MoviePlayerViewControllerDidLoadVideoNotification");

// What a pane tells the workspace. Each notification's object is the pane; none is posted.
class BRVMoviePlayerViewControllerDelegate {
public:
  virtual ~BRVMoviePlayerViewControllerDelegate() = default;
  virtual void moviePlayerViewControllerDidChangeVolumeSettings(const Notification &notification) {
    (void)notification;
  }
  virtual void moviePlayerViewControllerDidChangeLoopingSettings(const Notification &notification) {
    (void)notification;
  }
  virtual void moviePlayerViewControllerDidChangeTransformSettings(const Notification &notification) {
    (void)notification;
  }
  virtual void moviePlayerViewControllerDidClearDrawings(const Notification &notification) {
    (void)notification;
  }
  virtual void moviePlayerViewControllerDidLoadVideo(const Notification &notification) { (void)notification; }
};

// The markers, the tempo and the timecode box come from BRVMoviePlayerMarkerHandling
// (BRVMoviePlayerViewController_Markers.cpp answers its hooks).
class BRVMoviePlayerViewController : public ViewController,
                                     public BRVMovieViewDelegate,
                                     public BRVMoviePlayerMarkerHandling {
  Q_OBJECT
public:
  explicit BRVMoviePlayerViewController(const QString &nibName = QStringLiteral("BRVMoviePlayerView"),
                                        QObject *parent = nullptr);
  ~BRVMoviePlayerViewController() override;

  bool acceptsFirstResponder() const { return true; }

  // Outlets.
  BRVMovieView *movieView() const { return _movieView; }
  BRVMoviePlayerToolbar *movieToolbar() const { return _movieToolbar; }
  WatermarkImageView *watermarkView() const { return _watermarkView; }
  BRVOverlayView *topOverlayView() const { return _topOverlayView; }
  QLabel *overlayVideoTitleTextField() const { return _overlayVideoTitleTextField; }
  QLabel *overlayVideoDetailsTextField() const { return _overlayVideoDetailsTextField; }
  BRVOverlayViewBottom *bottomOverlayView() const { return _bottomOverlayView; }
  TintableImageView *overlayVolumeMinImageView() const { return _overlayVolumeMinImageView; }
  TintableImageView *overlayVolumeMaxImageView() const { return _overlayVolumeMaxImageView; }
  BRVSliderCell *overlayVolumeSlider() const { return _overlayVolumeSlider; }
  TintableButton *overlayToggleLoopingButton() const { return _overlayToggleLoopingButton; }
  TintableButton *overlayRotateButton() const { return _overlayRotateButton; }
  TintableImageView *overlayZoomMinImageView() const { return _overlayZoomMinImageView; }
  TintableImageView *overlayZoomMaxImageView() const { return _overlayZoomMaxImageView; }
  BRVSliderCell *overlayZoomSlider() const { return _overlayZoomSlider; }
  TintableButton *stepBackButton() const { return _stepBackButton; }
  TintableButton *stepForwardsButton() const { return _stepForwardsButton; }
  TintableButton *playPauseButton() const { return _playPauseButton; }
  BRVSliderCell *playheadSlider() const { return _playheadSlider; }
  JQVideoTextOverlayView *timecodeContainerView() const { return _timecodeContainerView; }
  QLabel *timecodeLabel() const { return _timecodeLabel; }
  // The marker strip's place in the toolbar (the strip itself is a child of it).
  QWidget *videoMarkerViewContainer() const { return _videoMarkerViewContainer; }
  JQVideoMarkerView *videoMarkerView() const { return _videoMarkerView; }
  JQVideoTextOverlayView *tempoContainerView() const { return _tempoContainerView; }
  QLabel *tempoTextField() const { return _tempoTextField; }

  BRVMoviePlayerViewControllerDelegate *delegate() const { return _delegate; }
  void setDelegate(BRVMoviePlayerViewControllerDelegate *delegate) { _delegate = delegate; }
  BRVCDVideo *videoMO() const { return BRVMoviePlayerMarkerHandling::videoMO(); }
  // A drop hands the pane its new video (the marker code observes its markers).
  void setVideoMO(BRVCDVideo *video) override { BRVMoviePlayerMarkerHandling::setVideoMO(video); }
  bool isActivePlayer() const { return _isActivePlayer; }
  // Posts CustomViewsNeedRedrawingNotification so the transport buttons show the driven look.
  void setIsActivePlayer(bool active);
  bool isOverlayVisible() const { return _isOverlayVisible; }
  qint64 forcedZoomIndex() const { return _forcedZoomIndex; }
  void setForcedZoomIndex(qint64 index) { _forcedZoomIndex = index; }
  QPointF forcedScrollOffset() const { return _forcedScrollOffset; }
  void setForcedScrollOffset(const QPointF &offset) { _forcedScrollOffset = offset; }
  double lastRotationEvent() const { return _lastRotationEvent; }
  void setLastRotationEvent(double seconds) { _lastRotationEvent = seconds; }
  WatermarkViewLayoutManager *watermarkLayoutManager() const { return _watermarkLayoutManager; }
  // The watermark of the left pane serves the two left corners of the two-pane area, the right
  // pane's the two right ones (BRVMoviePlayerViewController_Markers.cpp).
  void enableLeftWatermarkOverlay();
  void enableRightWatermarkOverlay();

  // ---- Movie view delegate (BRVMoviePlayerViewController.cpp) ----
  void movieDidLoadIntoPlayer(const Notification &notification) override;
  void movieDidFailToLoadIntoPlayer(const Notification &notification) override;
  void movieDidUnloadFromPlayer(const Notification &notification) override;
  void overlayViewsDidBecomeVisible(bool visible) override;
  bool hasOverlayViewRects() const override { return true; }
  // In the movie view's y-up coordinates.
  QRectF topOverlayViewRect() const override;
  QRectF bottomOverlayViewRect() const override;
  void setZoomLevelIndex(qint64 index, bool forceThroughNextLoad) override;
  void movieDidPlayPause(bool playing) override;
  void playheadSliderDidChangeValue(const Notification &notification) override;

  void hideOverlays();
  QPointF originInWindow() const;
  // The title and details the top bar shows for the loaded movie.
  QString titleForLoadedMovie() const;
  // A library video's title from its path inside the data bundle ("GROUP » clip", up to four parts);
  // any other file is titled by its full path.
  static QString titleForMovieFile(const QString &path, const QString &dataBundlePath, bool libraryVideo);
  QString detailsForLoadedMovie() const;
  // Refreshes the transport buttons' images for the window's look, the driven state and play state.
  void updateTransportButtonImages();
  void updateLoopButtonToCurrentLoopState();
  // The video's transform on the movie view (the drawing layout is the drawing code's).
  void updateVideoDisplayWithCurrentTransformsAndUpdateDrawings(bool updateDrawings);
  void setScrollOffset(const QPointF &offset, bool forceThroughNextLoad);
  void adjustZoomLevel();
  void adjustMovieVolume();

  // ---- Rotation, mirror, loop and volume (BRVMoviePlayerViewController_Settings.cpp) ----
  // Turns the video by `step` (+90 or -90) degrees; a result beyond ±359 is 0. Removes the drawings.
  void rotateVideo(int step);
  // The rotate button: clockwise, or the other way with Shift held.
  void rotateVideoFromButton();
  // A trackpad rotation: turns once per 0.5 s for at least 2 degrees; answers whether it turned.
  bool rotateWithEvent(double rotationDegrees, double timestampSeconds) override;
  void processModifierEvent(Qt::KeyboardModifiers modifiers);
  void flipMovie();
  // Removes every drawing, newest first, with its name from the drawing stack.
  void clearDrawings();
  void toggleLooping();
  void volumeDragEnded();

  // ---- Playhead and playback (BRVMoviePlayerViewController_Playback.cpp) ----
  void stepBack();
  void stepForwards();
  void playPause();
  void movePlayhead();
  void movePlayheadToProgress(double progress);
  // Seeks to `progress` once the player is ready, polling every 10 ms until `deadline` (or at once
  // without one); a new call replaces the previous wait. The seek comes whatever the player did in the
  // meantime (played, stepped or sought).
  void movePlayheadWhenReady(double progress, const std::optional<QDateTime> &deadline);
  bool isWaitingForStartPosition() const { return _startPositionPending; }
  // The position of the movie as a fraction: the start position still waiting for the player, else the
  // player's (0 without one).
  double playheadProgress() const;
  MediaTime currentPlayheadPosition() const;
  void setViewHidden(bool hidden);
  bool playingWhenHidden() const { return _playingWhenHidden; }
  bool playingWhenLibraryOverlayWasShown() const { return _playingWhenLibraryOverlayWasShown; }

protected:
  // ---- Marker handling's hooks (BRVMoviePlayerViewController_Markers.cpp) ----
  JQVideoMarkerView *markerStrip() const override;
  QWidget *tempoBox() const override;
  QLabel *tempoLabel() const override;
  QWidget *timecodeBox() const override;
  MediaTime playheadPosition() const override;
  AssetPtr movieAsset() const override;
  bool movieIsPlaying() const override;
  void togglePlayPause() override;
  void movePlayheadToMilliseconds(qint64 milliseconds) override;
  void setPlayheadSliderProgress(double progress) override;
  void refreshTimecodeLabel() override;
  void tempoBoxDidResize() override;

  void loadView() override;
  void awakeFromNib() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildOverlayBars(QWidget *host);
  void buildToolbar(QWidget *host);
  void layoutMovieChildren();
  void moveOverlays(bool visible, bool animated);
  void setTransportEnabled(bool enabled);
  void showEmptyState();
  void checkStartPosition(double progress, QDateTime deadline, quint64 wait);
  void applyStartPosition(double progress);
  QRectF viewRectOf(const QWidget *bar) const;
  void enableWatermarkOverlay(WatermarkViewLayoutMode mode);

  QPointer<BRVMovieView> _movieView;
  QPointer<BRVMoviePlayerToolbar> _movieToolbar;
  QPointer<WatermarkImageView> _watermarkView;
  QPointer<BRVOverlayView> _topOverlayView;
  QPointer<QLabel> _overlayVideoTitleTextField;
  QPointer<QLabel> _overlayVideoDetailsTextField;
  QPointer<BRVOverlayViewBottom> _bottomOverlayView;
  QPointer<TintableImageView> _overlayVolumeMinImageView;
  QPointer<TintableImageView> _overlayVolumeMaxImageView;
  QPointer<BRVSliderCell> _overlayVolumeSlider;
  QPointer<TintableButton> _overlayToggleLoopingButton;
  QPointer<TintableButton> _overlayRotateButton;
  QPointer<TintableImageView> _overlayZoomMinImageView;
  QPointer<TintableImageView> _overlayZoomMaxImageView;
  QPointer<BRVSliderCell> _overlayZoomSlider;
  QPointer<TintableButton> _stepBackButton;
  QPointer<TintableButton> _stepForwardsButton;
  QPointer<TintableButton> _playPauseButton;
  QPointer<BRVSliderCell> _playheadSlider;
  QPointer<JQVideoTextOverlayView> _timecodeContainerView;
  QPointer<QLabel> _timecodeLabel;
  QPointer<QWidget> _videoMarkerViewContainer;
  QPointer<JQVideoMarkerView> _videoMarkerView;
  QPointer<JQVideoTextOverlayView> _tempoContainerView;
  QPointer<QLabel> _tempoTextField;
  QPointer<QPropertyAnimation> _topAnimation;
  QPointer<QPropertyAnimation> _bottomAnimation;

  BRVMoviePlayerViewControllerDelegate *_delegate = nullptr;
  bool _isActivePlayer = false;
  bool _isOverlayVisible = false;
  bool _playingWhenHidden = false;
  bool _playingWhenLibraryOverlayWasShown = false;
  QPointer<WatermarkViewLayoutManager> _watermarkLayoutManager;
  qint64 _forcedZoomIndex = LLONG_MAX;
  QPointF _forcedScrollOffset;
  double _lastRotationEvent = 0;
  // Identifies the current start-position wait; an older one stops at its next check.
  quint64 _startPositionWait = 0;
  bool _startPositionPending = false;
  double _startPositionProgress = 0;
  ScopedObserver _redrawObserver;
  ScopedObserver _playObserver;
  ScopedObserver _pauseObserver;
};
