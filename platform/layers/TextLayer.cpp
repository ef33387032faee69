/*
 * Measures and draws a string with Qt's text layout inside a y-up layer. Both textSize and
 * paintContents take their font from effectiveFont and their layout from alignmentFlags, so
 * measured and drawn text agree as long as style changes are made there. The setters ask for a
 * redraw, and setString also asks the parent for a new layout.
 */
#include "platform/layers/TextLayer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

TextLayer::TextLayer() = default;

void TextLayer::setString(const QString &string) {
  _string = string;
  setNeedsRedraw();
  if (superlayer()) {
    superlayer()->setNeedsLayout(); // the preferred size changed
  }
}

void TextLayer::setFont(const QFont &font) {
  _font = font;
  setNeedsRedraw();
}

void TextLayer::setFontSize(double size) {
  _fontSize = size;
  setNeedsRedraw();
}

void TextLayer::setForegroundColor(const QColor &color) {
  _foregroundColor = color;
  setNeedsRedraw();
}

void TextLayer::setAlignmentMode(TextAlignment alignment) {
  _alignment = alignment;
  setNeedsRedraw();
}

void TextLayer::setWrapped(bool wrapped) {
  _wrapped = wrapped;
  setNeedsRedraw();
}

QFont TextLayer::effectiveFont() const {
  QFont font = _font;
  // Pixel sizes keep the text the same on every device, whatever its dots per inch.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(_fontSize))));
  return font;
}

int TextLayer::alignmentFlags() const {
  int flags = Qt::AlignTop;
  switch (_alignment) {
  case TextAlignment::Natural:
  case TextAlignment::Left:
    flags |= Qt::AlignLeft;
    break;
  case TextAlignment::Right:
    flags |= Qt::AlignRight;
    break;
  case TextAlignment::Center:
    flags |= Qt::AlignHCenter;
    break;
  case TextAlignment::Justified:
    flags |= Qt::AlignJustify;
    break;
  }
  if (_wrapped) {
    flags |= Qt::TextWordWrap;
  }
  return flags;
}

QSizeF TextLayer::textSize() const {
  if (_string.isEmpty()) {
    return {0, 0};
  }
  const QFontMetricsF metrics(effectiveFont());
  // The 1e6 extents stand for no limit. Wrapped text is measured against the present bounds width,
  // so its height depends on the width set before the call.
  const QRectF rect =
      _wrapped ? metrics.boundingRect(QRectF(0, 0, bounds().width(), 1e6), alignmentFlags(), _string)
               : metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), alignmentFlags(), _string);
  // Rounds up so that a width of 80.2 asks for 81 and the text is not cut short.
  return QSizeF(std::ceil(rect.width()), std::ceil(rect.height()));
}

QSizeF TextLayer::preferredFrameSize() const {
  return textSize();
}

void TextLayer::paintContents(QPainter &painter, double opacity) const {
  if (_string.isEmpty()) {
    return;
  }
  const QRectF b = bounds();
  const QTransform saved = painter.worldTransform();
  // Text runs downwards: flip the bounds once, so the text starts at the top (larger y) edge.
  painter.translate(0, b.top() + b.bottom());
  // For bounds from y 10 to 30, the two steps map y to 40 - y: the rectangle covers itself, and
  // its edge at 10 lands on 30.
  painter.scale(1, -1);
  painter.setFont(effectiveFont());
  const int flags = alignmentFlags();
  if (shadowOpacity() > 0) {
    QColor shadow = shadowColor();
    shadow.setAlphaF(shadow.alphaF() * shadowOpacity() * opacity);
    painter.setPen(shadow);
    // The offset is y-up; the text space here runs downwards.
    painter.drawText(b.translated(shadowOffset().x(), -shadowOffset().y()), flags, _string);
  }
  QColor color = _foregroundColor;
  color.setAlphaF(color.alphaF() * opacity);
  painter.setPen(color);
  painter.drawText(b, flags, _string);
  painter.setWorldTransform(saved);
}
