/*
 * Lays out one tile per row in a wrapped grid and turns clicks into a selection. Tiles are owned
 * by a map keyed by the row pointer, while a separate list holds the display order, so a reordered
 * row keeps its tile. New content, a resize and a show all run the full layout, which ends by
 * telling the tiles whether they are on screen; scrolling repeats only that last step. The
 * selected state lives in the tiles themselves, and index lists are computed from it on demand.
 */
#include "library/BRVImportCollectionView.h"

#include "library/BRVImportCollectionViewItem.h"
#include "library/BRVImportItemView.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

BRVImportCollectionView::BRVImportCollectionView(QWidget *parent) : QScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The canvas size is set by layoutTiles; a resizable widget would have it overridden by the
  // scroll area.
  setWidgetResizable(false);
  setFrameShape(QFrame::NoFrame);
  _canvas = new QWidget;
  _canvas->installEventFilter(this);
  setWidget(_canvas);
  setMinimumSize(kTileWidth + 24, kTileHeight + 8);
}

BRVImportCollectionView::~BRVImportCollectionView() {
  // Tiles go first: their views live in the canvas.
  _items.clear();
}

BRVImportCollectionViewItem *BRVImportCollectionView::newItemForRepresentedObject(BRVCDImportData *row) {
  auto *item = new BRVImportCollectionViewItem(row);
  return item;
}

// Matches tiles to `rows` by pointer: tiles without a row are destroyed, new rows get a tile, and
// the rest keep their state. The signal is sent only when the grid goes from some selection to
// none or back, for example when the one selected row has left.
void BRVImportCollectionView::setContent(const QList<BRVCDImportData *> &rows) {
  const bool wasSelected = !selectionIndexes().isEmpty();
  // Drop tiles of rows that left the list.
  for (auto it = _items.begin(); it != _items.end();) {
    if (!rows.contains(it->first)) {
      it = _items.erase(it);
    } else {
      ++it;
    }
  }
  for (BRVCDImportData *row : rows) {
    if (_items.find(row) == _items.end()) {
      std::unique_ptr<BRVImportCollectionViewItem> item(newItemForRepresentedObject(row));
      item->view()->setParent(_canvas);
      BRVImportCollectionViewItem *raw = item.get();
      connect(raw, &BRVImportCollectionViewItem::clicked, this,
              [this, raw](Qt::KeyboardModifiers modifiers) { tileClicked(raw, modifiers); });
      // A widget added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      item->view()->show();
      _items.emplace(row, std::move(item));
    }
  }
  _order = rows;
  // The anchor is an index into the previous order and could now point to a different row.
  _anchor = -1;
  layoutTiles();
  if (wasSelected != !selectionIndexes().isEmpty()) {
    Q_EMIT selectionChanged();
  }
}

QList<BRVCDImportData *> BRVImportCollectionView::content() const {
  return _order;
}

BRVImportCollectionViewItem *BRVImportCollectionView::itemAtIndex(int index) const {
  if (index < 0 || index >= _order.size()) {
    return nullptr;
  }
  const auto it = _items.find(_order[index]);
  return it == _items.end() ? nullptr : it->second.get();
}

QList<int> BRVImportCollectionView::selectionIndexes() const {
  QList<int> indexes;
  for (int i = 0; i < _order.size(); ++i) {
    if (BRVImportCollectionViewItem *item = itemAtIndex(i); item && item->isSelected()) {
      indexes.append(i);
    }
  }
  return indexes;
}

// Touches only tiles whose state differs, because each setSelected posts a notification. Indexes
// outside the content match no tile and have no effect. The signal is sent even when nothing
// changed.
void BRVImportCollectionView::setSelectionIndexes(const QList<int> &indexes) {
  for (int i = 0; i < _order.size(); ++i) {
    BRVImportCollectionViewItem *item = itemAtIndex(i);
    const bool selected = indexes.contains(i);
    if (item && item->isSelected() != selected) {
      item->setSelected(selected);
    }
  }
  Q_EMIT selectionChanged();
}

