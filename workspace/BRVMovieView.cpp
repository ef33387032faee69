/*
 * Builds the layer tree that shows a movie with drawings above it, and takes it down again when
 * the view goes. Construction registers the defaults, joins the views that show files and then
 * runs awakeFromNib, which nests the player layer and the drawing canvas in a container inside the
 * scroll layer, with the hint as the scroll layer's sibling. Each layer maker also fills a field
 * that later insertions and the geometry queries dereference, so the tree must exist before they
 * are used. Destruction detaches the player from its layer before deleting it, and lets go of the
 * shown file last among the player's leftovers.
 */
#include "workspace/BRVMovieView.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/layers/ConstraintLayoutManager.h"

#include <QVariantMap>

#include <mutex>

namespace {

const QString kZoomMagnificationDelta = QStringLiteral("zoomMagnificationDelta");
const QString kColorWellColor = QStringLiteral("ColorWellColorUserDefault");
const QString kShadowTriggerValue = QStringLiteral("ShadowTriggerValueUserDefault");

// Pins all four edges to the superlayer, so the layer follows its size. This relies on the
// superlayer having a constraint layout manager, as the root has.
std::vector<LayerConstraint> fillSuperlayer() {
  using A = LayerConstraintAttribute;
  const QString &super = LayerConstraint::superlayerName;
  return {LayerConstraint::make(A::MinX, super), LayerConstraint::make(A::MaxX, super),
          LayerConstraint::make(A::MinY, super), LayerConstraint::make(A::MaxY, super)};
}

} // namespace

const QColor &BRVMovieView::black() {
  static const QColor color = QColor::fromRgbF(0, 0, 0, 1);
  return color;
}

const QColor &BRVMovieView::white() {
  static const QColor color = QColor::fromRgbF(1, 1, 1, 1);
  return color;
}

const QColor &BRVMovieView::overlayBackground() {
  static const QColor color = QColor::fromRgbF(0.1F, 0.1F, 0.1F, 0.6F);
  return color;
}

void BRVMovieView::initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    UserDefaults::standardUserDefaults()->registerDefaults({
        {kColorWellColor, UserDefaults::colorData(QColor::fromRgbF(1, 0, 0, 1))},
        {kShadowTriggerValue, 0.3F},
    });
  });
}

BRVMovieView::BRVMovieView(QWidget *parent) : LayerHostWidget(parent) {
  initialize();
  // The tree is black wherever nothing covers it: no background needs painting under it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  joinShownFiles();
  awakeFromNib();
}

BRVMovieView::~BRVMovieView() {
  // Comes before letGoOfFile, which keeps a file as long as some view shows it; this view should
  // no longer count by then.
  leaveShownFiles();
  // Copied before resetPlayerState and used after it, so letting go of the file does not depend on
  // what the reset leaves in the URL.
  const QString shown = _movieURL.toLocalFile();
  NotificationCenter::defaultCenter()->removeObserver(this);
  if (_player) {
    // The layer must drop the player before the delete, or it would be left pointing at a
    // destroyed object.
    _playerLayer->setPlayer(nullptr);
    delete _player.data();
  }
  resetPlayerState();
  setOverlayTimer(nullptr);
  letGoOfFile(shown);
  // The layers outlive the view only if someone else holds them; they must not call back into it.
  if (_scrollLayer) {
    _scrollLayer->setDelegate(nullptr);
  }
}

void BRVMovieView::awakeFromNib() {
  // The constructor has already been through here, so a further call must not build a second tree
  // or subscribe twice.
  if (_awake) {
    return;
  }
  _awake = true;
  // The palette subscriptions and the drag types are set up by the drawing and drop code of the view
  // beside their handlers.
  subscribeToLibraryNotifications();

  auto root = Layer::make<BRVLayer>();
  root->setName(QStringLiteral("viewLayer"));
  root->setBackgroundColor(black());
  root->setLayoutManager(ConstraintLayoutManager::layoutManager());
  setLayer(root);
  setWantsLayer(true);

  // Order matters: createScrollLayer fills _scrollLayer, which the container is then inserted
  // into, and the container's field is needed in turn for the player layer and canvas. Among
  // siblings the higher index lies on top, so the hint covers the scroll layer and the drawings
  // cover the movie.
  root->insertSublayer(createScrollLayer(), 0);
  root->insertSublayer(createHintLayer(), 1);
  _scrollLayer->insertSublayer(createMovieAndDrawingLayerContainer(), 0);
  _movieAndDrawingContainerLayer->insertSublayer(createplayerLayer(), 0);
  _movieAndDrawingContainerLayer->insertSublayer(createDrawingCanvasLayer(), 1);

  prepareBlackAndWhiteFilter();
  setUpDrawingInput();

  root->setNeedsDisplay();
  _scrollLayer->setNeedsDisplay();
  _movieAndDrawingContainerLayer->setNeedsDisplay();
  _playerLayer->setNeedsDisplay();

  updateHintLayerForCurrentAppearance();
  // Hover events for the overlay bars; drops of files, image data, paths and library videos.
  setMouseTracking(true);
  setAcceptDrops(true);

  _zoomLevels = {-1, 0, 150, 200, 250};
  // Selects the second entry, 0, as the starting level.
  _zoomLevelIndex = 1;
  _magnificationTotal = 0;
  const float delta = UserDefaults::standardUserDefaults()->floatForKey(kZoomMagnificationDelta);
  // A stored delta of zero or less is replaced by 0.5, so the step is always positive; a stored
  // 0.25 is used as it is.
  _magnificationDelta = delta > 0 ? delta : 0.5;
}

