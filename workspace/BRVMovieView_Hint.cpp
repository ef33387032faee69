// The empty view's hint badge in the light and dark appearance, the centred message of a load, and
// the overlay bars that the hand tool brings up while it hovers over a movie.
#include "workspace/BRVMovieView.h"

#include "platform/layers/ConstraintLayoutManager.h"
#include "platform/ui/Appearance.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPalette>
#include <QtMath>

#include <cmath>

namespace {

using A = LayerConstraintAttribute;

// These names tie the code together: constraints refer to the badge and the holder by name, and
// recolouring, removal and the message lookup find their layers again by the same strings. A layer
// given a different name is silently passed over by those lookups.
const QString kHintLayer = QStringLiteral("hintLayer");
const QString kLetterHolder = QStringLiteral("hintLayerLetterHolder");
const QString kLetterBottom = QStringLiteral("hintLayerLetterBottom");
const QString kLetterTop = QStringLiteral("hintLayerLetterTop");
const QString kLetterMiddle = QStringLiteral("hintLayerLetterMiddle");
const QString kBorderBottom = QStringLiteral("hintLayerBorderBottom");
const QString kBorderTop = QStringLiteral("hintLayerBorderTop");
const QString kBorderMiddle = QStringLiteral("hintLayerBorderMiddle");
const QString kMessageLayer = QStringLiteral("centeredTextOverlayLayer");
const QString kMessageTextLayer = QStringLiteral("centeredTextTextLayer");

// The frame path below is written out for this size, with lines at 10 and at 190 = 200 - 10, so a
// new side length also needs new path coordinates.
constexpr double kBadgeSide = 200.0;
constexpr int kOverlayHideDelayMs = 3000;
// Room left and right of the message text inside its box.
constexpr double kMessagePadding = 20.0;

// The badge's frame: four dashes on each side and a rounded bracket at each corner, in the badge's
// y-up coordinates.
QPainterPath hintFramePath() {
  QPainterPath path;
  // Each dash of 22.5 is followed by a gap of 10: the first runs from 40 to 62.5 and the next
  // starts at 72.5. The last ends at 160, as far from its corner as the first, and leaves the same
  // gap of 10 before the bracket that begins at 170.
  const double dashStarts[] = {40.0, 72.5, 105.0, 137.5};
  constexpr double dash = 22.5;
  for (double start : dashStarts) {
    path.moveTo(start, 10);
    path.lineTo(start + dash, 10);
    path.moveTo(start, 190);
    path.lineTo(start + dash, 190);
    path.moveTo(190, start);
    path.lineTo(190, start + dash);
    path.moveTo(10, start);
    path.lineTo(10, start + dash);
  }
  // Each bracket: a leg of 10, a counterclockwise quarter circle of radius 10, another leg of 10.
  // QPainterPath angles run counterclockwise in y-up terms once the layer flips y, so sweep lengths are
  // negated here (Qt's arcTo measures in y-down space).
  struct Corner {
    // The start and end points lie 10 beyond the ends of the arc, which gives the two straight
    // legs. The angle is in degrees, in y-up terms, and marks where the arc begins on the circle.
    QPointF start;
    QPointF centre;
    double startAngle;
    QPointF end;
  };
  const Corner corners[] = {
      {{170, 10}, {180, 20}, 270, {190, 30}},
      {{190, 170}, {180, 180}, 0, {170, 190}},
      {{30, 190}, {20, 180}, 90, {10, 170}},
      {{10, 30}, {20, 20}, 180, {30, 10}},
  };
  for (const Corner &corner : corners) {
    // Moving first begins a new subpath, so no line is drawn from the previous bracket or dash.
    path.moveTo(corner.start);
    const QRectF circle(corner.centre.x() - 10, corner.centre.y() - 10, 20, 20);
    // In y-up coordinates the angle a maps to Qt's -a; counterclockwise there is clockwise for Qt.
    path.lineTo(corner.centre.x() + 10 * std::cos(qDegreesToRadians(corner.startAngle)),
                corner.centre.y() + 10 * std::sin(qDegreesToRadians(corner.startAngle)));
    // For the first corner, centre (180, 20) and angle 270, the leg has just reached (180, 10).
    // Qt's angle -270 is that same point, and the sweep of -90 ends at (190, 20), from where the
    // last leg runs up to (190, 30). If the two angles disagreed, arcTo would join them with a
    // stray line.
    path.arcTo(circle, -corner.startAngle, -90);
    path.lineTo(corner.end);
  }
  return path;
}

// Makes one of the three copies of the letter that are stacked to give it an edge. The copies
// differ only in name, colour and the vertical offset from the holder's middle, so their outlines
// match exactly.
std::shared_ptr<BRVHintTextLayer> makeLetterLayer(const QString &letter, const QString &name,
                                                  const QColor &color, double offset) {
  auto text = Layer::make<BRVHintTextLayer>();
  text->setName(name);
  text->setContentsScale(2.0);
  text->setString(letter);
  QFont font;
  font.setBold(true);
  text->setFont(font);
  text->setFontSize(144);
  text->setForegroundColor(color);
  text->setAlignmentMode(TextAlignment::Center);
  text->setConstraints(
      {LayerConstraint::make(A::MidX, kLetterHolder), LayerConstraint::make(A::MidY, kLetterHolder, offset)});
  return text;
}

// Makes one copy of the frame, stacked like the letters. It is pinned to the badge's minimum edges
// and has the badge's size, so path coordinates are badge coordinates, shifted vertically by the
// offset.
std::shared_ptr<BRVHintShapeLayer> makeFrameLayer(const QString &name, const QColor &color, double offset) {
  auto shape = Layer::make<BRVHintShapeLayer>();
  shape->setName(name);
  shape->setBounds(QRectF(0, 0, kBadgeSide, kBadgeSide));
  shape->setPath(hintFramePath());
  shape->setLineWidth(6.0);
  // With a transparent fill only the stroke shows; the brackets are open subpaths, and a visible
  // fill would colour the area between their ends.
  shape->setFillColor(BRVMovieView::clearColour());
  shape->setStrokeColor(color);
  shape->setConstraints(
      {LayerConstraint::make(A::MinX, kHintLayer), LayerConstraint::make(A::MinY, kHintLayer, offset)});
  return shape;
}

} // namespace

