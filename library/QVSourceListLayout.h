#pragma once

// The source list's geometry and selection rules as plain functions of their inputs, so the drawing
// and the keyboard follow one definition that tests can check on their own. Rectangles are in the
// list's coordinates (y grows downwards).

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace QVSourceListLayout {

using IsGroupRow = std::function<bool(int row)>;

inline constexpr qreal kBadgeHeight = 14;
inline constexpr qreal kBadgeMinimumWidth = 28;
inline constexpr qreal kBadgeMargin = 5;
inline constexpr qreal kBadgeFontPixelSize = 11;

// The room kept at the right end of a row for its badge, or for the label pill of a selected row.
QSizeF badgeSize(bool hasBadge, bool rowSelected, qreal badgeTextWidth);
// Where the badge of that size sits in the row.
QRectF badgeRect(const QRectF &row, const QSizeF &size);
// The title's frame in a row that is not a group row.
QRectF textFrame(const QRectF &row, qreal indentationPerLevel, int level, std::optional<qreal> iconWidth,
                 qreal badgeWidth, qreal textHeight);
// The box an icon of `iconSize` is drawn in, left of the title.
QRectF iconBox(const QRectF &textFrame, const QSizeF &iconSize);
// Where an image lands in its box: scaled into it when at least as large in both dimensions, else at
// its own size, centred.
QRectF iconImageRect(const QRectF &box, const QSizeF &imageSize);
// The label band behind an unselected row; `iconX` is the icon box's x when the row has an icon.
QRectF bandRect(const QRectF &row, std::optional<qreal> iconX);
// The label pill at the right end of a selected row without a badge.
QRectF pillRect(const QRectF &row);

// The selection after a reload: nullopt keeps it as it is, otherwise the rows to select (empty:
// select nothing).
std::optional<QList<int>> repairedSelection(const QList<int> &selectedRows, int rowCount,
                                            bool allowsEmptySelection, const IsGroupRow &isGroupRow);
// The rows a selection request made by code really selects: group rows never.
QList<int> selectableRows(const QList<int> &rows, const IsGroupRow &isGroupRow);
// What the mouse or the keyboard proposes to select (ascending rows), as far as the list decides it:
// nothing when nothing was selected and the first proposed row is a group row (a click on a header
// starts no selection); the proposal otherwise, group rows included.
QList<int> proposedSelection(const QList<int> &proposed, bool nothingSelected, const IsGroupRow &isGroupRow);
// The row Up (step -1) or Down (step +1) reaches from `row`, passing over group rows; nullopt when
// only group rows lie between it and the edge of the list.
std::optional<int> arrowStep(int row, int step, int rowCount, const IsGroupRow &isGroupRow);

} // namespace QVSourceListLayout
