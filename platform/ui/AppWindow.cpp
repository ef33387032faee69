#include "platform/ui/AppWindow.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/UserInterfaceItem.h"
#include "platform/ui/WindowController.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

QList<AppWindow *> &windowRegistry() {
  static QList<AppWindow *> windows;
  return windows;
}

// A title bar and border as most window managers draw them, for a window not framed yet.
constexpr QMargins kUsualDecorations(2, 30, 2, 2);

struct SavedFrame {
  QRect content;
  QMargins decorations; // null: not known
  bool maximized = false;
  bool fullScreen = false;
};

// A frame as QWidget::saveGeometry writes it (formats 1 to 3): the frame and the content rectangle
// of the window as it was, and the content rectangle to return to from maximised or full screen.
std::optional<SavedFrame> readSavedFrame(const QByteArray &data) {
  if (data.isEmpty()) {
    return std::nullopt;
  }
  QDataStream stream(data);
  stream.setVersion(QDataStream::Qt_4_0);
  quint32 magic = 0;
  quint16 majorVersion = 0;
  quint16 minorVersion = 0;
  stream >> magic >> majorVersion >> minorVersion;
  if (magic != 0x1D9D0CB || majorVersion < 1 || majorVersion > 3) {
    return std::nullopt;
  }
  QRect frame;
  QRect normal;
  QRect current;
  qint32 screenNumber = 0;
  quint8 maximized = 0;
  quint8 fullScreen = 0;
  qint32 screenWidth = 0;
  stream >> frame >> normal >> screenNumber >> maximized >> fullScreen;
  if (majorVersion > 1) {
    stream >> screenWidth;
  }
  if (majorVersion > 2) {
    stream >> current;
  }
  if (stream.status() != QDataStream::Ok) {
    return std::nullopt;
  }
  SavedFrame saved;
  saved.maximized = maximized != 0;
  saved.fullScreen = fullScreen != 0;
  if (!current.isValid()) {
    current = normal; // format 1 and 2 keep the content rectangle as the normal one
  }
  saved.content = (saved.maximized || saved.fullScreen) && normal.isValid() ? normal : current;
  if (!saved.content.isValid()) {
    return std::nullopt;
  }
  if (frame.isValid() && current.isValid() && frame.contains(current)) {
    saved.decorations = QMargins(current.left() - frame.left(), current.top() - frame.top(),
                                 frame.right() - current.right(), frame.bottom() - current.bottom());
  }
  return saved;
}

// A sheet is a transient, window-modal dialog of its parent with a title and a close button (which
// acts as its Cancel), never minimised or zoomed. Under Wayland the decorations are Qt's own, and they
// offer minimise and maximise whatever the flags say; a minimised sheet could not be brought back
// while its parent waits for it, so there the sheet is a bare panel.
Qt::WindowFlags sheetWindowFlags() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    return Qt::Dialog | Qt::FramelessWindowHint; // beside title or button hints Qt drops this one
  }
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint;
}

// The content rectangle that puts the frame (the content grown by `decorations`) inside `available`:
// shrunk where it is larger, centred when asked, else moved only as far as an edge needs.
QRect contentInside(const QRect &content, const QMargins &decorations, const QRect &available,
                    const QSize &minimum, bool centre) {
  const QSize room = available.size().shrunkBy(decorations).expandedTo(minimum);
  const QSize size = content.size().boundedTo(room).expandedTo(minimum);
  QRect frame(content.topLeft() - QPoint(decorations.left(), decorations.top()), size.grownBy(decorations));
  if (centre) {
    frame.moveCenter(available.center());
  }
  frame.moveLeft(std::clamp(frame.left(), available.left(),
                            std::max(available.left(), available.right() - frame.width() + 1)));
  frame.moveTop(std::clamp(frame.top(), available.top(),
                           std::max(available.top(), available.bottom() - frame.height() + 1)));
  return frame.marginsRemoved(decorations);
}

} // namespace

