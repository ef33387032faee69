#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/layers/ImageFilter.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/media/Asset.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/window/LibraryPaneNotifications.h"
#include "workspace/BRVMovieViewLayers.h"
#include "workspace/BRVShapeLayer.h"

#include "platform/foundation/NotificationCenter.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class BRVCDVideo;
class QMimeData;
class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;

// Posted (object: the movie view) when the user presses into a view with content.
inline const QString MovieViewWasActivatedNotification = QStringLiteral("MovieViewWasActivatedNotification");
// Posted by a movie view (object: the view) when its player item became ready.
inline const QString MovieDidLoadIntoPlayerNotification =
    QStringLiteral("MovieDidLoadIntoPlayerNotification");
// Posted (object nil) when a movie view was cleared.
inline const QString MovieDidUnloadFromPlayerNotification =
    QStringLiteral("MovieDidUnloadFromPlayerNotification");
// Posted with the playhead (a double from 0 to 1) as object while playing and after each step.
inline const QString PlayheadSliderDidChangeValueNotification =
    QStringLiteral("PlayheadSliderDidChangeValueNotification");
// Posted (object: the view) after a video dragged from the library started loading.
inline const QString BRVMovieViewDidLoadMovieFromDragNotification =
    QStringLiteral("BRVMovieViewDidLoadMovieFromDragNotification");

// What the movie view tells its pane. Every message is optional: the defaults do nothing.
class BRVMovieViewDelegate {
public:
  virtual ~BRVMovieViewDelegate() = default;
  // A pinch or smart magnify asks for another zoom level; the pane moves its slider and sets the
  // view's zoomLevelIndex.
  virtual void setZoomLevelIndex(qint64 index, bool forceThroughNextLoad) {
    (void)index;
    (void)forceThroughNextLoad;
  }
  // The player item became ready (the notification is the one posted right after).
  virtual void movieDidLoadIntoPlayer(const Notification &notification) { (void)notification; }
  // The player item failed: the view shows "Cannot load video." and nothing plays.
  virtual void movieDidFailToLoadIntoPlayer(const Notification &notification) { (void)notification; }
  // The view was cleared.
  virtual void movieDidUnloadFromPlayer(const Notification &notification) { (void)notification; }
  // The play state may have changed; `playing` is movieIsPlaying() at that moment.
  virtual void movieDidPlayPause(bool playing) { (void)playing; }
  // The playhead moved (object: the fraction of the duration as a double).
  virtual void playheadSliderDidChangeValue(const Notification &notification) { (void)notification; }
  // A trackpad rotation over the view (degrees of this event, its time in seconds since system start);
  // answers whether it turned the video.
  virtual bool rotateWithEvent(double rotationDegrees, double timestampSeconds) {
    (void)rotationDegrees;
    (void)timestampSeconds;
    return false;
  }
  // A drop handed the pane a new video object (after its file started loading).
  virtual void setVideoMO(BRVCDVideo *video) { (void)video; }
  // The hand tool hovers over a movie (YES) or stopped doing so (NO).
  virtual void overlayViewsDidBecomeVisible(bool visible) { (void)visible; }
  // Frames of the pane's two overlay bars in the view's coordinates: while the pointer rests on one
  // the bars stay up, and a hand-tool drag over them does not pan. A delegate without bars answers
  // false to the first.
  virtual bool hasOverlayViewRects() const { return false; }
  virtual QRectF topOverlayViewRect() const { return {}; }
  virtual QRectF bottomOverlayViewRect() const { return {}; }
};

// The layer-hosting view of one player pane: a scroll layer that shows a window onto a container
// holding the player layer and the drawing canvas. A layout pass, run whenever the scroll layer is
// marked for display, fits the movie at one of five zoom levels, centres it, takes a quarter-turned
// video into account and keeps the scroll position inside the movie.
class BRVMovieView : public LayerHostWidget, public LayerDelegate {
  Q_OBJECT
public:
  explicit BRVMovieView(QWidget *parent = nullptr);
  ~BRVMovieView() override;

  // Registers the defaults that choosing a line colour reads (once per process).
  static void initialize();
  // Builds the layer tree and the zoom state; the constructor runs it, later calls do nothing.
  void awakeFromNib();

  BRVMovieViewDelegate *delegate() const { return _delegate; }
  // Not owned: the pane clears it before it goes.
  void setDelegate(BRVMovieViewDelegate *delegate) { _delegate = delegate; }
  bool acceptsFirstResponder() const { return true; }

