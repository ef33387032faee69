/*
 * Presents a tree as flat, numbered rows and puts what the user does to it through rules before
 * telling others. The row cache is dropped when the model or an item's expansion changes and is
 * rebuilt at the next read, so a row number holds only until then. Mouse and keyboard selections
 * go through the selection model to answerToProposedSelection; selections by code set
 * _selectingByCode and skip it. Expansion works afterwards: Qt opens or closes the item, then
 * itemExpanded or itemCollapsed lets that stand or quietly reverses it. In a drag, noteDrag comes
 * before Qt's handler and applyDropOperation after it.
 */
#include "library/QVSourceList.h"

#include "library/QVSourceListItemDelegate.h"
#include "library/QVSourceListLayout.h"
#include "library/QVSourceListModel.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Pasteboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>
#include <functional>

namespace {

// Stores the pointer as a plain QObject *, whatever the item's real class, so a receiver must read
// it back with value<QObject *>().
QVariant itemValue(QObject *item) {
  return QVariant::fromValue(item);
}

} // namespace

// Selections made by the mouse and the keyboard pass the list's rule for proposals, and its delegate,
// before anyone sees them; selections made by code (selectRowIndexes) arrive filtered already.
class QVSourceListSelectionModel : public QItemSelectionModel {
public:
  QVSourceListSelectionModel(QAbstractItemModel *model, QVSourceList *list)
      : QItemSelectionModel(model, list), _list(list) {}

  // Forwards to the range overload so that a single index meets the same rule. An invalid index
  // becomes an empty selection, which with a clearing command deselects everything.
  void select(const QModelIndex &index, SelectionFlags command) override {
    select(index.isValid() ? QItemSelection(index, index) : QItemSelection(), command);
  }

  // Applies the proposal with signals blocked, reads the rows it would give, replaces them with
  // the answer, and then emits one selectionChanged for the net difference.
  void select(const QItemSelection &selection, SelectionFlags command) override {
    if (_list->_selectingByCode) {
      QItemSelectionModel::select(selection, command);
      return;
    }
    // Both snapshots are taken before the base class changes anything: the ranges for working out
    // the difference, the row numbers for seeing whether there is one.
    const QItemSelection before = this->selection();
    const QList<int> rowsBefore = _list->selectedRowIndexes();
    {
      // The proposal itself is never shown: only the answer is.
      const QSignalBlocker blocker(this);
      QItemSelectionModel::select(selection, command);
      const QList<int> proposed = _list->selectedRowIndexes();
      const QList<int> answer = _list->answerToProposedSelection(proposed, rowsBefore.isEmpty());
      // Both lists are compared in order, so the delegate's answer counts as unchanged only when
      // it is ascending like the proposal.
      if (answer != proposed) {
        QItemSelectionModel::select(_list->selectionOfRows(answer), ClearAndSelect | Rows);
      }
    }
    // If rows {2} were selected, {5} was proposed and the answer was {2}, nothing changed for an
    // observer and no signal goes out.
    if (_list->selectedRowIndexes() == rowsBefore) {
      return;
    }
    // Merging with Deselect subtracts one selection from another. Going from rows {1, 2} to {2, 3}
    // gives selected {3} and deselected {1}; row 2 is in neither. The views repaint from this
    // signal, since those of the steps above were blocked.
    QItemSelection selected = this->selection();
    selected.merge(before, Deselect);
    QItemSelection deselected = before;
    deselected.merge(this->selection(), Deselect);
    Q_EMIT selectionChanged(selected, deselected);
  }

private:
  QVSourceList *_list;
};

