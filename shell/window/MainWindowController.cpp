/*
 * Builds the main window from its layout, fills its two panes and links their controllers into the
 * responder chain. The steps depend on each other: loadWindow makes the window and form,
 * awakeFromNib wires the split and toolbar, and windowDidLoad then creates the panes and places
 * their views. Menu and toolbar messages arrive by name at the handlers registered in the
 * constructor. The later methods share two pieces of state: the list of drawing layer names, which
 * the remove actions consume, and the lock held during a screen recording, which keeps window
 * size, divider and toolbar as they are.
 */
#include "shell/window/MainWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/ViewController.h"
#include "shell/window/BRVMainWindow.h"
#include "shell/window/BRVMainWindowSplitView.h"
#include "shell/window/MainWindowPanes.h"
#include "shell/window/MainWindowToolbar.h"

#include "ui_MainWindow.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const QString kShowHideLibrary = QStringLiteral("showHideLibrary:");
const QString kRemoveLastStackItem = QStringLiteral("removeLastStackItem:");
const QString kRemoveAllStackItems = QStringLiteral("removeAllStackItems:");

QPixmap resizeHandlePixmap(const QPalette &palette, qreal devicePixelRatio) {
  // Sized in device pixels, 32 by 32 at a ratio of 2, while the painter below keeps working in 16
  // by 16 logical units.
  QPixmap pixmap(QSize(16, 16) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QPen(palette.color(QPalette::Dark), 1));
  for (int x : {5, 8, 11}) {
    // The 0.5 puts the line on the middle of a pixel column: x = 5 is drawn at 5.5, covering 5 to
    // 6.
    painter.drawLine(QPointF(x + 0.5, 4), QPointF(x + 0.5, 12));
  }
  return pixmap;
}

// A pane controller that could not be made (no factory registered): an empty view keeps the
// window usable, and the log says why.
ViewController *makeEmptyPane(MainWindowController *owner, const QString &nibName) {
  qWarning("No view controller registered for the main window pane %s", qPrintable(nibName));
  return new ViewController(nibName, owner);
}

} // namespace

MainWindowController::MainWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {
  // The window comes back where the user left it; a screen recording clears the name for the rest of
  // the run.
  setWindowFrameAutosaveName(QStringLiteral("MainWindow"));
  // validateUserInterfaceItem compares against the same constants, so a renamed action has to
  // change in both places.
  registerAction(kShowHideLibrary, this, &MainWindowController::showHideLibrary);
  registerAction(QStringLiteral("setExportToolbarItemEnabled:"), this,
                 &MainWindowController::setExportToolbarItemEnabled);
  registerAction(QStringLiteral("enableShowHideMenuItem:"), this,
                 &MainWindowController::enableShowHideMenuItem);
  registerAction(kRemoveLastStackItem, this, &MainWindowController::removeLastStackItem);
  registerAction(kRemoveAllStackItems, this, &MainWindowController::removeAllStackItems);
}

MainWindowController::~MainWindowController() {
  // The window, and with it the split, outlives this part of the controller (the base class deletes
  // it): the split must not call the delegate member once it is gone.
  if (BRVMainWindowSplitView *split = splitView()) {
    split->setDelegate(nullptr);
  }
  if (QWidget *pane = libraryView()) {
    // The filter goes too, so that a resize of the pane during teardown does not come back to this
    // controller.
    pane->removeEventFilter(this);
  }
}

// This and the next three accessors answer null until the form exists and the window counts as
// loaded. awakeFromNib uses them unchecked, so it must not run earlier.
QWidget *MainWindowController::libraryView() const {
  return _form && isWindowLoaded() ? _form->libraryView : nullptr;
}

QWidget *MainWindowController::movieAreaView() const {
  return _form && isWindowLoaded() ? _form->movieAreaView : nullptr;
}

QLabel *MainWindowController::resizeHandle() const {
  return _form && isWindowLoaded() ? _form->resizeHandle : nullptr;
}

BRVMainWindowSplitView *MainWindowController::splitView() const {
  return _form && isWindowLoaded() ? _form->splitView : nullptr;
}

BRVMainWindow *MainWindowController::mainWindow() {
  return qobject_cast<BRVMainWindow *>(window());
}

void MainWindowController::setMovieAreaViewController(ViewController *controller) {
  // Only the pointer changes: the view is not placed and the responder chain is not relinked, as
  // windowDidLoad does for the controllers it makes.
  _movieAreaViewController = controller;
}

