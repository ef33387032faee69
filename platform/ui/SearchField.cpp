/*
 * Keeps a list of recent searches, newest first, and shows it in a menu opened from the magnifier.
 * Return records the text, and choosing a menu item puts an old search back into the field.
 * Changes to the list go through setRecentSearches, which trims and stores it, except for loading
 * under an autosave name. The menu is not updated on each change but rebuilt from the template
 * whenever searchMenu() is called.
 */
#include "platform/ui/SearchField.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>

SearchField::SearchField(QWidget *parent) : QLineEdit(parent) {
  setClearButtonEnabled(true);
  QIcon icon = QIcon::fromTheme(QStringLiteral("edit-find"));
  if (icon.isNull()) {
    icon = style()->standardIcon(QStyle::SP_FileDialogContentsView);
  }
  QAction *magnifier = addAction(icon, QLineEdit::LeadingPosition);
  magnifier->setToolTip(localizedString(QStringLiteral("Search Menu")));
  connect(magnifier, &QAction::triggered, this, &SearchField::popUpSearchMenu);
  connect(this, &QLineEdit::returnPressed, this, &SearchField::recordCurrentSearch);
  // These names must match the action strings that updateMenu gives to the menu items.
  registerAction(QStringLiteral("selectRecentSearch:"), this, &SearchField::selectRecentSearch);
  registerAction(QStringLiteral("clearRecentSearches:"), this, &SearchField::clearRecentSearches);
}

void SearchField::selectRecentSearch(const ActionSender &sender) {
  if (auto *item = senderAs<MenuItem>(sender)) {
    // The search is read from the represented object because the item's title carries four leading
    // spaces.
    const QString recent = item->representedObject().toString();
    setText(recent);
    Q_EMIT recentSearchChosen(recent);
  }
}

void SearchField::clearRecentSearches(const ActionSender &) {
  setRecentSearches({});
}

SearchField::~SearchField() = default;

QString SearchField::defaultsKeyForAutosaveName(const QString &name) {
  return QStringLiteral("SearchFieldRecents %1").arg(name);
}

void SearchField::setRecentsAutosaveName(const QString &name) {
  _autosaveName = name;
  if (!name.isEmpty()) {
    _recents = UserDefaults::standardUserDefaults()->stringArrayForKey(defaultsKeyForAutosaveName(name));
    // The stored list may exceed the present limit: 12 entries with a limit of 10 lose the last
    // two, the oldest. Set a higher limit before the autosave name, or those entries are not
    // loaded.
    while (_recents.size() > _maximumRecents) {
      _recents.removeLast();
    }
  }
}

void SearchField::setRecentSearches(const QStringList &recents) {
  _recents = recents.mid(0, _maximumRecents);
  storeRecents();
}

void SearchField::setMaximumRecents(int maximum) {
  // A negative limit counts as 0, which keeps no recents. The call below applies the limit to the
  // present list and stores the result.
  _maximumRecents = std::max(0, maximum);
  setRecentSearches(_recents);
}

void SearchField::recordCurrentSearch() {
  const QString search = text().trimmed();
  if (search.isEmpty()) {
    return;
  }
  QStringList recents = _recents;
  // Removing before prepending moves a repeated search to the top: with {"a", "b", "c"}, searching
  // "b" gives {"b", "a", "c"}. The match is case-sensitive.
  recents.removeAll(search);
  recents.prepend(search);
  setRecentSearches(recents);
}

void SearchField::storeRecents() {
  if (!_autosaveName.isEmpty()) {
    UserDefaults::standardUserDefaults()->setObject(QVariant(_recents),
                                                    defaultsKeyForAutosaveName(_autosaveName));
  }
}

void SearchField::setSearchMenuTemplate(Menu *menu) {
  if (_menu && _menu != menu) {
    _menu->deleteLater();
  }
  _menu = menu;
  if (menu) {
    menu->setParent(this);
  }
  _recentItems.clear();
}

Menu *SearchField::searchMenu() {
  updateMenu();
  return _menu;
}

void SearchField::updateMenu() {
  if (!_menu) {
    return;
  }
  // Items from the last rebuild go first, or each opening would list the recents again. An entry
  // is null when its item was already deleted elsewhere.
  for (const QPointer<MenuItem> &item : std::as_const(_recentItems)) {
    if (item) {
      _menu->removeItem(item);
      item->deleteLater();
    }
  }
  _recentItems.clear();
  const bool hasRecents = !_recents.isEmpty();
  for (MenuItem *item : _menu->items()) {
    switch (item->tag()) {
    case SearchFieldRecentsTitleMenuItemTag:
    case SearchFieldClearRecentsMenuItemTag:
      item->setHidden(!hasRecents);
      break;
    case SearchFieldNoRecentsMenuItemTag:
      item->setHidden(hasRecents);
      break;
    case SearchFieldRecentsMenuItemTag:
      // The placeholder itself is replaced by the recent searches.
      item->setHidden(true);
      break;
    default:
      break;
    }
    // Only an empty action is filled in, so a template can supply its own.
    if (item->tag() == SearchFieldClearRecentsMenuItemTag && item->action().isEmpty()) {
      item->setAction(QStringLiteral("clearRecentSearches:"));
      item->setTarget(this);
    }
  }
  MenuItem *placeholder = _menu->itemWithTag(SearchFieldRecentsMenuItemTag);
  // With the placeholder at index 2 the recents go to 3, 4 and so on, newest first; without one
  // they follow the last item.
  int at = placeholder ? _menu->indexOfItem(placeholder) + 1 : _menu->numberOfItems();
  for (const QString &recent : std::as_const(_recents)) {
    auto *item =
        new MenuItem(QStringLiteral("    ") + recent, QStringLiteral("selectRecentSearch:"), {}, _menu);
    item->setTarget(this);
    item->setRepresentedObject(recent);
    _menu->insertItem(item, at++);
    _recentItems.append(item);
  }
}

void SearchField::popUpSearchMenu() {
  if (Menu *menu = searchMenu()) {
    // The point is the field's lower left corner, so the menu opens beneath it.
    menu->popUpContextMenu(mapToGlobal(QPoint(0, height())));
  }
}