// A plain or Ctrl click moves the anchor, a Shift range leaves it. With the anchor at 2,
// Shift-clicking 5 selects 2 to 5, and Shift-clicking 0 next selects 0 to 2. Shift without an
// anchor acts like a click without it.
void BRVImportCollectionView::tileClicked(BRVImportCollectionViewItem *item,
                                          Qt::KeyboardModifiers modifiers) {
  const int index = int(_order.indexOf(item->representedObject()));
  if (index < 0) {
    return;
  }
  QList<int> selection = selectionIndexes();
  if (modifiers & Qt::ShiftModifier && _anchor >= 0) {
    selection.clear();
    for (int i = std::min(_anchor, index); i <= std::max(_anchor, index); ++i) {
      selection.append(i);
    }
  } else if (modifiers & Qt::ControlModifier) {
    if (selection.contains(index)) {
      selection.removeAll(index);
    } else {
      selection.append(index);
    }
    _anchor = index;
  } else {
    selection = {index};
    _anchor = index;
  }
  setSelectionIndexes(selection);
}

void BRVImportCollectionView::mousePressEvent(QMouseEvent *event) {
  QScrollArea::mousePressEvent(event);
  setSelectionIndexes({});
}

bool BRVImportCollectionView::eventFilter(QObject *watched, QEvent *event) {
  // A click on the canvas between tiles clears the selection, as on the empty grid.
  if (watched == _canvas && event->type() == QEvent::MouseButtonPress) {
    setSelectionIndexes({});
    // Consumed here, so the press does not travel up to the scroll area and clear the selection a
    // second time.
    return true;
  }
  return QScrollArea::eventFilter(watched, event);
}

void BRVImportCollectionView::resizeEvent(QResizeEvent *event) {
  QScrollArea::resizeEvent(event);
  layoutTiles();
}

// Tiles count as off screen while the grid is hidden, so showing it has to evaluate them again.
void BRVImportCollectionView::showEvent(QShowEvent *event) {
  QScrollArea::showEvent(event);
  layoutTiles();
}

void BRVImportCollectionView::scrollContentsBy(int dx, int dy) {
  QScrollArea::scrollContentsBy(dx, dy);
  updateOnScreenTiles();
}

// For a viewport 800 wide and 7 rows of content: 800 / 250 gives 3 columns, (7 + 2) / 3 gives 3
// lines, and the left margin is (800 - 750) / 2 = 25. Index 4 then lands at x = 25 + 250 = 275, y
// = 236. At least one column is kept, which also avoids a division by zero in a very narrow sheet.
void BRVImportCollectionView::layoutTiles() {
  const int available = viewport()->width();
  const int columns = std::max(1, available / kTileWidth);
  const int rows = (int(_order.size()) + columns - 1) / columns;
  // The tiles are centred in the width that the columns leave.
  const int left = std::max(0, (available - columns * kTileWidth) / 2);
  _canvas->resize(std::max(available, kTileWidth), std::max(rows * kTileHeight, viewport()->height()));
  for (int i = 0; i < _order.size(); ++i) {
    BRVImportCollectionViewItem *item = itemAtIndex(i);
    // Used without a null check: setContent has made a tile for each row before it sets the order.
    item->view()->setGeometry(left + (i % columns) * kTileWidth, (i / columns) * kTileHeight, kTileWidth,
                              kTileHeight);
  }
  updateOnScreenTiles();
}

// Compares in canvas coordinates, where the scroll value is the y at the top of the viewport.
// Scrolled to 300 with a height of 500, tiles from y = 236 on still intersect, while the first
// line (0 to 235) does not.
void BRVImportCollectionView::updateOnScreenTiles() {
  const QRect visible(QPoint(0, verticalScrollBar()->value()), viewport()->size());
  for (int i = 0; i < _order.size(); ++i) {
    BRVImportCollectionViewItem *item = itemAtIndex(i);
    item->setOnScreen(isVisible() && visible.intersects(item->view()->geometry()));
  }
}
