#pragma once

#include "platform/ui/ToolbarItem.h"

// The main window's export item. It is not validated by its own action: it asks the responder chain
// with `validateExportToolbarItem:`, and the workspace answers by sending
// `setExportToolbarItemEnabled:` to the main window controller, which enables the item or not.
class BRVToolbarItemExport : public ToolbarItem {
  Q_OBJECT
public:
  explicit BRVToolbarItemExport(const QString &itemIdentifier, QObject *parent = nullptr)
      : ToolbarItem(itemIdentifier, parent) {}

  void validate() override;
};
