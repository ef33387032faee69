#pragma once

#include "platform/layers/Layer.h"

#include <QFont>

enum class TextAlignment { Natural = 0, Left = 1, Right = 2, Center = 3, Justified = 4 };

// Draws a string from the top of its bounds in one font, size and colour. Defaults: the system font
// at 36 points, opaque white, natural alignment, no wrapping. Its preferred frame size is the size
// the text needs, which a constraint layout gives it when no constraint sizes it.
class TextLayer : public Layer {
public:
  TextLayer();

  QString string() const { return _string; }
  void setString(const QString &string);
  // The family, weight and style; the size comes from fontSize.
  QFont font() const { return _font; }
  void setFont(const QFont &font);
  double fontSize() const { return _fontSize; }
  void setFontSize(double size);
  QColor foregroundColor() const { return _foregroundColor; }
  void setForegroundColor(const QColor &color);
  TextAlignment alignmentMode() const { return _alignment; }
  void setAlignmentMode(TextAlignment alignment);
  bool isWrapped() const { return _wrapped; }
  void setWrapped(bool wrapped);

  // The font as drawn: family and style of font() at fontSize (one point is one layer unit).
  QFont effectiveFont() const;
  // The size the text needs.
  QSizeF textSize() const;
  QSizeF preferredFrameSize() const override;

protected:
  void paintContents(QPainter &painter, double opacity) const override;

private:
  int alignmentFlags() const;

  QString _string;
  QFont _font;
  double _fontSize = 36.0;
  QColor _foregroundColor{Qt::white};
  TextAlignment _alignment = TextAlignment::Natural;
  bool _wrapped = false;
};
