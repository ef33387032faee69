#pragma once

#include "platform/ui/ModalResponse.h"
#include "platform/ui/Presenter.h"

#include <QString>
#include <QStringList>

#include <functional>

class AppWindow;
class Error;

// An alert: message, informative text, buttons (answered AlertFirstButtonReturn, ...Second..., ...Third...),
// style and an optional suppression check box; run modally or as a sheet on a window. Shown through the
// current Presenter. A modal run counts as a modal loop for deferred calls.
class Alert {
public:
  Alert() = default;
  // The standard presentation of an error: its description as message, its recovery suggestion (else
  // failure reason) as informative text, and "OK".
  static Alert alertWithError(const Error &error);

  QString messageText() const { return _request.messageText; }
  void setMessageText(const QString &text) { _request.messageText = text; }
  QString informativeText() const { return _request.informativeText; }
  void setInformativeText(const QString &text) { _request.informativeText = text; }
  AlertStyle alertStyle() const { return _request.style; }
  void setAlertStyle(AlertStyle style) { _request.style = style; }

  void addButtonWithTitle(const QString &title) { _request.buttonTitles.append(title); }
  QStringList buttonTitles() const { return _request.buttonTitles; }

  bool showsSuppressionButton() const { return _request.showsSuppressionButton; }
  void setShowsSuppressionButton(bool shows) { _request.showsSuppressionButton = shows; }
  QString suppressionButtonTitle() const { return _request.suppressionButtonTitle; }
  void setSuppressionButtonTitle(const QString &title) { _request.suppressionButtonTitle = title; }
  // The check box's state: set before showing, read after the answer.
  bool suppressionButtonState() const { return _suppressionOn; }
  void setSuppressionButtonState(bool on) { _suppressionOn = on; }

  ModalResponse runModal();
  void beginSheetModalForWindow(AppWindow *window, std::function<void(ModalResponse)> completionHandler);
  // The same, with the suppression check box's state in the answer (the alert may be gone by then).
  void beginSheet(AppWindow *window, std::function<void(AlertAnswer)> completionHandler);

  // What the presenter is given (an alert without buttons gets "OK").
  AlertRequest request() const;

private:
  AlertRequest _request;
  bool _suppressionOn = false;
};
