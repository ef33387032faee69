#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class BRVCDVideoMarker;
class JQVideoMarkerView;

// Told when the user clicks a marker of the strip.
class JQVideoMarkerViewDelegate {
public:
  virtual ~JQVideoMarkerViewDelegate() = default;
  virtual void videoMarkerView(JQVideoMarkerView *view, BRVCDVideoMarker *didSelectMarker) = 0;
};

// The strip under a pane that shows its video's markers: one marker image with its number per marker,
// placed at the marker's time as a fraction of the movie's duration, 22 points kept free at either end.
// Its geometry is kept in y-up coordinates (origin at the bottom-left), like the rest of the movie
// coordinates; markers stand on the bottom edge.
class JQVideoMarkerView : public QWidget {
  Q_OBJECT
public:
  static constexpr double markerWidth = 21;
  static constexpr double markerHeight = 29;

  explicit JQVideoMarkerView(QWidget *parent = nullptr);
  ~JQVideoMarkerView() override;

  // The markers in the order given (the pane sorts them by position). A marker deleted meanwhile
  // drops out of the list by itself.
  QList<BRVCDVideoMarker *> markers() const;
  void setMarkers(const QList<BRVCDVideoMarker *> &markers);
  double movieDurationInSeconds() const { return _movieDurationInSeconds; }
  // Nothing is shown while the duration is not greater than 0 (or not a number).
  void setMovieDurationInSeconds(double seconds);
  // Not owned: the delegate clears it before it goes.
  JQVideoMarkerViewDelegate *delegate() const { return _delegate; }
  void setDelegate(JQVideoMarkerViewDelegate *delegate) { _delegate = delegate; }

  // Marker position -> rectangle in y-up view coordinates, always those of the current width.
  const QHash<qint64, QRectF> &markerRects() const;
  const QImage &markerImage() const { return _markerImage; }
  const QFont &labelFont() const { return _labelFont; }

  void prepareMarkerRects();
  // The first marker (in list order) whose rectangle holds the y-up point: the left and bottom edges
  // belong to a rectangle, the right and top edges do not.
  BRVCDVideoMarker *markerAtPoint(const QPointF &point) const;
  void informDelegateOfPressOnMarker(BRVCDVideoMarker *marker);

  // A point of the widget (y down) in the strip's y-up coordinates, taken at the pixel's lower-left
  // corner so that the pixels a marker covers are exactly those that hit it.
  QPointF yUpPointFromWidgetPoint(const QPointF &widgetPoint) const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  QRectF widgetRectFromYUpRect(const QRectF &rect) const;
  void rebuildMarkerRects() const;

  QList<QPointer<BRVCDVideoMarker>> _markers;
  double _movieDurationInSeconds = 0;
  JQVideoMarkerViewDelegate *_delegate = nullptr;
  // A hidden widget gets no resize events: the rectangles are rebuilt whenever the width they were
  // made for is no longer the widget's.
  mutable QHash<qint64, QRectF> _markerRects;
  mutable int _markerRectsWidth = -1;
  QImage _markerImage;
  QFont _labelFont;
};
