/*
 * Builds alerts and passes them to the current Presenter, which shows them and brings back the
 * answer. Each way of showing starts from request(), a completed copy of the stored settings, so
 * the presenter never works on the alert itself. runModal returns the answer directly, while the
 * sheet calls deliver it to a handler.
 */
#include "platform/ui/Alert.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/ui/AppWindow.h"

#include <QCoreApplication>
#include <QTimer>

Alert Alert::alertWithError(const Error &error) {
  Alert alert;
  alert.setAlertStyle(AlertStyle::Warning);
  alert.setMessageText(error.localizedDescription());
  QString informative = error.localizedRecoverySuggestion();
  if (informative.isEmpty()) {
    informative = error.localizedFailureReason();
  }
  alert.setInformativeText(informative);
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  return alert;
}

AlertRequest Alert::request() const {
  AlertRequest request = _request;
  // Defaults go into the copy only: an alert without buttons is shown with "OK", yet
  // buttonTitles() stays empty.
  if (request.buttonTitles.isEmpty()) {
    request.buttonTitles.append(localizedString(QStringLiteral("OK")));
  }
  if (request.showsSuppressionButton && request.suppressionButtonTitle.isEmpty()) {
    request.suppressionButtonTitle = localizedString(QStringLiteral("Do not show this message again"));
  }
  request.suppressionInitiallyOn = _suppressionOn;
  return request;
}

ModalResponse Alert::runModal() {
  AlertRequest request = this->request();
  request.sheetWindow = nullptr;
  // Deferred calls wait while the alert is up.
  ModalScope modal;
  const AlertAnswer answer = Presenter::current()->runAlert(request);
  // Kept so that suppressionButtonState() gives the user's choice after the run; the sheet calls
  // leave this field alone.
  _suppressionOn = answer.suppressionOn;
  return answer.response;
}

void Alert::beginSheetModalForWindow(AppWindow *window,
                                     std::function<void(ModalResponse)> completionHandler) {
  // The suppression state is dropped here; callers who need it use beginSheet.
  beginSheet(window, [handler = std::move(completionHandler)](const AlertAnswer &answer) {
    if (handler) {
      handler(answer.response);
    }
  });
}

void Alert::beginSheet(AppWindow *window, std::function<void(AlertAnswer)> completionHandler) {
  if (!window) {
    // No window to attach to: an application-modal alert, still answered after this call returns.
    const AlertRequest request = this->request();
    // The lambda holds its own request and handler and never touches this alert, which may be
    // destroyed before the timer fires. The application as context object keeps the call from
    // running once that is gone.
    QTimer::singleShot(0, QCoreApplication::instance(), [request, handler = std::move(completionHandler)] {
      ModalScope modal;
      const AlertAnswer answer = Presenter::current()->runAlert(request);
      if (handler) {
        handler(answer);
      }
    });
    return;
  }
  AlertRequest request = this->request();
  request.sheetWindow = window;
  Presenter::current()->beginAlertSheet(request, std::move(completionHandler));
}
