/*
 * Keeps one watermark view placed, sized and visible over its parent pane according to the model.
 * The manager recomputes the layout at construction, when the parent is resized and when the model
 * announces a change, while the pixels are handed over only at construction and on an image
 * change. The view paints the image inside a square box, pushed toward the chosen corner. Layout
 * is calculated with y up and converted to widget coordinates at the end.
 */
#include "workspace/WatermarkViewLayoutManager.h"

#include "workspace/WatermarkModel.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kInset = 10;

// Decides which pane shows the watermark: location 2, bottom left, is served by leftPlayer and by
// no other mode. A location outside 0 to 3 is served by none.
bool servesLocation(WatermarkViewLayoutMode mode, qint64 location) {
  const auto corner = WatermarkLocation(location);
  if (mode == WatermarkViewLayoutMode::leftPlayer) {
    return corner == WatermarkLocation::topLeft || corner == WatermarkLocation::bottomLeft;
  }
  return corner == WatermarkLocation::topRight || corner == WatermarkLocation::bottomRight;
}

} // namespace

// ---- WatermarkImageView ----

WatermarkImageView::WatermarkImageView(QWidget *parent) : QWidget(parent) {
  // A logo on the picture: clicks and drags go to the movie view below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

void WatermarkImageView::setImage(const QImage &image) {
  _image = image;
  update();
}

void WatermarkImageView::setOpacity(double opacity) {
  _opacity = opacity;
  update();
}

void WatermarkImageView::setImageAlignment(Qt::Alignment alignment) {
  _imageAlignment = alignment;
  update();
}

// Fits the image into the view with its proportions kept and pushes the spare room away from the
// corner. A 200 by 100 image in a 100 by 100 view becomes 100 by 50, at y 50 when aligned to the
// bottom.
QRectF WatermarkImageView::imageRect() const {
  if (_image.isNull() || width() <= 0 || height() <= 0) {
    return {};
  }
  const QSizeF size = QSizeF(_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
  const double x = (_imageAlignment & Qt::AlignLeft) ? 0 : double(width()) - size.width();
  const double y = (_imageAlignment & Qt::AlignTop) ? 0 : double(height()) - size.height();
  return {QPointF(x, y), size};
}

void WatermarkImageView::paintEvent(QPaintEvent *) {
  const QRectF target = imageRect();
  if (target.isEmpty()) {
    return;
  }
  QPainter painter(this);
  painter.setOpacity(_opacity);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, _image);
}

// ---- WatermarkViewLayoutManager ----

WatermarkViewLayoutManager::WatermarkViewLayoutManager(WatermarkImageView *managing, QWidget *in,
                                                       WatermarkViewLayoutMode layoutMode,
                                                       WatermarkModel *model)
    : _model(model ? model : WatermarkModel::sharedWatermarkModel()), _watermarkView(managing),
      _parentView(in), _mode(layoutMode) {
  // The pane's resizing is seen through an event filter, so the pane needs no knowledge of the
  // watermark.
  if (_parentView) {
    _parentView->installEventFilter(this);
  }
  layoutWatermark();
  if (_watermarkView) {
    _watermarkView->setImage(_model->currentWatermarkImage());
  }
  NotificationCenter *center = NotificationCenter::defaultCenter();
  _watermarkSettingsObserver = center->addScopedObserver(
      this, WatermarkSettingsChangedNotification, {}, [this](const Notification &) { layoutWatermark(); },
      NotificationDelivery::Main);
  _watermarkImageObserver = center->addScopedObserver(
      this, WatermarkImageChangedNotification, {},
      [this](const Notification &) {
        // A first image also changes visibility, since the view stays hidden while the model has
        // none.
        layoutWatermark();
        if (_watermarkView) {
          _watermarkView->setImage(_model->currentWatermarkImage());
        }
      },
      NotificationDelivery::Main);
}

WatermarkViewLayoutManager::~WatermarkViewLayoutManager() {
  if (_parentView) {
    _parentView->removeEventFilter(this);
  }
}

bool WatermarkViewLayoutManager::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _parentView && event->type() == QEvent::Resize) {
    layoutWatermark();
  }
  // The base implementation returns false, so the parent still receives its own resize event.
  return QObject::eventFilter(watched, event);
}

void WatermarkViewLayoutManager::layoutWatermark() {
  if (!_watermarkView || !_parentView) {
    return;
  }
  const qint64 location = _model->watermarkLocation();
  const bool visible =
      !_model->currentWatermarkImage().isNull() && _model->showWatermark() && servesLocation(_mode, location);
  const double opacity = double(_model->watermarkOpacityPercent() / 100.0F);
  // The setter schedules a repaint, so it is called only for a real change. A percentage of 50
  // becomes 0.5.
  if (_watermarkView->opacity() != opacity) {
    _watermarkView->setOpacity(opacity);
  }
  // Equal values mean the state is wrong: hidden though it should show, or the reverse. isHidden()
  // reflects the view's own flag, whereas isVisible() would also be false under a hidden parent.
  if (_watermarkView->isHidden() == visible) {
    _watermarkView->setHidden(!visible);
  }
  // The parent's bounds inset by 10 points, y up. One under 20 points has nothing left to place the
  // box in: the view keeps its frame.
  const QRectF bounds(0, 0, _parentView->width(), _parentView->height());
  // For a 640 by 360 parent this is 620 by 340 starting at (10, 10). With y up, r.top() is the
  // lower edge on screen and r.bottom() the upper one.
  const QRectF r = bounds.adjusted(kInset, kInset, -kInset, -kInset);
  if (r.width() < 0 || r.height() < 0) {
    return;
  }
  // The box is square and its side depends on the height alone: 50 percent of 340 is 170. The
  // lower bound catches a negative percentage loaded from the defaults, which the model does not
  // clamp on loading.
  const double side = std::max(0.0, r.height() * (_model->watermarkVerticalScalePercent() / 100.0));
  QPointF origin;
  Qt::Alignment alignment;
  switch (WatermarkLocation(location)) {
  case WatermarkLocation::topLeft:
    origin = {r.left(), r.bottom() - side};
    alignment = Qt::AlignLeft | Qt::AlignTop;
    break;
  case WatermarkLocation::topRight:
    origin = {r.right() - side, r.bottom() - side};
    alignment = Qt::AlignRight | Qt::AlignTop;
    break;
  case WatermarkLocation::bottomLeft:
    origin = {r.left(), r.top()};
    alignment = Qt::AlignLeft | Qt::AlignBottom;
    break;
  // An unknown location is laid out here as well, although servesLocation() keeps it hidden.
  case WatermarkLocation::bottomRight:
  default:
    origin = {r.right() - side, r.top()};
    alignment = Qt::AlignRight | Qt::AlignBottom;
    break;
  }
  const QRectF frame(origin, QSizeF(side, side));
  // An unchanged frame is not applied again, and a non-finite origin is neither remembered nor
  // passed to the widget.
  if (frame != _watermarkFrame && std::isfinite(origin.x()) && std::isfinite(origin.y())) {
    _watermarkFrame = frame;
    // Into the widget's y-down coordinates.
    const double top = bounds.height() - frame.y() - frame.height();
    // In the 640 by 360 example at 50 percent, bottom right has its origin at (460, 10), so top is
    // 360 - 10 - 170 = 180 and 10 points remain below the box.
    _watermarkView->setGeometry(QRectF(frame.x(), top, side, side).toAlignedRect());
  }
  // The box is square but the image may not be, so the alignment is what brings the image itself
  // against the corner.
  if (_watermarkView->imageAlignment() != alignment) {
    _watermarkView->setImageAlignment(alignment);
  }
}
