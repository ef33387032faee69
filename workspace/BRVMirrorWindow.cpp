/*
 * Shows the two movie panes full screen on a second display by taking their picture at a fixed
 * interval and setting it as a layer's contents. The registered factory builds the mirror and
 * showMirrorWindow() opens it and starts the capture timer. Events of the main window and library
 * overlay notifications pause and resume capture through mPauseCapture, some of them with the
 * players. Screen, screen saver, lock and sleep events switch the mirror off. Closing sets
 * mStopCapture, which is final: a closed mirror cannot be shown again.
 */
#include "workspace/BRVMirrorWindow.h"

#include "platform/layers/LayerHostWidget.h"
#include "platform/system/SystemEvents.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "shell/AppDelegate.h"
#include "shell/window/MainWindowController.h"
#include "workspace/MovieAreaViewController.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

const QString kPauseVideoInPlayer = QStringLiteral("PauseVideoInPlayerNotification");
const QString kPlayVideoInPlayer = QStringLiteral("PlayVideoInPlayerNotification");
const QString kLibraryOverlayWillAppear = QStringLiteral("LibraryOverlayWillAppearNotification");
const QString kLibraryOverlayDidDisappear = QStringLiteral("LibraryOverlayDidDisappearNotification");

// A minimised main window still counts as shown: only a hidden one keeps the mirror from starting.
bool isHidden(const AppWindow *window) {
  return !window || !window->isVisible();
}

} // namespace

// Answers false for the properties that change with each picture or resize, so no action runs for
// them; other keys keep the base layer's answer.
bool BRVMirrorLayer::actionForKey(const QString &key) const {
  if (key == QLatin1String("bounds") || key == QLatin1String("position") ||
      key == QLatin1String("contents")) {
    return false;
  }
  return Layer::actionForKey(key);
}

void BRVMirrorWindow::registerWithApplication() {
  // The lambda runs when a mirror is made, not at registration, so it finds the main window and
  // movie area that exist at that moment.
  MirrorDisplay::setFactory([](QObject *owner) -> MirrorDisplay * {
    AppWindow *mainWindow = nullptr;
    QPointer<MovieAreaViewController> movieArea;
    if (AppDelegate *delegate = AppDelegate::shared()) {
      if (auto *controller = qobject_cast<MainWindowController *>(delegate->mainWindowController())) {
        mainWindow = controller->window();
        movieArea = qobject_cast<MovieAreaViewController *>(controller->movieAreaViewController());
      }
    }
    // Falls back on the application's main window when the delegate offers no controller or its
    // controller has no window.
    if (!mainWindow && Application::shared()) {
      mainWindow = Application::shared()->mainWindow();
    }
    // The two panes as our own painting renders them: the same picture a screenshot of them gives.
    auto capture = [movieArea]() -> QImage {
      // The guarded pointer yields an empty picture once the movie area is gone, and
      // grabScreenshot() skips empty pictures.
      return movieArea ? movieArea->videoAreaScreenshotImage() : QImage();
    };
    return new BRVMirrorWindow(mainWindow, capture, SystemEvents::shared(), owner);
  });
}

BRVMirrorWindow::BRVMirrorWindow(AppWindow *mainWindow, CaptureSource capture, SystemEvents *events,
                                 QObject *parent)
    : MirrorDisplay(parent), _mainWindow(mainWindow), _capture(std::move(capture)) {
  _captureTimer.setInterval(captureIntervalMs);
  // Qt's default coarse timer may be off by about 5 percent; a precise one keeps the pictures
  // evenly spaced.
  _captureTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&_captureTimer, &QTimer::timeout, this, &BRVMirrorWindow::grabScreenshot);
  _layoutSettleTimer.setSingleShot(true);
  _layoutSettleTimer.setInterval(layoutSettleMs);
  QObject::connect(&_layoutSettleTimer, &QTimer::timeout, this, &BRVMirrorWindow::windowLayoutDidChange);
  observe(events);
}

BRVMirrorWindow::~BRVMirrorWindow() {
  // Timers, connections and the event filter are stopped while the members they use still exist.
  closeMirrorWindow();
}

