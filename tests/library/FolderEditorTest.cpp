// The folder editor on a real data bundle, opened from the library as a sheet: new model and other
// folders with names unique in their kind and on disk, renames that move the folder (or, in letter
// case only, nothing), switching the kind with the files following, and the failures that must leave
// every record and file as it was.
#include "support/EditorSheetFixture.h"

#include "library/FolderEditorWindowController.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>

namespace {

using library_test::EditorSheetFixture;

// Runs the folder editor the way a user does and then compares records with the disk. The helpers
// make a record together with its files, openNew and openEdit save and refresh before they send
// the menu action, and accept fills in the sheet and ends it. A sheet has to be open before accept
// is called and must be gone afterwards, yet the editor can still be asked which record it made or
// kept. Tests read title, sort string, bundle path and folder contents together, because a rename
// or switch has to change them as one.
class FolderEditor : public EditorSheetFixture {
protected:
  // The title goes into the path as it is, so callers pass titles that need no character replaced:
  // "Drills" in MODELS gives MODELS/Drills. The entity name and the template type have to stand
  // for the same kind of record.
  template <class Folder>
  Folder *folderWithFiles(const QString &entity, const QString &group, const QString &title) {
    auto *folder = addFolder<Folder>(entity, group, title);
    withFolder(folder, group + "/" + title);
    return folder;
  }
  BRVCDModel *model(const QString &title) { return folderWithFiles<BRVCDModel>("Model", "MODELS", title); }
  BRVCDOtherFolder *other(const QString &title) {
    return folderWithFiles<BRVCDOtherFolder>("OtherFolder", "OTHER", title);
  }

  // Saving first leaves none of the test's own set-up pending, so a later hasChanges() check
  // speaks for the editor alone.
  FolderEditorWindowController *openNew() {
    save();
    controller->refreshLibrary();
    EXPECT_TRUE(controller->tryToPerform("addFolder:"));
    return sheet();
  }
  FolderEditorWindowController *openEdit(BRVCDSourceListItem *folder) {
    save();
    controller->refreshLibrary();
    // The action carries no folder and works on the selection, so the folder must be selected
    // after the refresh and before the action is sent.
    selectItems({folder});
    EXPECT_TRUE(controller->tryToPerform("editItemInLibrary:"));
    return sheet();
  }
  FolderEditorWindowController *sheet() {
    FolderEditorWindowController *editor = controller->folderEditor();
    // The controller still returns the editor after its sheet has ended, so a non-null pointer
    // does not show that the sheet is open; the window's attached sheet does.
    EXPECT_TRUE(editor && window->attachedSheet() == editor->window());
    return editor;
  }
  // Types the name, picks the kind (0 model, 1 other) and presses the save button.
  void accept(FolderEditorWindowController *editor, const QString &name, int segment) {
    editor->folderName()->setText(name);
    // A click also emits the clicked signal, which setting the checked state would not.
    editor->folderType()->button(segment)->click();
    editor->saveButton()->click();
    // The sheet closes even when moving the folder fails, so this holds for the failure tests too.
    // A refused name keeps it open, which is why that test does not come through here.
    EXPECT_EQ(window->attachedSheet(), nullptr);
  }
  // Gives lines such as "Drills @ OTHER/Drills", sorted so that a comparison does not depend on
  // the order in which the records are fetched.
  QStringList titles(const QString &entity) {
    QStringList names;
    for (BRVCDSourceListItem *folder : all<BRVCDSourceListItem>(entity)) {
      names << folder->title() + " @ " + folder->bundlePath();
    }
    names.sort();
    return names;
  }
};

TEST_F(FolderEditor, NewFoldersGetTheFirstFreeNameOfTheirKindAndAFolderOfTheirOwn) {
  model("Drills");
  model("Drills-1");
  other("Putting");
  write("OTHER/Stray/file.txt"); // a folder no record knows
  write("MODELS/a_b/file.txt");
  // A number goes on when a record or a folder on disk already has the name. "a/b" becomes a_b on
  // disk, which exists, so title and path both get "-1". "../.." turns into ".._.." and loses its
  // leading dots, which leaves "_..", while its title stays as typed. "Putting" is free as a model
  // although an other folder has it. The cases share one bundle, so each one also meets the
  // folders made before it.
  const struct {
    QString typed;
    int segment;
    QString entity, title, path;
  } cases[] = {
      {"Drills", 0, "Model", "Drills-2", "MODELS/Drills-2"},
      {"Putting", 0, "Model", "Putting", "MODELS/Putting"},
      {"Putting", 1, "OtherFolder", "Putting-1", "OTHER/Putting-1"},
      {"Stray", 1, "OtherFolder", "Stray-1", "OTHER/Stray-1"},
      {"a/b", 0, "Model", "a/b-1", "MODELS/a_b-1"},
      {"../..", 1, "OtherFolder", "../..", "OTHER/_.."},
      {"x:y", 1, "OtherFolder", "x:y", "OTHER/x_y"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    FolderEditorWindowController *editor = openNew();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedSegment(), 0) << "a new folder starts as a model folder";
    EXPECT_EQ(editor->saveButton()->text(), "Add");
    accept(editor, c.typed, c.segment);
    // The two branches return different pointer types; casting one to the shared base gives the
    // conditional a common type.
    BRVCDSourceListItem *made =
        c.segment == 0 ? static_cast<BRVCDSourceListItem *>(editor->modelData()) : editor->otherFolderData();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->entity()->name(), c.entity);
    EXPECT_EQ(made->title(), c.title);
    EXPECT_EQ(made->sortString(), c.title);
    EXPECT_EQ(made->bundlePath(), c.path);
    EXPECT_TRUE(isFolder(c.path));
    // The test does not save after accept, so a record without changes shows that the editor saved
    // it.
    EXPECT_FALSE(made->hasChanges());
    EXPECT_EQ(selectedItem(), made);
  }
  // The unknown folder was neither adopted nor emptied: the new record went to OTHER/Stray-1
  // instead.
  EXPECT_EQ(tree("OTHER/Stray"), QStringList{"file.txt"});
}