void MainWindowController::loadWindow() {
  auto *window = new BRVMainWindow;
  _form = std::make_unique<Ui::MainWindow>();
  // The form is filled before setWindow hands the window over, so whatever that call sets off
  // finds the widgets in place.
  _form->setupUi(window);
  setWindow(window);
}

void MainWindowController::awakeFromNib() {
  AppWindow *window = this->window();

  // The split and its delegate, whose outlets the layout names.
  BRVMainWindowSplitView *split = splitView();
  _splitViewDelegate.setSplitView(split);
  _splitViewDelegate.setSplitViewLeftView(libraryView());
  _splitViewDelegate.setSplitViewRightView(movieAreaView());
  _splitViewDelegate.setResizeHandle(resizeHandle());
  // The library goes in first: showHideLibrary and the menu validation take the first subview for
  // the library.
  split->addSubview(libraryView());
  split->addSubview(movieAreaView());
  // Attached last, when the delegate already knows its split, both views and the handle.
  split->setDelegate(&_splitViewDelegate);
  resizeHandle()->setPixmap(resizeHandlePixmap(window->palette(), window->devicePixelRatioF()));
  libraryView()->installEventFilter(this);

  _mainToolbar = MainWindowToolbar::makeToolbar(this);
  // Both items are kept for later: setExportToolbarItemEnabled switches this one, and
  // windowDidLoad hands the other to the movie area.
  _exportToolbarItem = _mainToolbar->itemWithIdentifier(MainWindowToolbar::kExportItemIdentifier);
  _recordToolbarItem = _mainToolbar->itemWithIdentifier(MainWindowToolbar::kRecordAnalysisItemIdentifier);
  // Nothing to export until the workspace says a pane has content.
  _exportToolbarItem->setEnabled(false);
  window->setToolbar(_mainToolbar);
  // On Linux the menu bar lives in the main window.
  window->setShowsMainMenu(true);

  // The window starts unlocked; enableShowHideMenuItem later changes these switches together.
  mEnableShowHideMenuItem = true;
  split->setResizingIsAllowed(true);
  // Comes after setToolbar, because the setter behind this property also decides whether the
  // toolbar can be moved.
  window->setProperty("lockDownWindowElements", false);
  window->setTitle(Bundle::mainBundle().objectForInfoDictionaryKey(BundleNameKey).toString());
}

void MainWindowController::windowDidLoad() {
  _drawingLayerStack.clear();
  _drawingLayerStackCounter = 0;

  const MainWindowPanes::Factory libraryFactory = MainWindowPanes::libraryViewControllerFactory();
  _libraryViewController =
      libraryFactory ? libraryFactory(this) : makeEmptyPane(this, QStringLiteral("LibraryView"));
  placeView(_libraryViewController->view(), libraryView());

  const MainWindowPanes::Factory movieAreaFactory = MainWindowPanes::movieAreaViewControllerFactory();
  _movieAreaViewController =
      movieAreaFactory ? movieAreaFactory(this) : makeEmptyPane(this, QStringLiteral("MovieAreaView"));
  if (auto *movieArea = dynamic_cast<MainWindowMovieArea *>(_movieAreaViewController.data())) {
    movieArea->setScreenRecorderToolbarItem(_recordToolbarItem);
  }
  placeView(_movieAreaViewController->view(), movieAreaView());

  // Window controller, library, workspace, then whatever followed the window controller before.
  // This replaces the workspace's link to its left pane: the panes are not in the chain.
  Responder *formerNext = nextResponder();
  // formerNext was read first, since this call overwrites the link to the rest of the chain. An
  // action the library does not take goes on to the movie area and then to formerNext.
  setNextResponder(_libraryViewController);
  _libraryViewController->setNextResponder(_movieAreaViewController);
  _movieAreaViewController->setNextResponder(formerNext);
}

// Makes the view fill its placeholder and follow its size. Call it once per placeholder, as a
// QWidget accepts a single layout.
void MainWindowController::placeView(QWidget *view, QWidget *placeholder) {
  view->setGeometry(placeholder->rect());
  auto *layout = new QVBoxLayout(placeholder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view);
  // The view just added may lie over the resize handle, which therefore has to be placed and
  // raised again.
  if (placeholder == libraryView()) {
    placeResizeHandle();
  }
}

