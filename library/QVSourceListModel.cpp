/*
 * Turns a data source's tree of QObject items into Qt indexes, each carrying its item as the
 * internal pointer. index() asks the data source for a child and records its parent and row in
 * _places; parent(), indexForItem() and levelForItem() read that record, so they do not know an
 * item until index() has handed it out. Drags and drops are passed on to the data source, which
 * chooses the operation. Items are held as bare pointers and are not owned here.
 */
#include "library/QVSourceListModel.h"

#include "library/QVSourceList.h"
#include "library/QVSourceListDataSource.h"

#include <QMimeData>

QVSourceListModel::QVSourceListModel(QVSourceList *list) : QAbstractItemModel(list), _list(list) {}

void QVSourceListModel::reload() {
  beginResetModel();
  // Cleared inside the reset, so that a view asking again when endResetModel signals finds no
  // place from the old tree.
  _places.clear();
  endResetModel();
}

QObject *QVSourceListModel::itemForIndex(const QModelIndex &index) const {
  return index.isValid() ? static_cast<QObject *>(index.internalPointer()) : nullptr;
}

QModelIndex QVSourceListModel::indexForItem(QObject *item) const {
  const auto it = _places.constFind(item);
  if (!item || it == _places.constEnd()) {
    return {};
  }
  return createIndex(it->row, 0, item);
}

int QVSourceListModel::levelForItem(QObject *item) const {
  int level = -1;
  // Climbs the recorded parents: a child of the root gives 0, its own child 1. A gap in the chain
  // ends the loop and gives -1.
  for (auto it = _places.constFind(item); item && it != _places.constEnd(); it = _places.constFind(item)) {
    ++level;
    item = it->parent;
    if (!item) {
      return level;
    }
  }
  return -1;
}

QObject *QVSourceListModel::parentForItem(QObject *item) const {
  const auto it = _places.constFind(item);
  return it == _places.constEnd() ? nullptr : it->parent;
}

QModelIndex QVSourceListModel::index(int row, int column, const QModelIndex &parent) const {
  if (!_dataSource || row < 0 || column != 0) {
    return {};
  }
  QObject *parentItem = itemForIndex(parent);
  if (row >= _dataSource->sourceListNumberOfChildrenOfItem(_list, parentItem)) {
    return {};
  }
  QObject *child = _dataSource->sourceListChildOfItem(_list, row, parentItem);
  if (!child) {
    return {};
  }
  // Keyed by the item alone: an item handed out under a second parent or row would replace its
  // first place, so an item must sit in the tree once.
  _places.insert(child, Place{parentItem, row});
  return createIndex(row, 0, child);
}

QModelIndex QVSourceListModel::parent(const QModelIndex &child) const {
  QObject *item = itemForIndex(child);
  const auto it = _places.constFind(item);
  if (!item || it == _places.constEnd() || !it->parent) {
    return {};
  }
  // The parent's index needs the parent's own row, which was recorded when index() handed that
  // parent out.
  const auto parentPlace = _places.constFind(it->parent);
  if (parentPlace == _places.constEnd()) {
    return {};
  }
  return createIndex(parentPlace->row, 0, it->parent);
}

int QVSourceListModel::rowCount(const QModelIndex &parent) const {
  if (!_dataSource || parent.column() > 0) {
    return 0;
  }
  return int(_dataSource->sourceListNumberOfChildrenOfItem(_list, itemForIndex(parent)));
}

int QVSourceListModel::columnCount(const QModelIndex &) const {
  return 1;
}

bool QVSourceListModel::hasChildren(const QModelIndex &parent) const {
  if (!_dataSource) {
    return false;
  }
  if (!parent.isValid()) {
    return rowCount(parent) > 0;
  }
  // Expandable is the data source's answer, whether or not any child is shown now.
  return _dataSource->sourceListIsItemExpandable(_list, itemForIndex(parent));
}

QVariant QVSourceListModel::data(const QModelIndex &index, int role) const {
  if (!_dataSource || !index.isValid()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return _dataSource->sourceListObjectValueForItem(_list, itemForIndex(index));
  }
  return {};
}

Qt::ItemFlags QVSourceListModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) {
    // The empty area of the list stands for the root and may take a drop.
    return Qt::ItemIsDropEnabled;
  }
  if (!index.parent().isValid()) {
    // Group rows can be selected, under the list's rules (QVSourceList), but never dragged.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  }
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList QVSourceListModel::mimeTypes() const {
  return _mimeTypes;
}

QMimeData *QVSourceListModel::mimeData(const QModelIndexList &indexes) const {
  if (!_dataSource) {
    return nullptr;
  }
  QList<QObject *> items;
  for (const QModelIndex &index : indexes) {
    if (QObject *item = itemForIndex(index); item && !items.contains(item)) {
      items.append(item);
    }
  }
  auto *data = new QMimeData;
  // The data source fills the new object. On a refusal it is deleted here, and the null result
  // keeps the view from starting a drag; otherwise the caller takes ownership.
  if (!_dataSource->sourceListWriteItemsToPasteboard(_list, items, data)) {
    delete data;
    return nullptr;
  }
  return data;
}

Qt::DropActions QVSourceListModel::supportedDragActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions QVSourceListModel::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}

bool QVSourceListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                        const QModelIndex &parent) const {
  // The proposed action is ignored; the data source's answer is kept for lastDropOperation(). By
  // Qt's convention row is -1 for a drop onto the parent item itself.
  _lastDropOperation = _dataSource ? _dataSource->sourceListValidateDrop(_list, _list->draggingInfo(data),
                                                                         itemForIndex(parent), row)
                                   : Qt::IgnoreAction;
  return _lastDropOperation != Qt::IgnoreAction;
}

bool QVSourceListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                     const QModelIndex &parent) {
  // The view drops without asking first: a refused drop is never carried out.
  if (!canDropMimeData(data, action, row, column, parent)) {
    return false;
  }
  // _dataSource needs no null check here: without one, canDropMimeData has already refused.
  QObject *item = itemForIndex(parent);
  return _dataSource->sourceListAcceptDrop(_list, _list->draggingInfo(data), item, row);
}
