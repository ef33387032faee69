// The library's editor actions and the one sheet completion: which rows New Lesson, New Folder and
// Edit (menu, context menu, double click) work on and when they are enabled, which editor opens, and
// what follows each end: staged import rows let go on Cancel, the edited item selected on accept.
#include "support/EditorSheetFixture.h"

#include "library/FolderEditorWindowController.h"
#include "library/ImportWindowController.h"
#include "library/LessonEditorWindowController.h"
#include "library/LibraryImportPipeline.h"
#include "library/StudentEditorWindowController.h"
#include "library/VideoEditorWindowController.h"
#include "library/YouTubeDownloaderWindowController.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "shell/model/BRVCDImportData.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace import_test {
// From the import tests' fixture (support/ImportFixture.cpp), whose header does not go with this one.
QString makeMovie(const QString &path, double seconds, const QStringList &extraArguments);
} // namespace import_test

namespace {

using library_test::EditorSheetFixture;

// The fixture's library has one row of each kind the actions tell apart: a student, her lesson, a
// video in the lesson, a model folder with its own video, and another folder without videos. The
// tests perform actions by name on the controller and read the outcome from the window's attached
// sheet, the editor getters, the selection and the store.
class LibraryEditorSheets : public EditorSheetFixture {
protected:
  void SetUp() override {
    EditorSheetFixture::SetUp();
    student = addStudent("Ann", "Lee");
    withFolder(student, "STUDENTS/Ann Lee");
    lesson = addLesson(student, "2021-03-04");
    withFolder(lesson, "STUDENTS/Ann Lee/2021-03-04");
    lessonVideo = videoWithFiles(lesson, "STUDENTS/Ann Lee/2021-03-04", "Swing.mov");
    model = addFolder<BRVCDModel>("Model", "MODELS", "Drills");
    withFolder(model, "MODELS/Drills");
    modelVideo = videoWithFiles(model, "MODELS/Drills", "Pro.mov");
    other = addFolder<BRVCDOtherFolder>("OtherFolder", "OTHER", "Range");
    withFolder(other, "OTHER/Range");
    save();
    // The items went straight into the store, so the list is refreshed before a test looks up
    // their rows.
    controller->refreshLibrary();
  }

  // Asks with a throwaway menu item that carries only the action name, so the answer depends on
  // the selection and the clicked row at the moment of the call.
  bool enabled(const QString &action) {
    MenuItem item("Item", action);
    return controller->validateUserInterfaceItem(&item);
  }

  // Opens the list's context menu over the row and closes it again, as a right click that chose
  // nothing: the row becomes the clicked row.
  void rightClick(int row) {
    // Queued before the event is sent: a menu that runs its own event loop holds sendEvent until
    // it closes, and without this timer nobody would close it.
    QTimer::singleShot(0, [] {
      if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
      }
    });
    // A negative row stands for the empty space under the list: a point 5 pixels above the bottom
    // of the viewport. Should rows ever reach down there, the assertion at the end fails, because
    // clickedRow would not be -1.
    const QPoint at =
        row >= 0 ? list()->rectOfRow(row).center() : QPoint(5, list()->viewport()->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &event);
    ASSERT_EQ(list()->clickedRow(), row);
  }

  // Only the presence of the staged row is counted later, so the path need not lead to a real
  // file.
  void stageImportRow() {
    auto *row = insert<BRVCDImportData>("ImportData");
    row->setFileName("/tmp/elsewhere.mov");
  }

  BRVCDStudent *student = nullptr;
  BRVCDLesson *lesson = nullptr;
  BRVCDVideo *lessonVideo = nullptr, *modelVideo = nullptr;
  BRVCDModel *model = nullptr;
  BRVCDOtherFolder *other = nullptr;
};

