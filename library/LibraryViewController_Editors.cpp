// The library's editor sheets: New Lesson, New Folder and Edit (menu, double click and context menu)
// open the lesson, folder and video editors on the library's window, and every library sheet ends in
// sheetDidEnd, which follows the sheet's end by its context.
#include "library/LibraryViewController.h"

#include "library/BRVSourceList.h"
#include "library/FolderEditorWindowController.h"
#include "library/LessonEditorWindowController.h"
#include "library/StudentEditorWindowController.h"
#include "library/VideoEditorWindowController.h"
#include "library/YouTubeDownloaderWindowController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/UserInterfaceItem.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"

#include <QPointer>

namespace {

constexpr int kPreviewRemovalDelayMs = 10;

// The kinds of row an Edit opens an editor for.
bool isEditable(QObject *item) {
  // The five types here are the ones editItemAtRow has a branch for. A type added here without a
  // branch there would enable Edit and then open nothing. qobject_cast of null is null, so a row
  // without an item counts as not editable.
  return qobject_cast<BRVCDStudent *>(item) || qobject_cast<BRVCDLesson *>(item) ||
         qobject_cast<BRVCDModel *>(item) || qobject_cast<BRVCDOtherFolder *>(item) ||
         qobject_cast<BRVCDVideo *>(item);
}

// The student a new lesson goes to: the row's student, a lesson's, or a lesson video's.
BRVCDStudent *studentForNewLesson(QObject *item) {
  if (auto *student = qobject_cast<BRVCDStudent *>(item)) {
    return student;
  }
  if (auto *lesson = qobject_cast<BRVCDLesson *>(item)) {
    return lesson->student();
  }
  if (auto *video = qobject_cast<BRVCDVideo *>(item)) {
    // A video can stand outside a lesson. It then yields no student, just like a folder row or no
    // row at all, and New Lesson stays disabled.
    return video->lesson() ? video->lesson()->student() : nullptr;
  }
  return nullptr;
}

} // namespace

// The names registered here must match the strings validateEditorItem compares letter for letter.
// A name changed in one place only would get no answer from the validation.
void LibraryViewController::setUpEditors() {
  registerAction(QStringLiteral("addLesson:"), this, &LibraryViewController::addLesson);
  registerAction(QStringLiteral("addFolder:"), this, &LibraryViewController::addFolder);
  registerAction(QStringLiteral("editItemInLibrary:"), this, &LibraryViewController::editItemInLibrary);
  registerAction(QStringLiteral("editItemViaContextMenu:"), this,
                 &LibraryViewController::editItemViaContextMenu);
}

// Answers in three ways: true or false for the four editor actions, and nullopt for an action that
// is not one of them, so the caller can tell "disabled" from "not decided here". Whether a sheet
// is already up is not considered here; the actions test that themselves through
// canBeginLibrarySheet.
std::optional<bool> LibraryViewController::validateEditorItem(UserInterfaceItem *item) const {
  const QString action = item->action();
  BRVSourceList *list = libraryList();
  if (action == QLatin1String("addFolder:")) {
    return true;
  }
  if (action == QLatin1String("addLesson:")) {
    // This is the lookup addLesson repeats, so the item is enabled exactly when the current
    // selection leads to a student.
    QObject *selected = list ? list->itemAtRow(list->selectedRow()) : nullptr;
    return studentForNewLesson(selected) != nullptr;
  }
  if (action == QLatin1String("editItemInLibrary:")) {
    const QList<int> rows = list ? list->selectedRowIndexes() : QList<int>();
    // The size test also guards the list pointer: without a list, rows is empty and the right side
    // is never evaluated. With rows 2 and 5 selected the answer is false, even if both could be
    // edited.
    return rows.size() == 1 && isEditable(list->itemAtRow(rows.first()));
  }
  if (action == QLatin1String("editItemViaContextMenu:")) {
    // The context menu goes by the row that was clicked, which need not be the selected one.
    return list && isEditable(list->itemAtRow(list->clickedRow()));
  }
  return std::nullopt;
}

// Puts the controller's window on the library window as a sheet and routes its end to sheetDidEnd.
// It does not look for a sheet that is already up: addLesson, addFolder and editItemAtRow ask
// canBeginLibrarySheet before they replace a controller. The result is false, with nothing begun,
// when the window or the controller is missing.
bool LibraryViewController::beginLibrarySheet(WindowController *controller, const QString &contextInfo) {
  AppWindow *window = libraryWindow();
  if (!window || !controller) {
    return false;
  }
  AppWindow *sheet = controller->window();
  // The handler runs when the sheet ends, and by then either object may be gone. Without the
  // library nothing follows; a deleted sheet window arrives in sheetDidEnd as null. The context
  // string is captured by value and so outlives the caller's argument.
  QPointer<LibraryViewController> weak(this);
  QPointer<AppWindow> ended(sheet);
  window->beginSheet(sheet, [weak, ended, contextInfo](ModalResponse returnCode) {
    if (weak) {
      weak->sheetDidEnd(ended, returnCode, contextInfo);
    }
  });
  return true;
}

