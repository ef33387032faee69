// Launching, quitting, signals, the session manager, hide/unhide and the tray icon.
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationPrivate.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Self-pipe: the signal handler only writes a byte; the event loop reads it and asks to terminate.
int signalPipe[2] = {-1, -1};
// The handling in force before ours, put back by tearDownLifecycle.
struct sigaction previousTerm;
struct sigaction previousInt;

// Runs in signal context, so it keeps to write(), which is async-signal-safe, and restores errno
// for the code it interrupted. A full pipe makes the write fail harmlessly: the bytes already
// waiting wake the notifier anyway.
void onTerminationSignal(int signalNumber) {
  const int savedErrno = errno;
  const char byte = char(signalNumber);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

QStringList filesFromArguments(const QStringList &arguments) {
  QStringList files;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString &argument = arguments.at(i);
    if (argument.isEmpty() || argument.startsWith('-')) {
      continue;
    }
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    files.append(QFileInfo(path).absoluteFilePath());
  }
  return files;
}

} // namespace

void Application::setUpLifecycle() {
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager &manager) { commitData(manager); });
  connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
    if (delegate() && _running && delegate()->applicationShouldTerminateAfterLastWindowClosed(this)) {
      terminate();
    }
  });
  // The pipe is shared by the whole process, so it is created only while none is open. O_NONBLOCK
  // keeps the handler from blocking on a full pipe and lets the draining read loop end on an empty
  // one. The handlers are installed last, once there is a pipe to write to.
  if (d->options.handleSignals && signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    d->signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(d->signalNotifier, &QSocketNotifier::activated, this, [this] { handleSignalNotifier(); });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the system supports it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
  }
}

void Application::tearDownLifecycle() {
  // A notifier exists only if this object opened the pipe. The old handlers come back before the
  // descriptors are closed; otherwise a late signal could write into a closed or reused
  // descriptor.
  if (d->signalNotifier) {
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    delete d->signalNotifier;
    d->signalNotifier = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    // Back to -1, so that a later Application can set up its own pipe.
    signalPipe[0] = signalPipe[1] = -1;
  }
  delete d->instanceServer;
  d->instanceServer = nullptr;
  // The icon goes before the menu it shows, since QSystemTrayIcon does not own its context menu.
  delete d->trayIcon;
  d->trayIcon = nullptr;
  delete d->trayMenu;
  d->trayMenu = nullptr;
}

void Application::handleSignalNotifier() {
  char buffer[64];
  bool received = false;
  // Empties the pipe, so several signals that arrived together lead to one request to quit.
  while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
    received = true;
  }
  if (received) {
    d->sessionEndApproved ? reallyTerminate() : terminate();
  }
}

int Application::run(const QStringList &arguments) {
  const QStringList files = filesFromArguments(arguments);
  if (d->options.singleInstance) {
    // Comes before finishLaunching, so a launch that hands its files over never wakes its
    // delegate.
    if (handOffToRunningInstance(files, launchActivationToken(QGuiApplication::platformName()))) {
      return 0;
    }
    startInstanceServer();
  }
  finishLaunching(files);
  // The delegate may have quit while launching. QCoreApplication::exit() has no effect before the
  // loop runs, so entering exec() now would leave the process running.
  if (_terminated) {
    return 0;
  }
  _running = true;
  const int status = QApplication::exec();
  _running = false;
  return status;
}

void Application::finishLaunching(const QStringList &files) {
  ApplicationDelegate *delegate = this->delegate();
  if (delegate) {
    delegate->awakeFromNib();
  }
  const Notification willFinish(ApplicationWillFinishLaunchingNotification, this);
  if (delegate) {
    delegate->applicationWillFinishLaunching(willFinish);
  }
  NotificationCenter::defaultCenter()->post(willFinish);
  for (const QString &file : files) {
    // The delegate is looked up again for each file, because opening one may have changed it.
    if (this->delegate()) {
      this->delegate()->applicationOpenFile(this, file);
    }
  }
  // Did-finish-launching comes from the event loop, right after it starts.
  QTimer::singleShot(0, this, [this] {
    // Also set here for callers that use finishLaunching without run(); updateTrayIcon returns
    // early while it is false.
    _running = true;
    const Notification didFinish(ApplicationDidFinishLaunchingNotification, this);
    if (ApplicationDelegate *delegate = this->delegate()) {
      delegate->applicationDidFinishLaunching(didFinish);
    }
    NotificationCenter::defaultCenter()->post(didFinish);
    updateTrayIcon();
    Q_EMIT didFinishLaunching();
  });
}

void Application::terminate(const ActionSender &) {
  if (_terminated || _terminating) {
    // Already asking (the delegate may be showing an alert) or gone.
    return;
  }
  // Set before the delegate is asked, so a second request made while its alert is open returns
  // above. It stays set after TerminateLater until the reply arrives.
  _terminating = true;
  const TerminateReply reply =
      delegate() ? delegate()->applicationShouldTerminate(this) : TerminateReply::TerminateNow;
  switch (reply) {
  case TerminateReply::TerminateNow:
    reallyTerminate();
    break;
  case TerminateReply::TerminateCancel:
    _terminating = false;
    break;
  case TerminateReply::TerminateLater:
    d->awaitingTerminateReply = true;
    break;
  }
}

// Counts only after applicationShouldTerminate has returned TerminateLater; a reply sent from
// inside that call, or a second one, is dropped.
void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!d->awaitingTerminateReply) {
    return;
  }
  d->awaitingTerminateReply = false;
  if (shouldTerminate) {
    reallyTerminate();
  } else {
    _terminating = false;
  }
}

