// The library's live camera takes: the permission checks, the import sheet the takes go into, and the
// recorder's end.
#include "library/BRVMediaAuth.h"
#include "library/ImportWindowController.h"
#include "library/LibraryViewController.h"

#include "platform/ui/AppWindow.h"

void LibraryViewController::setUpLiveRecord() {
  registerAction(QStringLiteral("liveRecord:"), this, &LibraryViewController::liveRecord);
}

void LibraryViewController::liveRecord(const ActionSender &) {
  // One recorder at a time: a second session could not open the camera the first one holds.
  if (_liveRecorder) {
    _liveRecorder->window()->makeKeyAndOrderFront();
    return;
  }
  // The takes go into a new import sheet, which must not replace a sheet that is up.
  if (!canBeginLibrarySheet()) {
    return;
  }
  QPointer<LibraryViewController> weak(this);
  BRVMediaAuth::requestAuthorizationForMediaTypes(
      {MediaTypeVideo, MediaTypeAudio}, [weak](bool granted, const QString &refusedType) {
        if (!weak) {
          return;
        }
        if (!granted) {
          BRVMediaAuth::showAlertForMissingAuthorizationOfType(refusedType);
          return;
        }
        // A sheet may have come up while access was asked for.
        if (weak->_liveRecorder || !weak->canBeginLibrarySheet()) {
          return;
        }
        if (weak->_importPipeline) {
          weak->_importPipeline->showImportWindowWithSelectedItem(nullptr);
        }
        auto *recorder = new BRVLiveRecorderWindowController;
        recorder->setDelegate(weak.data());
        weak->_liveRecorder = recorder;
        recorder->showWindow();
      });
}

void LibraryViewController::liveRecorder(BRVLiveRecorderWindowController *, qint64) {
  ImportWindowController *sheet = _importPipeline ? _importPipeline->importWindowController() : nullptr;
  if (!sheet || !sheet->isWindowLoaded()) {
    return;
  }
  sheet->rearrangeObjects();
  if (sheet->numberOfAvailableItems() > 0) {
    return;
  }
  // Ended without a code: the completion empties the staging rows.
  if (AppWindow *parent = sheet->window()->sheetParent()) {
    parent->endSheet(sheet->window());
  }
}