#define BRV_HINT_COLOUR(name, r, g, b, a)                                                                    \
  const QColor &BRVMovieView::name() {                                                                       \
    static const QColor color = QColor::fromRgbF(r, g, b, a);                                                \
    return color;                                                                                            \
  }
// Each colour is a function-local static, built on first use, so the returned reference stays
// valid and does not depend on the initialisation order of other files.
BRV_HINT_COLOUR(clearColour, 1, 1, 1, 0)
BRV_HINT_COLOUR(hintBackground, 0.572F, 0.591F, 0.628F, 1)
BRV_HINT_COLOUR(drawingColour, 0.739F, 0.763F, 0.811F, 1)
BRV_HINT_COLOUR(darkDrawingColour, 0.2F, 0.2F, 0.2F, 1)
BRV_HINT_COLOUR(lightDrawingColour, 1, 1, 1, 1)
BRV_HINT_COLOUR(hintBackgroundDarkMode, 0.2F, 0.2F, 0.2F, 1)
BRV_HINT_COLOUR(drawingColourDarkMode, 0.4F, 0.4F, 0.4F, 1)
BRV_HINT_COLOUR(darkDrawingColourDarkMode, 0.3F, 0.3F, 0.3F, 1)
BRV_HINT_COLOUR(lightDrawingColourDarkMode, 0.5F, 0.5F, 0.5F, 1)
#undef BRV_HINT_COLOUR

void BRVMovieView::generateHintLayerWithLetter(const QString &letter) {
  createHintLayerWithLetter(letter);
}

void BRVMovieView::createHintLayerWithLetter(const QString &letter) {
  auto badge = Layer::make<BRVHintLayer>();
  badge->setName(kHintLayer);
  badge->setBounds(QRectF(0, 0, kBadgeSide, kBadgeSide));
  badge->setPosition(QPointF(kBadgeSide / 2, kBadgeSide / 2));
  badge->setConstraints({LayerConstraint::make(A::MidX, LayerConstraint::superlayerName),
                         LayerConstraint::make(A::MidY, LayerConstraint::superlayerName)});
  badge->setBackgroundColor(hintBackground());
  _hintLayer->addSublayer(badge);

  // The holder gets no size of its own; it serves as the named centre that the letter copies are
  // constrained to.
  auto holder = Layer::make<BRVHintLayer>();
  holder->setName(kLetterHolder);
  holder->setConstraints(
      {LayerConstraint::make(A::MidX, kHintLayer), LayerConstraint::make(A::MidY, kHintLayer)});
  _hintLayer->addSublayer(holder);

  // The middle copy is added last, and the top copy is then slipped in beneath it, giving the
  // order bottom, top, middle. The middle copy covers the other two except for the one unit by
  // which they stick out at offsets -1 and 1, and that rim is the relief effect.
  _hintLayer->addSublayer(makeLetterLayer(letter, kLetterBottom, lightDrawingColour(), -1));
  _hintLayer->addSublayer(makeLetterLayer(letter, kLetterMiddle, drawingColour(), 0));
  _hintLayer->insertSublayerBelow(makeLetterLayer(letter, kLetterTop, darkDrawingColour(), 1),
                                  _hintLayer->sublayers().back().get());

  // Same stacking as the letter, but with the light and dark edges exchanged, so the frame and the
  // letter are shaded in opposite directions.
  _hintLayer->addSublayer(makeFrameLayer(kBorderBottom, darkDrawingColour(), -1));
  _hintLayer->addSublayer(makeFrameLayer(kBorderMiddle, drawingColour(), 0));
  _hintLayer->insertSublayerBelow(makeFrameLayer(kBorderTop, lightDrawingColour(), 1),
                                  _hintLayer->sublayers().back().get());

  // The layers above were made with the light colours; this replaces them if the palette is dark
  // and sets the flag that changeEvent compares against.
  updateHintLayerForCurrentAppearance();
}

