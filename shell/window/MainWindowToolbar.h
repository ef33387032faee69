#pragma once

// The main window's toolbar: which items it has, in which order, and the actions they send
// through the responder chain.

#include <QList>
#include <QString>

class Menu;
class QObject;
class Toolbar;
class ToolbarItem;

class MainWindowToolbar {
public:
  static inline const QString kToolbarIdentifier = QStringLiteral("MainWindowToolbar");
  static inline const QString kShowHideLibraryItemIdentifier = QStringLiteral("ShowHideLibraryToolbarItem");
  static inline const QString kImportItemIdentifier = QStringLiteral("ImportToolbarItem");
  static inline const QString kLiveRecordItemIdentifier = QStringLiteral("LiveRecordToolbarItem");
  static inline const QString kDownloadItemIdentifier = QStringLiteral("DownloadToolbarItem");
  static inline const QString kRecordAnalysisItemIdentifier = QStringLiteral("RecordAnalysisToolbarItem");
  static inline const QString kExportItemIdentifier = QStringLiteral("ExportToolbarItem");
  // Marks the place of the flexible space in the item list.
  static inline const QString kFlexibleSpaceIdentifier = QStringLiteral("FlexibleSpace");

  struct ItemSpec {
    QString identifier;
    QString label;   // English text, looked up in the strings table
    QString action;  // selector sent through the responder chain; empty for the export item's menu
    QString toolTip; // English text
    QString image;   // image resource name, with a theme icon as fallback
    QString themeIcon;
    int styleIcon = -1; // QStyle::StandardPixmap used where the desktop has no icon theme
  };

  // The items in their order, the flexible space included.
  static const QList<ItemSpec> &itemSpecs();

  // A new toolbar with every item; the export item is a BRVToolbarItemExport whose button opens the
  // export menu.
  static Toolbar *makeToolbar(QObject *parent);

  // The items of the export item's menu (screenshot, movie, frame sequence, print).
  static Menu *makeExportMenu(QObject *parent);
};
