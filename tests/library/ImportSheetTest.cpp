// The import sheet: its buttons follow the location and the selection, rows leave the grid as they
// are marked, live takes appear in order, tiles fill in their previews and a margin click deselects.
#include "library/BRVImportCollectionView.h"
#include "library/BRVImportCollectionViewItem.h"
#include "library/BRVImportItemView.h"
#include "library/BRVImportLocationMenuItem.h"
#include "library/ImportWindowController.h"
#include "platform/ui/AppWindow.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "support/ImportFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace import_test;

namespace {

// Drives the import sheet through its controller: movies are staged with the fixture's pipeline,
// and the sheet it opens is then worked by setting the selection, choosing a location and calling
// the import actions. Results are read in three places: the buttons and tiles of the sheet, the
// container of the rows, and the host, which records sheet endings and refreshes. Grid indexes
// count the rows that are left, so they change meaning once a partial import has taken rows out.
// Inserted rows, previews and stored videos arrive later than the call that causes them, so the
// tests wait for them with a time limit before checking.
class ImportSheetTest : public ImportFixture {
protected:
  // Stages `count` movies ("Clip0.mov", ...) with `target` and returns the open sheet.
  ImportWindowController *openSheet(BRVCDSourceListItem *target, int count) {
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
      urls.append(QUrl::fromLocalFile(makeMovie(sourceFolder() + QString("/Clip%1.mov").arg(i), 0.5)));
    }
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one. A failure here is recorded, and the test goes on with whatever sheet the
    // pipeline has.
    EXPECT_TRUE(pipeline->addMetadataToFileURLs(urls, target));
    ImportWindowController *sheet = pipeline->importWindowController();
    EXPECT_NE(sheet, nullptr);
    return sheet;
  }
  // Callers assert the result: after a refused choice the old location would still be set, and the
  // button checks that follow would be judging the wrong container.
  bool chooseLocation(ImportWindowController *sheet, BRVCDSourceListItem *container) {
    return sheet->selectLocation(container);
  }
};

TEST_F(ImportSheetTest, TheButtonsFollowTheLocationAndTheSelection) {
  BRVCDStudent *ann = addStudent("Ann Lee");
  BRVCDModel *pro = addModel("Pro");
  ImportWindowController *sheet = openSheet(ann, 2);
  // The target starts chosen.
  ASSERT_NE(sheet->selectedLocationItem(), nullptr);
  EXPECT_EQ(sheet->selectedLocationItem()->mo(), ann);
  EXPECT_TRUE(sheet->importAll()->isEnabled());
  EXPECT_FALSE(sheet->importSelected()->isEnabled());
  sheet->collectionView()->setSelectionIndexes({1});
  EXPECT_TRUE(sheet->importSelected()->isEnabled());
  // STUDENTS takes no videos itself: both buttons go off, even with tiles selected.
  ASSERT_TRUE(chooseLocation(sheet, students));
  EXPECT_FALSE(sheet->importAll()->isEnabled());
  EXPECT_FALSE(sheet->importSelected()->isEnabled());
  ASSERT_TRUE(chooseLocation(sheet, pro));
  EXPECT_TRUE(sheet->importAll()->isEnabled());
  // The selection has not been set again since index 1 was chosen, so this also shows that the
  // detour through STUDENTS kept it.
  EXPECT_TRUE(sheet->importSelected()->isEnabled());
  sheet->collectionView()->setSelectionIndexes({});
  EXPECT_FALSE(sheet->importSelected()->isEnabled());
}

TEST_F(ImportSheetTest, WithoutATargetTheFirstGroupIsShownAndNothingCanBeImported) {
  ImportWindowController *sheet = openSheet(nullptr, 1);
  ASSERT_NE(sheet->selectedLocationItem(), nullptr);
  // The first group is STUDENTS, which takes no videos itself, so a sheet opened without a target
  // stays blocked until another location is chosen.
  EXPECT_EQ(sheet->selectedLocationItem()->mo(), students);
  EXPECT_FALSE(sheet->importAll()->isEnabled());
}

TEST_F(ImportSheetTest, EachMarkedRowKeepsItsOwnContainer) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDOtherFolder *misc = addOtherFolder("Misc");
  ImportWindowController *sheet = openSheet(pro, 3);
  ASSERT_EQ(sheet->numberOfAvailableItems(), 3);
  // The rows are kept from before the first import, since arrangedObjects shrinks with it. Marking
  // 0 and 2 leaves the middle row, rows[1], as the new index 0.
  const QList<BRVCDImportData *> rows = sheet->arrangedObjects();
  sheet->collectionView()->setSelectionIndexes({0, 2});
  sheet->importSelectedAction();
  // The two marked rows left the grid; the sheet stays open for the third.
  EXPECT_TRUE(host.sheetEnds.isEmpty());
  ASSERT_EQ(sheet->numberOfAvailableItems(), 1);
  EXPECT_EQ(sheet->arrangedObjects().first(), rows[1]);
  EXPECT_TRUE(sheet->collectionView()->selectionIndexes().isEmpty());
  // The location changes between the two imports. Rows marked earlier must stay with Pro, and only
  // the remaining one may get Misc.
  ASSERT_TRUE(chooseLocation(sheet, misc));
  sheet->importAllAction();
  ASSERT_EQ(host.sheetEnds.size(), 1);
  EXPECT_EQ(host.sheetEnds.first().first, 1);
  EXPECT_EQ(rows[0]->parentObject(), pro);
  EXPECT_EQ(rows[2]->parentObject(), pro);
  EXPECT_EQ(rows[1]->parentObject(), misc);
  // The sheet ends before the videos are stored, so the containers are counted only once the host
  // has been refreshed: two in Pro, one in Misc.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.refreshes > 0; }, 20000));
  EXPECT_EQ(pro->videos().size(), 2);
  EXPECT_EQ(misc->videos().size(), 1);
}

