#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/layers/Layer.h"
#include "shell/MirrorDisplay.h"

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class AppWindow;
class LayerHostWidget;
class QScreen;
class SystemEvents;

// The content layer of the mirror: a new picture, size or place shows at once, without animation.
class BRVMirrorLayer : public Layer {
public:
  bool actionForKey(const QString &key) const override;
};

// The two-pane workspace mirrored onto a second screen: a frameless window above everything on the
// first screen that is not the main window's, never activated (a focused mirror would take the focus
// from the main window and pause everything), showing the workspace's picture thirty times a second,
// fitted on black. The picture is rendered from our own widgets and layers, as a screenshot is.
//
// It pauses while the main window moves or is resized, and pauses the players with itself while the
// main window is in the background, minimised or hidden or while the library's hover preview shows;
// the screen saver, a session lock, sleep or a change of the screens ask for it to be switched off.
class BRVMirrorWindow : public MirrorDisplay {
  Q_OBJECT
public:
  // The picture of the area to show; a null image keeps the previous picture.
  using CaptureSource = std::function<QImage()>;

  // Registers the factory the application delegate makes mirrors with: the main window's workspace.
  static void registerWithApplication();

  BRVMirrorWindow(AppWindow *mainWindow, CaptureSource capture, SystemEvents *events = nullptr,
                  QObject *parent = nullptr);
  ~BRVMirrorWindow() override;

  static constexpr int captureIntervalMs = 33; // 1/30 s
  // Qt reports the end of neither a move nor a live resize: the layout counts as settled once no
  // move or resize has come for this long.
  static constexpr int layoutSettleMs = 250;

  // The first screen, in the platform's order, that is not `mainScreen` (any screen when it is null);
  // null when there is none.
  static QScreen *screenForMirror(QScreen *mainScreen);

  QWidget *mirrorWindow() const;
  std::shared_ptr<BRVMirrorLayer> imageLayer() const { return _imageLayer; }

  void showMirrorWindow() override;
  void closeMirrorWindow() override;
  bool startCapture();
  void grabScreenshot();

  void windowLayoutWillChange();
  void windowLayoutWillChangeAndShouldPauseMovies();
  void windowLayoutDidChange();
  void windowLayoutDidChangeAndShouldResumeMovies();
  void screenParametersChanged();

  bool isCapturePaused() const { return mPauseCapture; }
  bool isCaptureStopped() const { return mStopCapture; }
  int capturesTaken() const { return _capturesTaken; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void observe(SystemEvents *events);
  void stopObserving();

  QPointer<AppWindow> _mainWindow;
  CaptureSource _capture;
  std::unique_ptr<LayerHostWidget> _mirrorWindow;
  std::shared_ptr<BRVMirrorLayer> _imageLayer;
  QTimer _captureTimer;
  QTimer _layoutSettleTimer;
  bool mStopCapture = false;
  bool mPauseCapture = false;
  bool mInCapture = false;
  bool _wasMinimized = false;
  int _capturesTaken = 0;
  QList<QMetaObject::Connection> _connections;
  ScopedObserver _overlayWillAppearObserver;
  ScopedObserver _overlayDidDisappearObserver;
};