  // Drawing state of new drawings.
  int activeTool() const { return _activeTool; }
  QColor drawingLineColor() const { return _drawingLineColor; }
  void setDrawingLineColor(const QColor &color) { _drawingLineColor = color; }
  QColor shadowColor() const { return _shadowColor; }
  void setShadowColor(const QColor &color) { _shadowColor = color; }
  double drawingLineThickness() const { return _drawingLineThickness; }
  void setDrawingLineThickness(double thickness) { _drawingLineThickness = thickness; }

  // Drawing input (BRVMovieView_Drawing.cpp). The tool is the palette's tool id - 1: 0 hand, 1 line,
  // 2 arrow, 3 rectangle, 4 oval, 5 angle, 6 scribble. Modifiers: Shift constrains, Alt draws from
  // the centre, Ctrl at release inverts the degree-label preference of that drawing.
  void setActiveTool(int tool);
  void resetCursorRects();
  void changeDrawingTool(const Notification &notification);
  void changeLineColor(const Notification &notification);
  void changeLineThickness(const Notification &notification);
  bool dragging() const { return _dragging; }
  void setDragging(bool dragging) { _dragging = dragging; }
  // The drawing in progress, while it is still on this view's canvas (an undo, a clear or a load
  // may have taken it away); null otherwise.
  BRVShapeLayerPtr drawingLayer();
  // Forgets the drawing in progress (it stays on the canvas as it is).
  void resetDrawingInProgress();
  static QPointF makeSquareShapeFromBasePoint(const QPointF &base, const QPointF &toNewPoint);
  // The canvas as an sRGB bitmap of its whole pixels; null without a video object.
  QImage drawingCanvasImageRepresentation() const;
  // The mouse handlers with a point in view coordinates (y up) and the event's modifiers.
  void mouseDownAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers);
  void mouseDraggedAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers);
  void mouseUpAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers);
  void mouseMovedAt(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers);

  // Zoom.
  const QList<qint64> &zoomLevels() const { return _zoomLevels; }
  qint64 zoomLevelIndex() const { return _zoomLevelIndex; }
  // Does not lay out: whoever sets it marks the scroll layer for display.
  void setZoomLevelIndex(qint64 index) { _zoomLevelIndex = index; }
  double magnificationTotal() const { return _magnificationTotal; }
  void setMagnificationTotal(double total) { _magnificationTotal = total; }
  double magnificationDelta() const { return _magnificationDelta; }

  // What is shown.
  BRVCDVideo *videoMO() const { return _videoMO; }
  void setVideoMO(BRVCDVideo *video);
  AssetPtr asset() const { return _asset; }
  void setAsset(const AssetPtr &asset);
  bool hasContent() const { return _asset != nullptr; }

  // ---- Loading and playback (BRVMovieView_Playback.cpp) ----
  // 0: loading has started (the caller then hands over the video object); 1: the file cannot be
  // played (logged; nothing changed).
  qint64 loadMovieAtURL(const QUrl &url, bool clearStack);
  // The same, with the file opened on a worker thread so that a large movie never holds up the
  // interface; `completion` runs on the main thread with the result once the load has started or
  // failed. A later load (of either kind) supersedes one still opening: its completion never runs.
  void loadMovieAtURLAsynchronously(const QUrl &url, bool clearStack,
                                    std::function<void(qint64 result)> completion);
  // Loads an asset the caller opened off the main thread (`playable`: its isPlayable answer there);
  // the same results as loadMovieAtURL, and it supersedes an asynchronous load still opening.
  qint64 loadOpenedAsset(const QUrl &url, const AssetPtr &asset, bool playable, bool clearStack);
  // Empties the view and shows the hint.
  void clearMovie();
  void playPauseMovie();
  void stepMovieForwards();
  void stepMovieBackwards();
  void setPlayheadToMilliseconds(qint64 ms);
  // Seeks to a fraction of the duration.
  void setPlayheadTo(double progress);
  bool contentIsImage() const;
  bool movieIsPlaying() const;
  // The item failed to load ("Cannot load video." is shown).
  bool movieFailedToLoad() const;
  // The shown file. When the library has moved the video's file since it was loaded (its lesson moved
  // to another day, its folder was renamed or changed kind), the video's new location: the player
  // goes on with the file it opened, and whatever reopens, exports or deletes the video finds it.
  QUrl movieURL() const;
  Player *player() const { return _player.data(); }
  PlayerItemPtr playerItem() const { return _playerItem; }
  void setPlayerItem(const PlayerItemPtr &item);
  void removePlayerStatusObserver();
  void resetPlayerState();
  void handlePlayerItemStateChanged();
  // Reports the position to the delegate and posts it.
  void updateMovieCurrentTime();
  void removeMovieIfLoaded(const Notification &notification);
  void updateTrimmedVideo(const Notification &notification);
  QTimer *playbackTimer() const { return _playbackTimer; }
  bool isObservingPlayerItemState() const { return _isObservingPlayerItemState; }

  // ---- Drag and drop (BRVMovieView_Drop.cpp) ----
  // Exactly one file, and it is an image or a movie or sound file.
  static bool draggedFilesAreValid(const QList<QUrl> &urls);
  // Whether a drag with this data is taken (`copy`: the source allows copying).
  static bool acceptsDrag(const QMimeData *data, bool copy);
  bool performDragOperation(const QMimeData *data, bool copy);
  void setupNewVideoManagedObjectForDragWithPath(const QString &path);
  void handleVideoManagedObjectDragWithURI(const QUrl &uri);
  // The dragged image shown now (a file in Caches), or empty.
  QString draggedImagePath() const;
  // Files that exist only to be shown (a dragged image's TIFF, a copy made for playback in the
  // staging folder) are removed once no movie view shows them; two panes may show one after a copy.
  // While a transfer lives (a swap moving files between views), files let go of wait for its end.
  class FileTransfer {
  public:
    FileTransfer();
    ~FileTransfer();
    FileTransfer(const FileTransfer &) = delete;
    FileTransfer &operator=(const FileTransfer &) = delete;
  };
  // Hands over the video object made for the last drop from outside the library (null when there is
  // none), for an owner that keeps it alive while another pane shows it too.
  std::unique_ptr<BRVCDVideo> takeTransientVideo() { return std::move(_transientVideo); }

  // ---- Hint badge, centred message and overlay hover (BRVMovieView_Hint.cpp) ----
  void generateHintLayerWithLetter(const QString &letter);
  void createHintLayerWithLetter(const QString &letter);
  void updateHintLayerForCurrentAppearance();
  void setHintLayerLightModeColors();
  void setHintLayerDarkModeColors();
  void viewDidChangeEffectiveAppearance();
  // The first layer of that name below `layer` (direct sublayers first), or null.
  static LayerPtr sublayerOf(const Layer *layer, const QString &named);
  // The angle tool's temporary tracking of plain moves (the view tracks them anyway for the hover).
  bool hasAngleTrackingArea() const { return _trackingArea; }
  LayerPtr createCenteredTextDisplayOverlayLayerwithString(const QString &string);
  void removeCenteredTextDisplayOverlayLayer();
  // The centred message's text, empty when none is shown.
  QString centeredMessage() const;
  void mouseEntered(const QPointF &viewPoint);
  void mouseExited();
  void mouseMoved(const QPointF &viewPoint);
  void overlayTimerFired();
  QTimer *overlayTimer() const { return _overlayTimer; }
  void setOverlayTimer(QTimer *timer);

  static const QColor &clearColour();
  static const QColor &hintBackground();
  static const QColor &drawingColour();
  static const QColor &darkDrawingColour();
  static const QColor &lightDrawingColour();
  static const QColor &hintBackgroundDarkMode();
  static const QColor &drawingColourDarkMode();
  static const QColor &darkDrawingColourDarkMode();
  static const QColor &lightDrawingColourDarkMode();

  // Layers.
  std::shared_ptr<BRVLayer> hintLayer() const { return _hintLayer; }
  std::shared_ptr<BRVScrollLayer> scrollLayer() const { return _scrollLayer; }
  std::shared_ptr<BRVContainerLayer> movieAndDrawingContainerLayer() const {
    return _movieAndDrawingContainerLayer;
  }
  std::shared_ptr<BRVAVPlayerLayer> playerLayer() const { return _playerLayer; }
  std::shared_ptr<BRVLayer> drawingCanvasLayer() const { return _drawingCanvasLayer; }

  // Layer makers: each makes its layer, keeps it in its field and returns it.
  std::shared_ptr<BRVScrollLayer> createScrollLayer();
  std::shared_ptr<BRVContainerLayer> createMovieAndDrawingLayerContainer();
  std::shared_ptr<BRVAVPlayerLayer> createplayerLayer();
  std::shared_ptr<BRVLayer> createDrawingCanvasLayer();
  std::shared_ptr<BRVLayer> createHintLayer();

  // Runs the layout pass when the scroll layer displays; draws nothing.
  bool drawLayer(Layer *layer, QPainter *inContext) override;

  // Gestures: a pinch (magnification since the last event), a two-finger double tap, and the wheel.
  void magnifyWithEvent(QNativeGestureEvent *event);
  void magnifyBy(double magnification);
  void smartMagnifyWithEvent(QNativeGestureEvent *event);
  // Pans a movie larger than the view; otherwise the event travels on (it stays ignored).
  void scrollWheel(QWheelEvent *event);
  void scrollBy(const QPointF &scrollingDelta);

  // The grey display of the picture; drawings keep their colours.
  void setBlackAndWhiteModeEnabled(bool enabled);
  bool blackAndWhiteModeIsEnabled() const;
  void prepareBlackAndWhiteFilter();
  ImageFilterPtr blackAndWhiteFilter() const { return _blackAndWhiteFilter; }

  // The part of the player layer the scroll layer shows, in the player layer's coordinates.
  QRectF visibleMovieRect() const;
  QRectF movieBounds() const;
  // The view's point (0, 0) (its bottom-left corner) in the window's y-up coordinates.
  QPointF originPointInWindow() const;

  // Colours shared by every movie view, made once.
  static const QColor &black();
  static const QColor &white();
  static const QColor &overlayBackground();

