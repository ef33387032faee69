/*
 * Paints a layer tree with QPainter, into a painter that is handed in or into an image. paintTree
 * draws a layer and then recurses into its sublayers, handing down the multiplied opacity and a
 * single clock reading, so that fades across the tree are taken at the same instant. The image
 * functions run layout and display first; renderInContext does not, so its caller must have done
 * so.
 */
#include "platform/layers/Layer.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QPainterPath roundedBounds(const QRectF &rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

} // namespace

void Layer::drawImageUpright(QPainter &painter, const QRectF &target, const QImage &image) {
  // The tree is y-up; image rows run downwards. Mirror about the target's middle line.
  const QTransform saved = painter.worldTransform();
  // Together these map y to top + bottom - y: for a target from 10 to 30, 10 and 30 change places
  // and the image stays within the target.
  painter.translate(0, target.top() + target.bottom());
  painter.scale(1, -1);
  painter.drawImage(target, image);
  painter.setWorldTransform(saved);
}

void Layer::paintContents(QPainter &painter, double opacity) const {
  (void)painter;
  (void)opacity;
}

void Layer::paintShadow(QPainter &painter, double opacity) const {
  QColor color = _shadowColor;
  // The three alphas multiply: an opaque colour with shadow opacity 0.5 in a layer at 0.5 gives
  // 0.25, and the soft copy half of that.
  color.setAlphaF(color.alphaF() * _shadowOpacity * opacity);
  const QRectF rect = _bounds.translated(_shadowOffset);
  painter.setPen(Qt::NoPen);
  if (_shadowRadius > 0) {
    // A soft edge: a wider, fainter copy under the sharp one stands in for the blur.
    QColor soft = color;
    soft.setAlphaF(color.alphaF() * 0.5);
    painter.setBrush(soft);
    const double r = _shadowRadius;
    // With radius 4 the soft copy reaches 2 beyond the sharp one on each side, its corners rounded
    // by 2 more.
    painter.drawPath(roundedBounds(rect.adjusted(-r / 2, -r / 2, r / 2, r / 2), _cornerRadius + r / 2));
  }
  painter.setBrush(color);
  painter.drawPath(roundedBounds(rect, _cornerRadius));
}

void Layer::paintTree(QPainter &painter, double inheritedOpacity, double now) const {
  if (_hidden) {
    return;
  }
  const double opacity = inheritedOpacity * presentationOpacityAt(now);
  if (opacity <= 0.0) {
    return;
  }
  painter.save();
  // The clip covers all that follows, sublayers and shadow included, until the restore at the end.
  if (_masksToBounds) {
    if (_cornerRadius > 0) {
      painter.setClipPath(roundedBounds(_bounds, _cornerRadius), Qt::IntersectClip);
    } else {
      painter.setClipRect(_bounds, Qt::IntersectClip);
    }
  }
  if (_shadowOpacity > 0 && _backgroundColor.isValid() && _backgroundColor.alpha() > 0) {
    paintShadow(painter, opacity);
  }
  if (_backgroundColor.isValid() && _backgroundColor.alpha() > 0) {
    QColor color = _backgroundColor;
    color.setAlphaF(color.alphaF() * opacity);
    if (_cornerRadius > 0) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawPath(roundedBounds(_bounds, _cornerRadius));
    } else {
      painter.fillRect(_bounds, color);
    }
  }
  if (!_contents.isNull()) {
    const QImage image = filteredImage(_contents);
    // An image 200 pixels wide with contents scale 2 counts as 100 wide.
    const QSizeF pointSize(image.width() / _contentsScale, image.height() / _contentsScale);
    painter.setOpacity(opacity);
    painter.save();
    painter.setClipRect(_bounds, Qt::IntersectClip);
    drawImageUpright(painter, rectForGravity(pointSize, _bounds, _contentsGravity), image);
    painter.restore();
    // Back to 1, because later fills carry the opacity in their colour and would otherwise be
    // faded twice.
    painter.setOpacity(1.0);
  }
  if (_hasDrawing) {
    painter.setOpacity(opacity);
    painter.save();
    painter.setClipRect(_bounds, Qt::IntersectClip);
    painter.drawPicture(0, 0, _drawing);
    painter.restore();
    painter.setOpacity(1.0);
  }
  paintContents(painter, opacity);
  for (const LayerPtr &sub : _sublayers) {
    if (sub->_hidden) {
      continue;
    }
    const QTransform saved = painter.worldTransform();
    // The left factor applies first: sublayer coordinates to this layer's, then on to the device.
    painter.setWorldTransform(sub->transformToSuperlayer() * saved);
    sub->paintTree(painter, opacity, now);
    painter.setWorldTransform(saved);
  }
  if (_borderWidth > 0 && _borderColor.isValid() && _borderColor.alpha() > 0) {
    QColor color = _borderColor;
    color.setAlphaF(color.alphaF() * opacity);
    QPen pen(color, _borderWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The border lies inside the bounds.
    const double inset = _borderWidth / 2;
    // The pen straddles its path, so the path moves in by half the width: a border of 4 runs 2
    // inside the edge and covers 0 to 4. A corner radius of 10 then becomes 8, which keeps the
    // outer edge at 10.
    const QRectF rect = _bounds.adjusted(inset, inset, -inset, -inset);
    if (_cornerRadius > 0) {
      const double r = std::max(0.0, _cornerRadius - inset);
      painter.drawRoundedRect(rect, r, r);
    } else {
      painter.drawRect(rect);
    }
  }
  painter.restore();
}

void Layer::renderInContext(QPainter &painter) const {
  paintTree(painter, 1.0, clockSeconds());
}

// Paints in the layer's own bounds, without its place in a superlayer. Sizes round up, so 100.5 at
// scale 1 gives 101 pixels. An empty size gives a null image, yet layout and display still run.
QImage Layer::renderImage(double scale, QImage::Format format) {
  const QSize size(static_cast<int>(std::ceil(_bounds.width() * scale)),
                   static_cast<int>(std::ceil(_bounds.height() * scale)));
  if (size.isEmpty()) {
    prepareForRendering();
    return {};
  }
  QImage image(size, format);
  // A new QImage has undefined pixels, and the tree need not cover them all.
  image.fill(Qt::transparent);
  renderIntoImage(image, scale);
  return image;
}

void Layer::renderIntoImage(QImage &image, double scale) {
  prepareForRendering();
  if (image.isNull()) {
    return;
  }
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
  // The last call acts on a point first: bounds origin to zero, then scale and flip, then down by
  // the image height. With bounds from y 10 to 60 at scale 2, y 10 lands on 100, the bottom edge,
  // and y 60 on 0.
  painter.translate(0, image.height());
  painter.scale(scale, -scale);
  painter.translate(-_bounds.x(), -_bounds.y());
  renderInContext(painter);
}