// Judges the appearance by the application palette's window colour and remembers the result in
// _darkHint, so the flag tells which set of colours the hint currently has.
void BRVMovieView::updateHintLayerForCurrentAppearance() {
  _darkHint = Appearance::isDarkColor(QGuiApplication::palette().color(QPalette::Window));
  if (_darkHint) {
    setHintLayerDarkModeColors();
  } else {
    setHintLayerLightModeColors();
  }
}

namespace {

// Both callers fill this by position and every field is a QColor, so reordering the fields would
// swap colours without a compile error.
struct HintColours {
  QColor background, letterBottom, letterTop, letterMiddle, borderBottom, borderTop, borderMiddle;
};

// Needs a non-null hint. Named layers that are absent, or are not of the expected kind, are
// skipped.
void applyHintColours(Layer *hint, const HintColours &colours) {
  hint->setBackgroundColor(colours.background);
  if (LayerPtr badge = BRVMovieView::sublayerOf(hint, kHintLayer)) {
    badge->setBackgroundColor(colours.background);
  }
  // The pairs hold references, which is fine here because the names are constants and the colours
  // outlive the loop.
  const std::pair<const QString &, const QColor &> texts[] = {{kLetterBottom, colours.letterBottom},
                                                              {kLetterTop, colours.letterTop},
                                                              {kLetterMiddle, colours.letterMiddle}};
  for (const auto &[name, color] : texts) {
    if (auto text = std::dynamic_pointer_cast<TextLayer>(BRVMovieView::sublayerOf(hint, name))) {
      text->setForegroundColor(color);
    }
  }
  const std::pair<const QString &, const QColor &> frames[] = {{kBorderBottom, colours.borderBottom},
                                                               {kBorderTop, colours.borderTop},
                                                               {kBorderMiddle, colours.borderMiddle}};
  for (const auto &[name, color] : frames) {
    if (auto shape = std::dynamic_pointer_cast<ShapeLayer>(BRVMovieView::sublayerOf(hint, name))) {
      shape->setStrokeColor(color);
    }
  }
}

} // namespace

void BRVMovieView::setHintLayerLightModeColors() {
  applyHintColours(_hintLayer.get(),
                   {hintBackground(), lightDrawingColour(), darkDrawingColour(), drawingColour(),
                    darkDrawingColour(), lightDrawingColour(), drawingColour()});
}

void BRVMovieView::setHintLayerDarkModeColors() {
  applyHintColours(_hintLayer.get(),
                   {hintBackgroundDarkMode(), lightDrawingColourDarkMode(), darkDrawingColourDarkMode(),
                    drawingColourDarkMode(), darkDrawingColourDarkMode(), lightDrawingColourDarkMode(),
                    drawingColourDarkMode()});
}

void BRVMovieView::viewDidChangeEffectiveAppearance() {
  // The hint is recoloured also while it is out of the tree, so a clear brings it back right.
  updateHintLayerForCurrentAppearance();
  update();
}

void BRVMovieView::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    // Only a change between light and dark recolours the hint. If one switch sends both event
    // types, the first updates _darkHint and the second finds nothing to do.
    if (Appearance::isDarkColor(QGuiApplication::palette().color(QPalette::Window)) != _darkHint) {
      viewDidChangeEffectiveAppearance();
    }
  }
  LayerHostWidget::changeEvent(event);
}

LayerPtr BRVMovieView::sublayerOf(const Layer *layer, const QString &named) {
  return layer ? layer->descendantNamed(named) : nullptr;
}

