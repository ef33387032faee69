/*
 * Runs the sheet that lists the staged rows whose toImport is false and assigns them to a library
 * location picked in a pop-up. After awakeFromNib has filled the pop-up and made the connections,
 * store changes reach the grid through rearrangeObjects, while location and selection changes
 * reach the buttons through verifyLocation. Importing here means setting toImport and a parent on
 * rows; the session then ends with the same code for each button. Grid indexes refer to positions
 * in _arranged, so the two have to stay in step.
 */
#include "library/ImportWindowController.h"

#include "library/BRVImportCollectionView.h"
#include "library/BRVImportCollectionViewItem.h"
#include "library/BRVImportLocationMenuItem.h"
#include "library/ImportWindowLocationsMenuUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Menu.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"

#include "ui_ImportWindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

constexpr int kIndentationPerLevel = 16;
// QComboBox keeps an entry's default user data under Qt::UserRole itself, so these roles begin one
// above it.
const int kMenuItemRole = Qt::UserRole + 1;
const int kLevelRole = Qt::UserRole + 2;

// Draws the pop-up's entries indented by their outline level.
class LocationItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem indented(option);
    // Only the left edge moves: an entry at level 2 starts 32 pixels further right and keeps its
    // right edge.
    indented.rect.adjust(index.data(kLevelRole).toInt() * kIndentationPerLevel, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The hint grows by the same amount as the indentation, otherwise the list could be too narrow
    // for deeply nested titles.
    size.rwidth() += index.data(kLevelRole).toInt() * kIndentationPerLevel;
    return size;
  }
};

} // namespace

ImportWindowController::ImportWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {}

ImportWindowController::~ImportWindowController() {
  // The observers' callbacks capture this, so they are removed before anything they use is torn
  // down. The form is null if the window was never loaded.
  NotificationCenter::defaultCenter()->removeObserver(this);
  if (_form && _form->collectionView) {
    _form->collectionView->setContent({});
  }
}

// This and the other outlet getters return null until loadWindow has built the form.
BRVImportCollectionView *ImportWindowController::collectionView() const {
  return _form ? _form->collectionView : nullptr;
}
QComboBox *ImportWindowController::locationPopupButton() const {
  return _form ? _form->locationPopupButton : nullptr;
}
QPushButton *ImportWindowController::importAll() const {
  return _form ? _form->importAll : nullptr;
}
QPushButton *ImportWindowController::importSelected() const {
  return _form ? _form->importSelected : nullptr;
}
QPushButton *ImportWindowController::closeButton() const {
  return _form ? _form->closeButton : nullptr;
}

ManagedObjectContext *ImportWindowController::managedObjectContext() const {
  return BRVCoreDataStack::applicationContext();
}

void ImportWindowController::loadWindow() {
  auto *window = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::ImportWindow>();
  _form->setupUi(content);
  window->setContentView(content);
  window->setWindowTitle(localizedString(QStringLiteral("Import")));
  window->resize(content->size());
  setWindow(window);
}

void ImportWindowController::awakeFromNib() {
  // The location pop-up: the library's containers, starting on the import target.
  QComboBox *popup = locationPopupButton();
  popup->setItemDelegate(new LocationItemDelegate(popup));
  popup->setIconSize(QSize(16, 16));
  ImportWindowLocationsMenuUtilities utilities;
  // The menu is kept in a member because the pop-up entries store plain pointers to its items,
  // which have to outlive their use there. The item to start on must be set before this runs.
  _locationsMenu = utilities.generateLocationsMenuWithSelectedItem(_selectedLibraryItem);
  if (_locationsMenu) {
    int tagged = -1;
    for (MenuItem *item : _locationsMenu->items()) {
      auto *location = qobject_cast<BRVImportLocationMenuItem *>(item);
      if (!location) {
        continue;
      }
      popup->addItem(location->image(), location->title());
      // Menu items of other types are skipped, so the index comes from the pop-up and not from the
      // menu: a location after one location and one skipped item is third in the menu but has
      // index 1 here.
      const int index = popup->count() - 1;
      popup->setItemData(index, QVariant::fromValue<QObject *>(location), kMenuItemRole);
      popup->setItemData(index, location->indentationLevel(), kLevelRole);
      // The first location tagged 1 wins; later ones are ignored.
      if (tagged < 0 && location->tag() == 1) {
        tagged = index;
      }
    }
    if (tagged >= 0) {
      popup->setCurrentIndex(tagged);
    }
  }
  // Connected only after the pop-up is filled and set, so that building it does not run
  // verifyLocation for half-made entries. The direct call below gives the buttons their first
  // state.
  connect(popup, &QComboBox::currentIndexChanged, this, [this] { verifyLocation(); });
  connect(importSelected(), &QPushButton::clicked, this, [this] { importSelectedAction(); });
  connect(importAll(), &QPushButton::clicked, this, [this] { importAllAction(); });
  connect(closeButton(), &QPushButton::clicked, this, [this] { closeImport(); });
  connect(collectionView(), &BRVImportCollectionView::selectionChanged, this, [this] { selectionChanged(); });

  verifyLocation();

  // The grid follows the listed rows: toImport NO, by creation date, as the store changes.
  rearrangeObjects();
  // The observer hears only of later changes, which is why the grid is first filled by the direct
  // call above.
  NotificationCenter::defaultCenter()->addObserver(this, ManagedObjectContextObjectsDidChangeNotification,
                                                   NotificationObject(managedObjectContext()),
                                                   [this](const Notification &) { rearrangeObjects(); });
  // A selection change may be reported both by the grid's signal and by this notification.
  // selectionChanged works out the button state afresh, so hearing of it twice does no harm.
  NotificationCenter::defaultCenter()->addObserver(this, ImportSelectionDidChangeNotification, {},
                                                   [this](const Notification &) { selectionChanged(); });
}

