#pragma once

#include "platform/ui/ModalResponse.h"
#include "platform/ui/Responder.h"

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class Notification;
class Toolbar;
class QWindow;
class WindowController;
class AppWindow;

// Window notifications, posted on the default notification centre with the window as object.
inline const QString WindowWillCloseNotification = QStringLiteral("NSWindowWillCloseNotification");
inline const QString WindowDidBecomeMainNotification = QStringLiteral("NSWindowDidBecomeMainNotification");
inline const QString WindowDidResignMainNotification = QStringLiteral("NSWindowDidResignMainNotification");
inline const QString WindowDidBecomeKeyNotification = QStringLiteral("NSWindowDidBecomeKeyNotification");
inline const QString WindowDidResignKeyNotification = QStringLiteral("NSWindowDidResignKeyNotification");
inline const QString WindowDidMiniaturizeNotification = QStringLiteral("NSWindowDidMiniaturizeNotification");
inline const QString WindowDidDeminiaturizeNotification =
    QStringLiteral("NSWindowDidDeminiaturizeNotification");
inline const QString WindowDidMoveNotification = QStringLiteral("NSWindowDidMoveNotification");
inline const QString WindowDidResizeNotification = QStringLiteral("NSWindowDidResizeNotification");

// The delegate of a window (held weakly). Every method is optional. The notification methods are called
// before the notification is posted.
class WindowDelegate {
public:
  virtual ~WindowDelegate() = default;
  virtual bool windowShouldClose(AppWindow *sender);
  virtual void windowWillClose(const Notification &notification);
  virtual void windowDidBecomeMain(const Notification &notification);
  virtual void windowDidResignMain(const Notification &notification);
  virtual void windowDidBecomeKey(const Notification &notification);
  virtual void windowDidResignKey(const Notification &notification);
  virtual void windowDidMiniaturize(const Notification &notification);
  virtual void windowDidDeminiaturize(const Notification &notification);
  virtual void windowDidMove(const Notification &notification);
  virtual void windowDidResize(const Notification &notification);
  // The size a user resize may give the window (the window is put back to it).
  virtual QSize windowWillResize(AppWindow *sender, const QSize &toSize);
  // Whether the zoom (maximise) button may zoom the window.
  virtual bool windowShouldZoom(AppWindow *sender, const QRect &toFrame);
};

// A top-level window (QMainWindow) that is also a responder. Its responder chain runs from the focus
// widget up through its parent widgets (and the view controllers whose views they are) to the window,
// then along the window's next responders (its window controller and those the controller links in).
//
// A window shown as a sheet is attached to its parent window, window-modal, and ends with a code.
class AppWindow : public QMainWindow, public Responder {
  Q_OBJECT
public:
  explicit AppWindow(QWidget *parent = nullptr);
  ~AppWindow() override;

  WindowController *windowController() const;
  // Sets the controller and makes it the window's next responder (WindowController::setWindow does).
  void setWindowController(WindowController *controller);
  WindowDelegate *delegate() const { return _delegate; }
  void setDelegate(WindowDelegate *delegate) { _delegate = delegate; }

  QString title() const { return windowTitle(); }
  void setTitle(const QString &title) { setWindowTitle(title); }
  QWidget *contentView() const { return centralWidget(); }
  void setContentView(QWidget *view) { setCentralWidget(view); }

  // The focus widget, or the window itself when nothing inside has the focus.
  QWidget *firstResponder() const;
  bool makeFirstResponder(QWidget *widget);

  // Shows the window, raises it and makes it the key window (and main window when it can be).
  void makeKeyAndOrderFront();
  void orderFront();
  void orderOut();
  void makeMainWindow();
  bool isMainWindow() const;
  bool isKeyWindow() const;
  bool canBecomeMainWindow() const { return _canBecomeMain && !isSheet(); }
  void setCanBecomeMainWindow(bool can) { _canBecomeMain = can; }
  bool isMiniaturized() const;
  void miniaturize();
  void deminiaturize();
  void zoom();
  // What the close button does: asks the delegate (windowShouldClose), then closes.
  void performClose(const ActionSender &sender = {});

  Toolbar *toolbar() const;
  void setToolbar(Toolbar *toolbar);
  void toggleToolbarShown(const ActionSender &sender = {});
  // Shows the application's main menu in the window's menu bar.
  void setShowsMainMenu(bool shows);
  bool showsMainMenu() const { return _showsMainMenu; }
  void reloadMainMenu();