// Takes down any earlier message and returns the new one unattached; the caller has to insert it
// into the root layer, where removal and centeredMessage look for it.
LayerPtr BRVMovieView::createCenteredTextDisplayOverlayLayerwithString(const QString &string) {
  removeCenteredTextDisplayOverlayLayer();
  auto text = Layer::make<TextLayer>();
  text->setName(kMessageTextLayer);
  text->setString(string);
  text->setForegroundColor(white());
  text->setAlignmentMode(TextAlignment::Center);
  text->setConstraints({LayerConstraint::make(A::MidX, LayerConstraint::superlayerName),
                        LayerConstraint::make(A::MidY, LayerConstraint::superlayerName)});

  auto message = Layer::make<BRVLayer>();
  message->setName(kMessageLayer);
  // The box needs its own layout manager for the text's constraints, which centre the text within
  // the box.
  message->setLayoutManager(ConstraintLayoutManager::layoutManager());
  const QString &super = LayerConstraint::superlayerName;
  // The vertical edges sit 30 below and above the parent's middle, a height of 60. The width
  // multiplies the parent's width by 0, leaving just the constant: text 150 wide gives a box of
  // 150 + 2 * 20 = 190. The text is measured here, so its string must be set beforehand.
  message->setConstraints({
      LayerConstraint::make(A::MidX, super),
      LayerConstraint::make(A::MinY, super, A::MidY, 1.0, -30),
      LayerConstraint::make(A::MaxY, super, A::MidY, 1.0, 30),
      // The box is as wide as its text and a margin on either side.
      LayerConstraint::make(A::Width, super, A::Width, 0.0, text->textSize().width() + 2 * kMessagePadding),
  });
  message->setBorderWidth(2.0);
  message->setBorderColor(white());
  message->setBackgroundColor(overlayBackground());
  message->setCornerRadius(7.0);
  message->addSublayer(text);
  return message;
}

void BRVMovieView::removeCenteredTextDisplayOverlayLayer() {
  if (LayerPtr message = layer()->sublayerNamed(kMessageLayer)) {
    message->removeFromSuperlayer();
  }
}

// Returns a null string when no message is up.
QString BRVMovieView::centeredMessage() const {
  const LayerPtr message = layer()->sublayerNamed(kMessageLayer);
  const auto text =
      message ? std::dynamic_pointer_cast<TextLayer>(message->sublayerNamed(kMessageTextLayer)) : nullptr;
  return text ? text->string() : QString();
}

// Replaces the pending hide timer; null just cancels it. Stopping the old timer keeps it from
// hiding the bars early, and handing in the current timer again leaves it running.
void BRVMovieView::setOverlayTimer(QTimer *timer) {
  if (_overlayTimer && _overlayTimer != timer) {
    _overlayTimer->stop();
    _overlayTimer->deleteLater();
  }
  _overlayTimer = timer;
}

void BRVMovieView::showHoverOverlays(const QPointF &viewPoint) {
  if (_delegate) {
    _delegate->overlayViewsDidBecomeVisible(true);
  }
  // The old countdown is cancelled before the bar test, so none is left running while the pointer
  // rests on a bar. Elsewhere each call starts afresh: hovers at 0 and 2 seconds hide the bars at
  // 5 seconds, not 3.
  setOverlayTimer(nullptr);
  if (_delegate && _delegate->hasOverlayViewRects() &&
      (_delegate->topOverlayViewRect().contains(viewPoint) ||
       _delegate->bottomOverlayViewRect().contains(viewPoint))) {
    return; // resting on a bar keeps the bars up
  }
  auto *timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(kOverlayHideDelayMs);
  connect(timer, &QTimer::timeout, this, [this] { overlayTimerFired(); });
  timer->start();
  setOverlayTimer(timer);
}

void BRVMovieView::mouseEntered(const QPointF &viewPoint) {
  if (hasContent() && _activeTool == 0) {
    showHoverOverlays(viewPoint);
  }
}

void BRVMovieView::mouseMoved(const QPointF &viewPoint) {
  if (hasContent() && _activeTool == 0) {
    showHoverOverlays(viewPoint);
  }
}

// Leaving the view hides the bars at once and drops the countdown, which would otherwise report
// them hidden a second time.
void BRVMovieView::mouseExited() {
  if (hasContent() && _activeTool == 0) {
    if (_delegate) {
      _delegate->overlayViewsDidBecomeVisible(false);
    }
    setOverlayTimer(nullptr);
  }
}

void BRVMovieView::overlayTimerFired() {
  if (_delegate) {
    _delegate->overlayViewsDidBecomeVisible(false);
  }
}

void BRVMovieView::enterEvent(QEnterEvent *event) {
  LayerHostWidget::enterEvent(event);
  // The event carries widget coordinates, while the hover code compares view coordinates with the
  // delegate's bar rectangles, hence the conversion.
  mouseEntered(viewPointFromWidgetPoint(event->position()));
}

void BRVMovieView::leaveEvent(QEvent *event) {
  LayerHostWidget::leaveEvent(event);
  mouseExited();
}
