#pragma once

#include "platform/layers/ImageFilter.h"
#include "platform/layers/LayerConstraint.h"

#include <QColor>
#include <QImage>
#include <QPicture>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMatrix4x4;
class QPainter;
class Layer;
class LayerLayoutManager;

using LayerPtr = std::shared_ptr<Layer>;

// Where a layer's contents image sits in its bounds. The layers use y-up coordinates, so Top is the
// edge with the larger y.
enum class ContentsGravity {
  Center = 0,
  Top = 1,
  Bottom = 2,
  Left = 3,
  Right = 4,
  TopLeft = 5,
  TopRight = 6,
  BottomLeft = 7,
  BottomRight = 8,
  Resize = 9,
  ResizeAspect = 10,
  ResizeAspectFill = 11,
};

// Which margins and sizes of a layer follow a change of its superlayer's size.
enum AutoresizingMask : unsigned {
  LayerNotSizable = 0,
  LayerMinXMargin = 1U << 0,
  LayerWidthSizable = 1U << 1,
  LayerMaxXMargin = 1U << 2,
  LayerMinYMargin = 1U << 3,
  LayerHeightSizable = 1U << 4,
  LayerMaxYMargin = 1U << 5,
};

// The rectangle that `contentSize` occupies in `bounds` under `gravity`.
QRectF rectForGravity(const QSizeF &contentSize, const QRectF &bounds, ContentsGravity gravity);

// Lets an owner display a layer in its place. Held weakly: the owner clears it before it goes.
class LayerDelegate {
public:
  virtual ~LayerDelegate() = default;
  // Draws the layer's content, or lays out, when it is displayed. Returns false when the delegate
  // does not handle that layer, which then draws itself (drawInContext).
  virtual bool drawLayer(Layer *layer, QPainter *inContext) {
    (void)layer;
    (void)inContext;
    return false;
  }
};

