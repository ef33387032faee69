// The library's menus: the list's context menu with the colour-label picker, the search field's menu
// with its category switches, and the validation of the library's actions.
#include "library/BRVSourceList.h"
#include "library/LabelGradients.h"
#include "library/LibraryViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/SearchField.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/support/StringBRVExtensions.h"

#include <algorithm>

namespace {

// The title goes through localizedString here, so callers pass the untranslated key. A caller that
// builds its own title, as searchMenu does, passes an empty one and sets the text afterwards.
MenuItem *addItem(Menu *menu, const QString &title, const QString &action, qint64 tag = 0) {
  auto *item = new MenuItem(localizedString(title), action, {}, menu);
  item->setTag(tag);
  menu->addItem(item);
  return item;
}

} // namespace

// The action strings of the two Show items, Delete and Label are the ones
// validateUserInterfaceItem compares. A string changed on one side only would miss its branch
// there and fall through to the editor check and the base class.
void LibraryViewController::buildShortcutMenu() {
  _shortcutMenu = new Menu(QString(), this);
  _showOnLeftMenuItem = addItem(_shortcutMenu, QStringLiteral("Show in Video B (Left)"),
                                QStringLiteral("loadVideoIntoLeftPlayerViaContextMenu:"));
  _showOnRightMenuItem = addItem(_shortcutMenu, QStringLiteral("Show in Video A (Right)"),
                                 QStringLiteral("loadVideoIntoRightPlayerViaContextMenu:"));
  _editItemMenuItem =
      addItem(_shortcutMenu, QStringLiteral("Edit…"), QStringLiteral("editItemViaContextMenu:"));
  _deleteItemMenuItem =
      addItem(_shortcutMenu, QStringLiteral("Delete…"), QStringLiteral("deleteItemViaContextMenu:"));
  _shortcutMenu->addSeparatorItem();
  _labelItemMenuItem =
      addItem(_shortcutMenu, QStringLiteral("Label"), QStringLiteral("setLabelColorViaContextMenu:"));
  // The target is set in one pass after the last addItem, so an item added below this loop would
  // be left without one.
  for (MenuItem *item : _shortcutMenu->items()) {
    if (!item->isSeparatorItem()) {
      item->setTarget(this);
    }
  }
  // The picker and its item need each other: the item shows the picker as its view, and the picker
  // takes the action and target to send from the item. The width of 178 has to hold the last
  // swatch, which starts at 158 and ends at 174.
  _labelPicker = new QDXColorLabelMenuItemView(QRect(0, 0, 178, 50));
  _labelPicker->setDelegate(this);
  _labelPicker->setMenuItem(_labelItemMenuItem);
  _labelItemMenuItem->setView(_labelPicker);
}

// Each call builds a new menu without a parent, with check marks taken from the category flags as
// they are at that moment.
Menu *LibraryViewController::searchMenu() {
  auto *menu = new Menu(localizedString(QStringLiteral("Search Menu")));
  struct Row {
    const char *title;
    qint64 tag;
    int indentation;
    bool action;
  };
  // A null title makes a separator, while an empty one still makes an item, known by its tag
  // alone. Tags 0 to 3 on the rows with an action are what setSearchCategoryFrom and the
  // validation go by.
  static const Row rows[] = {
      {"Recent Filters", SearchFieldRecentsTitleMenuItemTag, 0, false},
      {"", SearchFieldRecentsMenuItemTag, 1, false},
      {"Clear Recent", SearchFieldClearRecentsMenuItemTag, 0, false},
      {"No Recent Searches", SearchFieldNoRecentsMenuItemTag, 0, false},
      {nullptr, 0, 0, false},
      {"Filter", SearchFieldRecentsTitleMenuItemTag, 0, false},
      {"Students", 1, 1, true},
      {"Models", 2, 1, true},
      {"Other", 3, 1, true},
      {"Filter All", 0, 0, true},
  };
  for (const Row &row : rows) {
    if (!row.title) {
      menu->addSeparatorItem();
      continue;
    }
    const QString title = *row.title ? localizedString(QString::fromUtf8(row.title)) : QString();
    MenuItem *item =
        addItem(menu, QString(), row.action ? QStringLiteral("setSearchCategoryFrom:") : QString(), row.tag);
    // Each level of indentation is four spaces, so "Students" at level 1 gets four in front. They
    // are added after translation and so stay out of the lookup key.
    item->setTitle(QString(row.indentation * 4, u' ') + title);
    if (row.action) {
      item->setTarget(this);
    }
  }
  // The results are used without a null check, so the table above must keep rows tagged 1, 2 and
  // 3.
  menu->itemWithTag(1)->setState(_searchCategoryStudents ? ControlState::On : ControlState::Off);
  menu->itemWithTag(2)->setState(_searchCategoryModels ? ControlState::On : ControlState::Off);
  menu->itemWithTag(3)->setState(_searchCategoryOther ? ControlState::On : ControlState::Off);
  return menu;
}