// New Lesson follows the last selected row, Edit needs exactly one row. The two cases with two
// rows hold the same videos in opposite order: ending on the model's video turns New Lesson off,
// ending on the lesson's video turns it on, and Edit is off in both.
TEST_F(LibraryEditorSheets, MenuActionsAreEnabledByTheSelectedRows) {
  const struct {
    QList<BRVCDSourceListItem *> rows;
    bool addLesson, edit;
  } cases[] = {
      {{}, false, false},
      {{student}, true, true},
      {{lesson}, true, true},
      {{lessonVideo}, true, true},
      {{modelVideo}, false, true},
      {{model}, false, true},
      {{other}, false, true},
      {{lessonVideo, modelVideo}, false, false},
      {{modelVideo, lessonVideo}, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rows.size() == 1 ? c.rows.first()->title().toStdString() : std::to_string(c.rows.size()));
    // The selection is emptied and then extended row by row, so that the last item of the case
    // really is the last one selected.
    list()->selectRowIndexes({}, false);
    for (BRVCDSourceListItem *row : c.rows) {
      list()->selectRowIndexes({list()->rowForItem(row)}, true);
    }
    EXPECT_EQ(enabled("addLesson:"), c.addLesson);
    EXPECT_EQ(enabled("editItemInLibrary:"), c.edit);
    // New Folder needs no selection, so it is checked in every case, the empty one included.
    EXPECT_TRUE(enabled("addFolder:"));
  }
}

// The model's video has no student, the lesson's video has one through its lesson. Since the
// latter is added last, the new lesson is offered for Ann Lee.
TEST_F(LibraryEditorSheets, NewLessonGoesToTheStudentOfTheLastSelectedRow) {
  selectItems({modelVideo});
  list()->selectRowIndexes({list()->rowForItem(lessonVideo)}, true);
  ASSERT_TRUE(controller->tryToPerform("addLesson:"));
  ASSERT_TRUE(controller->lessonEditor());
  EXPECT_EQ(controller->lessonEditor()->studentData(), student);
  EXPECT_TRUE(controller->lessonEditor()->newItem());
  controller->lessonEditor()->cancelButton()->click();
}

TEST_F(LibraryEditorSheets, TheContextMenuEditsTheClickedRowAndIsOffOverNoRowOrAGroup) {
  rightClick(-1);
  EXPECT_FALSE(enabled("editItemViaContextMenu:"));
  rightClick(0); // STUDENTS
  EXPECT_FALSE(enabled("editItemViaContextMenu:"));

  // The selection differs from the clicked row on purpose: had the action used the selection, a
  // video editor would open instead of the folder editor.
  selectItems({lessonVideo});
  rightClick(list()->rowForItem(model));
  EXPECT_TRUE(enabled("editItemViaContextMenu:"));
  ASSERT_TRUE(controller->tryToPerform("editItemViaContextMenu:"));
  FolderEditorWindowController *editor = controller->folderEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->modelData(), model);
  EXPECT_FALSE(editor->newItem());
  EXPECT_EQ(window->attachedSheet(), editor->window());

  // A second Edit while the sheet is up opens nothing over it.
  EXPECT_TRUE(controller->tryToPerform("editItemInLibrary:"));
  // The lesson's video was the selected item, so an Edit that got through would show up as a video
  // editor. Both getters are checked for that reason, while the action itself still reports that
  // it was handled.
  EXPECT_EQ(controller->folderEditor(), editor);
  EXPECT_EQ(controller->videoEditor(), nullptr);
  editor->cancelButton()->click();
  EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(LibraryEditorSheets, EachKindOfRowOpensItsEditorOnADoubleClick) {
  // Emits the list's signal for the index at the centre of the item's row instead of sending mouse
  // events. The result is the sheet now attached, or null when no editor opened.
  const auto doubleClick = [this](BRVCDSourceListItem *item) {
    selectItems({item});
    const QModelIndex index = list()->indexAt(list()->rectOfRow(list()->rowForItem(item)).center());
    emit list()->doubleClicked(index);
    return window->attachedSheet();
  };
  ASSERT_TRUE(doubleClick(student));
  EXPECT_EQ(controller->studentEditor()->studentData(), student);
  EXPECT_FALSE(controller->studentEditor()->showContinuationStyleButtons());
  // The selection is moved away while the sheet is up. Otherwise the student would still be
  // selected from the double click, and the check after saving would prove nothing.
  list()->selectRowIndexes({list()->rowForItem(lesson)}, false);
  controller->studentEditor()->saveButton()->click();
  EXPECT_EQ(window->attachedSheet(), nullptr);
  EXPECT_EQ(selectedItem(), student) << "accepting selects the student again";

  ASSERT_TRUE(doubleClick(lesson));
  EXPECT_EQ(controller->lessonEditor()->lessonData(), lesson);
  EXPECT_EQ(controller->lessonEditor()->studentData(), student);
  EXPECT_FALSE(controller->lessonEditor()->newItem());
  controller->lessonEditor()->cancelButton()->click();

  ASSERT_TRUE(doubleClick(other));
  EXPECT_EQ(controller->folderEditor()->otherFolderData(), other);
  // One folder editor serves both kinds of folder, so the getter of the kind not being edited has
  // to be null.
  EXPECT_EQ(controller->folderEditor()->modelData(), nullptr);
  controller->folderEditor()->cancelButton()->click();

  ASSERT_TRUE(doubleClick(lessonVideo));
  EXPECT_EQ(controller->videoEditor()->videoData(), lessonVideo);
  EXPECT_FALSE(controller->videoEditor()->newItem());
  controller->videoEditor()->cancelButton()->click();
  EXPECT_EQ(window->attachedSheet(), nullptr);
}

