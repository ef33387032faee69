/*
 * Plain arithmetic and row filtering for the source list, with no state and no painting. A row is
 * measured from its right end inwards: badgeSize sets the room to keep, textFrame ends the title
 * before it, and iconBox and bandRect then work back from the title's left edge. The selection
 * functions see rows as numbers and ask the isGroupRow callback about them.
 */
#include "library/QVSourceListLayout.h"

#include <algorithm>

namespace QVSourceListLayout {

QSizeF badgeSize(bool hasBadge, bool rowSelected, qreal badgeTextWidth) {
  if (!hasBadge) {
    // An unbadged selected row keeps this room so that its title stops short of the pill, which
    // pillRect places with the same width and margin.
    return rowSelected ? QSizeF(kBadgeMinimumWidth, kBadgeHeight) : QSizeF(0, 0);
  }
  // A text 30 wide gives a badge 40 wide; one 10 wide would give 20 and is raised to 28.
  return QSizeF(std::max(kBadgeMinimumWidth, badgeTextWidth + 10), kBadgeHeight);
}

QRectF badgeRect(const QRectF &row, const QSizeF &size) {
  return QRectF(row.right() - size.width() - kBadgeMargin, row.center().y() - size.height() / 2, size.width(),
                size.height());
}

QRectF textFrame(const QRectF &row, qreal indentationPerLevel, int level, std::optional<qreal> iconWidth,
                 qreal badgeWidth, qreal textHeight) {
  qreal x = row.left() + indentationPerLevel * level + 12;
  if (iconWidth) {
    // With indentation 14, level 1 and an icon 16 wide the title starts at 14 + 12 + 16 + 8 = 50,
    // and iconBox puts the icon at 50 - 16 - 2 = 32.
    x += *iconWidth + 8;
  }
  const qreal y = row.top() + row.height() / 2 - textHeight / 2;
  return QRectF(x, y, row.right() - (badgeWidth + kBadgeMargin) - x, textHeight);
}

QRectF iconBox(const QRectF &textFrame, const QSizeF &iconSize) {
  return QRectF(textFrame.left() - iconSize.width() - 2, textFrame.center().y() - iconSize.height() / 2,
                iconSize.width(), iconSize.height());
}

QRectF iconImageRect(const QRectF &box, const QSizeF &imageSize) {
  if (imageSize.width() >= box.width() && imageSize.height() >= box.height()) {
    return box;
  }
  return QRectF(box.center().x() - imageSize.width() / 2, box.center().y() - imageSize.height() / 2,
                imageSize.width(), imageSize.height());
}

QRectF bandRect(const QRectF &row, std::optional<qreal> iconX) {
  if (iconX) {
    const qreal x = *iconX - 9;
    // The -9 and +7 together leave the right edge 2 short of the row's, wherever the icon is.
    return QRectF(row.left() + x, row.top() + 1, row.width() - *iconX + 7, row.height() - 2);
  }
  return QRectF(row.left() + 3, row.top() + 1, row.width() - 4, row.height() - 2);
}

QRectF pillRect(const QRectF &row) {
  return QRectF(row.right() - kBadgeMinimumWidth - kBadgeMargin, row.center().y() - 7, kBadgeMinimumWidth,
                14);
}

std::optional<QList<int>> repairedSelection(const QList<int> &selectedRows, int rowCount,
                                            bool allowsEmptySelection, const IsGroupRow &isGroupRow) {
  if (selectedRows.isEmpty()) {
    if (allowsEmptySelection) {
      return std::nullopt;
    }
    for (int row = 0; row < rowCount; ++row) {
      if (!isGroupRow(row)) {
        return QList<int>{row};
      }
    }
    return std::nullopt;
  }
  // The lowest selected row decides. With groups at 0 and 3, a selection of 3 moves up to 2; a
  // selection of 0 has nothing above it and becomes empty.
  const int first = *std::min_element(selectedRows.begin(), selectedRows.end());
  if (!isGroupRow(first)) {
    return std::nullopt;
  }
  for (int row = first - 1; row > 0; --row) {
    if (!isGroupRow(row)) {
      return QList<int>{row};
    }
  }
  return QList<int>{};
}

QList<int> selectableRows(const QList<int> &rows, const IsGroupRow &isGroupRow) {
  QList<int> out;
  for (int row : rows) {
    if (!isGroupRow(row)) {
      out.append(row);
    }
  }
  return out;
}

QList<int> proposedSelection(const QList<int> &proposed, bool nothingSelected, const IsGroupRow &isGroupRow) {
  if (nothingSelected && !proposed.isEmpty() && isGroupRow(proposed.first())) {
    return {};
  }
  return proposed;
}

std::optional<int> arrowStep(int row, int step, int rowCount, const IsGroupRow &isGroupRow) {
  // With groups at 0 and 3 in a longer list, Down from 2 gives 4 and Up from 1 gives nullopt. The
  // step must not be 0: on a group row the loop would not end.
  int next = row + step;
  while (next >= 0 && next < rowCount && isGroupRow(next)) {
    next += step;
  }
  if (next < 0 || next >= rowCount) {
    return std::nullopt;
  }
  return next;
}

} // namespace QVSourceListLayout