bool WindowDelegate::windowShouldClose(AppWindow *) {
  return true;
}
void WindowDelegate::windowWillClose(const Notification &) {}
void WindowDelegate::windowDidBecomeMain(const Notification &) {}
void WindowDelegate::windowDidResignMain(const Notification &) {}
void WindowDelegate::windowDidBecomeKey(const Notification &) {}
void WindowDelegate::windowDidResignKey(const Notification &) {}
void WindowDelegate::windowDidMiniaturize(const Notification &) {}
void WindowDelegate::windowDidDeminiaturize(const Notification &) {}
void WindowDelegate::windowDidMove(const Notification &) {}
void WindowDelegate::windowDidResize(const Notification &) {}
QSize WindowDelegate::windowWillResize(AppWindow *, const QSize &toSize) {
  return toSize;
}
bool WindowDelegate::windowShouldZoom(AppWindow *, const QRect &) {
  return true;
}

AppWindow::AppWindow(QWidget *parent) : QMainWindow(parent) {
  windowRegistry().append(this);
  registerAction("performClose:", [this](const ActionSender &sender) { performClose(sender); });
  registerAction("performMiniaturize:", [this](const ActionSender &) { miniaturize(); });
  registerAction("performZoom:", [this](const ActionSender &) { zoom(); });
  registerAction("toggleToolbarShown:", [this](const ActionSender &sender) { toggleToolbarShown(sender); });
}

AppWindow::~AppWindow() {
  windowRegistry().removeAll(this);
  if (_activeSheet.sheet) {
    // The sheet is our child widget: take it back out so that its controller still owns it.
    _activeSheet.sheet->_sheetParent = nullptr;
    _activeSheet.sheet->hide();
    _activeSheet.sheet->setParent(nullptr, Qt::Window);
  }
  if (Application *application = Application::shared()) {
    application->windowClosed(this);
  }
}

QList<AppWindow *> AppWindow::allWindows() {
  return windowRegistry();
}

WindowController *AppWindow::windowController() const {
  return _windowController;
}

Toolbar *AppWindow::toolbar() const {
  return _toolbar;
}

void AppWindow::setWindowController(WindowController *controller) {
  _windowController = controller;
  setNextResponder(controller);
  if (!_delegate) {
    _delegate = controller;
  }
}

QWidget *AppWindow::firstResponder() const {
  QWidget *focus = focusWidget();
  return focus ? focus : const_cast<AppWindow *>(this);
}

bool AppWindow::makeFirstResponder(QWidget *widget) {
  if (widget && widget != this && !isAncestorOf(widget)) {
    return false;
  }
  if (!widget || widget == this) {
    if (QWidget *focus = focusWidget()) {
      focus->clearFocus();
    }
    setFocus(Qt::OtherFocusReason);
  } else {
    widget->setFocus(Qt::OtherFocusReason);
  }
  return true;
}

void AppWindow::makeKeyAndOrderFront() {
  orderFront();
  activateWindow();
  becameKey();
}

void AppWindow::orderFront() {
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
}

void AppWindow::orderOut() {
  resignedKey();
  resignedMain();
  hide();
  if (Application *application = Application::shared()) {
    application->windowClosed(this);
  }
}

void AppWindow::makeMainWindow() {
  if (canBecomeMainWindow()) {
    becameMain();
  }
}

bool AppWindow::isMainWindow() const {
  return _isMain;
}

bool AppWindow::isKeyWindow() const {
  return _isKey;
}

bool AppWindow::isMiniaturized() const {
  return isMinimized();
}

void AppWindow::miniaturize() {
  showMinimized();
}

void AppWindow::deminiaturize() {
  if (isMinimized()) {
    showNormal();
  }
}

void AppWindow::zoom() {
  if (isMaximized()) {
    showNormal();
    return;
  }
  const QScreen *screen = this->screen();
  const QRect target = screen ? screen->availableGeometry() : geometry();
  if (_delegate && !_delegate->windowShouldZoom(this, target)) {
    return;
  }
  showMaximized();
}

void AppWindow::performClose(const ActionSender &) {
  if (_delegate && !_delegate->windowShouldClose(this)) {
    return;
  }
  close();
}

void AppWindow::setToolbar(Toolbar *toolbar) {
  if (_toolbar && _toolbar->qtoolbar()) {
    removeToolBar(_toolbar->qtoolbar());
  }
  _toolbar = toolbar;
  if (toolbar && toolbar->qtoolbar()) {
    addToolBar(Qt::TopToolBarArea, toolbar->qtoolbar());
    toolbar->qtoolbar()->setVisible(toolbar->isVisible());
  }
}

