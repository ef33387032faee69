/*
 * Turns validation into an action message, and does nothing while there is no shared Application.
 */
#include "shell/window/BRVToolbarItemExport.h"

#include "platform/ui/Application.h"

void BRVToolbarItemExport::validate() {
  if (Application *application = Application::shared()) {
    application->sendAction(QStringLiteral("validateExportToolbarItem:"), nullptr, {});
  }
}
