#pragma once

// Builds the menu in which the user chooses where new videos go: the library's containers as an
// indented outline (groups, then students with their lessons, model folders and other folders), each
// item carrying its container. The item whose container has the given data-bundle path gets tag 1,
// which callers select. Videos never become items. The menu is a snapshot of the library.

#include "platform/store/FetchRequest.h"

#include <QList>
#include <QString>

#include <memory>

class BRVCDSourceListItem;
class BRVImportLocationMenuItem;
class Menu;

class ImportWindowLocationsMenuUtilities {
public:
  // One entry of the outline, in menu order.
  struct Location {
    BRVCDSourceListItem *object = nullptr;
    int indentationLevel = 0;
    qint64 tag = 0;
    // Resource name of the icon; empty for none.
    QString iconName;
  };

  // The outline itself; nullopt when the groups cannot be fetched (the error is presented).
  std::optional<QList<Location>> locationsWithSelectedItem(const QString &selectedLibraryItem);

  // A new menu of BRVImportLocationMenuItem; null when the groups cannot be fetched. The caller owns it.
  std::unique_ptr<Menu> generateLocationsMenuWithSelectedItem(const QString &selectedLibraryItem);

  // Adds the object's entry and, below it, its listed children.
  void addManagedObject(BRVCDSourceListItem *object, QList<Location> &toMenu, int indentationLevel,
                        const QString &selectedLibraryItem);

  // The icon of a location: a resource image made 16 x 16 points; null when the resource is missing.
  static QIcon locationIcon(const QString &iconName);

private:
  const QList<SortDescriptor> &locationsSortDescriptor();
  QList<SortDescriptor> _locationsSortDescriptor;
};
