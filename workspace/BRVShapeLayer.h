#pragma once

// A drawing over the video: one shape layer in a movie view's drawing canvas. It keeps its defining
// points in movie coordinates (pixels of the movie's picture, y up) and rebuilds its path in its own
// display coordinates whenever it is displayed, so it stays on its spot of the picture through zoom,
// scroll and resizes. Subclasses build the path: BRVShapeLayerLine, BRVShapeLayerRectangle,
// BRVShapeLayerOval (BRVShapeLayerShapes.h), BRVShapeLayerAngle and BRVShapeLayerScribble.
//
// The angle maths and the degree label live here too; lines and angles both use them.

#include "workspace/BRVMovieViewLayers.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <utility>

class BRVCDVideo;

class BRVShapeLayer : public ShapeLayer {
public:
  BRVShapeLayer();
  ~BRVShapeLayer() override;

  // A new layer of the same class with the defining points and flags; colours, width, name and
  // geometry are the initial ones, the caller sets what it needs.
  virtual std::shared_ptr<BRVShapeLayer> copyWithZone() const;

  // No implicit animation of the geometry or the label.
  bool actionForKey(const QString &key) const override;

  // Defining points, in movie coordinates.
  virtual QPointF startPoint() const { return _startPoint; }
  virtual void setStartPoint(const QPointF &point) { _startPoint = point; }
  QPointF midPoint() const { return _midPoint; }
  void setMidPoint(const QPointF &point) { _midPoint = point; }
  virtual QPointF endPoint() const { return _endPoint; }
  virtual void setEndPoint(const QPointF &point) { _endPoint = point; }

  qint64 pointCount() const { return _pointCount; }
  void setPointCount(qint64 count) { _pointCount = count; }
  bool drawArrow() const { return _drawArrow; }
  void setDrawArrow(bool draw) { _drawArrow = draw; }
  bool invertAngleDisplaySetting() const { return _invertAngleDisplaySetting; }
  void setInvertAngleDisplaySetting(bool invert) { _invertAngleDisplaySetting = invert; }
  bool displayAngle() const { return _displayAngle; }
  void setDisplayAngle(bool display) { _displayAngle = display; }
  QSizeF movieSize() const { return _movieSize; }
  void setMovieSize(const QSizeF &size) { _movieSize = size; }
  double dotRadius() const { return _dotRadius; }
  void setDotRadius(double radius) { _dotRadius = radius; }
  bool layerFlippedHorizontal() const { return _layerFlippedHorizontal; }
  void setLayerFlippedHorizontal(bool flipped) { _layerFlippedHorizontal = flipped; }
  bool layerFlippedVertical() const { return _layerFlippedVertical; }
  void setLayerFlippedVertical(bool flipped) { _layerFlippedVertical = flipped; }
  qint64 layerRotationAngle() const { return _layerRotationAngle; }
  void setLayerRotationAngle(qint64 angle) { _layerRotationAngle = angle; }

  // Whether the mapping has a finite scale: a movie with a picture on a canvas that has a size.
  bool hasDrawableGeometry() const;

  // The start / extend / end protocol; points are display coordinates of this layer.
  virtual void startDrawingAtPoint(const QPointF &point);
  virtual void startDrawingAtCenterPoint(const QPointF &point);
  virtual void extendDrawingToPoint(const QPointF &point);
  virtual void extendDrawingFromCenterToPoint(const QPointF &point);
  virtual void endDrawingAtPoint(const QPointF &point);
  virtual void endDrawingFromCenterAtPoint(const QPointF &point);
  // Turns the drawing into a dot at its start point; the argument is not used.
  void drawDotAtPoint(const QPointF &point);

  // Rebuilds the path from the stored points (draws nothing into the context).
  void drawInContext(QPainter *context) override;

  // Per axis, rounded to whole numbers (halves away from zero, single precision). Without a finite
  // scale both give (0, 0).
  QPointF scaleFromDisplayPointToMoviePoint(const QPointF &point) const;
  QPointF scaleFromMoviePointToDisplayPoint(const QPointF &point) const;

  // Follows a flip of the pane's video: mirrors the points left to right and toggles the flag that
  // changed.
  void layoutDrawingForVideoMO(const BRVCDVideo *video);

  // Angle maths, points in display coordinates.
  // Bearing of the segment from point 1 to point 2: degrees in [0, 360), 0 along +y, 90 along +x;
  // NaN for two equal points.
  static double lineAngleBetweenPoint1(const QPointF &point1, const QPointF &andPoint2);
  // Inner angle at point 2 between the arms to points 1 and 3, in [0, 180].
  static double lineAngleBetweenPoint1(const QPointF &point1, const QPointF &andPoint2,
                                       const QPointF &andPoint3);

  // The degree settings a line's number is formatted with.
  struct DegreeSettings {
    bool toNearestAxis = false;
    bool negativeAmounts = false;
    // The settings as the user defaults hold them now.
    static DegreeSettings current();
    // Whether a finished line keeps its label (the user default, read now).
    static bool showLineDegrees();
  };
  // The whole-degree number shown for a line (current settings, or the ones given).
  static qint64 formattedLineAngleBetweenPoint1(const QPointF &point1, const QPointF &andPoint2);
  static qint64 formattedLineAngleWithSettings(const QPointF &point1, const QPointF &point2,
                                               const DegreeSettings &settings);
  // The whole-degree number shown for an angle (no setting changes it).
  static qint64 formattedLineAngleBetweenPoint1(const QPointF &point1, const QPointF &andPoint2,
                                                const QPointF &andPoint3);

