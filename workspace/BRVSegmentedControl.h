#pragma once

// A row of image segments of which at most one is selected: the drawing palette's pickers. A click
// selects its segment and reports it with its click count (2 for the second click of a double-click).

#include <QImage>
#include <QList>
#include <QWidget>

class QToolButton;

class BRVSegmentedControl : public QWidget {
  Q_OBJECT
public:
  explicit BRVSegmentedControl(int segmentCount, QWidget *parent = nullptr);

  int segmentCount() const { return static_cast<int>(_buttons.size()); }
  // -1 when no segment is selected.
  int selectedSegment() const { return _selected; }
  // Selects a segment; -1 (or any index outside the segments) selects none.
  void setSelectedSegment(int segment);
  void setImage(const QImage &image, int forSegment);
  QImage imageForSegment(int segment) const;
  void setToolTip(const QString &toolTip, int forSegment);
  QToolButton *buttonForSegment(int segment) const;

Q_SIGNALS:
  // The user clicked a segment (it is selected by then).
  void segmentClicked(int segment, int clickCount);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QList<QToolButton *> _buttons;
  QList<QImage> _images;
  int _selected = -1;
  bool _releaseEndsDoubleClick = false;
};