QVSourceList::QVSourceList(QWidget *parent)
    : QTreeView(parent), _model(new QVSourceListModel(this)),
      _itemDelegate(new QVSourceListItemDelegate(this)) {
  setModel(_model);
  // Must follow setModel, which installs a standard selection model of its own and would replace
  // this one. The connection to selectionChanged below must in turn come after this line.
  setSelectionModel(new QVSourceListSelectionModel(_model, this));
  setItemDelegate(_itemDelegate);
  setHeaderHidden(true);
  header()->setStretchLastSection(true);
  // Lets the tree view measure one row and use its height for the others, so the delegate has to
  // give all rows the same height.
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setRootIsDecorated(true);
  setExpandsOnDoubleClick(false);
  setAllColumnsShowFocus(true);
  setMouseTracking(true);

  connect(this, &QTreeView::expanded, this, &QVSourceList::itemExpanded);
  connect(this, &QTreeView::collapsed, this, &QVSourceList::itemCollapsed);
  // These model changes can shift row numbers. Expanding and collapsing shift them too, but
  // itemExpanded and itemCollapsed drop the cache for that themselves.
  connect(_model, &QAbstractItemModel::modelReset, this, &QVSourceList::invalidateRows);
  connect(_model, &QAbstractItemModel::layoutChanged, this, &QVSourceList::invalidateRows);
  connect(_model, &QAbstractItemModel::rowsInserted, this, &QVSourceList::invalidateRows);
  connect(_model, &QAbstractItemModel::rowsRemoved, this, &QVSourceList::invalidateRows);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // With a mouse button held, as in dragging over rows, each change posts both notifications,
    // "is changing" first. A change by keyboard or code with no button down posts only the second.
    if (QApplication::mouseButtons() != Qt::NoButton) {
      postNotification(QVSourceListSelectionIsChangingNotification);
    }
    postNotification(QVSourceListSelectionDidChangeNotification);
  });
}

QVSourceList::~QVSourceList() {
  // No model call may reach a client while the list goes away.
  _model->setDataSource(nullptr);
  // The subscriptions hold the delegate's raw pointer, so they are removed explicitly before the
  // base class is torn down.
  unsubscribeDelegate();
  _secondaryDelegate = nullptr;
}

// The list asks the data source about groups and badges, and the model asks it for the tree, so
// both must hold the new one before the reload.
void QVSourceList::setDataSource(QVSourceListDataSource *dataSource) {
  _secondaryDataSource = dataSource;
  _model->setDataSource(dataSource);
  reloadData();
}

// The old subscriptions go first, so setting the same delegate twice does not deliver
// notifications twice. A null delegate leaves none.
void QVSourceList::setDelegate(QVSourceListDelegate *delegate) {
  unsubscribeDelegate();
  _secondaryDelegate = delegate;
  subscribeDelegate();
}

void QVSourceList::unsubscribeDelegate() {
  for (const ObserverToken &token : std::as_const(_delegateObservers)) {
    NotificationCenter::defaultCenter()->removeObserver(token);
  }
  _delegateObservers.clear();
}

void QVSourceList::subscribeDelegate() {
  if (!_secondaryDelegate) {
    return;
  }
  using Handler = void (QVSourceListDelegate::*)(const Notification &);
  const std::pair<QString, Handler> handlers[] = {
      {QVSourceListSelectionIsChangingNotification, &QVSourceListDelegate::sourceListSelectionIsChanging},
      {QVSourceListSelectionDidChangeNotification, &QVSourceListDelegate::sourceListSelectionDidChange},
      {QVSourceListItemWillExpandNotification, &QVSourceListDelegate::sourceListItemWillExpand},
      {QVSourceListItemDidExpandNotification, &QVSourceListDelegate::sourceListItemDidExpand},
      {QVSourceListItemWillCollapseNotification, &QVSourceListDelegate::sourceListItemWillCollapse},
      {QVSourceListItemDidCollapseNotification, &QVSourceListDelegate::sourceListItemDidCollapse},
      {QVSourceListDeleteKeyPressedOnRowsNotification,
       &QVSourceListDelegate::sourceListDeleteKeyPressedOnRows},
  };
  // Copied into each handler, so a notification goes to the delegate that was subscribed, not to
  // whatever _secondaryDelegate holds at that moment. This is why changing the delegate has to go
  // through setDelegate.
  QVSourceListDelegate *delegate = _secondaryDelegate;
  for (const auto &[name, handler] : handlers) {
    _delegateObservers.append(NotificationCenter::defaultCenter()->addObserver(
        this, name, this, [delegate, handler](const Notification &n) { (delegate->*handler)(n); }));
  }
}