void ImportWindowController::rearrangeObjects() {
  PredicatePtr listed = Predicate::withFormat(QStringLiteral("toImport == %@"), {false});
  std::optional<QList<BRVCDImportData *>> rows =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDImportData>(
          QStringLiteral("ImportData"), listed.get(), nullptr);
  QList<BRVCDImportData *> arranged = rows.value_or(QList<BRVCDImportData *>());
  sortObjectsUsingDescriptors(arranged,
                              {SortDescriptor::withKey(QStringLiteral("creationDateString"), true)});
  // The lists hold pointers, so they are equal when the same rows stand in the same order. An edit
  // to another attribute of a row then leaves the grid's content alone.
  if (arranged == _arranged) {
    return;
  }
  _arranged = arranged;
  if (collectionView()) {
    collectionView()->setContent(_arranged);
  }
}

BRVImportLocationMenuItem *ImportWindowController::selectedLocationItem() const {
  QComboBox *popup = locationPopupButton();
  if (!popup || popup->currentIndex() < 0) {
    return nullptr;
  }
  return qobject_cast<BRVImportLocationMenuItem *>(popup->currentData(kMenuItemRole).value<QObject *>());
}

// Matches by record identity, not by title. Changing the index also runs verifyLocation through
// the pop-up's signal; without a match the current choice stays.
bool ImportWindowController::selectLocation(const BRVCDSourceListItem *container) {
  QComboBox *popup = locationPopupButton();
  for (int i = 0; popup && i < popup->count(); ++i) {
    auto *item =
        qobject_cast<BRVImportLocationMenuItem *>(popup->itemData(i, kMenuItemRole).value<QObject *>());
    if (item && item->mo() == container) {
      popup->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

BRVCDSourceListItem *ImportWindowController::selectedContainer() const {
  BRVImportLocationMenuItem *item = selectedLocationItem();
  return item ? item->mo() : nullptr;
}

void ImportWindowController::verifyLocation() {
  BRVImportLocationMenuItem *item = selectedLocationItem();
  if (!item) {
    return;
  }
  auto *group = dynamic_cast<BRVCDVideoGroup *>(item->mo());
  // An entry without a record cannot be a target. The group is recognised by its localized title,
  // so a changed translation of that key also changes which group is barred.
  if (!item->mo() || (group && group->title() == localizedString(QStringLiteral("STUDENTS")))) {
    // Videos go into a student's lessons, never into the group itself.
    importAll()->setEnabled(false);
    importSelected()->setEnabled(false);
    return;
  }
  importAll()->setEnabled(true);
  // Importing the selection needs both a permitted location and at least one selected row;
  // importing all depends on the location alone.
  importSelected()->setEnabled(!collectionView()->selectionIndexes().isEmpty());
}

void ImportWindowController::selectionChanged() {
  if (collectionView()->selectionIndexes().isEmpty()) {
    importSelected()->setEnabled(false);
  } else {
    // A selection alone is not enough to enable the button, since the location may be barred, so
    // the full check decides.
    verifyLocation();
  }
}

void ImportWindowController::endEditing() {
  // A name still being typed commits before the rows are marked.
  if (AppWindow *w = window(); w && w->focusWidget()) {
    w->focusWidget()->clearFocus();
  }
}

void ImportWindowController::markRows(const QList<BRVCDImportData *> &rows) {
  // Read once, so that the rows of one action all get the same parent.
  BRVCDSourceListItem *container = selectedContainer();
  for (BRVCDImportData *row : rows) {
    row->setToImport(true);
    row->setParentObject(container);
  }
}

void ImportWindowController::importSelectedAction() {
  endEditing();
  // The rows are collected before any is marked: marking takes a row out of the listed set, and a
  // refreshed _arranged would give the remaining indexes a different meaning.
  QList<BRVCDImportData *> rows;
  for (int index : collectionView()->selectionIndexes()) {
    if (index < _arranged.size()) {
      rows.append(_arranged[index]);
    }
  }
  markRows(rows);
  PredicatePtr left = Predicate::withFormat(QStringLiteral("toImport == %@"), {false});
  std::optional<QList<ManagedObject *>> remaining =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsFromEntityNamed(
          QStringLiteral("ImportData"), left.get(), nullptr);
  // The store is asked rather than _arranged, which may still hold the rows just marked. With none
  // left, or when the fetch fails, the session ends.
  if (!remaining || remaining->isEmpty()) {
    finishImportSession();
    return;
  }
  // The old indexes would point at other rows once the marked ones leave: after rows 0 and 1 go,
  // index 0 is the former row 2.
  collectionView()->setSelectionIndexes({});
  // The marked rows leave the grid now; the user may choose another location for the rest.
  rearrangeObjects();
}

void ImportWindowController::importAllAction() {
  endEditing();
  markRows(_arranged);
  finishImportSession();
}

void ImportWindowController::closeImport() {
  finishImportSession();
}

// Closing comes here too, without marking anything: rows marked by an earlier partial import stay
// marked, and the rest keep toImport false.
void ImportWindowController::finishImportSession() {
  window()->endAsSheet(1, &_standaloneCompletion);
}