protected:
  bool event(QEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void layoutMovieLayers();
  QSizeF layoutBaseSize() const;
  QSizeF movieNaturalSize() const;
  bool videoIsTurned() const;
  QPointF clampedScrollOrigin(const QPointF &origin) const;
  void markScrollLayerForDisplay();
  void setUpDrawingInput();
  QPointF drawingPointForViewPoint(const QPointF &viewPoint) const;
  QPointF shiftConstrainedPoint(BRVShapeLayer &drawing, const QPointF &point, bool dragForm,
                                bool option) const;
  void extendDrawing(const QPointF &viewPoint, Qt::KeyboardModifiers modifiers);
  void panWithHandTool(const QPointF &viewPoint);
  void setTrackingArea(bool tracking);
  void removeAllDrawings(bool tellStack);
  void stepMovieByFrames(int count);
  void loadDroppedFile(const QString &path, bool draggedImage);
  // This view no longer shows `path`: a file that exists only to be shown goes when no view shows it.
  static void letGoOfFile(const QString &path);
  void joinShownFiles();
  void leaveShownFiles();
  static bool anyViewShows(const QString &path);
  qint64 loadProbedAsset(const QUrl &url, const AssetPtr &asset, bool playable, bool clearStack);
  void startPlaybackTimer();
  void showHoverOverlays(const QPointF &viewPoint);
  void subscribeToLibraryNotifications();

  BRVMovieViewDelegate *_delegate = nullptr;
  int _activeTool = 0;
  QColor _drawingLineColor;
  QColor _shadowColor;
  double _drawingLineThickness = 0;
  QList<qint64> _zoomLevels;
  qint64 _zoomLevelIndex = 0;
  double _magnificationTotal = 0;
  double _magnificationDelta = 0.5;
  BRVCDVideo *_videoMO = nullptr;
  AssetPtr _asset;
  std::shared_ptr<BRVLayer> _hintLayer;
  std::shared_ptr<BRVScrollLayer> _scrollLayer;
  std::shared_ptr<BRVContainerLayer> _movieAndDrawingContainerLayer;
  std::shared_ptr<BRVAVPlayerLayer> _playerLayer;
  std::shared_ptr<BRVLayer> _drawingCanvasLayer;
  ImageFilterPtr _blackAndWhiteFilter;
  bool _awake = false;
  BRVShapeLayerPtr _drawingLayer;
  // Where the pointer last took the drawing in progress, and the modifiers held then.
  QPointF _lastDrawingViewPoint;
  Qt::KeyboardModifiers _lastDrawingModifiers;
  QPointF _dragStartPoint;
  bool _dragging = false;
  bool _trackingArea = false;
  bool _trackingBefore = false;
  std::vector<ScopedObserver> _paletteObservers;
  QUrl _movieURL;
  QPointer<Player> _player;
  PlayerItemPtr _playerItem;
  QMetaObject::Connection _statusConnection;
  QMetaObject::Connection _rateConnection;
  bool _isObservingPlayerItemState = false;
  bool _itemFailed = false;
  QPointer<QTimer> _playbackTimer;
  QPointer<QTimer> _overlayTimer;
  bool _darkHint = false;
  quint64 _loadGeneration = 0;
  std::unique_ptr<BRVCDVideo> _transientVideo;
};