void QVSourceList::postNotification(const QString &name, const QVariantMap &userInfo) {
  NotificationCenter::defaultCenter()->post(name, this, userInfo);
}

// Keeps the proportions when the box is too tall: with a row height of 20, a 32 x 40 box becomes
// 16 x 20. A box that fits is kept as given, and the width alone is never limited.
void QVSourceList::setIconBoxSize(const QSizeF &size) {
  _iconSize = size;
  const qreal rowHeight = _itemDelegate->rowHeight();
  if (size.height() > rowHeight && size.height() > 0) {
    _iconSize = QSizeF(size.width() * rowHeight / size.height(), rowHeight);
  }
  viewport()->update();
}

void QVSourceList::reloadData() {
  // Keep open what was open and the selected rows (by position), as the user left them.
  const QSet<QObject *> wasExpanded = _expandedItems;
  const QList<int> wasSelected = selectedRowIndexes();
  // Stays in force to the end of the function, so clearing and restoring the selection passes
  // unnoticed. The change notification is therefore posted by hand at the end.
  const QSignalBlocker blocker(selectionModel());
  // itemExpanded fills the set again as items are reopened below, so items that no longer exist
  // drop out. The old pointers in the copy are only compared, never followed.
  _expandedItems.clear();
  _model->reload();
  if (!wasExpanded.isEmpty()) {
    // Goes down only into items that were open, so children of closed items are not asked for. It
    // finds items by pointer, so the data source must return the same object for the same item
    // across reloads.
    std::function<void(const QModelIndex &)> restore = [&](const QModelIndex &parent) {
      for (int i = 0, n = _model->rowCount(parent); i < n; ++i) {
        const QModelIndex index = _model->index(i, 0, parent);
        if (wasExpanded.contains(_model->itemForIndex(index))) {
          expandItemQuietly(_model->itemForIndex(index));
          restore(index);
        }
      }
    };
    restore({});
  }
  // Covers groups that were not open before, such as new ones, and groups the delegate has since
  // declared always expanded.
  if (_secondaryDataSource && _secondaryDelegate) {
    for (int i = 0; i < numberOfGroups(); ++i) {
      QObject *group = _secondaryDataSource->sourceListChildOfItem(this, i, nullptr);
      if (isGroupAlwaysExpanded(group)) {
        expandItemQuietly(group);
      }
    }
  }
  // Positions past the new end are dropped: {2, 7} with five rows left becomes {2}.
  QList<int> selection;
  for (int row : wasSelected) {
    if (row < numberOfRows()) {
      selection.append(row);
    }
  }
  // No value means the selection can stay as it is, and value_or then passes on the list just
  // built.
  const auto repaired = QVSourceListLayout::repairedSelection(
      selection, numberOfRows(), _allowsEmptySelection, [this](int row) { return levelForRow(row) == 0; });
  selectRowIndexes(repaired.value_or(selection), false);
  // selectRowIndexes ignores an empty request when an empty selection is not allowed, so a repair
  // that ends with no rows has to clear the selection directly.
  if (repaired && repaired->isEmpty()) {
    selectionModel()->clearSelection();
  }
  // Compares row numbers, not items: if another item now sits at the same selected row, nothing is
  // posted.
  if (selectedRowIndexes() != wasSelected) {
    postNotification(QVSourceListSelectionDidChangeNotification);
  }
}

// Groups are the root's direct children. The casts here and below are needed because the client
// calls take a non-const list.
int QVSourceList::numberOfGroups() const {
  return _secondaryDataSource ? int(_secondaryDataSource->sourceListNumberOfChildrenOfItem(
                                    const_cast<QVSourceList *>(this), nullptr))
                              : 0;
}

bool QVSourceList::isGroupItem(QObject *item) const {
  return item && levelForItem(item) == 0;
}

// The level is tested first, so the delegate is asked about groups only.
bool QVSourceList::isGroupAlwaysExpanded(QObject *item) const {
  return _secondaryDelegate && isGroupItem(item) &&
         _secondaryDelegate->sourceListIsGroupAlwaysExpanded(const_cast<QVSourceList *>(this), item);
}

