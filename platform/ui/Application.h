#pragma once

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ModalResponse.h"
#include "platform/ui/Responder.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class AppWindow;
class Error;
class Menu;
class QKeyEvent;
class QSessionManager;
class UserInterfaceItem;

// Application notifications, posted on the default centre with the application as object.
inline const QString ApplicationWillFinishLaunchingNotification =
    QStringLiteral("NSApplicationWillFinishLaunchingNotification");
inline const QString ApplicationDidFinishLaunchingNotification =
    QStringLiteral("NSApplicationDidFinishLaunchingNotification");
inline const QString ApplicationWillTerminateNotification =
    QStringLiteral("NSApplicationWillTerminateNotification");
inline const QString ApplicationWillHideNotification = QStringLiteral("NSApplicationWillHideNotification");
inline const QString ApplicationDidHideNotification = QStringLiteral("NSApplicationDidHideNotification");
inline const QString ApplicationWillUnhideNotification =
    QStringLiteral("NSApplicationWillUnhideNotification");
inline const QString ApplicationDidUnhideNotification = QStringLiteral("NSApplicationDidUnhideNotification");

// The application object, over a QApplication that must exist first. One at a time.
//
// Lifecycle (run): single-instance hand-off to a running instance, then the delegate's awakeFromNib,
// will-finish-launching, the command line's files (applicationOpenFile), the event loop, and
// did-finish-launching right after the loop has started. Every way to quit goes through terminate(),
// which consults applicationShouldTerminate. While no main window is open, a tray icon (where the
// desktop has a tray) offers reopening the main window and Quit.
//
// Actions: sendAction() with no target walks the key window's chain, then the main window's, then the
// application and its delegate.
class Application : public QObject, public Responder {
  Q_OBJECT
public:
  struct Options {
    bool singleInstance = true; // hand files to a running instance and exit
    bool handleSignals = true;  // SIGTERM and SIGINT ask to terminate
    bool trayIcon = true;
    // Name of the single-instance socket in $XDG_RUNTIME_DIR (default: the application's name).
    QString instanceName;
  };

  Application();
  explicit Application(const Options &options);
  ~Application() override;

  static Application *shared();

  ApplicationDelegate *delegate() const {
    return _delegate.get() ? static_cast<ApplicationDelegate *>(_delegate.get()) : nullptr;
  }
  void setDelegate(ApplicationDelegate *delegate);

  // Runs the application with the program's arguments (arguments[0] is the program); returns the exit
  // status. Returns 0 at once when a running instance took the files over.
  int run(const QStringList &arguments);

  // The steps of run(), for tests. handOffToRunningInstance answers true when a running instance took
  // the files; startInstanceServer makes this process the one that receives later launches.
  // `activationToken` is this launch's xdg-activation token (run() passes $XDG_ACTIVATION_TOKEN): the
  // running instance brings its window to the front with it, which a Wayland compositor allows only so.
  bool handOffToRunningInstance(const QStringList &files, const QString &activationToken = {});
  // This launch's xdg-activation token on the platform `platformName`: $XDG_ACTIVATION_TOKEN, else under
  // Wayland $DESKTOP_STARTUP_ID, where GLib before 2.76 and GTK 3 launchers (docks, file managers,
  // GNOME's launchers on Debian 12) hand the token. Under X11 that variable is X startup notification.
  static QString launchActivationToken(const QString &platformName);
  bool startInstanceServer();
  QString instanceSocketPath() const;
  // awakeFromNib, will-finish-launching and the files; did-finish-launching follows from the event loop.
  void finishLaunching(const QStringList &files);
  bool isRunning() const { return _running; }

  // Asks to quit: the delegate's applicationShouldTerminate decides. On "now" the application posts
  // will-terminate and leaves the event loop with status 0.
  void terminate(const ActionSender &sender = {});
  // The answer after TerminateLater.
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool isTerminating() const { return _terminating; }
  bool hasTerminated() const { return _terminated; }

  // The user asked for the application again (second launch, tray icon).
  void reopen();
  void hide(const ActionSender &sender = {});
  void unhide(const ActionSender &sender = {});

  Menu *mainMenu() const;
  // The application's main menu (not owned); windows that show it rebuild their menu bars.
  void setMainMenu(Menu *menu);

  AppWindow *keyWindow() const;
  AppWindow *mainWindow() const;
  QList<AppWindow *> windows() const;

  // Sends `selector` to `target`, or through the responder chain when target is nullptr. False when no
  // responder answered.
  bool sendAction(const QString &selector, Responder *target = nullptr, const ActionSender &sender = {});
  // The responder that would receive the action.
  Responder *targetForAction(const QString &selector, Responder *target = nullptr) const;
  // The responders a nil-targeted action visits, in order (for diagnostics and tests).
  QList<Responder *> responderChain() const;
  // Validates an item by the responder that would receive its action and sets its enabled flag.
  bool validateItem(UserInterfaceItem *item, Responder *explicitTarget = nullptr);
  // Offers a key press to the main menu: the item with that key equivalent is validated and, when
  // enabled, performed (true). Keys a focused text field edits with stay with the field. The
  // application does this for every key typed into its windows.
  bool performKeyEquivalent(QKeyEvent *event);
  // Validates the toolbar items of every window (after user input, when a window shows or becomes
  // active, when the first responder or the responder chain changes, and on demand).
  void updateWindows();
  // Runs updateWindows() once from the event loop, however often it is asked for before then.
  void scheduleWindowUpdate();

  // Runs `window` as an application-modal window until stopModal/abortModal; returns the code.
  ModalResponse runModalForWindow(AppWindow *window);
  void stopModal();
  void stopModalWithCode(ModalResponse code);
  void abortModal();

  // The standard error presentation: a modal alert. Answers false (nothing was recovered).
  bool presentError(const Error &error) override;
  void presentErrorModalForWindow(const Error &error, AppWindow *window,
                                  std::function<void(bool)> didPresent = {});

  void beep();
  // Whether the tray icon is showing (only where the desktop has a tray).
  bool isTrayIconVisible() const;

Q_SIGNALS:
  void didFinishLaunching();
  // After will-terminate was posted; the event loop is left with `status`.
  void terminated(int status);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Private;
  friend class AppWindow;
  void windowBecameMain(AppWindow *window);
  void windowBecameKey(AppWindow *window);
  void windowClosed(AppWindow *window);
  void setUpLifecycle();
  void tearDownLifecycle();
  void handleSignalNotifier();
  void handleInstanceConnection();
  void updateTrayIcon();
  void reallyTerminate();
  void commitData(QSessionManager &manager);

  std::unique_ptr<Private> d;
  ResponderRef _delegate;
  QPointer<Menu> _mainMenu;
  bool _running = false;
  bool _terminating = false;
  bool _terminated = false;
};
