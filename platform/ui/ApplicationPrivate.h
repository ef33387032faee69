/*
 * Windows are held through QPointer, so one that is destroyed reads as null; the server, notifier,
 * tray icon and tray menu are raw pointers that tearDownLifecycle deletes and resets.
 */
#pragma once

// Internal state of Application, shared by its source files.

#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"

#include <QEventLoop>
#include <QList>
#include <QLocalServer>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <memory>

class Menu;

struct Application::Private {
  Options options;
  QPointer<AppWindow> keyWindow;
  QPointer<AppWindow> mainWindow;

  struct ModalSession {
    QEventLoop *loop = nullptr;
    ModalResponse code = ModalResponseStop;
  };
  QList<ModalSession *> modalSessions;

  bool windowUpdateScheduled = false;
  bool awaitingTerminateReply = false;
  // Set by commitData; a later SIGTERM or SIGINT then quits without asking the delegate again.
  bool sessionEndApproved = false;
  QList<QPointer<AppWindow>> hiddenWindows;

  QLocalServer *instanceServer = nullptr;
  QSocketNotifier *signalNotifier = nullptr;
  QSystemTrayIcon *trayIcon = nullptr;
  Menu *trayMenu = nullptr;
};