bool QVSourceList::itemHasBadge(QObject *item) const {
  return _secondaryDataSource && item &&
         _secondaryDataSource->sourceListItemHasBadge(const_cast<QVSourceList *>(this), item);
}

// The data source is asked for the value only after it has confirmed a badge, so it need not
// handle items without one.
qint64 QVSourceList::badgeValueForItem(QObject *item) const {
  return itemHasBadge(item)
             ? _secondaryDataSource->sourceListBadgeValueForItem(const_cast<QVSourceList *>(this), item)
             : QVSourceListNotFound;
}

QString QVSourceList::badgeStringForItem(QObject *item) const {
  return itemHasBadge(item)
             ? _secondaryDataSource->sourceListBadgeStringForItem(const_cast<QVSourceList *>(this), item)
             : QString();
}

QGradientStops QVSourceList::backgroundGradientForItem(QObject *item) const {
  return _secondaryDataSource && item ? _secondaryDataSource->sourceListBackgroundGradientForItem(
                                            const_cast<QVSourceList *>(this), item)
                                      : QGradientStops();
}

// Measures the text in the list's own font at the badge's pixel size. Without a badge no text is
// asked for or measured, and the layout gets a width of 0.
QSizeF QVSourceList::sizeOfBadgeAtRow(int row) const {
  QObject *item = itemAtRow(row);
  const bool selected = selectionModel()->isSelected(indexForItem(item));
  if (!itemHasBadge(item)) {
    return QVSourceListLayout::badgeSize(false, selected, 0);
  }
  QFont font = this->font();
  font.setPixelSize(int(QVSourceListLayout::kBadgeFontPixelSize));
  const qreal width = QFontMetricsF(font).horizontalAdvance(badgeStringForItem(item));
  return QVSourceListLayout::badgeSize(true, selected, width);
}

void QVSourceList::invalidateRows() {
  _rowsValid = false;
}

// Numbers the items in the order they appear, going into open items only. With group A open over
// a1 and a2 and group B closed, the rows are A 0, a1 1, a2 2, B 3. It is const because it only
// fills the mutable cache.
void QVSourceList::buildRows() const {
  _rows.clear();
  _rowOfItem.clear();
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
    for (int i = 0, n = _model->rowCount(parent); i < n; ++i) {
      const QModelIndex index = _model->index(i, 0, parent);
      QObject *item = _model->itemForIndex(index);
      // A missing item takes no row and its children are skipped, so the items after it move up
      // and both containers stay in step.
      if (!item) {
        continue;
      }
      _rowOfItem.insert(item, int(_rows.size()));
      _rows.push_back(item);
      if (isExpanded(index)) {
        walk(index);
      }
    }
  };
  walk({});
  // Set after the walk, so a model signal that clears the flag while rows are being asked for does
  // not leave the finished cache marked stale.
  _rowsValid = true;
}

int QVSourceList::numberOfRows() const {
  if (!_rowsValid) {
    buildRows();
  }
  return int(_rows.size());
}

// The bounds check calls numberOfRows, which also brings the cache up to date before _rows is
// read.
QObject *QVSourceList::itemAtRow(int row) const {
  if (row < 0 || row >= numberOfRows()) {
    return nullptr;
  }
  return _rows[size_t(row)];
}

int QVSourceList::rowForItem(QObject *item) const {
  if (!_rowsValid) {
    buildRows();
  }
  return _rowOfItem.value(item, -1);
}

int QVSourceList::levelForRow(int row) const {
  return levelForItem(itemAtRow(row));
}

int QVSourceList::levelForItem(QObject *item) const {
  int level = _model->levelForItem(item);
  // A negative level means the model does not know the item yet. Building the rows asks the model
  // for the visible items, so one more try can succeed; with valid rows the negative answer
  // stands.
  if (level < 0 && item && !_rowsValid) {
    buildRows();
    level = _model->levelForItem(item);
  }
  return level;
}

QObject *QVSourceList::parentForItem(QObject *item) const {
  return _model->parentForItem(item);
}