void BRVMirrorWindow::observe(SystemEvents *events) {
  if (_mainWindow) {
    _mainWindow->installEventFilter(this);
    // The starting value for the comparison in eventFilter(); without it the first state change of
    // a window that is already minimised could be taken for a new minimising.
    _wasMinimized = _mainWindow->isMinimized();
  }
  NotificationCenter *center = NotificationCenter::defaultCenter();
  _overlayWillAppearObserver = center->addScopedObserver(
      this, kLibraryOverlayWillAppear, {},
      [this](const Notification &) { windowLayoutWillChangeAndShouldPauseMovies(); },
      NotificationDelivery::Main);
  _overlayDidDisappearObserver = center->addScopedObserver(
      this, kLibraryOverlayDidDisappear, {},
      [this](const Notification &) { windowLayoutDidChangeAndShouldResumeMovies(); },
      NotificationDelivery::Main);
  if (events) {
    // The connections are kept so that stopObserving() can cut them while this object lives on.
    _connections << QObject::connect(events->screens(),
                                     &ScreenConfigurationEventSource::screenParametersChanged, this,
                                     &BRVMirrorWindow::screenParametersChanged);
    _connections << QObject::connect(events->screenSaver(), &ScreenSaverEventSource::screenSaverDidStart,
                                     this, &BRVMirrorWindow::screenParametersChanged);
    _connections << QObject::connect(events->sessionLock(), &SessionLockEventSource::screenDidLock, this,
                                     &BRVMirrorWindow::screenParametersChanged);
    _connections << QObject::connect(events->sleep(), &SleepEventSource::willSleep, this,
                                     &BRVMirrorWindow::screenParametersChanged);
  }
}

void BRVMirrorWindow::stopObserving() {
  for (const QMetaObject::Connection &connection : _connections) {
    QObject::disconnect(connection);
  }
  _connections.clear();
  _overlayWillAppearObserver.reset();
  _overlayDidDisappearObserver.reset();
  if (_mainWindow) {
    _mainWindow->removeEventFilter(this);
  }
}

// Picks the first screen that is not the main window's: with the main window on the second of two
// screens, the first is returned. Fewer than two screens give null, since the mirror would cover
// the main window.
QScreen *BRVMirrorWindow::screenForMirror(QScreen *mainScreen) {
  const QList<QScreen *> screens = QGuiApplication::screens();
  if (screens.size() < 2) {
    return nullptr;
  }
  if (!mainScreen) {
    return screens.first();
  }
  for (QScreen *screen : screens) {
    if (screen != mainScreen) {
      return screen;
    }
  }
  return nullptr;
}

QWidget *BRVMirrorWindow::mirrorWindow() const {
  return _mirrorWindow.get();
}

// Does nothing after a close or without a second screen; in the latter case mirrorWindow() stays
// null.
void BRVMirrorWindow::showMirrorWindow() {
  if (mStopCapture) {
    return;
  }
  QScreen *screen = screenForMirror(_mainWindow ? _mainWindow->screen() : nullptr);
  if (!screen) {
    return;
  }
  _mirrorWindow = std::make_unique<LayerHostWidget>();
  // The flags, the attribute and the focus policy together keep the mirror from taking the focus,
  // whose loss would pause the movies.
  _mirrorWindow->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus);
  _mirrorWindow->setAttribute(Qt::WA_ShowWithoutActivating);
  _mirrorWindow->setWindowTitle(QStringLiteral("Zembrix Mirror"));
  _mirrorWindow->setFocusPolicy(Qt::NoFocus);
  _mirrorWindow->installEventFilter(this);
  _imageLayer = Layer::make<BRVMirrorLayer>();
  _imageLayer->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 1));
  // The whole picture is fitted and the black background fills the rest: a 1200x600 picture on a
  // 1600x900 screen is drawn 1600x800, with 50 of black above and below.
  _imageLayer->setContentsGravity(ContentsGravity::ResizeAspect);
  _mirrorWindow->setLayer(_imageLayer);
  _mirrorWindow->setWantsLayer(true);
  _mirrorWindow->setScreen(screen);
  _mirrorWindow->setGeometry(screen->geometry());
  _mirrorWindow->show();
  // The native window is certain to exist only after show(), so the screen is set on it here, and
  // the geometry is applied once more in case showing or changing screens moved the window.
  if (QWindow *handle = _mirrorWindow->windowHandle()) {
    handle->setScreen(screen);
  }
  _mirrorWindow->setGeometry(screen->geometry());
  startCapture();
}

bool BRVMirrorWindow::startCapture() {
  mStopCapture = false;
  // With a hidden main window the timer runs but takes no pictures until the window's Show event
  // lifts the pause.
  mPauseCapture = isHidden(_mainWindow);
  mInCapture = false;
  _captureTimer.start();
  return true;
}

