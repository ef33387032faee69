#pragma once

// The main window: the library on the left and the workspace on the right in one split, the
// toolbar, the responder chain through both panes' controllers, the drawing-layer names, and the
// lock on size, split and toolbar while the workspace records the screen.

#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"
#include "shell/window/MainWindowControllerSplitViewDelegate.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class BRVMainWindow;
class BRVMainWindowSplitView;
class QLabel;

namespace Ui {
class MainWindow;
}

// Posted (no object, no userInfo) when the main window gains or loses main status or is miniaturised
// or restored: the workspace's custom-drawn views redraw in their active or inactive look.
inline const QString CustomViewsNeedRedrawingNotification =
    QStringLiteral("CustomViewsNeedRedrawingNotification");

class MainWindowController : public WindowController {
  Q_OBJECT

public:
  explicit MainWindowController(const QString &windowNibName = QStringLiteral("MainWindow"),
                                QObject *parent = nullptr);
  ~MainWindowController() override;

  // Outlets of the layout (valid once the window is loaded).
  QWidget *libraryView() const;
  QWidget *movieAreaView() const;
  QLabel *resizeHandle() const;
  BRVMainWindowSplitView *splitView() const;
  Toolbar *mainToolbar() const { return _mainToolbar; }
  ToolbarItem *exportToolbarItem() const { return _exportToolbarItem; }
  ToolbarItem *recordToolbarItem() const { return _recordToolbarItem; }
  MainWindowControllerSplitViewDelegate *splitViewDelegate() { return &_splitViewDelegate; }
  BRVMainWindow *mainWindow();

  // The two pane controllers, made when the window loads (see MainWindowPanes.h).
  ViewController *libraryViewController() const { return _libraryViewController; }
  ViewController *movieAreaViewController() const { return _movieAreaViewController; }
  void setMovieAreaViewController(ViewController *controller);

  bool validateUserInterfaceItem(UserInterfaceItem *item) override;

  // Actions.
  void showHideLibrary(const ActionSender &sender);
  // `sender` holds a boolean.
  void setExportToolbarItemEnabled(const ActionSender &sender);
  // `sender` holds a boolean: NO when a screen recording starts, YES when it has ended.
  void enableShowHideMenuItem(const ActionSender &sender);

  void refreshLibraryDisplay();
  void refreshLibraryData();

  // Drawing-layer names: "LayerNumber%ld" with a counter that only grows, kept oldest first.
  QString getLayerNameAndAddLayerToStack();
  void removeStackItemNamed(const QString &name);
  // Undo of the newest drawing still on a visible pane, and removal of every drawing of the visible
  // panes (menu actions).
  void removeLastStackItem(const ActionSender &sender);
  void removeAllStackItems(const ActionSender &sender);
  QStringList drawingLayerStack() const { return _drawingLayerStack; }
  qint64 drawingLayerStackCounter() const { return _drawingLayerStackCounter; }

  // Window delegate.
  void windowDidBecomeMain(const Notification &notification) override;
  void windowDidResignMain(const Notification &notification) override;
  void windowDidMiniaturize(const Notification &notification) override;
  void windowDidDeminiaturize(const Notification &notification) override;
  void windowDidResize(const Notification &notification) override;
  QSize windowWillResize(AppWindow *sender, const QSize &toSize) override;
  bool windowShouldZoom(AppWindow *sender, const QRect &toFrame) override;

protected:
  void loadWindow() override;
  void awakeFromNib() override;
  void windowDidLoad() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool screenRecordingInProgress() const;
  void placeView(QWidget *view, QWidget *placeholder);
  void placeResizeHandle();

  std::unique_ptr<Ui::MainWindow> _form;
  MainWindowControllerSplitViewDelegate _splitViewDelegate;
  QPointer<Toolbar> _mainToolbar;
  QPointer<ToolbarItem> _exportToolbarItem;
  QPointer<ToolbarItem> _recordToolbarItem;
  QPointer<ViewController> _libraryViewController;
  QPointer<ViewController> _movieAreaViewController;
  QStringList _drawingLayerStack;
  qint64 _drawingLayerStackCounter = 0;
  bool mEnableShowHideMenuItem = true;
  // The window's size before the resize being asked for: the platform reports a user resize after it
  // happened, so the locked size must be remembered.
  QSize _lastFrameSize;
};