// A retained layer in a tree of layers, painted with QPainter.
//
// Coordinates are y-up, as the design's numbers are: a layer's bounds are its own coordinate space,
// and its position (in the superlayer's bounds space) is where its anchor point sits. The transform
// turns and mirrors the layer about the anchor point. Changing a property takes effect at once;
// the only animation is the timed opacity fade that a LayerTransaction with a duration asks for.
//
// Before painting, a tree is laid out (layout managers, constraints) and displayed (layers marked as
// needing display call their delegate or drawInContext). Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
  Layer();
  virtual ~Layer();
  Layer(const Layer &) = delete;
  Layer &operator=(const Layer &) = delete;

  template <class T = Layer, class... Args> static std::shared_ptr<T> make(Args &&...args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }

  // Identity.
  QString name() const { return _name; }
  void setName(const QString &name) { _name = name; }

  // Geometry.
  QRectF bounds() const { return _bounds; }
  void setBounds(const QRectF &bounds);
  QPointF position() const { return _position; }
  void setPosition(const QPointF &position);
  QPointF anchorPoint() const { return _anchorPoint; }
  void setAnchorPoint(const QPointF &anchorPoint);
  QTransform transform() const { return _transform; }
  void setTransform(const QTransform &transform);
  // Takes the 2D part of a 3D transform (z rotations and mirrors about x or y).
  void setTransform(const QMatrix4x4 &transform);
  // The bounding box of the transformed bounds, in the superlayer's coordinates.
  QRectF frame() const;
  void setFrame(const QRectF &frame);

  // Maps this layer's coordinates into its superlayer's.
  QTransform transformToSuperlayer() const;
  QPointF convertPointToLayer(const QPointF &point, const Layer *layer) const;
  QPointF convertPointFromLayer(const QPointF &point, const Layer *layer) const;
  QRectF convertRectToLayer(const QRectF &rect, const Layer *layer) const;
  QRectF convertRectFromLayer(const QRectF &rect, const Layer *layer) const;
  // The part of the bounds that the nearest enclosing scroll layer shows (the bounds without one).
  virtual QRectF visibleRect() const;
  bool containsPoint(const QPointF &point) const { return _bounds.contains(point); }
  // The deepest visible layer at a point given in the superlayer's coordinates, or null.
  Layer *hitTest(const QPointF &pointInSuperlayer);

  // Tree.
  Layer *superlayer() const { return _superlayer; }
  const std::vector<LayerPtr> &sublayers() const { return _sublayers; }
  void setSublayers(const std::vector<LayerPtr> &sublayers);
  void addSublayer(const LayerPtr &layer);
  // Inserts at `index` (clamped to the number of sublayers); a layer that is already a sublayer
  // anywhere moves.
  void insertSublayer(const LayerPtr &layer, int atIndex);
  void insertSublayerBelow(const LayerPtr &layer, const Layer *sibling);
  void insertSublayerAbove(const LayerPtr &layer, const Layer *sibling);
  void replaceSublayer(const Layer *oldLayer, const LayerPtr &withLayer);
  void removeFromSuperlayer();
  int indexOfSublayer(const Layer *layer) const;
  // The first direct sublayer with that name, or null.
  LayerPtr sublayerNamed(const QString &name) const;
  // The direct sublayers first, then each one's subtree in order; null when none has the name.
  LayerPtr descendantNamed(const QString &name) const;
  // The topmost ancestor (this layer when it has no superlayer).
  Layer *rootLayer();

  // Appearance.
  bool isHidden() const { return _hidden; }
  void setHidden(bool hidden);
  float opacity() const { return _opacity; }
  void setOpacity(float opacity);
  // The opacity on screen now: the model value, or the value of a running fade.
  float presentationOpacity() const;
  float presentationOpacityAt(double clockSeconds) const;
  bool hasRunningAnimation() const;
  QColor backgroundColor() const { return _backgroundColor; }
  void setBackgroundColor(const QColor &color);
  QColor borderColor() const { return _borderColor; }
  void setBorderColor(const QColor &color);
  double borderWidth() const { return _borderWidth; }
  void setBorderWidth(double width);
  double cornerRadius() const { return _cornerRadius; }
  void setCornerRadius(double radius);
  bool masksToBounds() const { return _masksToBounds; }
  void setMasksToBounds(bool masks);
  QColor shadowColor() const { return _shadowColor; }
  void setShadowColor(const QColor &color);
  float shadowOpacity() const { return _shadowOpacity; }
  void setShadowOpacity(float opacity);
  QPointF shadowOffset() const { return _shadowOffset; }
  void setShadowOffset(const QPointF &offset);
  double shadowRadius() const { return _shadowRadius; }
  void setShadowRadius(double radius);

  // Contents image, shown under the gravity; its size in points is its pixel size / contentsScale.
  QImage contents() const { return _contents; }
  void setContents(const QImage &image);
  ContentsGravity contentsGravity() const { return _contentsGravity; }
  void setContentsGravity(ContentsGravity gravity);
  double contentsScale() const { return _contentsScale; }
  void setContentsScale(double scale);

  // Filters applied to the layer's own image content (its contents, or a player layer's frame).
  const std::vector<ImageFilterPtr> &filters() const { return _filters; }
  void setFilters(const std::vector<ImageFilterPtr> &filters);

  // Display.
  LayerDelegate *delegate() const { return _delegate; }
  void setDelegate(LayerDelegate *delegate) { _delegate = delegate; }
  bool needsDisplay() const { return _needsDisplay; }
  void setNeedsDisplay();
  bool needsDisplayOnBoundsChange() const { return _needsDisplayOnBoundsChange; }
  void setNeedsDisplayOnBoundsChange(bool needs) { _needsDisplayOnBoundsChange = needs; }
  void displayIfNeeded();
  // Asks the delegate to draw, else drawInContext; what is drawn is kept until the next display.
  virtual void display();
  // Draws the layer's content in its bounds coordinates; the default draws nothing.
  virtual void drawInContext(QPainter *context);

  // Layout.
  LayerLayoutManager *layoutManager() const { return _layoutManager.get(); }
  void setLayoutManager(std::shared_ptr<LayerLayoutManager> manager);
  const std::vector<LayerConstraint> &constraints() const { return _constraints; }
  void setConstraints(const std::vector<LayerConstraint> &constraints);
  void addConstraint(const LayerConstraint &constraint);
  unsigned autoresizingMask() const { return _autoresizingMask; }
  void setAutoresizingMask(unsigned mask) { _autoresizingMask = mask; }
  bool needsLayout() const { return _needsLayout; }
  void setNeedsLayout();
  void layoutIfNeeded();
  // Lays out the sublayers; the default asks the layout manager.
  virtual void layoutSublayers();
  // The size a layout manager gives a layer that no constraint sizes; the bounds size by default.
  virtual QSizeF preferredFrameSize() const;
  void resizeSublayersWithOldSize(const QSizeF &oldSize);
  void resizeWithOldSuperlayerSize(const QSizeF &oldSize);

  // Whether a change of the key animates inside a transaction with a duration. Only "opacity"
  // animates here; subclasses may refuse it.
  virtual bool actionForKey(const QString &key) const;

  // Runs layout and display over the subtree until nothing is pending.
  void prepareForRendering();
  // Paints the layer and its sublayers in the layer's own coordinates: the painter's transform must
  // map the layer's (y-up) bounds space onto the device.
  void renderInContext(QPainter &painter) const;
  // Renders the subtree into an image of its bounds (times scale), y flipped once into image rows.
  QImage renderImage(double scale = 1.0, QImage::Format format = QImage::Format_ARGB32_Premultiplied);
  // Renders the subtree into an existing image: the bounds' bottom-left corner at the image's
  // bottom-left pixel, times scale; what lies beyond the image is cut off.
  void renderIntoImage(QImage &image, double scale = 1.0);

  // Called whenever something that shows on screen changes; set on a root layer by its host.
  void setRedrawHandler(std::function<void()> handler) { _redrawHandler = std::move(handler); }

  // The clock of the fades, in seconds.
  static double clockSeconds();