QModelIndex QVSourceList::indexForItem(QObject *item) const {
  QModelIndex index = _model->indexForItem(item);
  if (!index.isValid() && item && !_rowsValid) {
    // Rows that just appeared (under an item opened a moment ago) have not been asked for yet.
    buildRows();
    index = _model->indexForItem(item);
  }
  return index;
}

int QVSourceList::rowAtPoint(const QPoint &viewportPoint) const {
  const QModelIndex index = indexAt(viewportPoint);
  return index.isValid() ? rowForItem(_model->itemForIndex(index)) : -1;
}

// visualRect starts after the indentation, so only its vertical extent is used and the rectangle
// spans the viewport. It moves with scrolling, so its top can be negative.
QRect QVSourceList::rectOfRow(int row) const {
  const QRect rect = visualRect(indexForItem(itemAtRow(row)));
  return QRect(0, rect.top(), viewport()->width(), rect.height());
}

// Leaves out selected items inside closed parents, which have no row, and counts a row once even
// if several of its cells are selected. The result is sorted because callers compare these lists
// directly and Qt gives the indexes in no fixed order.
QList<int> QVSourceList::selectedRowIndexes() const {
  QList<int> rows;
  for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
    if (const int row = rowForItem(_model->itemForIndex(index)); row >= 0 && !rows.contains(row)) {
      rows.append(row);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The current index wins while it is still selected: with rows {2, 5} and current row 2 the result
// is 2. If the current row is not selected, the highest selected row, 5, is returned.
int QVSourceList::selectedRow() const {
  const QModelIndex current = selectionModel()->currentIndex();
  if (current.isValid() && selectionModel()->isSelected(current)) {
    return rowForItem(_model->itemForIndex(current));
  }
  const QList<int> rows = selectedRowIndexes();
  return rows.isEmpty() ? -1 : rows.last();
}

void QVSourceList::selectRowIndexes(const QList<int> &rows, bool byExtendingSelection) {
  if (!_allowsEmptySelection && rows.isEmpty()) {
    return;
  }
  const QList<int> kept =
      QVSourceListLayout::selectableRows(rows, [this](int row) { return levelForRow(row) == 0; });
  QItemSelection selection;
  QModelIndex last;
  for (int row : kept) {
    const QModelIndex index = indexForItem(itemAtRow(row));
    if (index.isValid()) {
      selection.select(index, index);
      last = index;
    }
  }
  const auto command =
      byExtendingSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect;
  // Sends the change past the proposal step, so the delegate is not asked about a selection the
  // program made. It has to be cleared again straight after the call, or the user's next click
  // would skip the rules too.
  _selectingByCode = true;
  selectionModel()->select(selection, command | QItemSelectionModel::Rows);
  _selectingByCode = false;
  if (last.isValid()) {
    // Makes the last row the starting point for the keyboard and the one selectedRow reports.
    // NoUpdate keeps this from starting another selection change, which would be treated as a
    // proposal.
    selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
  }
}

QList<int> QVSourceList::answerToProposedSelection(const QList<int> &proposed, bool nothingSelected) {
  const QList<int> rows = QVSourceListLayout::proposedSelection(
      proposed, nothingSelected, [this](int row) { return levelForRow(row) == 0; });
  // With nothing selected, a click on group row 0 gives an empty list here and ends. An empty
  // proposal, such as a click on blank space, still reaches the delegate, which may answer with
  // rows to keep.
  if (rows.isEmpty() && nothingSelected && !proposed.isEmpty()) {
    return rows; // decided without the delegate
  }
  return _secondaryDelegate ? _secondaryDelegate->sourceListSelectionIndexesForProposedSelection(this, rows)
                            : rows;
}

// Unlike selectRowIndexes, this keeps group rows, since the delegate's answer may contain them.
// Numbers without a row are skipped.
QItemSelection QVSourceList::selectionOfRows(const QList<int> &rows) const {
  QItemSelection selection;
  for (int row : rows) {
    const QModelIndex index = indexForItem(itemAtRow(row));
    if (index.isValid()) {
      selection.select(index, index);
    }
  }
  return selection;
}

void QVSourceList::scrollRowToVisible(int row) {
  const QModelIndex index = indexForItem(itemAtRow(row));
  if (index.isValid()) {
    scrollTo(index);
  }
}

bool QVSourceList::isExpandable(QObject *item) const {
  return item && _secondaryDataSource &&
         _secondaryDataSource->sourceListIsItemExpandable(const_cast<QVSourceList *>(this), item);
}

bool QVSourceList::isItemExpanded(QObject *item) const {
  return isExpanded(indexForItem(item));
}

// Goes through Qt's expand, so the delegate can still refuse and the notifications are posted,
// just as when the user opens the item.
void QVSourceList::expandItem(QObject *item) {
  const QModelIndex index = indexForItem(item);
  if (index.isValid()) {
    expand(index);
  }
}

void QVSourceList::collapseItem(QObject *item) {
  const QModelIndex index = indexForItem(item);
  if (index.isValid()) {
    collapse(index);
  }
}

void QVSourceList::expandItemQuietly(QObject *item) {
  // The earlier value is put back rather than false, so a quiet call inside another quiet one does
  // not end the outer silence.
  const bool was = _quietExpansion;
  _quietExpansion = true;
  expandItem(item);
  _quietExpansion = was;
  invalidateRows();
}

// Runs when the item is already open. The cache and the set of open items are updated before the
// quiet check, because a silent reopening during a reload must be recorded too.
void QVSourceList::itemExpanded(const QModelIndex &index) {
  invalidateRows();
  QObject *item = _model->itemForIndex(index);
  _expandedItems.insert(item);
  if (_quietExpansion) {
    return;
  }
  if (_secondaryDelegate && !_secondaryDelegate->sourceListShouldExpandItem(this, item)) {
    const bool was = _quietExpansion;
    _quietExpansion = true;
    // This triggers itemCollapsed, which takes the item out of the set again; being quiet, it
    // neither asks the delegate nor posts anything.
    collapse(index);
    _quietExpansion = was;
    return;
  }
  const QVariantMap info{{QVSourceListItemKey, itemValue(item)}};
  // Both are posted one after the other with the item already open, so a handler of "will expand"
  // cannot count on running before its rows appear.
  postNotification(QVSourceListItemWillExpandNotification, info);
  postNotification(QVSourceListItemDidExpandNotification, info);
}

void QVSourceList::itemCollapsed(const QModelIndex &index) {
  invalidateRows();
  QObject *item = _model->itemForIndex(index);
  _expandedItems.remove(item);
  if (_quietExpansion) {
    return;
  }
  // An always expanded group is reopened without asking the delegate whether it may close. The
  // quiet reopening puts the item back into the set through itemExpanded.
  if (isGroupAlwaysExpanded(item) ||
      (_secondaryDelegate && !_secondaryDelegate->sourceListShouldCollapseItem(this, item))) {
    expandItemQuietly(item);
    return;
  }
  const QVariantMap info{{QVSourceListItemKey, itemValue(item)}};
  postNotification(QVSourceListItemWillCollapseNotification, info);
  postNotification(QVSourceListItemDidCollapseNotification, info);
}

void QVSourceList::keyPressEvent(QKeyEvent *event) {
  const QList<int> selected = selectedRowIndexes();
  if (!selected.isEmpty()) {
    const int key = event->key();
    // Only a plain step from a single row is handled here. With Shift or several rows selected, Qt
    // moves the selection and the result is treated as a proposal.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && selected.size() == 1 &&
        !(event->modifiers() & Qt::ShiftModifier)) {
      const auto reached =
          QVSourceListLayout::arrowStep(selected.first(), key == Qt::Key_Up ? -1 : 1, numberOfRows(),
                                        [this](int row) { return levelForRow(row) == 0; });
      if (reached) {
        selectRowIndexes({*reached}, false);
        scrollRowToVisible(*reached);
      }
      // Accepted even when no row was reached, as at the end of the list; otherwise Qt would
      // handle the key and could move onto a group row.
      event->accept();
      return;
    }
    // The list removes nothing itself; it only reports the selected rows to its observers. With
    // nothing selected the key goes to Qt instead.
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      postNotification(QVSourceListDeleteKeyPressedOnRowsNotification,
                       {{QVSourceListRowsKey, QVariant::fromValue(selected)}});
      event->accept();
      return;
    }
  }
  QTreeView::keyPressEvent(event);
}

