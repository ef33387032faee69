#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QToolBar;
class ToolbarItem;

// A window's toolbar over a QToolBar: an identifier, its items (owned), visibility and whether the
// user may rearrange it.
class Toolbar : public QObject {
  Q_OBJECT
public:
  explicit Toolbar(const QString &identifier, QObject *parent = nullptr);
  ~Toolbar() override;

  QString identifier() const { return _identifier; }

  void addItem(ToolbarItem *item);
  void addSeparator();
  void addFlexibleSpace();
  void insertItem(ToolbarItem *item, int index);
  void removeItemAtIndex(int index);
  QList<ToolbarItem *> items() const { return _items; }
  ToolbarItem *itemWithIdentifier(const QString &identifier) const;

  bool isVisible() const { return _visible; }
  void setVisible(bool visible);
  // Whether the user may move the toolbar and its items (Linux has no customization sheet).
  bool allowsUserCustomization() const { return _allowsUserCustomization; }
  void setAllowsUserCustomization(bool allows);

  // Validates the items now (the windows' update does it after user input).
  void validateVisibleItems();

  QToolBar *qtoolbar() const;

private:
  QString _identifier;
  QPointer<QToolBar> _qtoolbar;
  QList<ToolbarItem *> _items;
  bool _visible = true;
  bool _allowsUserCustomization = true;
};
