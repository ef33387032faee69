/*
 * Draws the workspace's small views by hand and lays out the bottom overlay bar. The setters store
 * a value and schedule a repaint, and the paint handlers work out colours, sizes and positions
 * from the stored values and the current widget size. The image label is the exception: it builds
 * a new pixmap at once and lets QLabel draw it. The bottom bar does not create its controls; it
 * places the ones assigned to its public pointers whenever it is resized.
 */
#include "workspace/BRVCustomViews.h"

#include "shell/window/MainWindowController.h"
#include "workspace/BRVWorkspaceImages.h"
#include "workspace/ColorBRVExtensions.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

namespace {

// Shared by the text box and the overlay bars, so both keep the same grey.
const QColor &overlayGrey() {
  static const QColor color = QColor::fromRgbF(0.2F, 0.2F, 0.2F, 0.8F);
  return color;
}

} // namespace

// At 1 or more the effect is removed, and Qt deletes it, so an opaque view is painted directly
// without the detour through an effect. Below 1 an opacity effect already on the view is reused;
// an effect of another kind is replaced, since a widget holds only one.
void BRVSetAlphaValue(QWidget *view, double alpha) {
  if (alpha >= 1.0) {
    view->setGraphicsEffect(nullptr);
    return;
  }
  auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(view);
    view->setGraphicsEffect(effect);
  }
  effect->setOpacity(alpha);
}

// Without an opacity effect the view counts as opaque, which matches how BRVSetAlphaValue stores
// 1.
double BRVAlphaValue(const QWidget *view) {
  const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(view->graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

BRVMoviePlayerToolbar::BRVMoviePlayerToolbar(QWidget *parent) : QWidget(parent) {
  // The callback holds a guarded pointer, which becomes null when the toolbar is destroyed, and so
  // does not touch a deleted widget.
  QPointer<BRVMoviePlayerToolbar> self(this);
  _redrawObserver = NotificationCenter::defaultCenter()->addScopedObserver(
      this, CustomViewsNeedRedrawingNotification, {}, [self](const Notification &) {
        if (self) {
          self->update();
        }
      });
}

void BRVMoviePlayerToolbar::paintEvent(QPaintEvent *) {
  // The colours are asked for at each paint, so a repaint is enough to follow a change of window
  // state or appearance.
  const auto [top, bottom] = ColorBRVExtensions::movieAreaToolbarColors(
      BRVWorkspaceImages::windowHasActiveLook(this), BRVWorkspaceImages::appearanceIsDark());
  QPainter painter(this);
  // From the top edge down to the bottom edge, over the whole bounds.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  painter.fillRect(rect(), gradient);
}

BRVCountdownOverlayView::BRVCountdownOverlayView(QWidget *parent) : QWidget(parent) {
  _textFont = font();
  _textFont.setBold(true);
  _textFont.setPixelSize(40);
  setAttribute(Qt::WA_TranslucentBackground);
}

void BRVCountdownOverlayView::setCurrentNumber(const QString &number) {
  _currentNumber = number;
  update();
}

// One digit, or none, keeps the fixed circle. A longer text sets the size itself: a "10" that is
// 50 wide gives 70. Nothing limits the result to the widget's size.
double BRVCountdownOverlayView::circleDiameter() const {
  if (_currentNumber.size() < 2) {
    return 64;
  }
  return QFontMetricsF(_textFont).horizontalAdvance(_currentNumber) + 20;
}

void BRVCountdownOverlayView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double diameter = circleDiameter();
  const QRectF circle((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter);
  painter.setPen(QPen(Qt::white, 3));
  painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.5F));
  painter.drawEllipse(circle);
  if (_currentNumber.isEmpty()) {
    return;
  }
  const double textHeight = QFontMetricsF(_textFont).height();
  painter.setFont(_textFont);
  painter.setPen(Qt::white);
  // The text is top-aligned, so the rectangle's top alone centres it vertically: in a view 100
  // high, text 48 high starts at 26 - 1 = 25. The rectangle is as wide as the circle, which
  // centres the text horizontally, one point to the right.
  painter.drawText(QRectF((width() - diameter) / 2 + 1, (height() - textHeight) / 2 - 1, diameter, diameter),
                   Qt::AlignHCenter | Qt::AlignTop, _currentNumber);
}

TintableImageView::TintableImageView(QWidget *parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
}

void TintableImageView::setTintColor(const std::optional<QColor> &color) {
  _tintColor = color;
  refresh();
}

void TintableImageView::setImage(const QImage &image) {
  _image = image;
  refresh();
}

// Tinting starts from the untinted _image each time, so a new tint replaces the last one instead
// of adding to it, and clearing the tint brings the original back.
void TintableImageView::refresh() {
  const QImage shown = _tintColor ? BRVWorkspaceImages::tintedImage(_image, *_tintColor) : _image;
  setPixmap(QPixmap::fromImage(shown));
}

