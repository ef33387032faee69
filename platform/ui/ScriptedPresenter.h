#pragma once

#include "platform/ui/Presenter.h"

#include <QList>

#include <deque>
#include <functional>
#include <memory>

// A presenter for tests: answers alerts and panels from a script, in order, and records every request.
// A scripted step may run code "while the alert is up" (inside the modal loop of a modal alert), e.g. to
// check that deferred calls wait. Without a scripted answer an alert answers its first button and a
// panel Cancel; such requests are counted as unscripted.
class ScriptedPresenter : public Presenter {
public:
  struct Shown {
    enum class Kind { Alert, Panel };
    Kind kind = Kind::Alert;
    bool asSheet = false;
    AlertRequest alert;
    PanelRequest panel;
  };

  void answerAlert(ModalResponse response, bool suppressionOn = false, std::function<void()> whileShown = {});
  void answerPanel(ModalResponse response, const QList<QUrl> &urls = {},
                   std::function<void()> whileShown = {});

  QList<Shown> shown() const { return _shown; }
  QList<AlertRequest> shownAlerts() const;
  QList<PanelRequest> shownPanels() const;
  int unscriptedCount() const { return _unscripted; }
  int pendingAnswerCount() const { return int(_alertAnswers.size() + _panelAnswers.size()); }
  void clear();

  AlertAnswer runAlert(const AlertRequest &request) override;
  void beginAlertSheet(const AlertRequest &request, std::function<void(AlertAnswer)> handler) override;
  PanelAnswer runPanel(const PanelRequest &request) override;
  void beginPanelSheet(const PanelRequest &request, std::function<void(PanelAnswer)> handler) override;

private:
  struct ScriptedAlert {
    AlertAnswer answer;
    std::function<void()> whileShown;
  };
  struct ScriptedPanel {
    PanelAnswer answer;
    std::function<void()> whileShown;
  };
  void record(const AlertRequest *alert, const PanelRequest *panel, bool asSheet);
  AlertAnswer popAlertAnswer(const AlertRequest &request);
  PanelAnswer popPanelAnswer();

  std::deque<ScriptedAlert> _alertAnswers;
  std::deque<ScriptedPanel> _panelAnswers;
  QList<Shown> _shown;
  int _unscripted = 0;
  // Sheets still waiting for their answer when the presenter goes are never answered.
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
