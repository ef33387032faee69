#pragma once

// The import tile's own view: draws the rounded tile (darker and outlined in the selection colour
// when selected) and handles clicks on its margin, which deselect every tile.

#include <QWidget>

inline const QString ImportItemDeselectedNotification = QStringLiteral("ImportItemDeselectedNotification");

class BRVImportItemView : public QWidget {
  Q_OBJECT

public:
  explicit BRVImportItemView(QWidget *parent = nullptr);

  bool selected() const { return _selected; }
  void setSelected(bool selected);

  // The rounded tile shape (bounds inset by 5, corner radius 8) and the shape a click must hit to
  // count as a click on the tile rather than on its margin.
  QRectF tileRect() const;
  bool hitsTile(const QPointF &point) const;

Q_SIGNALS:
  // A click on the tile itself; the grid selects with it.
  void tileClicked(Qt::KeyboardModifiers modifiers);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  bool _selected = false;
};
