#pragma once

#include "platform/ui/ModalResponse.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class AppWindow;

enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

// What an alert shows.
struct AlertRequest {
  QString messageText;
  QString informativeText;
  QStringList buttonTitles; // first, second, third...: answered as AlertFirstButtonReturn + index
  AlertStyle style = AlertStyle::Warning;
  bool showsSuppressionButton = false;
  QString suppressionButtonTitle;
  bool suppressionInitiallyOn = false;
  QPointer<AppWindow> sheetWindow; // the window it is attached to as a sheet; null: application-modal
};

struct AlertAnswer {
  ModalResponse response = AlertFirstButtonReturn;
  bool suppressionOn = false;
};

// What an open or save panel shows.
struct PanelRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  QString title;
  QString message;
  QString prompt;
  QString directory;            // the folder it starts in (empty or missing: the user's home)
  QString nameFieldStringValue; // save panels: the proposed file name
  QStringList allowedFileTypes; // file name extensions without dot, lower case; empty: any
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  bool canCreateDirectories = true;
  bool showsHiddenFiles = false;
  QPointer<AppWindow> sheetWindow;
};

struct PanelAnswer {
  ModalResponse response = ModalResponseCancel; // ModalResponseOK or ModalResponseCancel
  QList<QUrl> urls;
};

// Shows alerts and panels. The application uses the dialog presenter (Qt dialogs); tests install a
// ScriptedPresenter that answers from a script and records what was shown.
//
// run*() are modal: they return the answer. begin*Sheet() attach to a window and call the handler
// later, from the event loop, never before they return.
class Presenter {
public:
  virtual ~Presenter() = default;

  virtual AlertAnswer runAlert(const AlertRequest &request) = 0;
  virtual void beginAlertSheet(const AlertRequest &request, std::function<void(AlertAnswer)> handler) = 0;
  virtual PanelAnswer runPanel(const PanelRequest &request) = 0;
  virtual void beginPanelSheet(const PanelRequest &request, std::function<void(PanelAnswer)> handler) = 0;

  // The presenter in use (the dialog presenter unless one was installed).
  static Presenter *current();
  // Installs `presenter` (not owned); nullptr restores the dialog presenter.
  static void setCurrent(Presenter *presenter);
};

// Installs a presenter for a scope (tests) and restores the previous one.
class PresenterScope {
public:
  explicit PresenterScope(Presenter *presenter) : _previous(Presenter::current()) {
    Presenter::setCurrent(presenter);
  }
  ~PresenterScope() { Presenter::setCurrent(_previous); }
  PresenterScope(const PresenterScope &) = delete;
  PresenterScope &operator=(const PresenterScope &) = delete;

private:
  Presenter *_previous;
};