void MainWindowController::placeResizeHandle() {
  QLabel *handle = resizeHandle();
  QWidget *pane = libraryView();
  if (!handle || !pane) {
    return;
  }
  // Bottom right corner in the pane's coordinates: a 240 by 600 pane and a 16 by 16 handle give
  // (224, 584).
  handle->move(pane->width() - handle->width(), pane->height() - handle->height());
  handle->raise();
  if (BRVMainWindowSplitView *split = splitView()) {
    split->updateDividerAreas();
  }
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event) {
  // When a resize event arrives the pane already has its new size, so placeResizeHandle can read
  // it directly. The event is only observed and still goes to the base class.
  if (watched == libraryView() && event->type() == QEvent::Resize) {
    placeResizeHandle();
  }
  return WindowController::eventFilter(watched, event);
}

bool MainWindowController::validateUserInterfaceItem(UserInterfaceItem *item) {
  if (!item) {
    return false;
  }
  const QString action = item->action();
  if (action == kShowHideLibrary) {
    if (!mEnableShowHideMenuItem) {
      return false;
    }
    // value(0) copes with an empty list, where first() would not.
    const bool collapsed = splitView() && splitView()->isSubviewCollapsed(splitView()->subviews().value(0));
    // Validation also renames the item, so its title matches what the next click will do.
    item->setTitle(
        localizedString(collapsed ? QStringLiteral("Show Library") : QStringLiteral("Hide Library")));
    return true;
  }
  if (action == kRemoveLastStackItem || action == kRemoveAllStackItems) {
    return !_drawingLayerStack.isEmpty();
  }
  // An action not named above counts as disabled.
  return false;
}

void MainWindowController::showHideLibrary(const ActionSender &) {
  BRVMainWindowSplitView *split = splitView();
  if (!split || split->subviews().isEmpty()) {
    return;
  }
  if (!split->isSubviewCollapsed(split->subviews().first())) {
    // Position 0 for divider 0 leaves the first pane no width, which closes the library.
    split->setPosition(0, 0);
    return;
  }
  auto *delegate = dynamic_cast<MainWindowControllerSplitViewDelegate *>(split->delegate());
  // Reopens at the width the delegate recorded: 260 gives 260 again, while 0 falls through to the
  // minimum below.
  double position = delegate ? static_cast<float>(delegate->bodyDividerPosition()) : 0.0;
  // Nothing recorded yet: open at the narrowest usable width rather than leave the pane shut.
  if (position <= 0) {
    position = MainWindowControllerSplitViewDelegate::kLibraryMinimumWidth;
  }
  split->setPosition(position, 0);
}

void MainWindowController::setExportToolbarItemEnabled(const ActionSender &sender) {
  if (_exportToolbarItem) {
    _exportToolbarItem->setEnabled(sender.toBool());
  }
}

// One switch for the whole lock: false stops toolbar customising, the show/hide item and divider
// moves together, and true releases them.
void MainWindowController::enableShowHideMenuItem(const ActionSender &sender) {
  const bool enable = sender.toBool();
  AppWindow *window = this->window();
  if (Toolbar *toolbar = window->toolbar()) {
    toolbar->setAllowsUserCustomization(enable);
  }
  mEnableShowHideMenuItem = enable;
  // Captures the size at the moment of locking, so windowWillResize has one to hold to even if the
  // window was never resized before.
  if (!enable) {
    _lastFrameSize = window->size();
  }
  if (BRVMainWindowSplitView *split = splitView()) {
    split->setResizingIsAllowed(enable);
  }
  // Must follow setAllowsUserCustomization: the property's setter reads that flag, and on
  // unlocking would otherwise find it still false and leave the toolbar fixed.
  window->setProperty("lockDownWindowElements", !enable);
}

void MainWindowController::refreshLibraryDisplay() {
  // Only repaints a view that is already loaded; refreshLibraryData asks the pane itself to
  // refresh.
  if (_libraryViewController && _libraryViewController->isViewLoaded()) {
    _libraryViewController->view()->update();
  }
}

void MainWindowController::refreshLibraryData() {
  if (auto *library = dynamic_cast<MainWindowLibraryPane *>(_libraryViewController.data())) {
    library->refreshLibrary();
  }
}

QString MainWindowController::getLayerNameAndAddLayerToStack() {
  // The counter does not go down when names are removed, so names are not reused: after
  // LayerNumber1 and LayerNumber2, removing the second still makes the next one LayerNumber3. The
  // caller must give its layer the returned name, because removeLastStackItem finds layers by it.
  ++_drawingLayerStackCounter;
  const QString name = formatString("LayerNumber%ld", {_drawingLayerStackCounter});
  _drawingLayerStack.append(name);
  return name;
}