void AppWindow::toggleToolbarShown(const ActionSender &) {
  if (_toolbar) {
    _toolbar->setVisible(!_toolbar->isVisible());
  }
}

void AppWindow::setShowsMainMenu(bool shows) {
  _showsMainMenu = shows;
  reloadMainMenu();
}

void AppWindow::reloadMainMenu() {
  QMenuBar *bar = menuBar();
  bar->clear();
  Application *application = Application::shared();
  Menu *mainMenu = application ? application->mainMenu() : nullptr;
  if (!_showsMainMenu || !mainMenu) {
    bar->setVisible(false);
    return;
  }
  for (MenuItem *item : mainMenu->items()) {
    if (item->submenu()) {
      bar->addMenu(item->submenu()->qmenu());
    }
  }
  bar->setVisible(true);
}

QString AppWindow::frameDefaultsKey(const QString &name) {
  return QStringLiteral("WindowFrame ") + name;
}

bool AppWindow::setFrameAutosaveName(const QString &name) {
  if (!name.isEmpty()) {
    for (const AppWindow *other : windowRegistry()) {
      if (other != this && other->_frameAutosaveName == name) {
        return false;
      }
    }
  }
  _frameAutosaveName = name;
  if (!name.isEmpty()) {
    // A saved frame may come from a larger screen or another layout of screens; the layout's own size
    // may be larger than this screen: either way the whole window must be reachable.
    const bool restored = setFrameUsingName(name);
    fitFrameInsideScreen(!restored);
    if (!restored) {
      saveFrameUsingName(name);
    }
  }
  return true;
}