TEST_F(FolderEditor, ANameWithNothingUsableAsAFolderNameIsRefused) {
  // Once spaces and leading dots are taken off, nothing is left of these names. "../.." in the
  // test above passes because its slash still leaves an underscore.
  for (const QString &name : {QString(), QString("   "), QString("."), QString(".."), QString(" ... ")}) {
    SCOPED_TRACE(name.toStdString());
    FolderEditorWindowController *editor = openNew();
    editor->folderName()->setText(name);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    presenter.clear();
    // A disabled button ignores clicks, so the sheet is accepted directly to reach the second
    // check behind the button.
    editor->acceptSheet();
    ASSERT_EQ(presenter.shownAlerts().size(), 1);
    EXPECT_EQ(presenter.shownAlerts().first().messageText, "Valid Name Entry");
    EXPECT_EQ(window->attachedSheet(), editor->window()) << "the sheet stays open for a correction";
    // The sheet has to go before the next round, which opens a new one on the same window.
    editor->cancelButton()->click();
    EXPECT_EQ(window->attachedSheet(), nullptr);
  }
  EXPECT_TRUE(all<BRVCDModel>("Model").isEmpty());
  EXPECT_TRUE(all<BRVCDOtherFolder>("OtherFolder").isEmpty());
  // A refusal must come before a folder is created, so the group on disk is still empty.
  EXPECT_EQ(tree("MODELS"), QStringList());
}