std::shared_ptr<BRVScrollLayer> BRVMovieView::createScrollLayer() {
  auto scroll = Layer::make<BRVScrollLayer>();
  scroll->setName(QStringLiteral("theScrollLayer"));
  scroll->setLayoutManager(ConstraintLayoutManager::layoutManager());
  scroll->setConstraints(fillSuperlayer());
  scroll->setFrame(QRectF(0, 0, width(), height()));
  scroll->setDelegate(this);
  // A resize thus marks the layer for display, which reaches drawLayer through the delegate and
  // fits the movie to the new size.
  scroll->setNeedsDisplayOnBoundsChange(true);
  scroll->setBackgroundColor(black());
  _scrollLayer = scroll;
  return scroll;
}

// Unlike the scroll and hint layers, the container gets no constraints: the layout pass places it,
// and it may grow larger than the view when zoomed.
std::shared_ptr<BRVContainerLayer> BRVMovieView::createMovieAndDrawingLayerContainer() {
  auto container = Layer::make<BRVContainerLayer>();
  container->setName(QStringLiteral("theContainerLayer"));
  container->setLayoutManager(ConstraintLayoutManager::layoutManager());
  container->setBackgroundColor(black());
  _movieAndDrawingContainerLayer = container;
  return container;
}

std::shared_ptr<BRVAVPlayerLayer> BRVMovieView::createplayerLayer() {
  auto player = Layer::make<BRVAVPlayerLayer>();
  player->setName(QStringLiteral("theplayerLayer"));
  player->setBackgroundColor(black());
  _playerLayer = player;
  return player;
}

// No background colour is set here, unlike on the layers beneath, so that the movie shows through
// between the drawings.
std::shared_ptr<BRVLayer> BRVMovieView::createDrawingCanvasLayer() {
  auto canvas = Layer::make<BRVLayer>();
  canvas->setName(QStringLiteral("theDrawingLayer"));
  _drawingCanvasLayer = canvas;
  return canvas;
}

std::shared_ptr<BRVLayer> BRVMovieView::createHintLayer() {
  auto hint = Layer::make<BRVLayer>();
  hint->setName(QStringLiteral("theHintLayer"));
  hint->setConstraints(fillSuperlayer());
  hint->setContentsGravity(ContentsGravity::ResizeAspectFill);
  hint->setLayoutManager(ConstraintLayoutManager::layoutManager());
  _hintLayer = hint;
  return hint;
}

// Keeps a plain pointer without taking ownership, so the video must outlive its use here. The
// display is not updated; that is up to the caller.
void BRVMovieView::setVideoMO(BRVCDVideo *video) {
  _videoMO = video;
}

// hasContent depends on this field alone: a null asset makes the view count as empty.
void BRVMovieView::setAsset(const AssetPtr &asset) {
  _asset = asset;
}

QRectF BRVMovieView::visibleMovieRect() const {
  return _playerLayer->visibleRect();
}

QRectF BRVMovieView::movieBounds() const {
  return _playerLayer->bounds();
}

QPointF BRVMovieView::originPointInWindow() const {
  const QWidget *top = window();
  const QPoint bottomLeft = mapTo(top, QPoint(0, height()));
  // Qt measures y downwards from the top, so it is turned round: in a window 800 high, a view
  // whose bottom edge is 700 below the top has its origin at y 100.
  return QPointF(bottomLeft.x(), top->height() - bottomLeft.y());
}