QMargins AppWindow::seenDecorations() const {
  if (!isVisible()) {
    return {};
  }
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

QMargins AppWindow::frameDecorations() const {
  if (windowFlags() & Qt::FramelessWindowHint) {
    return {};
  }
  if (const QMargins seen = seenDecorations(); !seen.isNull()) {
    return seen;
  }
  if (!_savedDecorations.isNull()) {
    return _savedDecorations;
  }
  // Not framed yet: the window manager draws it as it drew the main window.
  const Application *application = Application::shared();
  if (const AppWindow *main = application ? application->mainWindow() : nullptr; main && main != this) {
    if (const QMargins seen = main->seenDecorations(); !seen.isNull()) {
      return seen;
    }
  }
  return kUsualDecorations;
}

void AppWindow::fitFrameInsideScreen(bool centre) {
  const QRect inner = geometry();
  QScreen *screen = QGuiApplication::screenAt(inner.center());
  if (!screen) {
    screen = QGuiApplication::primaryScreen();
  }
  if (screen) {
    placeContent(
        contentInside(inner, frameDecorations(), screen->availableGeometry(), minimumSize(), centre));
  }
}

void AppWindow::center() {
  // Centred at the size it will show with: its layout's minimum may still grow it.
  if (QLayout *layout = this->layout()) {
    layout->activate();
  }
  QScreen *screen = nullptr;
  const Application *application = Application::shared();
  if (AppWindow *main = application ? application->mainWindow() : nullptr; main && main != this) {
    screen = main->screen();
  }
  if (!screen) {
    screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  }
  if (screen) {
    placeContent(
        contentInside(geometry(), frameDecorations(), screen->availableGeometry(), minimumSize(), true));
  }
}

void AppWindow::placeContent(const QRect &content) {
  if (content != geometry()) {
    // The content's rectangle, not move(): a position given by the frame's corner is placed by a
    // guess of the decorations until the window manager has framed the window.
    setGeometry(content);
  }
}

void AppWindow::setContentSizeKeepingTopLeft(const QSize &size) {
  placeContent(QRect(geometry().topLeft(), size.boundedTo(maximumSize()).expandedTo(minimumSize())));
}

void AppWindow::setMiniaturizeAndZoomButtonsShown(bool shown) {
  Qt::WindowFlags flags = windowFlags();
  flags.setFlag(Qt::WindowMinimizeButtonHint, shown);
  flags.setFlag(Qt::WindowMaximizeButtonHint, shown);
  if (flags == windowFlags()) {
    return;
  }
  if (QWindow *handle = windowHandle(); handle && handle->handle()) {
    // Told to the platform window in place: setWindowFlags would make it anew, and a window manager
    // places a new window by its frame's corner where the content's corner was.
    overrideWindowFlags(flags);
    handle->setFlags(flags);
    return;
  }
  const QRect content = geometry();
  const bool moved = testAttribute(Qt::WA_Moved);
  setWindowFlags(flags);
  if (moved) {
    setGeometry(content);
  }
}

void AppWindow::saveFrameUsingName(const QString &name) const {
  if (name.isEmpty()) {
    return;
  }
  UserDefaults::standardUserDefaults()->setData(saveGeometry(), frameDefaultsKey(name));
}

bool AppWindow::setFrameUsingName(const QString &name) {
  const std::optional<SavedFrame> saved =
      readSavedFrame(UserDefaults::standardUserDefaults()->dataForKey(frameDefaultsKey(name)));
  if (!saved) {
    return false;
  }
  _savedDecorations = saved->decorations;
  setGeometry(saved->content);
  Qt::WindowStates states = windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
  if (saved->fullScreen) {
    states |= Qt::WindowFullScreen;
  } else if (saved->maximized) {
    states |= Qt::WindowMaximized;
  }
  setWindowState(states);
  return true;
}

void AppWindow::autosaveFrame() {
  if (!_frameAutosaveName.isEmpty() && isVisible() && !isMinimized()) {
    saveFrameUsingName(_frameAutosaveName);
  }
}

void AppWindow::beginSheet(AppWindow *sheet, std::function<void(ModalResponse)> completionHandler) {
  if (!sheet || sheet == this) {
    return;
  }
  PendingSheet pending{sheet, std::move(completionHandler)};
  if (_activeSheet.sheet) {
    _queuedSheets.append(std::move(pending));
    return;
  }
  presentSheet(pending);
}

void AppWindow::presentSheet(const PendingSheet &pending) {
  AppWindow *sheet = pending.sheet;
  _activeSheet = pending;
  sheet->_sheetParent = this;
  sheet->hide();
  sheet->setParent(this, sheetWindowFlags());
  sheet->setWindowModality(Qt::WindowModal);
  // Centred over the top of the parent, where a sheet hangs; a sheet never sized gets its layout's size.
  if (!sheet->testAttribute(Qt::WA_Resized)) {
    sheet->adjustSize();
  }
  const QSize size = sheet->size();
  const QPoint topCentre = mapToGlobal(QPoint(width() / 2, 0));
  sheet->move(topCentre.x() - size.width() / 2, topCentre.y());
  sheet->show();
  sheet->raise();
  sheet->activateWindow();
  sheet->becameKey();
}

void AppWindow::endAsSheet(ModalResponse returnCode,
                           std::function<void(ModalResponse)> *standaloneCompletion) {
  if (AppWindow *parent = sheetParent()) {
    parent->endSheet(this, returnCode);
  } else if (!standaloneCompletion) {
    orderOut();
  } else if (*standaloneCompletion) {
    auto completion = std::exchange(*standaloneCompletion, {});
    orderOut();
    completion(returnCode);
  }
}

void AppWindow::endSheet(AppWindow *sheet, ModalResponse returnCode) {
  if (!sheet) {
    return;
  }
  if (_activeSheet.sheet != sheet) {
    for (qsizetype i = 0; i < _queuedSheets.size(); ++i) {
      if (_queuedSheets.at(i).sheet == sheet) {
        PendingSheet queued = _queuedSheets.takeAt(i);
        if (queued.handler) {
          queued.handler(returnCode);
        }
        return;
      }
    }
    return;
  }
  PendingSheet ended = std::move(_activeSheet);
  _activeSheet = {};
  detachSheet(sheet);
  QPointer<AppWindow> guard(this);
  if (ended.handler) {
    ended.handler(returnCode);
  }
  if (guard) {
    presentNextWaitingSheet();
  }
}

void AppWindow::discardSheet(AppWindow *sheet) {
  if (!sheet) {
    return;
  }
  std::function<void(ModalResponse)> handler;
  if (_activeSheet.sheet == sheet) {
    handler = std::move(_activeSheet.handler);
    _activeSheet = {};
    detachSheet(sheet);
  } else {
    const auto waiting = std::find_if(_queuedSheets.begin(), _queuedSheets.end(),
                                      [sheet](const PendingSheet &queued) { return queued.sheet == sheet; });
    if (waiting == _queuedSheets.end()) {
      return;
    }
    handler = std::move(waiting->handler);
    _queuedSheets.erase(waiting);
  }
  if (handler) {
    // The owner is in the middle of going away: its handler must not run inside that.
    QTimer::singleShot(0, this, [handler = std::move(handler)] { handler(ModalResponseAbort); });
  }
  presentNextWaitingSheet();
}

void AppWindow::detachSheet(AppWindow *sheet) {
  sheet->resignedKey();
  sheet->hide();
  sheet->setWindowModality(Qt::NonModal);
  sheet->setParent(nullptr, Qt::Window);
  sheet->_sheetParent = nullptr;
  if (isVisible()) {
    activateWindow();
    becameKey();
  }
}

void AppWindow::presentNextWaitingSheet() {
  while (!_activeSheet.sheet && !_queuedSheets.isEmpty()) {
    PendingSheet next = _queuedSheets.takeFirst();
    if (next.sheet) {
      presentSheet(next);
    }
  }
}

bool AppWindow::performSheetCancel() {
  if (!isSheet() || !isVisible()) {
    return false;
  }
  const QKeySequence escape(Qt::Key_Escape);
  const auto usable = [this](const QWidget *widget) {
    return widget && widget->window() == this && widget->isVisible() && widget->isEnabled();
  };
  // What Escape does in it: the button or the shortcut bound to Escape.
  const QList<QPushButton *> buttons = findChildren<QPushButton *>();
  for (QPushButton *button : buttons) {
    if (usable(button) && button->shortcut() == escape) {
      button->click();
      return true;
    }
  }
  for (QShortcut *shortcut : findChildren<QShortcut *>()) {
    if (shortcut->isEnabled() && shortcut->keys().contains(escape) &&
        usable(qobject_cast<QWidget *>(shortcut->parent()))) {
      Q_EMIT shortcut->activated();
      return true;
    }
  }
  // Else its Cancel or Close button by name, as the layouts call them.
  for (const char *name : {"cancelButton", "closeButton"}) {
    for (QPushButton *button : buttons) {
      if (usable(button) && button->objectName() == QLatin1String(name)) {
        button->click();
        return true;
      }
    }
  }
  return false;
}

AppWindow *AppWindow::attachedSheet() const {
  return _activeSheet.sheet;
}

bool AppWindow::validateUserInterfaceItem(UserInterfaceItem *item) {
  const QString action = item->action();
  if (action == QLatin1String("toggleToolbarShown:")) {
    if (!_toolbar) {
      return false;
    }
    item->setTitle(localizedString(_toolbar->isVisible() ? QStringLiteral("Hide Toolbar")
                                                         : QStringLiteral("Show Toolbar")));
    return true;
  }
  return true;
}

void AppWindow::post(const QString &name) {
  NotificationCenter::defaultCenter()->post(name, this);
}

void AppWindow::becameKey() {
  if (_isKey) {
    return;
  }
  _isKey = true;
  if (Application *application = Application::shared()) {
    application->windowBecameKey(this);
  }
  if (_delegate) {
    _delegate->windowDidBecomeKey(Notification(WindowDidBecomeKeyNotification, this));
  }
  post(WindowDidBecomeKeyNotification);
  if (canBecomeMainWindow()) {
    becameMain();
  }
}

void AppWindow::resignedKey() {
  if (!_isKey) {
    return;
  }
  _isKey = false;
  if (_delegate) {
    _delegate->windowDidResignKey(Notification(WindowDidResignKeyNotification, this));
  }
  post(WindowDidResignKeyNotification);
}

void AppWindow::becameMain() {
  if (_isMain) {
    return;
  }
  if (Application *application = Application::shared()) {
    application->windowBecameMain(this); // the previous main window resigns first
  }
  _isMain = true;
  if (_delegate) {
    _delegate->windowDidBecomeMain(Notification(WindowDidBecomeMainNotification, this));
  }
  post(WindowDidBecomeMainNotification);
}

void AppWindow::resignedMain() {
  if (!_isMain) {
    return;
  }
  _isMain = false;
  if (_delegate) {
    _delegate->windowDidResignMain(Notification(WindowDidResignMainNotification, this));
  }
  post(WindowDidResignMainNotification);
}

void AppWindow::keyPressEvent(QKeyEvent *event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Sheets hang below their parent in the widget tree: only this window's own buttons count.
    for (QPushButton *button : findChildren<QPushButton *>()) {
      if (button->isDefault() && button->window() == this && button->isVisible() && button->isEnabled()) {
        button->click();
        event->accept();
        return;
      }
    }
  }
  QMainWindow::keyPressEvent(event);
}