TintableButton::TintableButton(QWidget *parent) : QToolButton(parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

void TintableButton::setTintColor(const std::optional<QColor> &color) {
  _tintColor = color;
  update();
}

void TintableButton::setImage(const QImage &image) {
  _image = image;
  // The size hint follows the image, so the layout must be told as well. The alternate image has
  // no part in the hint and needs only a repaint.
  updateGeometry();
  update();
}

void TintableButton::setAlternateImage(const QImage &image) {
  _alternateImage = image;
  update();
}

QSize TintableButton::sizeHint() const {
  return _image.isNull() ? QToolButton::sizeHint() : _image.size();
}

// Replaces QToolButton's painting entirely: only the image appears, without the style's frame,
// text or icon.
void TintableButton::paintEvent(QPaintEvent *) {
  // The alternate image is chosen before tinting, so the tint applies to the pressed picture too.
  QImage shown = isDown() && !_alternateImage.isNull() ? _alternateImage : _image;
  if (_tintColor) {
    shown = BRVWorkspaceImages::tintedImage(shown, *_tintColor);
  }
  QPainter painter(this);
  if (!isEnabled()) {
    painter.setOpacity(0.4);
  }
  // Centred at the image's own size without scaling. An image larger than the button gets a
  // negative origin and is cut off on both sides.
  const QRectF target((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0, shown.width(),
                      shown.height());
  painter.drawImage(target, shown);
}

CustomColorView::CustomColorView(QWidget *parent) : QWidget(parent) {}

void CustomColorView::setBackgroundColor(const std::optional<QColor> &color) {
  _backgroundColor = color;
  update();
}

void CustomColorView::paintEvent(QPaintEvent *event) {
  if (!_backgroundColor) {
    return;
  }
  QPainter painter(this);
  // Filling just the exposed part is enough, because the colour is the same everywhere.
  painter.fillRect(event->rect(), *_backgroundColor);
}

JQVideoTextOverlayView::JQVideoTextOverlayView(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void JQVideoTextOverlayView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(overlayGrey());
  painter.drawRoundedRect(QRectF(rect()), 4.0, 4.0);
}

BRVOverlayView::BRVOverlayView(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void BRVOverlayView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), overlayGrey());
}

BRVOverlayViewBottom::BRVOverlayViewBottom(QWidget *parent) : BRVOverlayView(parent) {}

void BRVOverlayViewBottom::resizeEvent(QResizeEvent *event) {
  BRVOverlayView::resizeEvent(event);
  resizeSubviewsWithOldSize(event->oldSize());
}

// The layout is computed from the current width alone, so repeated calls give the same result.
// Only x and width are set; each control keeps its own y and height.
void BRVOverlayViewBottom::resizeSubviewsWithOldSize(const QSize &oldSize) {
  (void)oldSize;
  QWidget *const row[] = {overlayVolumeMinImageView,  overlayVolumeSlider,    overlayVolumeMaxImageView,
                          overlayToggleLoopingButton, overlayRotateButton,    overlayZoomMinImageView,
                          overlayZoomSlider,          overlayZoomMaxImageView};
  // Nothing is placed until all eight pointers are set, so a resize while the bar is still being
  // put together does no harm.
  for (QWidget *control : row) {
    if (!control) {
      return;
    }
  }
  constexpr double kGap = 10.0;
  constexpr double kMaxSliderWidth = 200.0;
  double fixed = 0;
  for (QWidget *control : row) {
    if (control != overlayVolumeSlider && control != overlayZoomSlider) {
      fixed += control->width();
    }
  }
  // Eight controls have seven gaps between them and one at each end, hence nine. With a width of
  // 600 and 150 of fixed controls, each slider gets (600 - 90 - 150) / 2 = 180.
  const double sliderWidth = (width() - 9 * kGap - fixed) / 2;
  double x = kGap;
  double slider = sliderWidth;
  // Each capped slider frees its excess, two times in all, and half of that total goes to the
  // left. At a width of 800 with 150 fixed, 280 becomes 200 and x starts at 10 + 80 = 90, which
  // leaves 90 on the right as well.
  if (sliderWidth > kMaxSliderWidth) {
    slider = kMaxSliderWidth;
    x = kGap + (sliderWidth - kMaxSliderWidth);
  }
  for (QWidget *control : row) {
    const bool isSlider = control == overlayVolumeSlider || control == overlayZoomSlider;
    const int w = isSlider ? std::max(0, static_cast<int>(std::floor(slider))) : control->width();
    control->setGeometry(static_cast<int>(std::round(x)), control->y(), w, control->height());
    // x keeps its fraction and is rounded only for placing, so rounding errors do not add up along
    // the row.
    x += (isSlider ? slider : control->width()) + kGap;
  }
}
