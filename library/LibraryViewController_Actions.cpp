// The library's load requests: the menu's (on the one selected video) and the context menu's (on the
// clicked row).
#include "library/BRVSourceList.h"
#include "library/LibraryViewController.h"
#include "shell/model/BRVCDVideo.h"

// Turns the left and right load actions into one request for a player. The actions differ only in
// how they pick a row, and postLoadRequestForRow leaves the search field before it looks at that
// row, so this happens even when the row holds no video and nothing is posted.
void LibraryViewController::postLoadRequestForRow(int row, bool leftPane) {
  deselectSearchField();
  BRVSourceList *list = libraryList();
  if (auto *video = list ? qobject_cast<BRVCDVideo *>(list->itemAtRow(row)) : nullptr) {
    BRVSourceList::postLoadRequest(video, leftPane);
  }
}

void LibraryViewController::loadVideoIntoLeftPlayer(const ActionSender &) {
  const QList<int> rows = libraryList() ? libraryList()->selectedRowIndexes() : QList<int>();
  // With 0 or 2 rows selected the row becomes -1, meaning no row, instead of the first of several.
  postLoadRequestForRow(rows.size() == 1 ? rows.first() : -1, true);
}

void LibraryViewController::loadVideoIntoRightPlayer(const ActionSender &) {
  const QList<int> rows = libraryList() ? libraryList()->selectedRowIndexes() : QList<int>();
  postLoadRequestForRow(rows.size() == 1 ? rows.first() : -1, false);
}

void LibraryViewController::loadVideoIntoLeftPlayerViaContextMenu(const ActionSender &) {
  postLoadRequestForRow(libraryList() ? libraryList()->clickedRow() : -1, true);
}

void LibraryViewController::loadVideoIntoRightPlayerViaContextMenu(const ActionSender &) {
  postLoadRequestForRow(libraryList() ? libraryList()->clickedRow() : -1, false);
}