// The item states in the menu are the working copy: the click changes them, then all three are
// read back, stored and copied to the flags. With Students and Other on, a click on Models gives
// true, true, true.
void LibraryViewController::setSearchCategoryFrom(const ActionSender &sender) {
  auto *item = senderAs<MenuItem>(sender);
  Menu *menu = item ? item->menu() : nullptr;
  if (!menu) {
    return;
  }
  if (item->tag() >= 1 && item->tag() <= 3) {
    item->setState(item->state() == ControlState::On ? ControlState::Off : ControlState::On);
  } else if (item->tag() == 0) {
    // Tag 0 turns every category on and is no toggle; clicking it again changes nothing.
    for (qint64 tag : {1, 2, 3}) {
      if (MenuItem *category = menu->itemWithTag(tag)) {
        category->setState(ControlState::On);
      }
    }
  }
  const auto isOn = [menu](qint64 tag) {
    MenuItem *category = menu->itemWithTag(tag);
    return category && category->state() != ControlState::Off;
  };
  // The order Students, Models, Other is the stored format: the values are told apart by position
  // only.
  const QList<bool> categories{isOn(1), isOn(2), isOn(3)};
  UserDefaults::standardUserDefaults()->setBoolArray(categories, SelectedSearchFilterUserDefault);
  UserDefaults::standardUserDefaults()->synchronize();
  // The flags must be set before refreshLibrary, because librarySourceArrayForItem reads them to
  // decide which branches are filtered.
  _searchCategoryStudents = categories[0];
  _searchCategoryModels = categories[1];
  _searchCategoryOther = categories[2];
  refreshLibrary();
}

