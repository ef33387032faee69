/*
 * Replays queued answers in place of a user. Alerts and panels have separate first-in, first-out
 * queues, while their requests share the list _shown in the order they were made. A modal call
 * records its request and takes an answer at once; a sheet records at once but takes its answer
 * later from the event loop. A modal request made in between therefore gets the earlier answer of
 * its queue.
 */
#include "platform/ui/ScriptedPresenter.h"

#include <QCoreApplication>
#include <QTimer>

void ScriptedPresenter::answerAlert(ModalResponse response, bool suppressionOn,
                                    std::function<void()> whileShown) {
  _alertAnswers.push_back({AlertAnswer{response, suppressionOn}, std::move(whileShown)});
}

void ScriptedPresenter::answerPanel(ModalResponse response, const QList<QUrl> &urls,
                                    std::function<void()> whileShown) {
  _panelAnswers.push_back({PanelAnswer{response, urls}, std::move(whileShown)});
}

QList<AlertRequest> ScriptedPresenter::shownAlerts() const {
  QList<AlertRequest> alerts;
  for (const Shown &shown : _shown) {
    if (shown.kind == Shown::Kind::Alert) {
      alerts.append(shown.alert);
    }
  }
  return alerts;
}

QList<PanelRequest> ScriptedPresenter::shownPanels() const {
  QList<PanelRequest> panels;
  for (const Shown &shown : _shown) {
    if (shown.kind == Shown::Kind::Panel) {
      panels.append(shown.panel);
    }
  }
  return panels;
}

// Sheets already begun are not cancelled: their timers still fire, and they count as unscripted
// unless new answers are queued by then.
void ScriptedPresenter::clear() {
  _alertAnswers.clear();
  _panelAnswers.clear();
  _shown.clear();
  _unscripted = 0;
}

void ScriptedPresenter::record(const AlertRequest *alert, const PanelRequest *panel, bool asSheet) {
  Shown shown;
  // Callers pass exactly one non-null pointer, which decides the kind; the other request in the
  // entry stays at its default.
  shown.kind = alert ? Shown::Kind::Alert : Shown::Kind::Panel;
  shown.asSheet = asSheet;
  if (alert) {
    shown.alert = *alert;
  }
  if (panel) {
    shown.panel = *panel;
  }
  _shown.append(shown);
}

AlertAnswer ScriptedPresenter::popAlertAnswer(const AlertRequest &request) {
  if (_alertAnswers.empty()) {
    ++_unscripted;
    // The suppression box comes back as the request first showed it, as if the user had not
    // touched it.
    return AlertAnswer{AlertFirstButtonReturn, request.suppressionInitiallyOn};
  }
  // The step leaves the queue before its callback runs, so an alert raised inside whileShown takes
  // the next answer and not this one again.
  ScriptedAlert step = std::move(_alertAnswers.front());
  _alertAnswers.pop_front();
  if (step.whileShown) {
    step.whileShown();
  }
  return step.answer;
}

PanelAnswer ScriptedPresenter::popPanelAnswer() {
  if (_panelAnswers.empty()) {
    ++_unscripted;
    return PanelAnswer{ModalResponseCancel, {}};
  }
  // Moved out first for the same reason as in popAlertAnswer: the callback may show another panel
  // or change the queue.
  ScriptedPanel step = std::move(_panelAnswers.front());
  _panelAnswers.pop_front();
  if (step.whileShown) {
    step.whileShown();
  }
  return step.answer;
}

AlertAnswer ScriptedPresenter::runAlert(const AlertRequest &request) {
  record(&request, nullptr, false);
  return popAlertAnswer(request);
}

void ScriptedPresenter::beginAlertSheet(const AlertRequest &request,
                                        std::function<void(AlertAnswer)> handler) {
  // Recorded now; answered from the event loop, as a sheet's end comes later.
  record(&request, nullptr, true);
  QTimer::singleShot(0, QCoreApplication::instance(),
                     [this, alive = std::weak_ptr<int>(_alive), request, handler = std::move(handler)] {
                       if (alive.expired()) {
                         return;
                       }
                       const AlertAnswer answer = popAlertAnswer(request);
                       if (handler) {
                         handler(answer);
                       }
                     });
}

PanelAnswer ScriptedPresenter::runPanel(const PanelRequest &request) {
  record(nullptr, &request, false);
  return popPanelAnswer();
}

void ScriptedPresenter::beginPanelSheet(const PanelRequest &request,
                                        std::function<void(PanelAnswer)> handler) {
  record(nullptr, &request, true);
  QTimer::singleShot(0, QCoreApplication::instance(),
                     [this, alive = std::weak_ptr<int>(_alive), handler = std::move(handler)] {
                       if (alive.expired()) {
                         return;
                       }
                       // Picked only now, so an answer queued after beginPanelSheet returned still
                       // counts.
                       const PanelAnswer answer = popPanelAnswer();
                       if (handler) {
                         handler(answer);
                       }
                     });
}
