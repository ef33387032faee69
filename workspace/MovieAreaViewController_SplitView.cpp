// The Video B | Video A split of the workspace.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "workspace/BRVSplitView.h"

#include "ui_MovieAreaView.h"

void MovieAreaViewController::setUpSplitView() {
  BRVSplitView *split = _form->movieSplitView;
  _splitViewDelegate.setSplitView(split);
  _splitViewDelegate.setSplitViewLeftView(_form->moviePlayerLeftView);
  _splitViewDelegate.setSplitViewRightView(_form->moviePlayerRightView);
  split->addSubview(_form->moviePlayerLeftView);
  split->addSubview(_form->moviePlayerRightView);
  split->setDelegate(&_splitViewDelegate);
  // The panes share the split's present width before the divider is placed in it.
  split->adjustSubviews();

  // The divider's foot continues the pane toolbars.
  if (BRVMoviePlayerToolbar *toolbar = _moviePlayerLeft ? _moviePlayerLeft->movieToolbar() : nullptr) {
    split->setBottomAreaHeight(toolbar->height());
  }

  bool dividerWasSaved = false;
  if (!split->autosaveName().isEmpty()) {
    const QVariantMap stored = UserDefaults::standardUserDefaults()->dictionaryRepresentation();
    for (auto it = stored.constBegin(); it != stored.constEnd() && !dividerWasSaved; ++it) {
      dividerWasSaved = it.key().endsWith(split->autosaveName());
    }
  }
  if (!dividerWasSaved) {
    _splitViewDelegate.centreDivider();
    _splitViewDelegate.setKeepsDividerCentred(true);
  }
}
