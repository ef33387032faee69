#pragma once

#include "shell/window/SplitView.h"

// The main window's library | workspace split. While resizing is not allowed (a screen recording
// runs) the divider stays where it is and the library pane cannot collapse.
class BRVMainWindowSplitView : public SplitView {
  Q_OBJECT
  Q_PROPERTY(bool resizingIsAllowed READ resizingIsAllowed WRITE setResizingIsAllowed)

public:
  explicit BRVMainWindowSplitView(QWidget *parent = nullptr) : SplitView(parent) {}

  bool resizingIsAllowed() const { return mResizingIsAllowed; }
  void setResizingIsAllowed(bool allowed) { mResizingIsAllowed = allowed; }

private:
  bool mResizingIsAllowed = true;
};
