#pragma once

// The analysis workspace's controller: the right pane of the main window, holding the Video B pane
// on the left and the Video A pane on the right. It loads the layout "MovieAreaView" and stands in the
// main window's responder chain behind the library, so that every workspace menu action reaches it.

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/ViewController.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/window/MainWindowPanes.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVSplitView.h"
#include "workspace/MovieAreaViewControllerSplitViewDelegate.h"

#include <QImage>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class BRVSegmentedControl;
class MovieAreaTouchBar;
class QColorDialog;
class BRVCDVideo;
class QLabel;

namespace Ui {
class MovieAreaView;
}

// Posted (object nil) when the two-pane area may have moved or changed size; userInfo
// SplitViewLeftArea holds the area on the screens (a QRectF, see rectToCaptureInScreen).
inline const QString SplitViewDidResizeNotification = QStringLiteral("SplitViewDidResizeNotification");
inline const QString SplitViewLeftArea = QStringLiteral("SplitViewLeftArea");

// Which pane the playback commands drive.
enum class ActivePlayer : qint32 {
  ActivePlayerBoth = 0,
  ActivePlayerLeft = 1,
  ActivePlayerRight = 2,
  ActivePlayerNone = 3,
};

class MovieAreaViewController : public ViewController,
                                public MainWindowMovieArea,
                                public BRVMoviePlayerViewControllerDelegate {
  Q_OBJECT

public:
  explicit MovieAreaViewController(const QString &nibName = QStringLiteral("MovieAreaView"),
                                   QObject *parent = nullptr);
  ~MovieAreaViewController() override;

  // Registers this class as the main window's workspace pane (called once by the program's start-up).
  static void registerWithMainWindow();

  // Outlets of the layout (valid once the view is loaded).
  BRVSplitView *movieSplitView() const;
  QWidget *moviePlayerLeftView() const;
  QWidget *moviePlayerRightView() const;
  QWidget *toolPicker() const;
  QWidget *thicknessPicker() const;
  QWidget *colorPicker() const;
  QWidget *customColorPicker() const;
  QWidget *toolbarContainer() const;
  QLabel *recordingTimeLabel() const;
  // The two panes: left shows Video B, right Video A.
  BRVMoviePlayerViewController *moviePlayerLeft() const { return _moviePlayerLeft; }
  BRVMoviePlayerViewController *moviePlayerRight() const { return _moviePlayerRight; }
  // Shows a file from outside the library in a pane (a video object without a context), opened off the
  // main thread; a file that cannot be played leaves the pane as it is.
  void loadExternalFileIntoPane(bool leftPane, const QString &path);

  qint32 activePlayer() const override { return _activePlayer; }
  // Stores the value, sets the driven panes and shows them in their driven look; the workspace's view
  // then takes the keyboard focus.
  void setActivePlayer(qint32 activePlayer);
  QList<BRVMoviePlayerViewController *> activePlayerViewControllers() const;

  // ---- Active player and sync (MovieAreaViewController_Players.cpp) ----
  void toggleActivePlayer(const ActionSender &sender = {});
  void makeBothPlayersActive(const ActionSender &sender = {});
  void stepBackwardsInActivePlayer(const ActionSender &sender = {});
  void stepForwardsInActivePlayer(const ActionSender &sender = {});
  void playPauseActivePlayer(const ActionSender &sender = {});
  // Hands a change of the modifier keys to both panes (the rotate button follows Shift).
  void flagsChanged(Qt::KeyboardModifiers modifiers);

  // Pane callbacks: a change in one pane is copied to the other when both show the same video.
  void moviePlayerViewControllerDidChangeVolumeSettings(const Notification &notification) override;
  void moviePlayerViewControllerDidChangeLoopingSettings(const Notification &notification) override;
  void moviePlayerViewControllerDidChangeTransformSettings(const Notification &notification) override;
  void moviePlayerViewControllerDidClearDrawings(const Notification &notification) override;
  void moviePlayerViewControllerDidLoadVideo(const Notification &notification) override;

  // ---- Loading (MovieAreaViewController_Players.cpp) ----
  // Loads a library video into a pane: 0 when loading has started (the pane then has the video, its
  // volume, markers and start position), 1 when the file cannot be played (nothing changed).
  qint64 loadIntoLeftPlayerMovie(BRVCDVideo *video, const QUrl &atURL, double seekProgress, bool clearStack);
  qint64 loadIntoRightPlayerMovie(BRVCDVideo *video, const QUrl &atURL, double seekProgress, bool clearStack);
  // The same with the file opened off the main thread; `completion` gets the result.
  void loadIntoPlayerMovieAsynchronously(bool leftPane, BRVCDVideo *video, const QUrl &url,
                                         double seekProgress, bool clearStack,
                                         std::function<void(qint64)> completion);
  // The library's request: load, then make the pane active, or tell the user the file cannot be played.
  void handleLibraryLoadRequest(bool leftPane, const Notification &notification);
  void presentAlertForUnplayableVideo(BRVCDVideo *video);
  void movieViewReceivedDragNotification(const Notification &notification);
  qint32 preLockPlayer() const override { return _preLockPlayer; }
  bool paneMovieIsPlaying(bool leftPane) const override;
  void setPreLockPlayer(qint32 preLockPlayer) { _preLockPlayer = preLockPlayer; }

  bool screenRecordingInProgress() const override { return _screenRecordingInProgress; }
  void setScreenRecordingInProgress(bool inProgress) { _screenRecordingInProgress = inProgress; }
  ToolbarItem *screenRecorderToolbarItem() const { return _screenRecorderToolbarItem; }
  void setScreenRecorderToolbarItem(ToolbarItem *item) override;

  // The panes' drawing canvases arrive with the panes; a pane counts as visible while its host view
  // is not hidden.
  LayerPtr drawingCanvasLayerOfPane(bool leftPane) const override;
  bool isPaneVisible(bool leftPane) const override;

  // Drawing palette (MovieAreaViewController_Palette.cpp): the one place where a tool, thickness or
  // colour is chosen, from the pickers, the Tools menu, the Touch Bar or the launch-time replay.
  void setDrawingTool(const ActionSender &sender);
  void setLineThickness(const ActionSender &sender);
  void setLineColor(const ActionSender &sender);
  void setDrawingToolFromId(qint64 id);
  void setLineThicknessFromId(qint64 id);
  // `clickCount` 2 (a double-click on the custom swatch) also brings up the colour panel.
  void setLineColorFromId(qint64 id, int clickCount = 1);
  void setColorIdFromTouchBar(qint64 id) { setLineColorFromId(id); }
  // The colour panel's colour changed.
  void changeColor(const QColor &color);
  void enableToolboxItems(bool enabled);
  QImage colorButtonImageOfSize(const QSizeF &size, qint64 withColorID, bool rounded, bool drawBorder) const;
  MovieAreaTouchBar *movieAreaTouchBar() const { return _movieAreaTouchBar.get(); }
  BRVSegmentedControl *toolControl() const { return _toolControl; }
  BRVSegmentedControl *thicknessControl() const { return _thicknessControl; }
  BRVSegmentedControl *colorControl() const { return _colorControl; }
  BRVSegmentedControl *customColorControl() const { return _customColorControl; }
  // The one colour panel of the application (non-modal, with opacity).
  static QColorDialog *sharedColorPanel();

  // Markers, timecode and tempo, watermark (MovieAreaViewController_Markers.cpp). The marker
  // commands go to every driven pane.
  void addOrRemoveVideoMarker(const ActionSender &sender);
  void clearAllVideoMarkers(const ActionSender &sender);
  void goToNextVideoMarker(const ActionSender &sender);
  void goToPreviousVideoMarker(const ActionSender &sender);
  void showTimecodes(const ActionSender &sender);
  void showTempo(const ActionSender &sender);
  void showWatermarkEditor(const ActionSender &sender);
  bool eitherVideoPlayerHasMarkerAtCurrentTimeWithPosition(qint64 position) const;
  // Titles a marker item "Clear Marker n" or "Set Marker n" by its tag; always enabled.
  bool validateVideoMarkerMenuItem(MenuItem *item);

  // ---- Menus, toggles and validation (MovieAreaViewController_Menus.cpp) ----
  // Each workspace menu item is enabled exactly when its command can act.
  bool validateUserInterfaceItem(UserInterfaceItem *item) override;
  // Mirror the pane's video (it stays so: the flags are the video's); the sender's check mark follows.
  void flipLeftVideo(const ActionSender &sender);
  void flipRightVideo(const ActionSender &sender);
  // The grey display of both panes, saved as the user default.
  void toggleBlackAndWhiteMode(const ActionSender &sender = {});
  bool blackAndWhiteModeIsEnabled() const;
  // The two-pane area (the two movie views and the divider between them) in the coordinates of the
  // main window's content view; a collapsed pane leaves the other one and the divider.
  QRectF rectOfRecordingArea() const;
  // The same area on the screens: global coordinates, origin at the top left of the primary screen.
  QRectF rectToCaptureInScreen() const;
  // Everything the user sees of the two-pane area (frames, drawings, badges and boxes over them),
  // rendered from our own widgets and layers at the screen's device pixel ratio; null when there is
  // no area to render.
  QImage videoAreaScreenshotImage() const;
  // Posts SplitViewDidResizeNotification with the area on the screens.
  void splitViewLayoutDidChange(const Notification &notification = Notification());
  // During a screen recording Record Analysis acts as the recorder's button; whoever runs the
  // recording says whether that button can be pressed now.
  void setScreenRecorderButtonEnabledQuery(std::function<bool()> query) {
    _screenRecorderButtonEnabled = std::move(query);
  }

  // ---- Clone and swap (MovieAreaViewController_CloneSwap.cpp) ----
  // Copy Video B to A, Copy Video A to B: the video at its playhead, zoom and scroll, and copies of
  // its drawings under new names. Swap Videos exchanges the panes, drawings and their names included.
  // The files are opened off the main thread; the panes change in one step once both are open, and
  // not at all when a file can no longer be played.
  void cloneBtoA(const ActionSender &sender = {});
  void cloneAtoB(const ActionSender &sender = {});
  void swapVideoPanes(const ActionSender &sender = {});
  // A clone or swap is opening its files.
  bool paneTransferInProgress() const { return _paneTransfers > 0; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void loadView() override;
  void awakeFromNib() override;

private:
  void setUpPalette();
  void setUpMarkersAndWatermark();
  void setUpMenus();
  void flipPane(bool leftPane, const ActionSender &sender);
  // One pane's half of a clone or swap, once its file has been opened off the main thread.
  struct OpenedFile {
    QUrl url;
    AssetPtr asset;
    bool playable = false;
  };
  void openFilesThen(const QList<QUrl> &urls, std::function<void(const QList<OpenedFile> &)> done);
  void clonePane(bool fromLeft);
  void finishClone(bool fromLeft, const OpenedFile &file);
  void finishSwap(const QUrl &leftURL, const QUrl &rightURL, const QList<OpenedFile> &files);
  // Video objects of files from outside the library stay alive while a pane or its view shows them
  // (after a clone or swap, two panes may share one).
  void keepTransientVideos();
  void releaseUnusedTransientVideos();
  // The marker items, by the markers of the active panes.
  bool validateMarkerItem(UserInterfaceItem *item);
  ScopedObserver _markerObserver;
  void paintPaletteSwatches();

  // The Video B | Video A split: the panes go into it, its delegate limits them, and the divider starts
  // in the middle unless the user placed it before (MovieAreaViewController_SplitView.cpp).
  void setUpSplitView();

  std::unique_ptr<Ui::MovieAreaView> _form;
  MovieAreaViewControllerSplitViewDelegate _splitViewDelegate;
  std::unique_ptr<MovieAreaTouchBar> _movieAreaTouchBar;
  BRVSegmentedControl *_toolControl = nullptr;
  BRVSegmentedControl *_thicknessControl = nullptr;
  BRVSegmentedControl *_colorControl = nullptr;
  BRVSegmentedControl *_customColorControl = nullptr;
  std::vector<ScopedObserver> _paletteObservers;
  qint32 _activePlayer = static_cast<qint32>(ActivePlayer::ActivePlayerNone);
  qint32 _preLockPlayer = 0;
  bool _screenRecordingInProgress = false;
  QPointer<ToolbarItem> _screenRecorderToolbarItem;
  QPointer<BRVMoviePlayerViewController> _moviePlayerLeft;
  QPointer<BRVMoviePlayerViewController> _moviePlayerRight;
  void subscribeToPaneNotifications();
  void stepActivePanes(bool forwards);
  void tieSyncedClocks();
  void sendUpdatePlaybackMenuItemTitles();
  void sendFlipMenuItemStatus(bool leftPane);
  BRVMoviePlayerViewController *otherPane(const Notification &notification, bool *fromLeft) const;
  void finishLoad(BRVMoviePlayerViewController *pane, BRVCDVideo *video, double seekProgress);
  // Loads `atURL` into `pane` now; on 0 the pane gets the video, its volume, markers and start.
  qint64 loadIntoPane(BRVMoviePlayerViewController *pane, BRVCDVideo *video, const QUrl &atURL,
                      double seekProgress, bool clearStack);
  QList<QPointer<BRVMoviePlayerViewController>> _activePlayerViewControllers;
  std::vector<ScopedObserver> _paneObservers;
  std::vector<std::unique_ptr<BRVCDVideo>> _transientVideos;
  std::vector<ScopedObserver> _areaObservers;
  std::function<bool()> _screenRecorderButtonEnabled;
  int _paneTransfers = 0;
};