void Application::reallyTerminate() {
  if (_terminated) {
    return;
  }
  // Set first, so a will-terminate handler that asks to quit again cannot start a second round.
  _terminated = true;
  const Notification willTerminate(ApplicationWillTerminateNotification, this);
  if (ApplicationDelegate *delegate = this->delegate()) {
    delegate->applicationWillTerminate(willTerminate);
  }
  NotificationCenter::defaultCenter()->post(willTerminate);
  Q_EMIT terminated(0);
  QCoreApplication::exit(0);
}

void Application::commitData(QSessionManager &manager) {
  // The session is ending: the delegate may refuse (when the session manager lets us ask).
  if (_terminated) {
    return;
  }
  // Asks the delegate directly and not through terminate(), which would leave the event loop at
  // once. Only TerminateCancel can stop the logout, and only if the session manager allows
  // interaction; with any other answer the session end counts as approved.
  const TerminateReply reply =
      delegate() ? delegate()->applicationShouldTerminate(this) : TerminateReply::TerminateNow;
  if (reply == TerminateReply::TerminateCancel && manager.allowsInteraction()) {
    manager.cancel();
    return;
  }
  // The session manager quits us next (or signals us); nothing is asked again then. Until it does, the
  // logout may still be cancelled by another program, so we keep running.
  d->sessionEndApproved = true;
}

void Application::reopen() {
  bool hasVisibleWindows = false;
  for (AppWindow *window : AppWindow::allWindows()) {
    // Sheets do not count, as they belong to another window.
    hasVisibleWindows = hasVisibleWindows || (window->isVisible() && !window->isSheet());
  }
  if (delegate() && !delegate()->applicationShouldHandleReopen(this, hasVisibleWindows)) {
    return;
  }
  if (AppWindow *main = mainWindow()) {
    main->makeKeyAndOrderFront();
    return;
  }
  // Without a main window, the first visible window that is not a sheet comes forward; if there is
  // none, nothing is shown here.
  for (AppWindow *window : AppWindow::allWindows()) {
    if (window->isVisible() && !window->isSheet()) {
      window->makeKeyAndOrderFront();
      return;
    }
  }
}

void Application::hide(const ActionSender &) {
  // The list doubles as the hidden state: while it holds windows, another hide() does nothing, and
  // unhide() acts only then.
  if (!d->hiddenWindows.isEmpty()) {
    return;
  }
  const Notification willHide(ApplicationWillHideNotification, this);
  if (delegate()) {
    delegate()->applicationWillHide(willHide);
  }
  NotificationCenter::defaultCenter()->post(willHide);
  for (AppWindow *window : AppWindow::allWindows()) {
    if (window->isVisible() && !window->isSheet()) {
      d->hiddenWindows.append(window);
      window->showMinimized();
    }
  }
  const Notification didHide(ApplicationDidHideNotification, this);
  if (delegate()) {
    delegate()->applicationDidHide(didHide);
  }
  NotificationCenter::defaultCenter()->post(didHide);
}

void Application::unhide(const ActionSender &) {
  if (d->hiddenWindows.isEmpty()) {
    return;
  }
  const Notification willUnhide(ApplicationWillUnhideNotification, this);
  if (delegate()) {
    delegate()->applicationWillUnhide(willUnhide);
  }
  NotificationCenter::defaultCenter()->post(willUnhide);
  // The list is emptied before any window is shown, so a hide() triggered meanwhile starts from a
  // fresh one. Windows destroyed while hidden have become null and are skipped.
  const QList<QPointer<AppWindow>> windows = std::move(d->hiddenWindows);
  d->hiddenWindows.clear();
  for (const QPointer<AppWindow> &window : windows) {
    if (window) {
      window->showNormal();
    }
  }
  const Notification didUnhide(ApplicationDidUnhideNotification, this);
  if (delegate()) {
    delegate()->applicationDidUnhide(didUnhide);
  }
  NotificationCenter::defaultCenter()->post(didUnhide);
}

void Application::updateTrayIcon() {
  if (!d->options.trayIcon || !_running || _terminated || !QSystemTrayIcon::isSystemTrayAvailable()) {
    return;
  }
  // The tray icon stands in for the menu bar while no window carries it.
  bool menuBarShown = false;
  for (AppWindow *window : AppWindow::allWindows()) {
    menuBarShown = menuBarShown || (window->isVisible() && window->showsMainMenu());
  }
  // Built on first need; later calls only switch its visibility.
  if (!d->trayIcon) {
    d->trayMenu = new Menu;
    MenuItem *reopenItem = d->trayMenu->addItemWithTitle(localizedString(QStringLiteral("Open Main Window")),
                                                         QStringLiteral("reopen:"), {});
    d->trayMenu->addSeparatorItem();
    const QString appName = QApplication::applicationDisplayName();
    MenuItem *quitItem = d->trayMenu->addItemWithTitle(
        localizedString(QStringLiteral("Quit")) + ' ' + appName, QStringLiteral("terminate:"), {});
    // With the application as explicit target, the items do not depend on which window is key.
    reopenItem->setTarget(this);
    quitItem->setTarget(this);
    registerAction("reopen:", [this](const ActionSender &) { reopen(); });
    d->trayIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    d->trayIcon->setToolTip(appName);
    d->trayIcon->setContextMenu(d->trayMenu->qmenu());
    connect(d->trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Other reasons, such as the right click that opens the context menu, must not bring a
      // window forward.
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        reopen();
      }
    });
  }
  d->trayIcon->setVisible(!menuBarShown);
}

bool Application::isTrayIconVisible() const {
  // False as well before the icon has been created.
  return d->trayIcon && d->trayIcon->isVisible();
}