protected:
  // Tells the host of the tree that the layer must be painted again.
  void setNeedsRedraw();
  // Paints what the subclass shows between the background and the sublayers.
  virtual void paintContents(QPainter &painter, double opacity) const;
  // Draws an image into a rect of this y-up space the right way up.
  static void drawImageUpright(QPainter &painter, const QRectF &target, const QImage &image);
  // The contents image after the filters (cached per image and filter list).
  QImage filteredImage(const QImage &image) const;

private:
  void paintTree(QPainter &painter, double inheritedOpacity, double now) const;
  void paintShadow(QPainter &painter, double opacity) const;
  bool layoutSubtree();
  bool displaySubtree();
  void detachSublayer(const Layer *layer);
  void boundsSizeChanged(const QSizeF &oldSize);
  void geometryChanged();
  QTransform transformToRoot(const Layer **root) const;

  QString _name;
  QRectF _bounds;
  QPointF _position;
  QPointF _anchorPoint{0.5, 0.5};
  QTransform _transform;
  Layer *_superlayer = nullptr;
  std::vector<LayerPtr> _sublayers;

  bool _hidden = false;
  float _opacity = 1.0F;
  struct Fade {
    float from = 1.0F;
    float to = 1.0F;
    double startSeconds = 0;
    double durationSeconds = 0;
  };
  std::optional<Fade> _fade;
  QColor _backgroundColor;
  QColor _borderColor{Qt::black};
  double _borderWidth = 0;
  double _cornerRadius = 0;
  bool _masksToBounds = false;
  QColor _shadowColor{Qt::black};
  float _shadowOpacity = 0.0F;
  QPointF _shadowOffset{0, -3};
  double _shadowRadius = 3;

  QImage _contents;
  ContentsGravity _contentsGravity = ContentsGravity::Resize;
  double _contentsScale = 1.0;
  std::vector<ImageFilterPtr> _filters;
  struct FilterCache {
    qint64 imageKey = 0;
    QImage result;
  };
  mutable FilterCache _filterCache;

  LayerDelegate *_delegate = nullptr;
  bool _needsDisplay = false;
  bool _needsDisplayOnBoundsChange = false;
  QPicture _drawing;
  bool _hasDrawing = false;

  std::shared_ptr<LayerLayoutManager> _layoutManager;
  std::vector<LayerConstraint> _constraints;
  unsigned _autoresizingMask = LayerNotSizable;
  bool _needsLayout = false;
  bool _inLayout = false;

  std::function<void()> _redrawHandler;
};