bool LibraryViewController::canBeginLibrarySheet() const {
  // A sheet is up: its controller must not be replaced under it (the menus are blocked meanwhile,
  // a shortcut or a double click may still arrive).
  AppWindow *window = libraryWindow();
  // A library without a window also gives false, so the editor actions quietly do nothing then.
  return window && !window->attachedSheet();
}

void LibraryViewController::addLesson(const ActionSender &) {
  BRVSourceList *list = libraryList();
  if (!canBeginLibrarySheet()) {
    return;
  }
  // The sheet before has ended; its controller goes now.
  _lessonEditor = std::make_unique<LessonEditorWindowController>(QStringLiteral("LessonEditor"));
  _lessonEditor->setStudentData(studentForNewLesson(list ? list->itemAtRow(list->selectedRow()) : nullptr));
  // No lesson data is set for a new item. After the sheet, sheetDidEnd asks this same editor for
  // lessonData() to find the row to select, so the editor has to stay in its member past the
  // sheet's end.
  _lessonEditor->setNewItem(true);
  beginLibrarySheet(_lessonEditor.get(), LessonEditorContextInfo);
}

void LibraryViewController::addFolder(const ActionSender &) {
  if (!canBeginLibrarySheet()) {
    return;
  }
  // One controller class and one context serve new folders, other folders and models. Assigning
  // the new editor destroys the previous one, which is why the sheet test has to come first.
  _folderEditor = std::make_unique<FolderEditorWindowController>(QStringLiteral("FolderEditor"));
  _folderEditor->setNewItem(true);
  beginLibrarySheet(_folderEditor.get(), FolderEditorContextInfo);
}

void LibraryViewController::editItemInLibrary(const ActionSender &) {
  BRVSourceList *list = libraryList();
  const QList<int> rows = list ? list->selectedRowIndexes() : QList<int>();
  // The same test as in validateEditorItem, made again at the moment of the action. Exactly one
  // row is selected past this point, so selectedRow() below names that row.
  if (rows.size() == 1 && isEditable(list->itemAtRow(rows.first()))) {
    editItemAtRow(list->selectedRow());
  }
}

void LibraryViewController::editItemViaContextMenu(const ActionSender &) {
  BRVSourceList *list = libraryList();
  if (list && isEditable(list->itemAtRow(list->clickedRow()))) {
    editItemAtRow(list->clickedRow());
  }
}

// Opens the editor that fits the row's item, whether or not the row is selected. A null item or
// one of another type passes through all the branches without effect. Each editor gets its data
// and its new-item flag before its sheet begins.
void LibraryViewController::editItemAtRow(int row) {
  BRVSourceList *list = libraryList();
  QObject *item = list ? list->itemAtRow(row) : nullptr;
  if (!canBeginLibrarySheet()) {
    return;
  }
  if (auto *student = qobject_cast<BRVCDStudent *>(item)) {
    openStudentEditor(student); // LibraryViewController_Students.cpp
  } else if (auto *lesson = qobject_cast<BRVCDLesson *>(item)) {
    _lessonEditor = std::make_unique<LessonEditorWindowController>(QStringLiteral("LessonEditor"));
    _lessonEditor->setLessonData(lesson);
    // The student comes from the lesson itself and not from the selection, because an Edit from
    // the context menu may concern an unselected row.
    _lessonEditor->setStudentData(lesson->student());
    _lessonEditor->setNewItem(false);
    beginLibrarySheet(_lessonEditor.get(), LessonEditorContextInfo);
  } else if (auto *other = qobject_cast<BRVCDOtherFolder *>(item)) {
    _folderEditor = std::make_unique<FolderEditorWindowController>(QStringLiteral("FolderEditor"));
    // A fresh editor is given either an other folder or a model, never both here. The folder
    // follow-up in sheetDidEnd tells the two apart by whether modelData() is null.
    _folderEditor->setOtherFolderData(other);
    _folderEditor->setNewItem(false);
    beginLibrarySheet(_folderEditor.get(), FolderEditorContextInfo);
  } else if (auto *model = qobject_cast<BRVCDModel *>(item)) {
    _folderEditor = std::make_unique<FolderEditorWindowController>(QStringLiteral("FolderEditor"));
    _folderEditor->setModelData(model);
    _folderEditor->setNewItem(false);
    beginLibrarySheet(_folderEditor.get(), FolderEditorContextInfo);
  } else if (auto *video = qobject_cast<BRVCDVideo *>(item)) {
    // The hover preview goes away first (it would stand over the sheet).
    Dispatch::mainAfter(
        kPreviewRemovalDelayMs, [this] { removeAttachedWindowFromParentDeliberately(true); }, this);
    _videoEditor = std::make_unique<VideoEditorWindowController>(QStringLiteral("VideoEditor"));
    _videoEditor->setVideoData(video);
    _videoEditor->setNewItem(false);
    beginLibrarySheet(_videoEditor.get(), VideoEditorContextInfo);
  }
}

