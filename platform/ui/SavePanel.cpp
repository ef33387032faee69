/*
 * Gathers panel settings in a PanelRequest, passes a copy to the current Presenter and turns the
 * PanelAnswer into a ModalResponse and a list of URLs. The modal and the sheet route both end in
 * takeAnswer, which refills _urls before the response is worked out. A caller is therefore told OK
 * only when at least one URL was kept.
 */
#include "platform/ui/SavePanel.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/AppWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

SavePanel::SavePanel() : SavePanel(PanelRequest::Kind::Save) {}

SavePanel::SavePanel(PanelRequest::Kind kind) {
  _request.kind = kind;
  if (kind == PanelRequest::Kind::Save) {
    _request.canChooseFiles = true;
    _request.canChooseDirectories = false;
    _request.allowsMultipleSelection = false;
  }
}

void SavePanel::setAllowedFileTypes(const QStringList &types) {
  QStringList cleaned;
  for (QString type : types) {
    if (type.startsWith('.')) {
      type.remove(0, 1);
    }
    type = type.toLower();
    // Compared after the dot and the case are normalised, so {".PNG", "png", ""} gives {"png"}.
    // Order is kept because takeAnswer appends the first entry.
    if (!type.isEmpty() && !cleaned.contains(type)) {
      cleaned.append(type);
    }
  }
  _request.allowedFileTypes = cleaned;
}

void SavePanel::takeAnswer(const PanelAnswer &answer) {
  // Cleared before the response is checked, so a cancelled run leaves no URL from an earlier one.
  _urls.clear();
  if (answer.response != ModalResponseOK) {
    return;
  }
  for (const QUrl &url : answer.urls) {
    QUrl chosen = url;
    if (_request.kind == PanelRequest::Kind::Save && chosen.isLocalFile() &&
        !_request.allowedFileTypes.isEmpty()) {
      // A saved file keeps one of the allowed extensions.
      const QString path = chosen.toLocalFile();
      // With the types {"png", "jpg"}, "a.JPG" is kept as it is and "a.txt" becomes "a.txt.png":
      // another suffix is added to, not replaced.
      if (!_request.allowedFileTypes.contains(QFileInfo(path).suffix().toLower())) {
        chosen = QUrl::fromLocalFile(path + '.' + _request.allowedFileTypes.first());
      }
    }
    _urls.append(chosen);
    if (!_request.allowsMultipleSelection) {
      break;
    }
  }
}

ModalResponse SavePanel::runModal() {
  PanelRequest request = _request;
  request.sheetWindow = nullptr;
  ModalScope modal;
  const PanelAnswer answer = Presenter::current()->runPanel(request);
  takeAnswer(answer);
  return answer.response == ModalResponseOK && !_urls.isEmpty() ? ModalResponseOK : ModalResponseCancel;
}

void SavePanel::beginSheetModalForWindow(AppWindow *window,
                                         std::function<void(ModalResponse)> completionHandler) {
  PanelRequest request = _request;
  request.sheetWindow = window;
  // The closure holds a bare this, so the panel must live until the answer arrives.
  auto finish = [this, handler = std::move(completionHandler)](const PanelAnswer &answer) {
    takeAnswer(answer);
    if (handler) {
      handler(answer.response == ModalResponseOK && !_urls.isEmpty() ? ModalResponseOK : ModalResponseCancel);
    }
  };
  // Without a window the panel runs modally, but from the event loop, so the handler is not called
  // before this method returns.
  if (!window) {
    QTimer::singleShot(0, QCoreApplication::instance(), [request, finish = std::move(finish)] {
      ModalScope modal;
      finish(Presenter::current()->runPanel(request));
    });
    return;
  }
  Presenter::current()->beginPanelSheet(request, std::move(finish));
}

OpenPanel::OpenPanel() : SavePanel(PanelRequest::Kind::Open) {}
