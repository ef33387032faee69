#pragma once

#include "platform/ui/AppWindow.h"
#include "platform/ui/Responder.h"

#include <QObject>
#include <QPointer>
#include <QString>

// Controls one window, loaded on first use from the layout named `windowNibName`. A subclass loads its
// layout in loadWindow(), usually from the form that AUTOUIC compiles from resources/layouts/<Name>.ui:
//
//   void ExportMovieWindowController::loadWindow() {
//     auto *window = new AppWindow;
//     _form.setupUi(window);   // Ui::ExportMovieWindow from ExportMovieWindow.ui (a QMainWindow form)
//     setWindow(window);
//   }
//
// A QWidget form goes into a content widget instead: `_form.setupUi(content);
// window->setContentView(content);`.
//
// Then awakeFromNib() and windowDidLoad() run. The controller is the window's delegate and its next
// responder; it owns the window.
class WindowController : public QObject, public Responder, public WindowDelegate {
  Q_OBJECT
public:
  explicit WindowController(const QString &windowNibName = {}, QObject *parent = nullptr);
  // A controller of an existing window (takes ownership).
  explicit WindowController(AppWindow *window, QObject *parent = nullptr);
  ~WindowController() override;

  QString windowNibName() const { return _windowNibName; }

  // The window, loading it first when needed.
  AppWindow *window();
  bool isWindowLoaded() const { return !_window.isNull(); }
  void setWindow(AppWindow *window);
  // Makes a new window titled `title` around `content` (a form set up on it), sized to the content, and
  // sets it as this controller's window.
  void setWindowWithContent(QWidget *content, const QString &title);

  void showWindow(const ActionSender &sender = {});
  void close();

  QString windowFrameAutosaveName() const { return _frameAutosaveName; }
  void setWindowFrameAutosaveName(const QString &name);

protected:
  // Creates the window (setWindow); the default makes a plain AppWindow titled after the layout.
  virtual void loadWindow();
  virtual void windowWillLoad() {}
  virtual void awakeFromNib() {}
  virtual void windowDidLoad() {}

private:
  QString _windowNibName;
  QString _frameAutosaveName;
  QPointer<AppWindow> _window;
  bool _loading = false;
};
