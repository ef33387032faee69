#pragma once

// Paints the source list's rows: the selection fill, the label band behind an unselected row, the
// label pill of a selected row without a badge, the icon, the title and the badge. The list's
// drawRow hands every row to paintRow; the platform's own selection highlight is never drawn.

#include <QStyledItemDelegate>

class QVSourceList;

class QVSourceListItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit QVSourceListItemDelegate(QVSourceList *list);

  qreal rowHeight() const;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  // `row` spans the whole width of the list's viewport.
  void paintRow(QPainter *painter, const QRect &row, const QModelIndex &index) const;
  // The disclosure triangle of an expandable row that is not an always-expanded group.
  void paintBranch(QPainter *painter, const QRect &branch, const QModelIndex &index) const;

private:
  void paintBadge(QPainter *painter, const QRectF &rect, QObject *item, bool selected) const;

  QVSourceList *_list;
};
