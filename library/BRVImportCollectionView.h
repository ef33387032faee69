#pragma once

// The import sheet's grid: one tile per listed staging row, in the rows' order, wrapped to the
// width of the sheet. Clicks select tiles (Ctrl toggles, Shift extends); a click on the empty grid
// clears the selection.

#include <QList>
#include <QScrollArea>

#include <map>
#include <memory>

class BRVCDImportData;
class BRVImportCollectionViewItem;

class BRVImportCollectionView : public QScrollArea {
  Q_OBJECT

public:
  explicit BRVImportCollectionView(QWidget *parent = nullptr);
  ~BRVImportCollectionView() override;

  // The rows to show, in order. Tiles of rows that stay are kept (with their previews and state).
  void setContent(const QList<BRVCDImportData *> &rows);
  QList<BRVCDImportData *> content() const;

  // A new tile for `row`, loaded from the layout "BRVImportCollectionViewItemView".
  BRVImportCollectionViewItem *newItemForRepresentedObject(BRVCDImportData *row);

  BRVImportCollectionViewItem *itemAtIndex(int index) const;
  int numberOfItems() const { return int(_order.size()); }

  // Indexes (into content) of the selected tiles, ascending.
  QList<int> selectionIndexes() const;
  void setSelectionIndexes(const QList<int> &indexes);

  // Tile geometry of the grid.
  static constexpr int kTileWidth = 250;
  static constexpr int kTileHeight = 236;

Q_SIGNALS:
  void selectionChanged();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void layoutTiles();
  void updateOnScreenTiles();
  void tileClicked(BRVImportCollectionViewItem *item, Qt::KeyboardModifiers modifiers);

  QWidget *_canvas = nullptr;
  std::map<BRVCDImportData *, std::unique_ptr<BRVImportCollectionViewItem>> _items;
  QList<BRVCDImportData *> _order;
  int _anchor = -1;
};
