#include "workspace/MovieAreaViewController.h"

#include "platform/ui/ToolbarItem.h"
#include "shell/MainWindowController.h"
#include "workspace/MovieAreaTouchBar.h"

#include "ui_MovieAreaView.h"

MovieAreaViewController::MovieAreaViewController(const QString &nibName, QObject *parent)
    : ViewController(nibName, parent) {
  // Loading the view runs the wake-up; the two player panes go into their host views once they
  // are built, and link in behind this controller.
  view();
  _screenRecordingInProgress = false;
}

MovieAreaViewController::~MovieAreaViewController() = default;

void MovieAreaViewController::registerWithMainWindow() {
  MainWindowPanes::setMovieAreaViewControllerFactory([](MainWindowController *owner) -> ViewController * {
    return new MovieAreaViewController(QStringLiteral("MovieAreaView"), owner);
  });
}

QWidget *MovieAreaViewController::movieSplitView() const {
  return _form ? _form->movieSplitView : nullptr;
}

QWidget *MovieAreaViewController::moviePlayerLeftView() const {
  return _form ? _form->moviePlayerLeftView : nullptr;
}

QWidget *MovieAreaViewController::moviePlayerRightView() const {
  return _form ? _form->moviePlayerRightView : nullptr;
}

QWidget *MovieAreaViewController::toolPicker() const {
  return _form ? _form->toolPicker : nullptr;
}

QWidget *MovieAreaViewController::thicknessPicker() const {
  return _form ? _form->thicknessPicker : nullptr;
}

QWidget *MovieAreaViewController::colorPicker() const {
  return _form ? _form->colorPicker : nullptr;
}

QWidget *MovieAreaViewController::customColorPicker() const {
  return _form ? _form->customColorPicker : nullptr;
}

QWidget *MovieAreaViewController::toolbarContainer() const {
  return _form ? _form->toolbarContainer : nullptr;
}

QLabel *MovieAreaViewController::recordingTimeLabel() const {
  return _form ? _form->recordingTimeLabel : nullptr;
}

void MovieAreaViewController::setActivePlayer(qint32 activePlayer) {
  _activePlayer = activePlayer;
}

void MovieAreaViewController::setScreenRecorderToolbarItem(ToolbarItem *item) {
  _screenRecorderToolbarItem = item;
}

LayerPtr MovieAreaViewController::drawingCanvasLayerOfPane(bool) const {
  return nullptr;
}

bool MovieAreaViewController::isPaneVisible(bool leftPane) const {
  const QWidget *host = leftPane ? moviePlayerLeftView() : moviePlayerRightView();
  return host && !host->isHidden();
}

void MovieAreaViewController::loadView() {
  auto *view = new QWidget;
  _form = std::make_unique<Ui::MovieAreaView>();
  _form->setupUi(view);
  // The workspace takes the keyboard focus (its view becomes first responder when a pane is chosen).
  view->setFocusPolicy(Qt::StrongFocus);
  setView(view);
}

void MovieAreaViewController::awakeFromNib() {
  // The active-player reaction, the palette and the notification subscriptions are set up here
  // once the panes and the palette are built.
  setActivePlayer(static_cast<qint32>(ActivePlayer::ActivePlayerNone));
  setUpPalette();
}
