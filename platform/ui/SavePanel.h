/*
 * Declares the panels as a thin front over one PanelRequest: the accessors read and write its
 * fields, and showing a panel hands a copy to the Presenter. OpenPanel only opens up the choice of
 * files, folders and several items, and inherits the code that shows the panel and takes the
 * answer. Results stay in _urls until the next answer replaces them.
 */
#pragma once

#include "platform/ui/ModalResponse.h"
#include "platform/ui/Presenter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class AppWindow;

// A save panel, shown through the current Presenter (modal or as a sheet). The answer is
// ModalResponseOK with URL() set, or ModalResponseCancel.
class SavePanel {
public:
  SavePanel();
  virtual ~SavePanel() = default;

  QString title() const { return _request.title; }
  void setTitle(const QString &title) { _request.title = title; }
  QString message() const { return _request.message; }
  void setMessage(const QString &message) { _request.message = message; }
  QString prompt() const { return _request.prompt; }
  void setPrompt(const QString &prompt) { _request.prompt = prompt; }
  QString directory() const { return _request.directory; }
  void setDirectory(const QString &directory) { _request.directory = directory; }
  QString nameFieldStringValue() const { return _request.nameFieldStringValue; }
  void setNameFieldStringValue(const QString &name) { _request.nameFieldStringValue = name; }
  QStringList allowedFileTypes() const { return _request.allowedFileTypes; }
  // Stores a normalised list, so allowedFileTypes() can return fewer entries than were passed in.
  void setAllowedFileTypes(const QStringList &types);
  bool canCreateDirectories() const { return _request.canCreateDirectories; }
  void setCanCreateDirectories(bool can) { _request.canCreateDirectories = can; }
  bool showsHiddenFiles() const { return _request.showsHiddenFiles; }
  void setShowsHiddenFiles(bool shows) { _request.showsHiddenFiles = shows; }

  // Returns only once the Presenter has given its answer; URL() can be read right after.
  ModalResponse runModal();
  void beginSheetModalForWindow(AppWindow *window, std::function<void(ModalResponse)> completionHandler);

  // The chosen file (save panels: with an allowed extension appended when it had none).
  QUrl URL() const { return _urls.isEmpty() ? QUrl() : _urls.first(); }

  // A copy: changing it does not affect the panel.
  PanelRequest request() const { return _request; }

protected:
  explicit SavePanel(PanelRequest::Kind kind);
  // Must run before a response is reported, since the response depends on whether _urls is empty.
  void takeAnswer(const PanelAnswer &answer);

  // OpenPanel's setters write straight into this same request.
  PanelRequest _request;
  // Empty before the first answer and after a cancel; holds at most one URL unless multiple
  // selection is allowed.
  QList<QUrl> _urls;
};

// An open panel: files and/or folders, one or several.
class OpenPanel : public SavePanel {
public:
  OpenPanel();

  bool canChooseFiles() const { return _request.canChooseFiles; }
  void setCanChooseFiles(bool can) { _request.canChooseFiles = can; }
  bool canChooseDirectories() const { return _request.canChooseDirectories; }
  void setCanChooseDirectories(bool can) { _request.canChooseDirectories = can; }
  bool allowsMultipleSelection() const { return _request.allowsMultipleSelection; }
  void setAllowsMultipleSelection(bool allows) { _request.allowsMultipleSelection = allows; }

  QList<QUrl> URLs() const { return _urls; }
};
