#pragma once

// The item model between a QTreeView and a QVSourceListDataSource. It asks the data source lazily,
// one level at a time, and remembers each child's parent and row (the data source has no parent
// call). A reset forgets everything; nothing is cached across resets.

#include <QAbstractItemModel>
#include <QHash>

class QVSourceList;
class QVSourceListDataSource;

class QVSourceListModel : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit QVSourceListModel(QVSourceList *list);

  void setDataSource(QVSourceListDataSource *dataSource) { _dataSource = dataSource; }
  QVSourceListDataSource *dataSource() const { return _dataSource; }

  // Drops every cached answer and tells the view to ask again.
  void reload();

  QObject *itemForIndex(const QModelIndex &index) const;
  // The index of an item the model has handed out since the last reset; invalid otherwise.
  QModelIndex indexForItem(QObject *item) const;
  // 0 for the root's children; -1 for an item the model does not know.
  int levelForItem(QObject *item) const;
  QObject *parentForItem(QObject *item) const;

  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  bool hasChildren(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &indexes) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                       const QModelIndex &parent) const override;
  bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                    const QModelIndex &parent) override;

  void setAcceptedMimeTypes(const QStringList &types) { _mimeTypes = types; }
  // The data source's answer to the last drop asked about (Qt::IgnoreAction: refused).
  Qt::DropAction lastDropOperation() const { return _lastDropOperation; }

private:
  struct Place {
    QObject *parent = nullptr;
    int row = 0;
  };

  QVSourceList *_list;
  QVSourceListDataSource *_dataSource = nullptr;
  mutable QHash<QObject *, Place> _places;
  QStringList _mimeTypes;
  mutable Qt::DropAction _lastDropOperation = Qt::IgnoreAction;
};
