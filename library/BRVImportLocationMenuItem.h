#pragma once

// One entry of the import location menu: the library container it stands for, its indentation level in
// the outline and its icon.

#include "platform/ui/MenuItem.h"
#include "shell/model/BRVCDSourceListItem.h"

#include <QIcon>
#include <QPointer>

class BRVImportLocationMenuItem : public MenuItem {
  Q_OBJECT

public:
  using MenuItem::MenuItem;

  // The container; the records live as long as the context (a deleted record reads as null here).
  BRVCDSourceListItem *mo() const { return _mo.data(); }
  void setMo(BRVCDSourceListItem *mo) { _mo = mo; }

  int indentationLevel() const { return _indentationLevel; }
  void setIndentationLevel(int level) { _indentationLevel = level; }

  QIcon image() const { return _image; }
  void setImage(const QIcon &image);

private:
  QPointer<BRVCDSourceListItem> _mo;
  int _indentationLevel = 0;
  QIcon _image;
};