// A null item, or one without a row in the list, leaves the selection alone and scrolls to
// whatever is selected. For example, an item at row 7 is selected and shown; if rowForItem gives
// -1 while row 4 is selected, row 4 is scrolled into view.
void LibraryViewController::selectAndRevealItem(BRVCDSourceListItem *item) {
  BRVSourceList *list = libraryList();
  if (!list) {
    return;
  }
  if (const int row = item ? list->rowForItem(item) : -1; row >= 0) {
    list->selectRowIndexes({row}, false);
  }
  // Read after the selection was set, so a newly selected row is the one revealed. With nothing
  // selected the list does not scroll.
  if (const int selected = list->selectedRow(); selected >= 0) {
    list->scrollRowToVisible(selected);
  }
}

void LibraryViewController::sheetDidEnd(AppWindow *sheet, ModalResponse returnCode,
                                        const QString &contextInfo) {
  // What follows a sheet that ended with 1, by its context.
  using FollowUp = void (*)(LibraryViewController * self);
  // Built once, at the first sheet's end, and shared by all later ones. The lambdas capture
  // nothing, which lets them convert to plain function pointers, so the library has to be passed
  // in as self.
  static const QList<std::pair<QString, FollowUp>> followUps = {
      {StudentEditorContextInfo,
       [](LibraryViewController *self) {
         self->refreshLibrary();
         self->selectAndRevealItem(self->_studentEditor ? self->_studentEditor->studentData() : nullptr);
       }},
      {LessonEditorContextInfo,
       [](LibraryViewController *self) {
         // The refresh comes before the lookup, so the row selected is the item's row in the
         // refreshed list.
         self->refreshLibrary();
         self->selectAndRevealItem(self->_lessonEditor ? self->_lessonEditor->lessonData() : nullptr);
       }},
      {FolderEditorContextInfo,
       [](LibraryViewController *self) {
         self->refreshLibrary();
         FolderEditorWindowController *editor = self->_folderEditor.get();
         BRVCDSourceListItem *folder = nullptr;
         if (editor) {
           // The cast gives both arms of the conditional a common base pointer type; two pointers
           // to different folder classes would not compile without it.
           folder = editor->modelData() ? static_cast<BRVCDSourceListItem *>(editor->modelData())
                                        : editor->otherFolderData();
         }
         self->selectAndRevealItem(folder);
       }},
      {VideoEditorContextInfo,
       [](LibraryViewController *self) {
         self->refreshLibrary();
         self->selectAndRevealItem(self->_videoEditor ? self->_videoEditor->videoData() : nullptr);
       }},
      {ImportManagerContextInfo,
       [](LibraryViewController *self) {
         if (self->_importPipeline) {
           self->_importPipeline->importSheetDidEnd(1); // stores 0.1 s later
         }
       }},
      {YouTubeDownloaderContextInfo,
       [](LibraryViewController *self) {
         self->downloadSheetDidEnd(); // stages the download 0.1 s later
       }},
  };

  // This covers every context: a folder or lesson sheet ended with another code also clears the
  // import data.
  if (returnCode != 1) {
    // Whatever was staged for an import is let go.
    LibraryImportPipeline::clearImportData(QStringLiteral("Unable to clear out the ImportData entity: %@"));
  } else {
    for (const auto &[context, followUp] : followUps) {
      // A context that is not in the table has no follow-up, but still gets the clean-up below.
      if (context == contextInfo) {
        followUp(this);
        break;
      }
    }
  }
  if (sheet) {
    sheet->orderOut();
  }
  // Runs for every context and every return code, and only after the follow-up, which may still
  // need the editor or the pipeline.
  dropStudentCreator();
  if (_importPipeline) {
    _importPipeline->dropImportWindowController();
  }
}
