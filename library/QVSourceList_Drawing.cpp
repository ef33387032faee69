/*
 * Draws the rows of the source list by hand. QVSourceList::drawRow widens the row to the viewport
 * and has the delegate paint it, then goes through drawBranches for the disclosure triangle, so
 * the triangle lies over the selection fill. Within paintRow the layout functions give most of the
 * rectangles, and the layers go down from back to front: fill or band, icon, title, badge.
 * Selection, focus, fonts and palette colours are read from the list at paint time.
 */
#include "library/QVSourceList.h"
#include "library/QVSourceListItemDelegate.h"
#include "library/QVSourceListLayout.h"
#include "library/QVSourceListModel.h"

#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace {

// The unfocused selection: a neutral grey that reads on light and dark palettes.
const QColor kSecondarySelectedColor(0xc8, 0xc8, 0xc8);
const QColor kBadgeDefaultColor = QColor::fromRgbF(111 / 255.0, 123 / 255.0, 150 / 255.0);

// The gradient runs between points in the painter's coordinates, so it has to be built from the
// same rectangle that is then filled.
QLinearGradient verticalGradient(const QRectF &rect, const QGradientStops &stops) {
  // First colour at the top edge.
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setStops(stops);
  return gradient;
}

void fillRounded(QPainter *painter, const QRectF &rect, qreal radius, const QBrush &brush) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter->fillPath(path, brush);
}

} // namespace

QVSourceListItemDelegate::QVSourceListItemDelegate(QVSourceList *list)
    : QStyledItemDelegate(list), _list(list) {}

qreal QVSourceListItemDelegate::rowHeight() const {
  // A font 13 high gives 19 and is raised to 20; one 17 high gives 23.
  return std::max(20, _list->fontMetrics().height() + 6);
}

QSize QVSourceListItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
  // The width is nominal: drawRow paints across the viewport whatever is returned here.
  return QSize(100, int(rowHeight()));
}

void QVSourceListItemDelegate::paintRow(QPainter *painter, const QRect &rowRect,
                                        const QModelIndex &index) const {
  QObject *item = _list->sourceListModel()->itemForIndex(index);
  const QRectF row(rowRect);
  const bool group = !index.parent().isValid();
  const bool selected = _list->selectionModel()->isSelected(index);
  const bool focused = _list->isDrawnAsKeyAndFirstResponder();
  // Left empty for a group row, which therefore gets neither band nor pill.
  const QGradientStops gradient = group ? QGradientStops() : _list->backgroundGradientForItem(item);
  const bool hasBadge = _list->itemHasBadge(item);
  QVSourceListDataSource *dataSource = _list->dataSource();
  const bool hasIcon = !group && dataSource && dataSource->sourceListItemHasIcon(_list, item);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  QFont titleFont = _list->font();
  if (group) {
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 0.85);
  }
  const qreal textHeight = QFontMetricsF(titleFont).height();
  const int row_ = _list->rowForItem(item);
  // One size serves twice: its width shortens the title here, and badgeRect later places the badge
  // with it.
  const QSizeF badge = _list->sizeOfBadgeAtRow(row_);

  QRectF text;
  if (group) {
    // An always-expanded group has no triangle and starts its title at 7; another group starts 4
    // past the indentation step that holds the triangle.
    const qreal x = _list->isGroupAlwaysExpanded(item) ? 7 : _list->indentation() + 4;
    text = QRectF(row.left() + x, row.center().y() - textHeight / 2, row.width() - x, textHeight);
  } else {
    std::optional<qreal> iconWidth;
    if (hasIcon) {
      iconWidth = _list->iconBoxSize().width();
    }
    text = QVSourceListLayout::textFrame(row, _list->indentation(), _list->levelForItem(item), iconWidth,
                                         badge.width(), textHeight);
  }

  if (selected) {
    painter->fillRect(row, focused ? _list->palette().color(QPalette::Active, QPalette::Highlight)
                                   : kSecondarySelectedColor);
    // A badge takes the pill's place at the right end, and paintBadge then shows the gradient in
    // the badge itself.
    if (!hasBadge && !gradient.isEmpty()) {
      const QRectF pill = QVSourceListLayout::pillRect(row);
      fillRounded(painter, pill, 7, verticalGradient(pill, gradient));
    }
  } else if (!group && !gradient.isEmpty()) {
    std::optional<qreal> iconX;
    if (hasIcon) {
      // bandRect adds the row's left edge itself, so it wants the distance from there.
      iconX = QVSourceListLayout::iconBox(text, _list->iconBoxSize()).left() - row.left();
    }
    const QRectF band = QVSourceListLayout::bandRect(row, iconX);
    fillRounded(painter, band, 8, verticalGradient(band, gradient));
  }

  if (hasIcon) {
    const QImage icon = dataSource->sourceListIconForItem(_list, item);
    // A null icon draws nothing, but its room stays, since the title was placed by the hasIcon
    // answer.
    if (!icon.isNull()) {
      const QRectF box = QVSourceListLayout::iconBox(text, _list->iconBoxSize());
      // Measured in logical units: an image 32 pixels wide with a device pixel ratio of 2 counts
      // as 16.
      const QSizeF imageSize = icon.deviceIndependentSize();
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(QVSourceListLayout::iconImageRect(box, imageSize), icon);
    }
  }

  QColor textColor = _list->palette().color(group ? QPalette::PlaceholderText : QPalette::Text);
  if (selected && focused) {
    textColor = _list->palette().color(QPalette::Active, QPalette::HighlightedText);
  }
  painter->setFont(titleFont);
  painter->setPen(textColor);
  const QString title = index.data(Qt::DisplayRole).toString();
  // In a narrow list the frame's width can fall below zero; the elision then works with 0.
  painter->drawText(
      text, Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, std::max<qreal>(0, text.width())));

  if (hasBadge) {
    paintBadge(painter, QVSourceListLayout::badgeRect(row, badge), item, selected);
  }
  painter->restore();
}