// The first action opens the lesson editor, the second the folder editor. Each round stages its
// own row, because the Cancel of the round before has already removed the earlier one.
TEST_F(LibraryEditorSheets, CancelInTheLessonOrFolderEditorLetsGoOfStagedImportRows) {
  for (const QString &action : {QString("editItemInLibrary:"), QString("addFolder:")}) {
    SCOPED_TRACE(action.toStdString());
    stageImportRow();
    selectItems({lesson});
    ASSERT_TRUE(controller->tryToPerform(action));
    AppWindow *sheet = window->attachedSheet();
    ASSERT_TRUE(sheet);
    // The button is found by its object name, which lets one loop drive two different editor
    // classes.
    sheet->findChild<QPushButton *>("cancelButton")->click();
    EXPECT_TRUE(all<BRVCDImportData>("ImportData").isEmpty());
    EXPECT_FALSE(sheet->isVisible());
  }
  // Cancel must also leave the library as SetUp made it: the lesson without notes and still one
  // folder of each kind, so no half-made new folder stays behind.
  EXPECT_EQ(lesson->notes(), "");
  EXPECT_EQ(all<BRVCDModel>("Model").size(), 1);
  EXPECT_EQ(all<BRVCDOtherFolder>("OtherFolder").size(), 1);
}

TEST_F(LibraryEditorSheets, TheVideoEditorsCancelEndsWithOneAndSelectsTheVideo) {
  // Declared before the observer, whose block captures it by reference, so the counter outlives
  // the observer.
  int previewRemovals = 0;
  ScopedObserver removals = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, "LibraryOverlayDidDisappearNotification", {},
      [&](const Notification &) { ++previewRemovals; });
  stageImportRow();
  // The lesson is selected but the model's video is clicked. The final check can therefore tell
  // that closing the editor moved the selection to the edited video.
  selectItems({lesson});
  rightClick(list()->rowForItem(modelVideo));
  ASSERT_TRUE(controller->tryToPerform("editItemViaContextMenu:"));
  VideoEditorWindowController *editor = controller->videoEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->videoData(), modelVideo);
  EXPECT_EQ(window->attachedSheet(), editor->window());
  // The hover preview is taken away just after.
  EXPECT_TRUE(QTest::qWaitFor([&] { return previewRemovals > 0; }, 10000));
  editor->cancelButton()->click();
  EXPECT_EQ(window->attachedSheet(), nullptr);
  EXPECT_EQ(all<BRVCDImportData>("ImportData").size(), 1) << "return code 1 keeps the staged rows";
  EXPECT_EQ(list()->selectedRowIndexes(), QList<int>{list()->rowForItem(modelVideo)});
}