void QVSourceList::contextMenuEvent(QContextMenuEvent *event) {
  const QPoint position = viewport()->mapFrom(this, event->pos());
  // Set before the delegate is asked, so code that builds or validates the menu can already read
  // clickedRow.
  _clickedRow = rowAtPoint(position);
  Menu *menu = _secondaryDelegate
                   ? _secondaryDelegate->sourceListMenuForEvent(this, position, itemAtRow(_clickedRow))
                   : nullptr;
  if (!menu) {
    menu = _menu;
  }
  if (menu) {
    menu->popUpContextMenu(event->globalPos());
    event->accept();
    return;
  }
  QTreeView::contextMenuEvent(event);
}

bool QVSourceList::viewportEvent(QEvent *event) {
  // The list shows no tool tips (titles are never cut short behind one).
  if (event->type() == QEvent::ToolTip) {
    event->ignore();
    return true;
  }
  return QTreeView::viewportEvent(event);
}

bool QVSourceList::isDrawnAsKeyAndFirstResponder() const {
  return window() && window()->isActiveWindow() && hasFocus();
}

// Turns on dragging out of the list as well as dropping into it. The names are translated because
// Qt matches drags by MIME type.
void QVSourceList::registerForDraggedTypes(const QStringList &types) {
  QStringList mimeTypes;
  for (const QString &type : types) {
    mimeTypes << Pasteboard::mimeTypeForType(type);
  }
  _model->setAcceptedMimeTypes(mimeTypes);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(true);
  setDefaultDropAction(Qt::MoveAction);
}