void AppWindow::closeEvent(QCloseEvent *event) {
  if (event->spontaneous()) {
    // A sheet ends through its own buttons: the close button (or the compositor's close request)
    // presses its Cancel, where it has one. The close button of any other window asks its delegate.
    if (isSheet()) {
      event->ignore();
      QTimer::singleShot(0, this, [this] { performSheetCancel(); });
      return;
    }
    if (_delegate && !_delegate->windowShouldClose(this)) {
      event->ignore();
      return;
    }
  }
  if (_activeSheet.sheet) {
    event->ignore();
    return;
  }
  _closing = true;
  autosaveFrame();
  QPointer<AppWindow> guard(this);
  Q_EMIT willClose();
  if (guard && _delegate) {
    _delegate->windowWillClose(Notification(WindowWillCloseNotification, this));
  }
  if (guard) {
    post(WindowWillCloseNotification);
  }
  if (!guard) {
    return;
  }
  resignedKey();
  resignedMain();
  _closing = false;
  event->accept();
  if (Application *application = Application::shared()) {
    application->windowClosed(this);
  }
}

void AppWindow::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const bool miniaturized = isMinimized();
    if (miniaturized != _wasMiniaturized) {
      _wasMiniaturized = miniaturized;
      const QString name =
          miniaturized ? WindowDidMiniaturizeNotification : WindowDidDeminiaturizeNotification;
      if (_delegate) {
        const Notification notification(name, this);
        miniaturized ? _delegate->windowDidMiniaturize(notification)
                     : _delegate->windowDidDeminiaturize(notification);
      }
      post(name);
    }
    if (isMaximized() && _delegate && screen() &&
        !_delegate->windowShouldZoom(this, screen()->availableGeometry())) {
      showNormal();
    }
  } else if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      becameKey();
    } else {
      resignedKey();
    }
  }
}

