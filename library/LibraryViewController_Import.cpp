// The library's side of importing: the Import action, the hand-off of a screen recording, what the
// import pipeline asks of the list, and the import sheet's end.
#include "library/LibraryViewController.h"
#include "library/YouTubeDownloaderWindowController.h"

#include "library/BRVSourceList.h"
#include "library/ImportWindowController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/media/MediaTypes.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/SavePanel.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDSourceListItem.h"
#include "shell/support/StringBRVExtensions.h"

#include <QMimeDatabase>

#include <algorithm>

namespace {

constexpr int kStageDelayMs = 100;

// The file name extensions of the image types and then the audio-visual types.
QStringList importableExtensions() {
  // Suffixes are compared and stored in lower case, so "JPG" after "jpg" adds nothing and the
  // first position is kept. A type name the MIME database does not know has no suffixes and
  // contributes none.
  QStringList extensions;
  const QMimeDatabase database;
  for (const QStringList *types : {&MediaTypes::imageTypes(), &MediaTypes::audiovisualTypes()}) {
    for (const QString &type : *types) {
      for (const QString &suffix : database.mimeTypeForName(type).suffixes()) {
        if (!extensions.contains(suffix.toLower())) {
          extensions.append(suffix.toLower());
        }
      }
    }
  }
  return extensions;
}

} // namespace

void LibraryViewController::setUpImport() {
  // A second call keeps the existing pipeline and does not register the actions again.
  if (_importPipeline) {
    return;
  }
  _importPipeline = new LibraryImportPipeline(this, this);
  registerAction(QStringLiteral("importFiles:"), this, &LibraryViewController::importFiles);
  registerAction(QStringLiteral("storeScreenRecording:"), this, &LibraryViewController::storeScreenRecording);
}

QList<QUrl> LibraryViewController::fileURLsChosenForImport(const QList<QUrl> &chosen) {
  return LibraryImportPipeline::importableFileURLs(
      chosen, QStringLiteral("None of the selected files are valid for import."));
}

void LibraryViewController::importFiles(const ActionSender &) {
  // What the panel chooses is staged into a new import sheet: not while a sheet is up.
  if (!canBeginLibrarySheet()) {
    return;
  }
  // The panel is shared because this function returns before the user has chosen. The copy
  // captured by the handler keeps it alive until URLs() has been read.
  auto panel = std::make_shared<OpenPanel>();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(true);
  panel->setCanCreateDirectories(false);
  panel->setAllowedFileTypes(importableExtensions());
  panel->setDirectory(StandardPaths::moviesDirectory());
  QPointer<LibraryViewController> self(this);
  panel->beginSheetModalForWindow(libraryWindow(), [self, panel](ModalResponse response) {
    if (!self || response != ModalResponseOK) {
      return;
    }
    const QList<QUrl> files = fileURLsChosenForImport(panel->URLs());
    // The chosen files are filtered and copied before the wait, so the panel is not needed
    // afterwards. Staging starts only once the panel's handler has returned; the library and its
    // pipeline are tested again because either may have gone in the meantime.
    Dispatch::mainAfter(
        kStageDelayMs,
        [self, files] {
          if (self && self->_importPipeline) {
            self->_importPipeline->addMetadataToFileURLs(files);
          }
        },
        self);
  });
}

void LibraryViewController::storeScreenRecording(const ActionSender &sender) {
  // A sender that is not an import row casts to null and nothing is stored. The pipeline takes a
  // list, so the single recording goes in as a list of one.
  auto *row = qobject_cast<BRVCDImportData *>(senderAs<QObject>(sender));
  if (row && _importPipeline) {
    _importPipeline->storeImportObjects({row});
  }
}

BRVCDSourceListItem *LibraryViewController::firstSelectedLibraryItem() const {
  BRVSourceList *list = libraryList();
  const QList<int> rows = list ? list->selectedRowIndexes() : QList<int>();
  // With several rows selected, only the first index counts. The result is null for an empty
  // selection and for a row whose item is not a source list item.
  return rows.isEmpty() ? nullptr : qobject_cast<BRVCDSourceListItem *>(list->itemAtRow(rows.first()));
}

void LibraryViewController::selectLibraryItems(const QList<BRVCDSourceListItem *> &items) {
  BRVSourceList *list = libraryList();
  if (!list) {
    return;
  }
  // Items without a row are left out: rows 3, -1 and 8 become a selection of 3 and 8. If none has
  // a row, the list is handed an empty selection.
  QList<int> rows;
  for (BRVCDSourceListItem *item : items) {
    if (const int row = list->rowForItem(item); row >= 0) {
      rows.append(row);
    }
  }
  list->selectRowIndexes(rows, false);
}

AppWindow *LibraryViewController::libraryWindow() const {
  // The view is asked for only once it is loaded, so a query for the window does not itself bring
  // the view up. The const_cast is there because view() cannot be called on a const controller. A
  // null result makes canBeginLibrarySheet refuse.
  QWidget *v = isViewLoaded() ? const_cast<LibraryViewController *>(this)->view() : nullptr;
  return v ? qobject_cast<AppWindow *>(v->window()) : nullptr;
}
