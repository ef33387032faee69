/*
 * Makes a controller's window on first request, shows and closes it, and takes it down with the
 * controller. window() runs windowWillLoad(), loadWindow(), awakeFromNib() and windowDidLoad() in
 * that order, with a plain window made when loadWindow() set none. setWindow() ties the two
 * objects together.
 */
#include "platform/ui/WindowController.h"

WindowController::WindowController(const QString &windowNibName, QObject *parent)
    : QObject(parent), _windowNibName(windowNibName) {}

WindowController::WindowController(AppWindow *window, QObject *parent) : QObject(parent) {
  setWindow(window);
}

WindowController::~WindowController() {
  if (AppWindow *window = _window.data()) {
    // Cleared before the calls below, which may lead back here: close() then finds no window.
    _window.clear();
    if (window->delegate() == this) {
      window->setDelegate(nullptr);
    }
    // A sheet on show (or waiting to show) leaves its parent, which would otherwise stay blocked
    // behind a window that is about to go.
    for (AppWindow *parent : AppWindow::allWindows()) {
      parent->discardSheet(window);
    }
    // The controller is often dropped from the window's own will-close handling: let that finish.
    window->hide();
    window->deleteLater();
  }
}

AppWindow *WindowController::window() {
  // A window() call from inside loadWindow() gets null until setWindow() has run, not a second
  // load.
  if (!_window && !_loading) {
    _loading = true;
    windowWillLoad();
    loadWindow();
    if (!_window) {
      setWindow(new AppWindow);
    }
    // A name set before the load is applied here, ahead of windowDidLoad().
    if (!_frameAutosaveName.isEmpty()) {
      _window->setFrameAutosaveName(_frameAutosaveName);
    }
    awakeFromNib();
    windowDidLoad();
    _loading = false;
  }
  return _window;
}

void WindowController::setWindow(AppWindow *window) {
  if (_window == window) {
    return;
  }
  // A window since taken over by another controller keeps that link.
  if (_window && _window->windowController() == this) {
    _window->setWindowController(nullptr);
  }
  _window = window;
  if (window) {
    window->setWindowController(this);
    // A delegate the window already has is kept.
    if (!window->delegate()) {
      window->setDelegate(this);
    }
  }
}

void WindowController::loadWindow() {
  auto *window = new AppWindow;
  window->setObjectName(_windowNibName);
  setWindow(window);
}

void WindowController::showWindow(const ActionSender &) {
  if (AppWindow *window = this->window()) {
    window->makeKeyAndOrderFront();
  }
}

void WindowController::close() {
  if (_window) {
    _window->close();
  }
}

void WindowController::setWindowWithContent(QWidget *content, const QString &title) {
  auto *window = new AppWindow;
  window->setContentView(content);
  window->setWindowTitle(title);
  window->resize(content->size());
  setWindow(window);
}

void WindowController::setWindowFrameAutosaveName(const QString &name) {
  _frameAutosaveName = name;
  if (_window) {
    _window->setFrameAutosaveName(name);
  }
}
