#pragma once

#include "platform/ui/Presenter.h"

// Shows alerts as QMessageBox and panels as QFileDialog (window-modal when shown as a sheet).
class DialogPresenter : public Presenter {
public:
  AlertAnswer runAlert(const AlertRequest &request) override;
  void beginAlertSheet(const AlertRequest &request, std::function<void(AlertAnswer)> handler) override;
  PanelAnswer runPanel(const PanelRequest &request) override;
  void beginPanelSheet(const PanelRequest &request, std::function<void(PanelAnswer)> handler) override;

  // The name filters a file dialog gets for a list of extensions ("Movies (*.mov *.mp4)").
  static QStringList nameFilters(const QStringList &allowedFileTypes);
  // The folder a panel starts in: the request's when it is an existing folder, else the user's home
  // (never the process's working folder).
  static QString startDirectory(const PanelRequest &request);
};