TEST_F(LibraryEditorSheets, WhileASheetIsUpNoActionOrStagingReplacesIt) {
  // The download sheet opens without its daily update check.
  UserDefaults::standardUserDefaults()->setDate(
      QDateTime::currentDateTimeUtc(), YouTubeDownloaderWindowController::LastVideoDownloaderUpdateCheck);
  const QUrl movie = QUrl::fromLocalFile(import_test::makeMovie(root.filePath("Drop.mov"), 1.0, {}));
  // This local hides the fixture's folder of the same name: in this test `other` is the second
  // movie, the one whose staging must be refused.
  const QUrl other = QUrl::fromLocalFile(import_test::makeMovie(root.filePath("Other.mov"), 1.0, {}));
  LibraryImportPipeline *pipeline = controller->importPipeline();
  const QStringList actions = {
      "downloadFromYouTube:", "importFiles:", "addFolder:", "addLesson:", "editItemInLibrary:"};
  // Each action that begins a sheet, and a second staging, leave the sheet on show with its controller.
  const auto tryEverything = [&](AppWindow *sheet) {
    for (const QString &action : actions) {
      SCOPED_TRACE(action.toStdString());
      // With a lesson selected, New Lesson and Edit would be enabled, so what holds them back here
      // is the open sheet and not the selection.
      selectItems({lesson});
      controller->tryToPerform(action);
      EXPECT_EQ(window->attachedSheet(), sheet);
      EXPECT_TRUE(sheet->isVisible());
    }
    // Files can be staged by two calls. The first reports its refusal, the second returns nothing
    // and is judged by the unchanged sheet.
    EXPECT_FALSE(pipeline->addMetadataToFileURLs({other}, model));
    pipeline->processDroppedFiles({other}, model);
    EXPECT_EQ(window->attachedSheet(), sheet);
    // Import Files would otherwise have asked for files in a panel, so an empty list shows that it
    // stopped before that.
    EXPECT_TRUE(presenter.shownPanels().isEmpty());
  };

  ASSERT_TRUE(controller->tryToPerform("downloadFromYouTube:"));
  YouTubeDownloaderWindowController *download = controller->youTubeDownloaderWindowController();
  ASSERT_TRUE(download);
  ASSERT_EQ(window->attachedSheet(), download->window());
  tryEverything(download->window());
  EXPECT_EQ(controller->youTubeDownloaderWindowController(), download);
  EXPECT_TRUE(all<BRVCDImportData>("ImportData").isEmpty());
  download->cancel();
  EXPECT_EQ(window->attachedSheet(), nullptr);

  // The same call that was refused under the download sheet succeeds now that no sheet is
  // attached.
  ASSERT_TRUE(pipeline->addMetadataToFileURLs({movie}, model));
  ImportWindowController *import = pipeline->importWindowController();
  ASSERT_TRUE(import);
  ASSERT_EQ(window->attachedSheet(), import->window());
  tryEverything(import->window());
  EXPECT_EQ(pipeline->importWindowController(), import);
  const QList<BRVCDImportData *> rows = all<BRVCDImportData>("ImportData");
  // One row, for Drop.mov: the refused stagings of Other.mov must not leave rows behind, even
  // though the sheet on show is the import sheet itself.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(QFileInfo(rows.first()->fileName()).fileName(), "Drop.mov");
  EXPECT_EQ(import->numberOfAvailableItems(), 1);
}

TEST_F(LibraryEditorSheets, TheImportPanelStartsInTheVideosFolder) {
  ASSERT_TRUE(controller->tryToPerform("importFiles:"));
  const QList<PanelRequest> panels = presenter.shownPanels();
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels.first().directory, StandardPaths::moviesDirectory());
  // Comparing with moviesDirectory alone would also pass if that function returned an empty or
  // unrelated path, so the folder must lie under the home directory too.
  EXPECT_TRUE(panels.first().directory.startsWith(QDir::homePath()));
}

} // namespace