TEST_F(FolderEditor, RenamesMoveTheFolderAndThePathsOfItsVideos) {
  model("Drills");
  BRVCDModel *second = model("Drills-2");
  // A movie has a poster file beside it, here Swing.png, while the still image is its own poster.
  // Both kinds of poster path have to follow the folder.
  BRVCDVideo *swing = videoWithFiles(second, "MODELS/Drills-2", "Swing.mov");
  BRVCDVideo *still = videoWithFiles(second, "MODELS/Drills-2", "Still.png");

  // Drills is taken: Drills-1 is the first free name.
  FolderEditorWindowController *editor = openEdit(second);
  EXPECT_EQ(editor->folderName()->text(), "Drills-2");
  EXPECT_EQ(editor->saveButton()->text(), "Save");
  accept(editor, "Drills", 0);
  EXPECT_EQ(second->title(), "Drills-1");
  EXPECT_EQ(second->sortString(), "Drills-1");
  EXPECT_EQ(second->bundlePath(), "MODELS/Drills-1");
  EXPECT_FALSE(isFolder("MODELS/Drills-2"));
  // The full listing shows that every file arrived and that nothing was added on the way.
  EXPECT_EQ(tree("MODELS/Drills-1"), (QStringList{"Still.png", "Swing.mov", "Swing.png"}));
  EXPECT_EQ(swing->bundlePath(), "MODELS/Drills-1/Swing.mov");
  EXPECT_EQ(swing->posterImageFileName(), "MODELS/Drills-1/Swing.png");
  EXPECT_EQ(still->posterImageFileName(), "MODELS/Drills-1/Still.png");
  // The editor saves the new paths itself; otherwise the store would still name a folder that is
  // gone.
  EXPECT_FALSE(second->hasChanges());
  EXPECT_EQ(selectedItem(), second);

  // Its own name, and its name in other letters: the folder and the paths stay.
  const QStringList before = tree("MODELS");
  // The folder's own name must not count as taken, or saving it unchanged would add another
  // number. For "drills-1" the title takes the new letters but the path keeps MODELS/Drills-1, as
  // both spellings can be the same folder on a file system that ignores case.
  for (const QString &name : {QString("Drills-1"), QString("drills-1")}) {
    accept(openEdit(second), name, 0);
    EXPECT_EQ(second->title(), name);
    EXPECT_EQ(second->sortString(), name);
    EXPECT_EQ(second->bundlePath(), "MODELS/Drills-1");
    EXPECT_EQ(swing->bundlePath(), "MODELS/Drills-1/Swing.mov");
    EXPECT_EQ(tree("MODELS"), before);
  }
  EXPECT_EQ(newLogLines("Error: "), 0);
}

TEST_F(FolderEditor, AFailedRenameKeepsTheOldNameAndFolder) {
  BRVCDOtherFolder *folder = other("Range");
  BRVCDVideo *swing = videoWithFiles(folder, "OTHER/Range", "Swing.mov");
  // Its folder went missing (moved by hand): there is nothing to move.
  QDir(full("OTHER/Range")).removeRecursively();
  accept(openEdit(folder), "Practice", 1);
  // Exactly one error is logged, and the checks below show that title and paths were not changed
  // halfway.
  EXPECT_EQ(newLogLines("Error: "), 1);
  EXPECT_EQ(folder->title(), "Range");
  EXPECT_EQ(folder->bundlePath(), "OTHER/Range");
  EXPECT_EQ(swing->bundlePath(), "OTHER/Range/Swing.mov");
  // With no changes pending, a later save cannot write parts of the failed rename.
  EXPECT_FALSE(folder->hasChanges());

  // The name stays in use: a new folder of that name gets a folder of its own.
  FolderEditorWindowController *editor = openNew();
  // OTHER/Range is missing on disk but the record still claims it, so checking the disk alone
  // would give the new folder the same path.
  accept(editor, "Range", 1);
  ASSERT_TRUE(editor->otherFolderData());
  EXPECT_EQ(editor->otherFolderData()->bundlePath(), "OTHER/Range-1");
}