void QVSourceListItemDelegate::paintBadge(QPainter *painter, const QRectF &rect, QObject *item,
                                          bool selected) const {
  // When the window is hidden or minimised, an unselected badge turns its fill grey and a selected
  // one its text.
  const bool windowVisible =
      _list->window() && _list->window()->isVisible() && !_list->window()->isMinimized();
  QBrush fill;
  QColor textColor;
  if (selected) {
    const QGradientStops gradient = _list->backgroundGradientForItem(item);
    fill = gradient.isEmpty() ? QBrush(Qt::white) : QBrush(verticalGradient(rect, gradient));
    textColor = windowVisible ? QColor(Qt::black) : QColor(170, 170, 170);
  } else if (windowVisible) {
    QVSourceListDataSource *dataSource = _list->dataSource();
    const QColor background =
        dataSource ? dataSource->sourceListBadgeBackgroundColorForItem(_list, item) : QColor();
    const QColor foreground =
        dataSource ? dataSource->sourceListBadgeTextColorForItem(_list, item) : QColor();
    // An invalid colour from the data source, or no data source, means the default.
    fill = background.isValid() ? background : kBadgeDefaultColor;
    textColor = foreground.isValid() ? foreground : QColor(Qt::white);
  } else {
    fill = QColor(180, 180, 180);
    textColor = Qt::white;
  }
  fillRounded(painter, rect, 7, fill);
  QFont font = _list->font();
  font.setPixelSize(int(QVSourceListLayout::kBadgeFontPixelSize));
  painter->setFont(font);
  painter->setPen(textColor);
  painter->drawText(rect, Qt::AlignCenter, _list->badgeStringForItem(item));
}

void QVSourceListItemDelegate::paintBranch(QPainter *painter, const QRect &branch,
                                           const QModelIndex &index) const {
  QObject *item = _list->sourceListModel()->itemForIndex(index);
  if (!_list->isExpandable(item) || _list->isGroupAlwaysExpanded(item)) {
    return;
  }
  // Only the triangle of the item's own level (the last indentation step).
  const int step = _list->indentation();
  // QRect::right() is the last pixel inside, hence the + 1. At level 1 with a step of 20 the
  // branch is 40 wide, and 39 + 1 - 20 puts the box at 20.
  const QRectF box(branch.right() + 1 - step, branch.top(), step, branch.height());
  const QPointF c = box.center();
  QPainterPath triangle;
  // An expanded row's triangle points down, a collapsed one's points right.
  if (_list->isExpanded(index)) {
    triangle.moveTo(c.x() - 4, c.y() - 2);
    triangle.lineTo(c.x() + 4, c.y() - 2);
    triangle.lineTo(c.x(), c.y() + 3);
  } else {
    triangle.moveTo(c.x() - 2, c.y() - 4);
    triangle.lineTo(c.x() + 3, c.y());
    triangle.lineTo(c.x() - 2, c.y() + 4);
  }
  triangle.closeSubpath();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The highlighted text colour belongs on the focused fill; on the grey unfocused one the
  // triangle keeps its normal colour.
  const bool selected = _list->selectionModel()->isSelected(index) && _list->isDrawnAsKeyAndFirstResponder();
  painter->fillPath(triangle, selected ? _list->palette().color(QPalette::HighlightedText)
                                       : _list->palette().color(QPalette::PlaceholderText));
  painter->restore();
}

void QVSourceList::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const {
  const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
  _itemDelegate->paintRow(painter, row, index);
  // An item the model does not know has level -1; the max treats it as level 0, so the branch area
  // is at least one step wide.
  const int branchWidth = indentation() * (std::max(0, levelForItem(_model->itemForIndex(index))) + 1);
  drawBranches(painter, QRect(0, row.top(), branchWidth, row.height()), index);
}

void QVSourceList::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const {
  _itemDelegate->paintBranch(painter, rect, index);
}