TEST_F(ImportSheetTest, ImportSelectedOnTheLastRowsEndsTheSheet) {
  BRVCDModel *pro = addModel("Pro");
  ImportWindowController *sheet = openSheet(pro, 2);
  // Both of the two rows are selected, so nothing is left in the grid and Import Selected has to
  // end the sheet with code 1, as Import All does.
  sheet->collectionView()->setSelectionIndexes({0, 1});
  sheet->importSelectedAction();
  ASSERT_EQ(host.sheetEnds.size(), 1);
  EXPECT_EQ(host.sheetEnds.first().first, 1);
}

TEST_F(ImportSheetTest, LiveTakesAppearInCreationOrder) {
  BRVCDModel *pro = addModel("Pro");
  pipeline->showImportWindowWithSelectedItem(nullptr);
  ImportWindowController *sheet = pipeline->importWindowController();
  ASSERT_EQ(sheet->numberOfAvailableItems(), 0);
  const QString take = makeMovie(sourceFolder() + "/LiveRecording-1.mov", 0.5);
  // The three rows share one movie, so the file name cannot decide their order. They are staged as
  // :05, :01, :03 and must be shown as :01, :03, :05.
  for (const char *when : {"2026-12-19 10:00:05", "2026-12-19 10:00:01", "2026-12-19 10:00:03"}) {
    BRVCDImportData *row = stage(take, nullptr, when);
    row->setCreationDateString(when);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->numberOfAvailableItems() == 3; }, 5000));
  QStringList order;
  for (int i = 0; i < 3; ++i) {
    // The dates are read through the tiles, not the controller's rows, so the order checked is the
    // one on display.
    order.append(sheet->collectionView()->itemAtIndex(i)->representedObject()->creationDateString());
  }
  EXPECT_EQ(order, QStringList({"2026-12-19 10:00:01", "2026-12-19 10:00:03", "2026-12-19 10:00:05"}));
  Q_UNUSED(pro);
}

TEST_F(ImportSheetTest, TilesShowTheirPreviewOrWhyNot) {
  BRVCDModel *pro = addModel("Pro");
  ImportWindowController *sheet = openSheet(pro, 1);
  // Rows the recorder inserts are not staged by kind: a damaged movie and a text file.
  writeFile(sourceFolder() + "/broken.mov", "not a movie at all");
  // The values 9998 and 9999 put these rows behind the clip, which fixes the tiles: 0 is the clip,
  // 1 the damaged movie, 2 the text file.
  stage(sourceFolder() + "/broken.mov", pro)->setCreationDateString("9998");
  writeFile(sourceFolder() + "/notes.txt", "grip notes");
  stage(sourceFolder() + "/notes.txt", pro)->setCreationDateString("9999");
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->numberOfAvailableItems() == 3; }, 5000));
  BRVImportCollectionViewItem *good = sheet->collectionView()->itemAtIndex(0);
  BRVImportCollectionViewItem *damaged = sheet->collectionView()->itemAtIndex(1);
  BRVImportCollectionViewItem *bad = sheet->collectionView()->itemAtIndex(2);
  // The good tile writes its row's thumbnail and shows the first frame.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !good->representedObject()->thumbnailImage().isEmpty(); }, 20000));
  EXPECT_FALSE(QImage::fromData(good->representedObject()->thumbnailImage()).isNull());
  ASSERT_TRUE(QTest::qWaitFor([&] { return good->movieView()->isVisible(); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bad->movieStatusTextField()->isVisible(); }, 20000));
  EXPECT_EQ(bad->movieStatusTextField()->text(), "Invalid movie file.");
  // The text file must be logged exactly once, however long the test waits for its tile.
  EXPECT_EQ(countLogLines("Invalid movie file: " + sourceFolder() + "/notes.txt"), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return damaged->movieStatusTextField()->isVisible(); }, 20000));
  EXPECT_EQ(damaged->movieStatusTextField()->text(), "Unable to load movie");
  EXPECT_TRUE(bad->representedObject()->thumbnailImage().isEmpty());
}

TEST_F(ImportSheetTest, AMarginClickDeselectsEveryTileUnlessCtrlIsHeld) {
  BRVCDModel *pro = addModel("Pro");
  ImportWindowController *sheet = openSheet(pro, 3);
  BRVImportCollectionView *grid = sheet->collectionView();
  grid->setSelectionIndexes({0, 2});
  BRVImportItemView *tile = grid->itemAtIndex(1)->view();
  const QPoint margin(2, 2);
  // The point is in the tile view's own coordinates. If a change of layout brought it inside the
  // tile, the clicks below would select instead of deselect, so the test stops here.
  ASSERT_FALSE(tile->hitsTile(margin));
  QTest::mouseClick(tile, Qt::LeftButton, Qt::ControlModifier, margin);
  EXPECT_EQ(grid->selectionIndexes(), QList<int>({0, 2}));
  QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, margin);
  EXPECT_TRUE(grid->selectionIndexes().isEmpty());
  // Each tile view has a selected flag of its own, which has to follow the grid's list of indexes.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(grid->itemAtIndex(i)->view()->selected());
  }
  EXPECT_FALSE(sheet->importSelected()->isEnabled());
  // A click on the tile itself selects it.
  QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center());
  EXPECT_EQ(grid->selectionIndexes(), QList<int>({1}));
  EXPECT_TRUE(sheet->importSelected()->isEnabled());
}

} // namespace
