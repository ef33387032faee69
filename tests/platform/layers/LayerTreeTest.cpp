// The layer tree's structure, geometry, layout, display hooks, fades and host widget.
#include "platform/layers/ConstraintLayoutManager.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/layers/ScrollLayer.h"
#include "tests/platform/layers/support/LayerTestPixels.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

LayerPtr named(const QString &name) {
  auto layer = Layer::make();
  layer->setName(name);
  return layer;
}

// Sublayers are listed back to front, so the last name is the layer on top. The expectations below
// depend on that order.
std::vector<QString> names(const Layer &layer) {
  std::vector<QString> out;
  for (const LayerPtr &sub : layer.sublayers()) {
    out.push_back(sub->name());
  }
  return out;
}

// Covers the order of sublayers and who owns them. A layer has one superlayer at a time, so every
// insertion of an attached layer is also a removal from its old place.
TEST(LayerTreeTest, InsertsAtAndBelowIndexesAndReparents) {
  auto root = named("root");
  auto a = named("a");
  auto b = named("b");
  auto c = named("c");
  root->addSublayer(a);
  root->insertSublayer(b, 0);
  root->insertSublayer(c, 99); // clamped to the end
  EXPECT_EQ(names(*root), (std::vector<QString>{"b", "a", "c"}));
  // c leaves the list before its new index is found: b, a, c becomes b, a, and c then goes in at
  // b's index 0.
  root->insertSublayerBelow(c, b.get());
  EXPECT_EQ(names(*root), (std::vector<QString>{"c", "b", "a"}));
  root->insertSublayerAbove(c, a.get());
  EXPECT_EQ(names(*root), (std::vector<QString>{"b", "a", "c"}));

  // Adding a layer to another superlayer moves it.
  auto other = named("other");
  other->addSublayer(a);
  EXPECT_EQ(a->superlayer(), other.get());
  EXPECT_EQ(names(*root), (std::vector<QString>{"b", "c"}));

  // A removed layer lives on while someone holds it, and can come back.
  std::weak_ptr<Layer> weak = b;
  // Dropping the local pointer leaves the tree as b's only owner, so the weak pointer expires once
  // the tree lets go. Index 0 is b because the list is now b, c.
  b.reset();
  root->sublayers()[0]->removeFromSuperlayer();
  EXPECT_TRUE(weak.expired());
  c->removeFromSuperlayer();
  EXPECT_EQ(c->superlayer(), nullptr);
  root->insertSublayer(c, 0);
  EXPECT_EQ(names(*root), (std::vector<QString>{"c"}));

  // No cycles.
  a->addSublayer(root);
  // root was just placed under a, so this moves it to other. The tree is now other with a and root
  // beneath it, and c beneath root.
  other->addSublayer(root);
  EXPECT_EQ(root->superlayer(), other.get());
  // other is root's superlayer, so adding it under root would close a loop. The call must leave
  // other where it was, without a superlayer.
  root->addSublayer(other);
  EXPECT_EQ(other->superlayer(), nullptr);

  // a is still a sublayer of other here. Replacing c must take a out of other, put it in c's slot
  // and detach c.
  root->replaceSublayer(c.get(), a);
  EXPECT_EQ(names(*root), (std::vector<QString>{"a"}));
  EXPECT_EQ(c->superlayer(), nullptr);
}

TEST(LayerTreeTest, FindsLayersByNameDirectSublayersFirst) {
  auto root = named("root");
  auto first = named("first");
  auto second = named("target");
  auto deep = named("target");
  // Hiding affects painting and hit tests but not lookups by name, so the hidden layer must still
  // be found.
  deep->setHidden(true);
  first->addSublayer(deep);
  root->addSublayer(first);
  root->addSublayer(second);
  EXPECT_EQ(root->sublayerNamed("target"), second);
  EXPECT_EQ(root->descendantNamed("target"), second); // the direct one wins over the earlier deep one
  EXPECT_EQ(first->descendantNamed("target"), deep);
  EXPECT_EQ(root->descendantNamed("missing"), nullptr);
  EXPECT_EQ(deep->rootLayer(), root.get());
}

