#pragma once

// A search field: a line edit with a magnifier that opens the field's search menu, and recent
// searches kept in the user defaults under the field's autosave name. The menu is built from a
// template whose tags have fixed meanings: 1000 an item shown only while recent searches exist (a
// title), 1001 the place where the recent searches are listed, 1002 the item that clears them (shown
// only while some exist), 1003 the item shown only while there are none.

#include "platform/ui/Responder.h"

#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"

inline constexpr qint64 SearchFieldRecentsTitleMenuItemTag = 1000;
inline constexpr qint64 SearchFieldRecentsMenuItemTag = 1001;
inline constexpr qint64 SearchFieldClearRecentsMenuItemTag = 1002;
inline constexpr qint64 SearchFieldNoRecentsMenuItemTag = 1003;

class SearchField : public QLineEdit, public Responder {
  Q_OBJECT
public:
  explicit SearchField(QWidget *parent = nullptr);
  ~SearchField() override;

  // Loads the recent searches stored under `name`; empty: recents are kept in memory only.
  void setRecentsAutosaveName(const QString &name);
  QString recentsAutosaveName() const { return _autosaveName; }
  QStringList recentSearches() const { return _recents; }
  void setRecentSearches(const QStringList &recents);
  int maximumRecents() const { return _maximumRecents; }
  void setMaximumRecents(int maximum);
  // Puts the current text at the top of the recent searches (blank text is not kept).
  void recordCurrentSearch();

  // The template of the search menu (the field takes ownership).
  void setSearchMenuTemplate(Menu *menu);
  // The menu as it shows now: the recent searches listed at the tag 1001 and the tagged items shown
  // or hidden accordingly. Null without a template.
  Menu *searchMenu();
  void popUpSearchMenu();

  static QString defaultsKeyForAutosaveName(const QString &name);

Q_SIGNALS:
  // The user chose a recent search: the text was set from it.
  void recentSearchChosen(const QString &text);

private:
  void selectRecentSearch(const ActionSender &sender);
  void clearRecentSearches(const ActionSender &sender);
  void storeRecents();
  void updateMenu();

  QString _autosaveName;
  QStringList _recents;
  int _maximumRecents = 10;
  QPointer<Menu> _menu;
  QList<QPointer<MenuItem>> _recentItems;
};