  // The degree label of a segment from point 1 to point 2 (replaces any label).
  void showLineAngleLabelForLineBetweenPoint1(const QPointF &point1, const QPointF &andPoint2);
  // Label origins; the rectangle is not used.
  static QPointF optimalLabelPositionForLineBetweenPoint1(const QPointF &point1, const QPointF &andPoint2,
                                                          const QSizeF &usingLabelSize, const QRectF &inRect);
  static QPointF optimalLabelPositionForLineBetweenPoint1(const QPointF &point1, const QPointF &andPoint2,
                                                          const QPointF &andPoint3,
                                                          const QSizeF &usingLabelSize, const QRectF &inRect);

  // The degree label, or null.
  std::shared_ptr<BRVTextLayer> labelLayer() const;

  // Rounds a coordinate to a whole number, halves away from zero, in single precision; a value that
  // is not finite gives 0.
  static double roundCoordinate(double value);

protected:
  // Paints as the shape layer does, from outlines stroked once per change of the path or the pen.
  void paintContents(QPainter &painter, double opacity) const override;

  bool lineIsDrawing() const { return _lineIsDrawing; }
  void setLineIsDrawing(bool drawing) { _lineIsDrawing = drawing; }
  // Requests a redraw (the path is rebuilt at the next display).
  void redraw() { setNeedsDisplay(); }
  // The base class's dot path, and the removal of the label.
  void drawDot();
  // Whether start and end point, rounded to whole movie pixels, are the same.
  bool pointsCoincide() const;
  void removeLabel();
  // Makes a label with the text and places it at the origin the placement gives for its size.
  void makeLabel(const QString &text, const std::function<QPointF(const QSizeF &)> &placement);
  // The settings the last segment label was made with.
  DegreeSettings labelSettings() const { return _labelSettings; }
  void showLineAngleLabelWithSettings(const QPointF &point1, const QPointF &point2,
                                      const DegreeSettings &settings);
  // A flip asks a finished line to make its label's text anew at the next redraw.
  bool labelTextIsStale() const { return _labelTextIsStale; }
  void setLabelTextIsStale(bool stale) { _labelTextIsStale = stale; }
  // Mirrors the defining points about the movie's vertical centre line (x -> width - x).
  virtual void mirrorDefiningPoints();
  // Copies the base class's fields into a fresh layer of the subclass.
  void copyFieldsInto(BRVShapeLayer &copy) const;
  template <class T> std::shared_ptr<BRVShapeLayer> copyAs() const {
    auto copy = std::make_shared<T>();
    copyFieldsInto(*copy);
    return copy;
  }
  // The common start of a subclass's path building: nothing without a finite scale, the dot when
  // start and end coincide. True when the caller has nothing more to build.
  bool drawsNothingOrADot();
  // Start and end point in display coordinates.
  std::pair<QPointF, QPointF> displayStartAndEnd() const {
    return {scaleFromMoviePointToDisplayPoint(startPoint()), scaleFromMoviePointToDisplayPoint(endPoint())};
  }

private:
  QPointF scalePoint(const QPointF &point, const QSizeF &from, const QSizeF &to) const;

  QPointF _startPoint;
  QPointF _midPoint;
  QPointF _endPoint;
  qint64 _pointCount = 0;
  bool _drawArrow = false;
  bool _invertAngleDisplaySetting = false;
  bool _displayAngle = false;
  QSizeF _movieSize{0, 0};
  double _dotRadius = 0;
  bool _layerFlippedHorizontal = false;
  bool _layerFlippedVertical = false;
  qint64 _layerRotationAngle = 0;
  bool _lineIsDrawing = false;
  DegreeSettings _labelSettings;
  bool _labelTextIsStale = false;
  // The drawing as last painted, in device pixels, with what it was painted from.
  struct Picture {
    QImage image;
    QPainterPath path;
    QColor stroke, fill, shadow;
    double lineWidth = 0;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    Qt::PenCapStyle cap = Qt::RoundCap;
    double miterLimit = 0;
    Qt::FillRule fillRule = Qt::WindingFill;
    float shadowOpacity = 0;
    QPointF shadowOffset;
    double shadowRadius = 0;
    double opacity = 0;
    double scaleX = 0, scaleY = 0, fractionX = 0, fractionY = 0;
    // The image's corner from the whole-pixel part of the translation.
    QPoint offset;
    QPainter::RenderHints hints;
    bool sameAs(const Picture &o) const {
      return path == o.path && stroke == o.stroke && fill == o.fill && shadow == o.shadow &&
             lineWidth == o.lineWidth && join == o.join && cap == o.cap && miterLimit == o.miterLimit &&
             fillRule == o.fillRule && shadowOpacity == o.shadowOpacity && shadowOffset == o.shadowOffset &&
             shadowRadius == o.shadowRadius && opacity == o.opacity && scaleX == o.scaleX &&
             scaleY == o.scaleY && fractionX == o.fractionX && fractionY == o.fractionY &&
             offset == o.offset && hints == o.hints;
    }
  };
  void paintShape(QPainter &painter, double opacity) const;
  mutable Picture _picture;
};

using BRVShapeLayerPtr = std::shared_ptr<BRVShapeLayer>;