// Follows one point through each part of the mapping. The scroll layer fills root from its origin,
// so the two spaces agree until the scroll offset changes.
TEST(LayerTreeTest, MapsPointsThroughPositionAnchorTransformAndScroll) {
  auto root = named("root");
  root->setBounds(QRectF(0, 0, 200, 100));
  auto scroll = Layer::make<ScrollLayer>();
  scroll->setFrame(QRectF(0, 0, 200, 100));
  root->addSublayer(scroll);
  auto content = named("content");
  content->setBounds(QRectF(0, 0, 40, 20));
  content->setPosition(QPointF(100, 50)); // centred by the anchor
  scroll->addSublayer(content);

  // The default anchor is the middle of the bounds, so the corner is at 100 - 40/2 = 80 and 50 -
  // 20/2 = 40.
  EXPECT_EQ(content->frame(), QRectF(80, 40, 40, 20));
  EXPECT_EQ(content->convertPointToLayer(QPointF(0, 0), root.get()), QPointF(80, 40));
  scroll->scrollToPoint(QPointF(10, 5)); // the content moves the other way
  EXPECT_EQ(content->convertPointToLayer(QPointF(0, 0), root.get()), QPointF(70, 35));
  EXPECT_EQ(content->convertPointFromLayer(QPointF(70, 35), root.get()), QPointF(0, 0));

  // The position stays at (100, 50) and now fixes the corner instead of the middle, which shifts
  // the frame by half its size.
  content->setAnchorPoint(QPointF(0, 0));
  EXPECT_EQ(content->frame(), QRectF(100, 50, 40, 20));
  content->setTransform(QTransform().rotate(90)); // about the anchor, counter-clockwise y-up
  // The quarter turn takes (10, 0) to (0, 10), and adding the position gives (100, 60). The target
  // is the scroll layer's own space, so the scroll offset of (10, 5) does not enter the result.
  const QPointF p = content->convertPointToLayer(QPointF(10, 0), scroll.get());
  EXPECT_NEAR(p.x(), 100, 1e-9);
  EXPECT_NEAR(p.y(), 60, 1e-9);
  // The frame is the box around the turned layer, so width and height swap while the bounds stay
  // 40 x 20.
  EXPECT_EQ(content->frame().size(), QSizeF(20, 40));

  // Layers of different trees do not convert.
  auto stranger = named("stranger");
  EXPECT_EQ(content->convertPointToLayer(QPointF(3, 4), stranger.get()), QPointF(3, 4));
}

TEST(LayerTreeTest, VisibleRectIsWhatTheScrollLayerShows) {
  auto scroll = Layer::make<ScrollLayer>();
  scroll->setBounds(QRectF(0, 0, 100, 100));
  auto wide = named("wide");
  wide->setBounds(QRectF(0, 0, 300, 100));
  wide->setPosition(QPointF(50, 50)); // centred on the window: 100 overhang on each side
  scroll->addSublayer(wide);
  // The wide layer spans -100 to 200 in the scroll layer, and the window shows 0 to 100 of that.
  // In the wide layer's own coordinates this is 100 to 200.
  EXPECT_EQ(wide->visibleRect(), QRectF(100, 0, 100, 100));
  scroll->scrollToRect(QRectF(80, 0, 100, 100));
  EXPECT_EQ(scroll->bounds().topLeft(), QPointF(80, 0));
  EXPECT_EQ(wide->visibleRect(), QRectF(180, 0, 100, 100));
  // Scrolling to a small rectangle moves only as far as needed to show it.
  scroll->scrollToPoint(QPointF(0, 0));
  // The rectangle ends at x = 130 and the window at 100, so the window moves right by 30.
  // Vertically 10 to 20 is already in view, so y stays 0.
  scroll->scrollToRect(QRectF(120, 10, 10, 10));
  EXPECT_EQ(scroll->bounds().topLeft(), QPointF(30, 0));
  scroll->setScrollMode(ScrollMode::Vertically);
  // In vertical mode the x of the request is dropped: 30 remains from the previous scroll and only
  // y becomes 7.
  scroll->scrollToPoint(QPointF(50, 7));
  EXPECT_EQ(scroll->bounds().topLeft(), QPointF(30, 7));
  EXPECT_EQ(named("alone")->visibleRect(), QRectF());
}