void MainWindowController::removeStackItemNamed(const QString &name) {
  // Forgets the name only; the layer itself is not touched.
  _drawingLayerStack.removeAll(name);
}

namespace {

// The canvases of the visible panes, left first.
QList<LayerPtr> visibleCanvases(const MainWindowMovieArea *movieArea) {
  QList<LayerPtr> canvases;
  // A pane controller without the movie area interface arrives here as null, and both remove
  // actions then change nothing.
  if (!movieArea) {
    return canvases;
  }
  for (const bool left : {true, false}) {
    if (LayerPtr canvas = movieArea->drawingCanvasLayerOfPane(left);
        canvas && movieArea->isPaneVisible(left)) {
      canvases.append(canvas);
    }
  }
  return canvases;
}

} // namespace

// Removes one layer at most. With names 1, 2 and 3 listed and 3 on a hidden pane, 2 is removed and
// the list becomes 1, 3.
void MainWindowController::removeLastStackItem(const ActionSender &) {
  const QList<LayerPtr> canvases =
      visibleCanvases(dynamic_cast<const MainWindowMovieArea *>(_movieAreaViewController.data()));
  // Newest name first; a name whose layer is on no visible canvas stays listed and is skipped.
  for (qsizetype i = _drawingLayerStack.size() - 1; i >= 0; --i) {
    // A copy rather than a reference, because the list entry itself is removed below.
    const QString name = _drawingLayerStack[i];
    for (const LayerPtr &canvas : canvases) {
      const std::vector<LayerPtr> sublayers = canvas->sublayers();
      for (auto it = sublayers.rbegin(); it != sublayers.rend(); ++it) {
        if ((*it)->name() == name) {
          (*it)->removeFromSuperlayer();
          _drawingLayerStack.removeAll(name);
          return;
        }
      }
    }
  }
}

void MainWindowController::removeAllStackItems(const ActionSender &) {
  const QList<LayerPtr> canvases =
      visibleCanvases(dynamic_cast<const MainWindowMovieArea *>(_movieAreaViewController.data()));
  for (const LayerPtr &canvas : canvases) {
    // Every layer of the canvas goes, listed or not; names of hidden panes stay listed.
    const std::vector<LayerPtr> sublayers = canvas->sublayers();
    // Walks a copy of the sublayers, since each removal changes the canvas's own list.
    for (auto it = sublayers.rbegin(); it != sublayers.rend(); ++it) {
      _drawingLayerStack.removeAll((*it)->name());
      (*it)->removeFromSuperlayer();
    }
  }
}

bool MainWindowController::screenRecordingInProgress() const {
  const auto *movieArea = dynamic_cast<const MainWindowMovieArea *>(_movieAreaViewController.data());
  // Without a movie area that can answer, no recording is assumed and the window stays resizable.
  return movieArea && movieArea->screenRecordingInProgress();
}

// This and the next three callbacks post the same notification, so custom views redraw when the
// window gains or loses main status or is minimised or restored.
void MainWindowController::windowDidBecomeMain(const Notification &) {
  NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification);
}

void MainWindowController::windowDidResignMain(const Notification &) {
  NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification);
}

void MainWindowController::windowDidMiniaturize(const Notification &) {
  NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification);
}

void MainWindowController::windowDidDeminiaturize(const Notification &) {
  NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification);
}

void MainWindowController::windowDidResize(const Notification &) {
  // Sizes reached during a recording are not stored, which keeps the size windowWillResize
  // enforces from drifting.
  if (!screenRecordingInProgress() && isWindowLoaded()) {
    _lastFrameSize = window()->size();
  }
}

QSize MainWindowController::windowWillResize(AppWindow *sender, const QSize &toSize) {
  if (screenRecordingInProgress() && sender) {
    // Any proposed size is replaced: with 1280 by 800 remembered, a drag to 1400 by 900 yields
    // 1280 by 800. A default QSize is invalid, so before any size is stored the current one is
    // kept.
    return _lastFrameSize.isValid() ? _lastFrameSize : sender->size();
  }
  return toSize;
}

bool MainWindowController::windowShouldZoom(AppWindow *, const QRect &) {
  return !screenRecordingInProgress();
}