void AppWindow::moveEvent(QMoveEvent *event) {
  QMainWindow::moveEvent(event);
  if (!isVisible()) {
    return;
  }
  if (_delegate) {
    _delegate->windowDidMove(Notification(WindowDidMoveNotification, this));
  }
  post(WindowDidMoveNotification);
  autosaveFrame();
}

void AppWindow::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  if (!isVisible()) {
    return;
  }
  if (_delegate) {
    _delegate->windowDidResize(Notification(WindowDidResizeNotification, this));
  }
  post(WindowDidResizeNotification);
  autosaveFrame();
}

bool AppWindow::eventFilter(QObject *watched, QEvent *event) {
  // The platform window hears of a new size (a drag of the edge) before the widget takes it over, so
  // the delegate can be asked while the window still has its old size; a refused size is put back.
  if (event->type() == QEvent::Resize && watched == windowHandle() && _delegate && !_correctingSize) {
    const QSize proposed = static_cast<QResizeEvent *>(event)->size();
    const QSize allowed = _delegate->windowWillResize(this, proposed);
    if (allowed.isValid() && allowed != proposed) {
      QTimer::singleShot(0, this, [this, allowed] {
        _correctingSize = true;
        resize(allowed);
        _correctingSize = false;
      });
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void AppWindow::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (QWindow *handle = windowHandle(); handle && handle != _watchedHandle) {
    _watchedHandle = handle;
    handle->installEventFilter(this);
  }
  if (_showsMainMenu) {
    reloadMainMenu();
  }
}
