/*
 * Builds the main window's toolbar from one static table. makeToolbar walks the table in order and
 * turns each row into a spacer, a plain item that sends the row's action, or the export item,
 * whose button opens the menu from makeExportMenu. The table holds English text that is translated
 * while a toolbar is being built, and iconFor picks each item's picture from the sources the row
 * names.
 */
#include "shell/window/MainWindowToolbar.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Toolbar.h"
#include "shell/window/BRVToolbarItemExport.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

namespace {

// Tries the bundled image first, svg before png, then the desktop's icon theme, then the style's
// standard icon. A row without an image name starts at the theme.
QIcon iconFor(const MainWindowToolbar::ItemSpec &spec) {
  if (!spec.image.isEmpty()) {
    for (const char *type : {"svg", "png"}) {
      const QString path = Bundle::mainBundle().pathForResource(spec.image, QString::fromLatin1(type));
      if (!path.isEmpty()) {
        return QIcon(path);
      }
    }
  }
  const QIcon themed = QIcon::fromTheme(spec.themeIcon);
  // A negative styleIcon means there is no last resort, so the null theme icon is returned rather
  // than casting -1 to a standard pixmap.
  if (!themed.isNull() || spec.styleIcon < 0) {
    return themed;
  }
  return QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(spec.styleIcon));
}

} // namespace

// The row order is the order on screen. The list is static, so the returned reference stays valid;
// the spacer's row stops early and keeps the default styleIcon of -1.
const QList<MainWindowToolbar::ItemSpec> &MainWindowToolbar::itemSpecs() {
  static const QList<ItemSpec> specs = {
      {kShowHideLibraryItemIdentifier, QStringLiteral("Library"), QStringLiteral("showHideLibrary:"),
       QStringLiteral("Show or hide the library"), QString(), QStringLiteral("view-list-tree"),
       QStyle::SP_FileDialogListView},
      {kImportItemIdentifier, QStringLiteral("Import"), QStringLiteral("importFiles:"),
       QStringLiteral("Import movies and images into the library"), QString(),
       QStringLiteral("document-import"), QStyle::SP_DialogOpenButton},
      {kLiveRecordItemIdentifier, QStringLiteral("Live Record"), QStringLiteral("liveRecord:"),
       QStringLiteral("Record a video with the camera"), QString(), QStringLiteral("camera-video"),
       QStyle::SP_MediaPlay},
      {kDownloadItemIdentifier, QStringLiteral("Download"), QStringLiteral("downloadFromYouTube:"),
       QStringLiteral("Download the video of a web page"), QString(), QStringLiteral("folder-download"),
       QStyle::SP_ArrowDown},
      {kFlexibleSpaceIdentifier, QString(), QString(), QString(), QString(), QString()},
      {kRecordAnalysisItemIdentifier, QStringLiteral("Record Analysis"), QStringLiteral("showRecordingHUD:"),
       QStringLiteral("Record the workspace with your voice-over"), QStringLiteral("toolbar_record_analysis"),
       QStringLiteral("media-record"), QStyle::SP_MediaVolume},
      {kExportItemIdentifier, QStringLiteral("Export"), QString(),
       QStringLiteral("Export or print the videos"), QString(), QStringLiteral("document-export"),
       QStyle::SP_DialogSaveButton},
  };
  return specs;
}

Menu *MainWindowToolbar::makeExportMenu(QObject *parent) {
  auto *menu = new Menu(localizedString(QStringLiteral("Export")), parent);
  menu->setName(QStringLiteral("exportToolbarMenu"));
  menu->addItemWithTitle(localizedString(QStringLiteral("Screenshot…")), QStringLiteral("exportScreenshot:"),
                         {});
  menu->addItemWithTitle(localizedString(QStringLiteral("Movie…")), QStringLiteral("exportMovie:"), {});
  menu->addItemWithTitle(localizedString(QStringLiteral("Frame Sequence…")),
                         QStringLiteral("exportSequence:"), {});
  menu->addItemWithTitle(localizedString(QStringLiteral("Print…")), QStringLiteral("printDocument:"), {});
  return menu;
}

Toolbar *MainWindowToolbar::makeToolbar(QObject *parent) {
  auto *toolbar = new Toolbar(kToolbarIdentifier, parent);
  for (const ItemSpec &spec : itemSpecs()) {
    // The spacer has no label, action or icon, so it must leave the loop before an item is made.
    if (spec.identifier == kFlexibleSpaceIdentifier) {
      toolbar->addFlexibleSpace();
      continue;
    }
    ToolbarItem *item = nullptr;
    if (spec.identifier == kExportItemIdentifier) {
      // The export row's action is empty: the item shows a button of its own, and the selectors
      // sit on the menu entries instead.
      auto *exportItem = new BRVToolbarItemExport(spec.identifier);
      Menu *menu = makeExportMenu(exportItem);
      auto *button = new QToolButton;
      button->setObjectName(QStringLiteral("exportToolbarButton"));
      button->setText(localizedString(spec.label));
      button->setIcon(iconFor(spec));
      button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      // A press opens the menu at once, as the button has no action of its own to trigger.
      button->setPopupMode(QToolButton::InstantPopup);
      // QToolButton does not take ownership of a menu set on it; the menu was given the export
      // item as its parent above.
      button->setMenu(menu->qmenu());
      exportItem->setView(button);
      item = exportItem;
    } else {
      item = new ToolbarItem(spec.identifier);
      item->setAction(spec.action);
      item->setImage(iconFor(spec));
    }
    item->setLabel(localizedString(spec.label));
    item->setPaletteLabel(localizedString(spec.label));
    item->setToolTip(localizedString(spec.toolTip));
    toolbar->addItem(item);
  }
  return toolbar;
}