void QVSourceList::setDraggingSourceOperationMask(Qt::DropActions mask) {
  _draggingSourceOperationMask = mask;
}

// Combines the data with what noteDrag last recorded, so the answer describes the current drag
// only while one is being handled.
QVSourceListDraggingInfo QVSourceList::draggingInfo(const QMimeData *data) const {
  return QVSourceListDraggingInfo{data, _dragSource, _dragOperationMask};
}

void QVSourceList::startDrag(Qt::DropActions supportedActions) {
  // Qt's own drag, with the list's operations; a drag the data source refuses (no data) never starts.
  QTreeView::startDrag(supportedActions & _draggingSourceOperationMask);
}

// Has to run before Qt's handler in each drag event, because the data source is asked from within
// it. If the source allows copy and move, holding the copy modifier leaves copy alone in the mask.
void QVSourceList::noteDrag(const QDropEvent *event) {
  _dragSource = event->source();
  // The copy modifier makes copy the proposed operation: the request to copy.
  _dragOperationMask =
      event->proposedAction() == Qt::CopyAction ? Qt::DropActions(Qt::CopyAction) : event->possibleActions();
}

// Replaces the action Qt picked with the operation the model last recorded. setDropAction is
// followed by a plain accept, because accepting the proposed action would bring back the source's
// suggestion.
void QVSourceList::applyDropOperation(QDropEvent *event) {
  const Qt::DropAction operation = _model->lastDropOperation();
  if (event->isAccepted() && operation != Qt::IgnoreAction) {
    event->setDropAction(operation);
    event->accept();
  } else {
    event->ignore();
  }
}

void QVSourceList::dragEnterEvent(QDragEnterEvent *event) {
  noteDrag(event);
  QTreeView::dragEnterEvent(event);
}

void QVSourceList::dragMoveEvent(QDragMoveEvent *event) {
  noteDrag(event);
  QTreeView::dragMoveEvent(event);
  applyDropOperation(event);
}

void QVSourceList::dropEvent(QDropEvent *event) {
  noteDrag(event);
  // Qt carries out only drops of an operation the model supports; the data source decides which.
  if (event->dropAction() != Qt::CopyAction && event->dropAction() != Qt::MoveAction) {
    event->setDropAction((_dragOperationMask & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction);
  }
  QTreeView::dropEvent(event);
  applyDropOperation(event);
  // The pointer is not owned and the source widget may be destroyed after the drag, so it is not
  // kept past the drop.
  _dragSource = nullptr;
}
