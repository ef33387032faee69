#pragma once

// The import sheet: the staged files as a grid of preview tiles, a pop-up of library locations and
// the buttons that mark rows for import (Import Selected, Import All) or end the sheet (Close). It
// copies nothing itself: it sets toImport and parentObject on the rows and ends with return code 1,
// after which the library stores the marked rows. The grid lists every row whose toImport is NO and
// follows the store: rows added while the sheet is open (live takes) appear, in creation order.

#include "platform/ui/ModalResponse.h"
#include "platform/ui/WindowController.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class BRVCDImportData;
class BRVCDSourceListItem;
class BRVImportCollectionView;
class BRVImportLocationMenuItem;
class ManagedObjectContext;
class Menu;
class QComboBox;
class QPushButton;

namespace Ui {
class ImportWindow;
}

class ImportWindowController : public WindowController {
  Q_OBJECT

public:
  explicit ImportWindowController(const QString &windowNibName = QStringLiteral("ImportWindow"),
                                  QObject *parent = nullptr);
  ~ImportWindowController() override;

  // The data-bundle path of the import target, set before the window loads; null without a target.
  QString selectedLibraryItem() const { return _selectedLibraryItem; }
  void setSelectedLibraryItem(const QString &path) { _selectedLibraryItem = path; }

  // Outlets of the layout.
  BRVImportCollectionView *collectionView() const;
  QComboBox *locationPopupButton() const;
  QPushButton *importAll() const;
  QPushButton *importSelected() const;
  QPushButton *closeButton() const;

  ManagedObjectContext *managedObjectContext() const;
  // The rows the sheet lists (toImport NO, by creationDateString).
  QList<BRVCDImportData *> arrangedObjects() const { return _arranged; }
  int numberOfAvailableItems() const { return int(_arranged.size()); }

  // The location item chosen in the pop-up; null when none is a location.
  BRVImportLocationMenuItem *selectedLocationItem() const;
  // Chooses the pop-up entry of this container.
  bool selectLocation(const BRVCDSourceListItem *container);

  void verifyLocation();
  void selectionChanged();
  void importSelectedAction();
  void importAllAction();
  void closeImport();
  // Ends the sheet with return code 1.
  void finishImportSession();

  // A sheet that stands alone (no library window) reports its end here instead.
  void setStandaloneCompletion(std::function<void(ModalResponse)> completion) {
    _standaloneCompletion = std::move(completion);
  }

  // Reloads the listed rows from the store now (changes are otherwise followed from the event loop).
  void rearrangeObjects();

protected:
  void loadWindow() override;
  void awakeFromNib() override;

private:
  void endEditing();
  BRVCDSourceListItem *selectedContainer() const;
  void markRows(const QList<BRVCDImportData *> &rows);

  std::unique_ptr<Ui::ImportWindow> _form;
  std::unique_ptr<Menu> _locationsMenu;
  QString _selectedLibraryItem;
  QList<BRVCDImportData *> _arranged;
  std::function<void(ModalResponse)> _standaloneCompletion;
};