TEST_F(FolderEditor, SwitchingTheKindMovesTheFilesIntoAFreeFolderOfTheOtherGroup) {
  // Takes the name in the target group beforehand, so the switched folder has to become Drills-1
  // there.
  other("Drills");
  BRVCDModel *drills = model("Drills");
  BRVCDVideo *swing = videoWithFiles(drills, "MODELS/Drills", "Swing.mov");
  BRVCDVideo *still = videoWithFiles(drills, "MODELS/Drills", "Still.png");

  FolderEditorWindowController *editor = openEdit(drills);
  EXPECT_EQ(editor->selectedSegment(), 0);
  accept(editor, "Drills", 1);
  // A switch replaces the record with one of the other entity, so the editor has to let go of the
  // old one and hold the new one.
  EXPECT_EQ(editor->modelData(), nullptr);
  BRVCDOtherFolder *moved = editor->otherFolderData();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->title(), "Drills-1");
  EXPECT_EQ(moved->bundlePath(), "OTHER/Drills-1");
  EXPECT_TRUE(all<BRVCDModel>("Model").isEmpty());
  EXPECT_EQ(all<BRVCDVideo>("Video").size(), 2) << "no video goes with the old record";
  EXPECT_FALSE(isFolder("MODELS/Drills"));
  EXPECT_EQ(tree("OTHER/Drills-1"), (QStringList{"Still.png", "Swing.mov", "Swing.png"}));
  // Both links are checked: a video that kept its old link as well would belong to two folders.
  EXPECT_EQ(swing->otherFolder(), moved);
  EXPECT_EQ(swing->model(), nullptr);
  EXPECT_EQ(swing->bundlePath(), "OTHER/Drills-1/Swing.mov");
  EXPECT_EQ(swing->posterImageFileName(), "OTHER/Drills-1/Swing.png");
  EXPECT_EQ(still->posterImageFileName(), "OTHER/Drills-1/Still.png");
  EXPECT_FALSE(moved->hasChanges());
  EXPECT_EQ(selectedItem(), moved);

  // And back: an other folder becomes a model folder again.
  accept(openEdit(moved), "Drills", 0);
  // The editor is fetched from the controller again because the one opened in the line above was
  // not kept.
  BRVCDModel *back = controller->folderEditor()->modelData();
  ASSERT_TRUE(back);
  // The first switch removed both the record and the folder of this name, so no number is needed
  // on the way back.
  EXPECT_EQ(back->bundlePath(), "MODELS/Drills");
  EXPECT_EQ(swing->bundlePath(), "MODELS/Drills/Swing.mov");
  EXPECT_EQ(swing->model(), back);
  EXPECT_EQ(swing->otherFolder(), nullptr);
  EXPECT_EQ(all<BRVCDVideo>("Video").size(), 2);
  // The folder that held the name from the start was not touched by either switch.
  EXPECT_EQ(titles("OtherFolder"), QStringList{"Drills @ OTHER/Drills"});
}

TEST_F(FolderEditor, ASwitchWhoseMoveFailsIsUndone) {
  BRVCDModel *drills = model("Drills");
  BRVCDVideo *swing = videoWithFiles(drills, "MODELS/Drills", "Swing.mov");
  // With the source folder gone the move must fail, although the target name OTHER/Drills is free.
  QDir(full("MODELS/Drills")).removeRecursively();

  FolderEditorWindowController *editor = openEdit(drills);
  accept(editor, "Drills", 1);
  EXPECT_EQ(newLogLines("Error: "), 1);
  // The same record is kept, not an equal copy, so pointers held elsewhere stay good.
  EXPECT_EQ(editor->modelData(), drills);
  EXPECT_EQ(editor->otherFolderData(), nullptr);
  EXPECT_EQ(titles("Model"), QStringList{"Drills @ MODELS/Drills"});
  EXPECT_TRUE(all<BRVCDOtherFolder>("OtherFolder").isEmpty());
  // No empty target folder may stay behind, or the next attempt would find the name taken and get
  // a number.
  EXPECT_FALSE(isFolder("OTHER/Drills"));
  EXPECT_EQ(swing->model(), drills);
  EXPECT_EQ(swing->bundlePath(), "MODELS/Drills/Swing.mov");
  EXPECT_FALSE(drills->hasChanges());
  EXPECT_EQ(selectedItem(), drills);
}

} // namespace