// Sublayers are tried from the top down and the deepest layer under the point wins. A layer is
// returned itself only when none of its sublayers is hit.
TEST(LayerTreeTest, HitTestFindsTheTopmostVisibleLayer) {
  auto root = named("root");
  root->setFrame(QRectF(0, 0, 100, 100)); // hit points are given in the superlayer's space
  auto below = named("below");
  below->setFrame(QRectF(0, 0, 60, 60));
  auto above = named("above");
  above->setFrame(QRectF(40, 40, 60, 60));
  auto inner = named("inner");
  inner->setFrame(QRectF(0, 0, 10, 10));
  above->addSublayer(inner);
  root->addSublayer(below);
  root->addSublayer(above);

  EXPECT_EQ(root->hitTest(QPointF(10, 10)), below.get());
  // In above's space this point is (10, 10), exactly the far corner of inner, so the test also
  // fixes that a far edge counts as inside.
  EXPECT_EQ(root->hitTest(QPointF(50, 50)), inner.get());
  EXPECT_EQ(root->hitTest(QPointF(55, 55)), above.get());
  // Hiding a layer takes its sublayers out of the hit test too, so inner no longer answers at (50,
  // 50).
  above->setHidden(true);
  EXPECT_EQ(root->hitTest(QPointF(50, 50)), below.get());
  EXPECT_EQ(root->hitTest(QPointF(90, 90)), root.get());
  EXPECT_EQ(root->hitTest(QPointF(150, 50)), nullptr);
}

// The mask names the parts that absorb a change of the superlayer's size. Layers must be attached
// before the bounds change, as the change itself moves them, with no layout pass in between.
TEST(LayerTreeTest, AutoresizingFollowsTheSuperlayer) {
  auto root = named("root");
  root->setBounds(QRectF(0, 0, 100, 100));
  auto stretch = named("stretch");
  stretch->setFrame(QRectF(10, 10, 80, 20));
  stretch->setAutoresizingMask(LayerWidthSizable | LayerMaxYMargin);
  auto corner = named("corner");
  corner->setFrame(QRectF(80, 80, 10, 10));
  corner->setAutoresizingMask(LayerMinXMargin | LayerMinYMargin);
  auto fixed = named("fixed");
  fixed->setFrame(QRectF(5, 5, 10, 10));
  root->addSublayer(stretch);
  root->addSublayer(corner);
  root->addSublayer(fixed);

  // The superlayer grows by 100 x 50. The width of stretch takes the 100 and its upper margin the
  // 50, so y stays 10. For corner the left and lower margins grow, giving 80 + 100 and 80 + 50.
  root->setBounds(QRectF(0, 0, 200, 150));
  EXPECT_EQ(stretch->frame(), QRectF(10, 10, 180, 20));
  EXPECT_EQ(corner->frame(), QRectF(180, 130, 10, 10));
  EXPECT_EQ(fixed->frame(), QRectF(5, 5, 10, 10));
}