void BRVMirrorWindow::grabScreenshot() {
  // mInCapture turns away a timer tick that arrives while a capture is still running, should the
  // capture source process events.
  if (mPauseCapture || mStopCapture || mInCapture || !_imageLayer) {
    return;
  }
  mInCapture = true;
  const QImage picture = _capture ? _capture() : QImage();
  // mStopCapture is checked again because the mirror may have been closed during the capture. An
  // empty picture leaves the previous one standing.
  if (!picture.isNull() && !mStopCapture) {
    _imageLayer->setContents(picture);
    ++_capturesTaken;
    if (_mirrorWindow) {
      _mirrorWindow->update();
    }
  }
  mInCapture = false;
}

void BRVMirrorWindow::windowLayoutWillChange() {
  mPauseCapture = true;
}

// The latest of the pause and resume events decides, for the picture and for the players; the panes
// remember on their own which of them were playing.
void BRVMirrorWindow::windowLayoutWillChangeAndShouldPauseMovies() {
  NotificationCenter::defaultCenter()->post(kPauseVideoInPlayer);
  mPauseCapture = true;
}

void BRVMirrorWindow::windowLayoutDidChange() {
  mPauseCapture = false;
}

void BRVMirrorWindow::windowLayoutDidChangeAndShouldResumeMovies() {
  NotificationCenter::defaultCenter()->post(kPlayVideoInPlayer);
  mPauseCapture = false;
}

void BRVMirrorWindow::screenParametersChanged() {
  // Switched off through the menu's own toggle: the mirror is on while it hears these events, and the
  // switch-off removes its observers before a second one can arrive.
  if (mStopCapture || !Application::shared()) {
    return;
  }
  // Sent as the menu's action instead of closing directly, so the switch-off takes the same route
  // as the user's own.
  Application::shared()->sendAction(QStringLiteral("mirrorDisplay:"));
}

void BRVMirrorWindow::closeMirrorWindow() {
  // First nothing more can reach the mirror: no capture, no event, no notification.
  mStopCapture = true;
  _captureTimer.stop();
  _layoutSettleTimer.stop();
  stopObserving();
  if (_mirrorWindow) {
    // Hidden but not deleted: the widget lives until this object is destroyed. A second call, such
    // as the destructor's after an explicit close, repeats these steps without effect.
    _mirrorWindow->hide();
  }
}

bool BRVMirrorWindow::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _mirrorWindow.get() && event->type() == QEvent::WindowActivate && _mainWindow &&
      !mStopCapture) {
    // A window manager (or platform) that activates the mirror anyway: the focus goes back at once.
    _mainWindow->activateWindow();
    return MirrorDisplay::eventFilter(watched, event);
  }
  if (watched != _mainWindow || mStopCapture) {
    return MirrorDisplay::eventFilter(watched, event);
  }
  switch (event->type()) {
  case QEvent::Move:
  case QEvent::Resize:
    windowLayoutWillChange();
    // Each move or resize restarts the single-shot timer, so capture resumes only once the window
    // has been still for layoutSettleMs. The players keep running meanwhile.
    _layoutSettleTimer.start();
    break;
  case QEvent::WindowDeactivate:
    // Losing the focus to the mirror itself is no reason to pause.
    if (!_mirrorWindow || QApplication::activeWindow() != _mirrorWindow.get()) {
      windowLayoutWillChangeAndShouldPauseMovies();
    }
    break;
  case QEvent::Hide:
    windowLayoutWillChangeAndShouldPauseMovies();
    break;
  case QEvent::WindowActivate:
  case QEvent::Show:
    windowLayoutDidChangeAndShouldResumeMovies();
    break;
  case QEvent::WindowStateChange: {
    // Only a change of the minimised state counts. Maximising sends the same event, but both
    // values are then false and nothing is paused or resumed.
    const bool minimized = _mainWindow->isMinimized();
    if (minimized && !_wasMinimized) {
      windowLayoutWillChangeAndShouldPauseMovies();
    } else if (!minimized && _wasMinimized) {
      windowLayoutDidChangeAndShouldResumeMovies();
    }
    _wasMinimized = minimized;
    break;
  }
  default:
    break;
  }
  // The main window's events are only watched here; the base class decides whether they go on to
  // the window.
  return MirrorDisplay::eventFilter(watched, event);
}
