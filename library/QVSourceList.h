#pragma once

// The outline list of the library sidebar: a QTreeView over a lazy model that asks a client data
// source for the tree and a client delegate for its decisions. On top of the tree view it keeps
// level-0 items as group rows (never selected by code, nor by a click that starts a selection;
// optionally always expanded without a triangle), draws
// badges, label bands and pills and its own selection, skips group rows with Up and Down, and posts
// its selection, expansion and delete-key notifications on the default centre.
//
// The data source and delegate are not owned; their owner clears them before it goes away.

#include "library/QVSourceListDataSource.h"
#include "platform/foundation/NotificationCenter.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTreeView>

#include <vector>

#include "platform/ui/Menu.h"
class QVSourceListItemDelegate;
class QVSourceListModel;

class QVSourceList : public QTreeView {
  Q_OBJECT
public:
  explicit QVSourceList(QWidget *parent = nullptr);
  ~QVSourceList() override;

  QVSourceListDataSource *dataSource() const { return _secondaryDataSource; }
  // Stores the data source and reloads.
  void setDataSource(QVSourceListDataSource *dataSource);
  QVSourceListDelegate *delegate() const { return _secondaryDelegate; }
  // Moves the notification subscriptions from the previous delegate to this one.
  void setDelegate(QVSourceListDelegate *delegate);

  // The box row icons are drawn in (16 x 16), scaled down to the row height when taller.
  QSizeF iconBoxSize() const { return _iconSize; }
  void setIconBoxSize(const QSizeF &size);

  // Asks the data source for everything again; expanded items stay expanded, the selection is
  // repaired (group rows never stay selected).
  virtual void reloadData();

  int numberOfGroups() const;
  bool isGroupItem(QObject *item) const;
  bool isGroupAlwaysExpanded(QObject *item) const;
  bool itemHasBadge(QObject *item) const;
  qint64 badgeValueForItem(QObject *item) const;
  QString badgeStringForItem(QObject *item) const;
  QGradientStops backgroundGradientForItem(QObject *item) const;
  QSizeF sizeOfBadgeAtRow(int row) const;

  // Rows are the visible rows from the top, as the user sees them.
  int numberOfRows() const;
  QObject *itemAtRow(int row) const;
  // -1 when the item is not shown.
  int rowForItem(QObject *item) const;
  int levelForRow(int row) const;
  int levelForItem(QObject *item) const;
  QObject *parentForItem(QObject *item) const;
  // -1 outside every row.
  int rowAtPoint(const QPoint &viewportPoint) const;
  QRect rectOfRow(int row) const;

  QList<int> selectedRowIndexes() const;
  // The row selected last; -1 when nothing is selected.
  int selectedRow() const;
  // The row under the pointer when the context menu opened; -1 over no row.
  int clickedRow() const { return _clickedRow; }
  // Every selection change made by code goes through here: group rows are dropped; an empty request is
  // ignored when an empty selection is not allowed. (The mouse and the keyboard propose a selection
  // instead: with nothing selected, one that starts on a group row selects nothing; otherwise the
  // delegate answers, the proposal by default, so a group row can be selected beside others.)
  virtual void selectRowIndexes(const QList<int> &rows, bool byExtendingSelection);
  void scrollRowToVisible(int row);

  bool allowsEmptySelection() const { return _allowsEmptySelection; }
  void setAllowsEmptySelection(bool allows) { _allowsEmptySelection = allows; }

  bool isExpandable(QObject *item) const;
  bool isItemExpanded(QObject *item) const;
  void expandItem(QObject *item);
  void collapseItem(QObject *item);

  // The list's own context menu (not owned).
  Menu *menu() const { return _menu; }
  void setMenu(Menu *menu) { _menu = menu; }

  // ---- Drag and drop ----
  // The pasteboard types (Pasteboard names) the list takes as drops; drops are on from then on.
  void registerForDraggedTypes(const QStringList &types);
  // The operations a drag out of the list allows (copy and move unless set).
  Qt::DropActions draggingSourceOperationMask() const { return _draggingSourceOperationMask; }
  void setDraggingSourceOperationMask(Qt::DropActions mask);
  // The drag the list is answering now, with `data` as its data (meaningful inside a drag's
  // enter, move and drop handling, which is when the data source is asked).
  QVSourceListDraggingInfo draggingInfo(const QMimeData *data) const;

  QVSourceListModel *sourceListModel() const { return _model; }
  bool isDrawnAsKeyAndFirstResponder() const;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
  void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
  bool viewportEvent(QEvent *event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

  // Expands an item without telling anyone (the reload's restoring of what was open).
  void expandItemQuietly(QObject *item);
  QModelIndex indexForItem(QObject *item) const;

private:
  friend class QVSourceListSelectionModel;
  // The rows a selection proposed by the mouse or the keyboard ends with.
  QList<int> answerToProposedSelection(const QList<int> &proposed, bool nothingSelected);
  QItemSelection selectionOfRows(const QList<int> &rows) const;

  void postNotification(const QString &name, const QVariantMap &userInfo = {});
  void subscribeDelegate();
  void unsubscribeDelegate();
  void invalidateRows();
  void buildRows() const;
  void itemExpanded(const QModelIndex &index);
  void itemCollapsed(const QModelIndex &index);
  void noteDrag(const QDropEvent *event);
  // After Qt's own handling accepted the event: the operation the data source chose.
  void applyDropOperation(QDropEvent *event);

  QVSourceListModel *_model;
  QVSourceListItemDelegate *_itemDelegate;
  QVSourceListDataSource *_secondaryDataSource = nullptr;
  QVSourceListDelegate *_secondaryDelegate = nullptr;
  QSizeF _iconSize{16, 16};
  bool _allowsEmptySelection = true;
  bool _quietExpansion = false;
  bool _selectingByCode = false;
  int _clickedRow = -1;
  QPointer<Menu> _menu;
  QList<ObserverToken> _delegateObservers;
  Qt::DropActions _draggingSourceOperationMask = Qt::CopyAction | Qt::MoveAction;
  // The drag being answered: its source and the operations it allows.
  const QObject *_dragSource = nullptr;
  Qt::DropActions _dragOperationMask = Qt::IgnoreAction;

  // The items open now (kept as Qt opens and closes them), so a reload need not ask every row.
  QSet<QObject *> _expandedItems;
  mutable bool _rowsValid = false;
  mutable std::vector<QObject *> _rows;
  mutable QHash<QObject *, int> _rowOfItem;
};