TEST(LayerTreeTest, ConstraintsResolveTwoEdgesIntoASizeAndIgnoreUnknownSources) {
  auto root = named("root");
  root->setBounds(QRectF(0, 0, 300, 200));
  root->setLayoutManager(ConstraintLayoutManager::layoutManager());
  using A = LayerConstraintAttribute;
  const QString &super = LayerConstraint::superlayerName;
  auto band = named("band");
  // 30 high, centred vertically, full width less 10 on each side.
  band->setConstraints({LayerConstraint::make(A::MinX, super, 10), LayerConstraint::make(A::MaxX, super, -10),
                        LayerConstraint::make(A::MinY, super, A::MidY, 1, -15),
                        LayerConstraint::make(A::MaxY, super, A::MidY, 1, 15)});
  auto lost = named("lost");
  lost->setFrame(QRectF(1, 2, 3, 4));
  lost->setConstraints({LayerConstraint::make(A::MinX, "nobody", 50)});
  // Two siblings that depend on each other settle without looping.
  auto ping = named("ping");
  auto pong = named("pong");
  // Each of the two wants to start where the other ends, which no placement can satisfy. Their
  // frames are not checked; the point is that the layout pass returns.
  ping->setConstraints({LayerConstraint::make(A::MinX, "pong", A::MaxX)});
  pong->setConstraints({LayerConstraint::make(A::MinX, "ping", A::MaxX)});
  for (const LayerPtr &l : {band, lost, ping, pong}) {
    root->addSublayer(l);
  }
  // Layout runs in this call, so the frames are read after it. For band, x runs from 10 to 300 -
  // 10 = 290 and y from 100 - 15 to 100 + 15, which gives 280 x 30 at (10, 85).
  root->prepareForRendering();
  EXPECT_EQ(band->frame(), QRectF(10, 85, 280, 30));
  EXPECT_EQ(lost->frame(), QRectF(1, 2, 3, 4));

  root->setBounds(QRectF(0, 0, 100, 100));
  root->prepareForRendering();
  EXPECT_EQ(band->frame(), QRectF(10, 35, 80, 30));
}

// Counts display calls and draws a marker square, as a delegate that draws would.
class CountingDelegate : public LayerDelegate {
public:
  bool drawLayer(Layer *layer, QPainter *context) override {
    ++calls;
    lastBounds = layer->bounds();
    // The context is in the layer's y-up space, so this square lies in the bottom-left corner,
    // where the test samples (2, 2).
    context->fillRect(QRectF(0, 0, 5, 5), Qt::green);
    return true;
  }
  int calls = 0;
  QRectF lastBounds;
};

TEST(LayerTreeTest, DisplayRunsOncePerRequestAndKeepsWhatWasDrawn) {
  auto root = named("root");
  root->setBounds(QRectF(0, 0, 20, 20));
  auto layer = named("drawn");
  layer->setFrame(QRectF(0, 0, 20, 20));
  CountingDelegate delegate;
  layer->setDelegate(&delegate);
  root->addSublayer(layer);

  root->prepareForRendering();
  EXPECT_EQ(delegate.calls, 0); // nothing asked for display yet
  layer->setNeedsDisplay();
  // Requests only mark the layer, so two of them before a render lead to one drawing. renderImage
  // carries out the pending display itself.
  layer->setNeedsDisplay();
  QImage image = root->renderImage();
  EXPECT_EQ(delegate.calls, 1);
  EXPECT_TRUE(isColor(layerPixel(image, 2, 2), QColor(Qt::green)));
  image = root->renderImage(); // the drawing is kept, not redrawn
  EXPECT_EQ(delegate.calls, 1);
  EXPECT_TRUE(isColor(layerPixel(image, 2, 2), QColor(Qt::green)));

  // A size change redisplays only when asked to.
  layer->setBounds(QRectF(0, 0, 10, 10));
  root->prepareForRendering();
  EXPECT_EQ(delegate.calls, 1);
  layer->setNeedsDisplayOnBoundsChange(true);
  layer->setBounds(QRectF(0, 0, 12, 12));
  root->prepareForRendering();
  EXPECT_EQ(delegate.calls, 2);
  // The recorded bounds show that the delegate draws after the new size has taken effect.
  EXPECT_EQ(delegate.lastBounds, QRectF(0, 0, 12, 12));
}