  // Frame autosave: the frame is stored in the user defaults under the name and restored from it.
  // What is kept and placed is the frame decorations apart, the window's content rectangle on the
  // screen, which the platform places exactly with or without a window manager; the decorations seen
  // around it are kept beside it, to tell whether the title bar would be reachable.
  QString frameAutosaveName() const { return _frameAutosaveName; }
  // Restores the frame saved under `name` (else keeps the layout's), fitted inside the screen.
  bool setFrameAutosaveName(const QString &name);
  // Moves and, where needed, shrinks the window so that its frame (title bar included) lies inside the
  // available area of its screen: the screen under the frame's centre, else the primary one. A window
  // that had no saved frame (`centre`) is centred there. A frame that fits stays exactly where it is.
  void fitFrameInsideScreen(bool centre = false);
  // Centres the window on the screen of the main window (else its own, else the primary screen).
  void center();
  void saveFrameUsingName(const QString &name) const;
  bool setFrameUsingName(const QString &name);
  static QString frameDefaultsKey(const QString &name);
  // The decorations around the content: as the window manager drew them once the window is framed,
  // else as they were when its frame was saved, else as it drew the main window, else a usual title
  // bar and border (none for a frameless window).
  QMargins frameDecorations() const;
  // Gives the content a new size while its left and top edges stay where they are.
  void setContentSizeKeepingTopLeft(const QSize &size);
  // Shows or hides the minimise and zoom buttons. The platform window is not made anew, so the window
  // keeps its place (a window made anew is placed anew, by its frame's corner).
  void setMiniaturizeAndZoomButtonsShown(bool shown);

  // Sheets: `sheet` is shown attached to this window; the handler gets the code endSheet gives. A second
  // sheet waits until the first has ended.
  void beginSheet(AppWindow *sheet, std::function<void(ModalResponse)> completionHandler = {});
  void endSheet(AppWindow *sheet, ModalResponse returnCode = ModalResponseStop);
  // The sheet's owner lets go of it while it is shown or waiting here (its controller goes away): it
  // leaves this window at once, so that the window takes input again and the next waiting sheet shows,
  // and its handler gets ModalResponseAbort on the next pass of the event loop, once the owner is gone.
  // Nothing happens for a window that is not a sheet of this one.
  void discardSheet(AppWindow *sheet);
  AppWindow *attachedSheet() const;
  AppWindow *sheetParent() const { return _sheetParent; }
  // Ends this window as a sheet with `returnCode` on the window it is attached to. A window shown on its
  // own is ordered out instead; given `standaloneCompletion`, only when that holds a handler, which it
  // gives up and calls once.
  void endAsSheet(ModalResponse returnCode,
                  std::function<void(ModalResponse)> *standaloneCompletion = nullptr);
  bool isSheet() const { return _sheetParent != nullptr; }
  // What a request to close a sheet does (its close button, the compositor's close): the sheet's
  // Cancel, as Escape would press it, else its Cancel or Close button. False when it has none.
  bool performSheetCancel();

  // Standard actions: "performClose:", "performMiniaturize:", "performZoom:", "toggleToolbarShown:".
  bool validateUserInterfaceItem(UserInterfaceItem *item) override;

  // All open windows (top-level AppWindows that have not been destroyed).
  static QList<AppWindow *> allWindows();

Q_SIGNALS:
  void willClose();

protected:
  void closeEvent(QCloseEvent *event) override;
  // Return or Enter that no control took presses the window's default push button (as in a dialog).
  void keyPressEvent(QKeyEvent *event) override;
  void changeEvent(QEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  friend class Application;
  struct PendingSheet {
    QPointer<AppWindow> sheet;
    std::function<void(ModalResponse)> handler;
  };
  void presentSheet(const PendingSheet &pending);
  // Takes the active sheet off this window (hidden, a top-level window again).
  void detachSheet(AppWindow *sheet);
  void presentNextWaitingSheet();
  void becameKey();
  void resignedKey();
  void becameMain();
  void resignedMain();
  void post(const QString &name);
  void autosaveFrame();
  void placeContent(const QRect &content);
  QMargins seenDecorations() const; // null until the window manager has framed the window

  QPointer<WindowController> _windowController;
  WindowDelegate *_delegate = nullptr;
  QPointer<Toolbar> _toolbar;
  QString _frameAutosaveName;
  QMargins _savedDecorations; // null: not known
  bool _showsMainMenu = false;
  bool _canBecomeMain = true;
  bool _isMain = false;
  bool _isKey = false;
  bool _wasMiniaturized = false;
  bool _closing = false;
  bool _correctingSize = false;
  QPointer<QWindow> _watchedHandle;
  QPointer<AppWindow> _sheetParent;
  PendingSheet _activeSheet;
  QList<PendingSheet> _queuedSheets;
};