// Joins the selection with the row under the click, each row once and in ascending order. Rows 2
// and 5 selected with a click on 3 give 2, 3, 5; a click on 5 gives 2, 5. A negative clicked row
// adds nothing.
QList<int> LibraryViewController::labelRows() const {
  BRVSourceList *list = libraryList();
  if (!list) {
    return {};
  }
  QList<int> rows = list->selectedRowIndexes();
  if (list->clickedRow() >= 0 && !rows.contains(list->clickedRow())) {
    rows.append(list->clickedRow());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void LibraryViewController::setLabelColorViaContextMenu(const ActionSender &sender) {
  auto *picker = senderAs<QDXColorLabelMenuItemView>(sender);
  if (!picker) {
    return;
  }
  const qint64 label = picker->selectedLabel();
  if (!LabelGradients::isValidLabel(label)) {
    // No swatch was clicked: nothing to store (a stored label is always 0 to 7).
    return;
  }
  BRVSourceList *list = libraryList();
  for (int row : labelRows()) {
    // Rows that hold no video are passed over.
    auto *video = qobject_cast<BRVCDVideo *>(list->itemAtRow(row));
    if (!video) {
      continue;
    }
    video->setMetadataLabelColor(label);
    // Each video is saved through its own context, so a failed save is logged and the remaining
    // rows still get their label.
    if (ManagedObjectContext *context = video->managedObjectContext()) {
      Error error;
      if (!context->save(&error)) {
        BRVExtensions::logStringToFile(QStringLiteral("Unable to save color change: %@"),
                                       {error.localizedDescription()});
      }
    }
  }
  list->viewport()->update();
}

// The picker asks this on each paint. The row is read from the Label item's tag, which
// validateUserInterfaceItem writes, so validation has to run before the menu is drawn. The answer
// -1 means that no swatch is marked.
qint64 LibraryViewController::currentlySelectedLabel(QDXColorLabelMenuItemView *) {
  BRVSourceList *list = libraryList();
  if (!list || !_labelItemMenuItem || _labelItemMenuItem->tag() < 0) {
    return -1;
  }
  auto *video = qobject_cast<BRVCDVideo *>(list->itemAtRow(int(_labelItemMenuItem->tag())));
  return video ? video->metadataLabelColor() : -1;
}

bool LibraryViewController::validateUserInterfaceItem(UserInterfaceItem *item) {
  const QString action = item->action();
  if (action == QLatin1String("setSearchCategoryFrom:")) {
    const bool on[] = {_searchCategoryStudents, _searchCategoryModels, _searchCategoryOther};
    const int count = int(std::count(std::begin(on), std::end(on), true));
    // "Filter All" is offered only while at least one category is off.
    if (item->tag() == 0) {
      return count < 3;
    }
    if (item->tag() >= 1 && item->tag() <= 3) {
      // The last category still on cannot be switched off: with only Models on, Models is disabled
      // while Students and Other stay available.
      return !(on[item->tag() - 1] && count == 1);
    }
    return false;
  }
  if (action == QLatin1String("setLabelColorViaContextMenu:")) {
    BRVSourceList *list = libraryList();
    bool enabled = list != nullptr;
    // One row without a video disables labelling for the whole set. Without a list labelRows is
    // empty, so the list is not dereferenced.
    for (int row : labelRows()) {
      enabled = enabled && qobject_cast<BRVCDVideo *>(list->itemAtRow(row));
    }
    // Only the context menu's own Label item receives the row; another item with the same action
    // keeps its tag.
    if (auto *menuItem = qobject_cast<MenuItem *>(item->senderObject());
        menuItem && menuItem == _labelItemMenuItem) {
      // The picker marks the label of the row the menu was opened on.
      menuItem->setTag(list ? list->clickedRow() : -1);
    }
    if (_labelPicker) {
      _labelPicker->setEnabled(enabled);
    }
    return enabled;
  }
  BRVSourceList *list = libraryList();
  const QList<int> selected = list ? list->selectedRowIndexes() : QList<int>();
  const auto isVideoRow = [list](int row) {
    return list && qobject_cast<BRVCDVideo *>(list->itemAtRow(row));
  };
  if (action == QLatin1String("loadVideoIntoLeftPlayer:") ||
      action == QLatin1String("loadVideoIntoRightPlayer:")) {
    // The size is tested first, so first() is not called on an empty selection.
    return selected.size() == 1 && isVideoRow(selected.first());
  }
  if (action == QLatin1String("loadVideoIntoLeftPlayerViaContextMenu:") ||
      action == QLatin1String("loadVideoIntoRightPlayerViaContextMenu:")) {
    // The context menu's version looks at the clicked row alone: with rows 2 and 5 selected and a
    // click on 7, row 7 decides.
    return list && isVideoRow(list->clickedRow());
  }
  if (action == QLatin1String("deleteItemsFromLibrary:")) {
    return !selected.isEmpty() && rowsHoldNoGroup(selected);
  }
  if (action == QLatin1String("deleteItemViaContextMenu:")) {
    return rowsHoldNoGroup(contextRows());
  }
  // An empty optional means the action is not an editor action. A contained false is a final
  // answer and does not reach the base class.
  if (const std::optional<bool> editor = validateEditorItem(item)) {
    return *editor;
  }
  return ViewController::validateUserInterfaceItem(item);
}