TEST(LayerTreeTest, OpacityFadesOnlyInsideATimedTransaction) {
  auto layer = named("fading");
  layer->setOpacity(0.0F);
  EXPECT_EQ(layer->presentationOpacity(), 0.0F); // outside a transaction: at once
  {
    LayerTransaction::Scope fade(0.5);
    // The clock is read before the change, so the fade starts at this time or slightly later. The
    // tolerance below absorbs that gap. Halfway through 0.5 seconds the opacity is about 0.5, and
    // at 0.6 the fade is over.
    const double start = Layer::clockSeconds();
    layer->setOpacity(1.0F);
    EXPECT_EQ(layer->opacity(), 1.0F); // the model value changes at once
    EXPECT_NEAR(layer->presentationOpacityAt(start + 0.25), 0.5F, 0.02F);
    EXPECT_EQ(layer->presentationOpacityAt(start + 0.6), 1.0F);
    EXPECT_TRUE(layer->hasRunningAnimation());
  }
  {
    // The fade from the block above may still be running. Setting the opacity with actions
    // disabled must also end it, not just skip starting a new one.
    LayerTransaction::Scope instant(0.5, true); // actions disabled
    layer->setOpacity(0.2F);
    EXPECT_EQ(layer->presentationOpacity(), 0.2F);
    EXPECT_FALSE(layer->hasRunningAnimation());
  }
  // Nested transactions start from the outer settings and restore them.
  LayerTransaction::begin();
  LayerTransaction::setAnimationDuration(2.0);
  LayerTransaction::begin();
  EXPECT_EQ(LayerTransaction::animationDuration(), 2.0);
  // Changed in the inner transaction only, so the commit that follows brings back the outer value,
  // false. Each begin needs its commit, since the settings are reached through static calls and
  // would carry over into later code.
  LayerTransaction::setDisableActions(true);
  LayerTransaction::commit();
  EXPECT_FALSE(LayerTransaction::disableActions());
  LayerTransaction::commit();
  EXPECT_EQ(LayerTransaction::animationDuration(), 0.0);
}

TEST(LayerTreeTest, HostWidgetPaintsTheRootAndMapsViewPoints) {
  LayerHostWidget host;
  host.resize(100, 50);
  auto root = named("root");
  root->setBackgroundColor(Qt::black);
  auto marker = named("marker");
  marker->setFrame(QRectF(0, 0, 10, 10)); // bottom-left corner, y-up
  marker->setBackgroundColor(Qt::red);
  root->addSublayer(marker);
  host.setLayer(root);
  host.setWantsLayer(true);

  // Widget pixels count rows from the top, so the marker at the bottom covers rows 40 to 49 of 50.
  const QImage shot = host.grab().toImage();
  EXPECT_TRUE(isColor(shot.pixelColor(5, 45), QColor(Qt::red)));
  EXPECT_TRUE(isColor(shot.pixelColor(5, 5), QColor(Qt::black)));
  // The test never gives root a frame; the host sizes it to the widget.
  EXPECT_EQ(root->frame(), QRectF(0, 0, 100, 50));

  // Converting flips y against the widget's height: 50 - 45 = 5. Hit tests and layer conversions
  // on the host take these y-up view points, not widget points.
  EXPECT_EQ(host.viewPointFromWidgetPoint(QPointF(5, 45)), QPointF(5, 5));
  EXPECT_EQ(host.widgetPointFromViewPoint(QPointF(5, 5)), QPointF(5, 45));
  EXPECT_EQ(host.hitTestLayer(QPointF(5, 5)), marker.get());
  EXPECT_EQ(host.hitTestLayer(QPointF(50, 25)), root.get());
  EXPECT_EQ(host.convertPointToLayer(QPointF(7, 3), marker.get()), QPointF(7, 3));
  EXPECT_EQ(host.convertPointFromLayer(QPointF(5, 5), marker.get()), QPointF(5, 5));

  // The root follows the widget; a render of the whole tree has the widget's size.
  host.resize(60, 40);
  const QImage rendered = host.renderImage();
  EXPECT_EQ(rendered.size(), QSize(60, 40));
  EXPECT_TRUE(isColor(layerPixel(rendered, 5, 5), QColor(Qt::red)));

  // Without layer use switched on, nothing of the tree is painted.
  host.setWantsLayer(false);
  // The widget is now 40 high, so row 35 is where the marker would be if it were still painted.
  const QImage off = host.grab().toImage();
  EXPECT_FALSE(isColor(off.pixelColor(5, 35), QColor(Qt::red)));
}

} // namespace
