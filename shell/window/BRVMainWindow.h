#pragma once

#include "platform/ui/AppWindow.h"

class QMenu;

// The main window. The main menu's key equivalents act before the window's own key handling, so
// that shortcuts work whichever pane has the focus, except while a text field has it (then the text
// field keeps the keys it edits with). While its elements are locked down (a screen recording runs)
// the toolbar can be neither hidden nor customised.
class BRVMainWindow : public AppWindow {
  Q_OBJECT
  Q_PROPERTY(bool lockDownWindowElements READ lockDownWindowElements WRITE setLockDownWindowElements)

public:
  explicit BRVMainWindow(QWidget *parent = nullptr);
  ~BRVMainWindow() override;

  bool lockDownWindowElements() const { return mLockDownWindowElements; }
  void setLockDownWindowElements(bool lockDown);

  bool validateUserInterfaceItem(UserInterfaceItem *item) override;

  // Whether `widget` edits text, so that it keeps its editing keys ahead of the menu.
  static bool isTextView(const QWidget *widget);

  QMenu *createPopupMenu() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void applyLockDownToToolbar();

  bool mLockDownWindowElements = false;
};
