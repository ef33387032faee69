/*
 * Paints the divider between the panes, with its gradient, dimple and upright text, and remembers
 * where the user left it. Painting goes from the base class's divider to the gradients, then the
 * dimple, whose height feeds the text layout. The place is saved under the autosave name when a
 * divider drag ends, as shares of the available width, and read back once, on the first resize
 * with a real width and two panes.
 */
#include "workspace/BRVSplitView.h"

#include "platform/foundation/UserDefaults.h"
#include "shell/window/MainWindowController.h"
#include "workspace/BRVWorkspaceImages.h"
#include "workspace/ColorBRVExtensions.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {

// The edges of a rectangle moved to the nearest device pixel.
QRectF alignedToDevicePixels(const QRectF &rect, double scale) {
  // At a scale of 2, 10.3 becomes 21 device pixels, or 10.5. The size is taken from the aligned
  // edges rather than rounded itself, so rectangles that share an edge still meet after alignment.
  const auto align = [scale](double value) { return std::round(value * scale) / scale; };
  const double left = align(rect.left());
  const double top = align(rect.top());
  return QRectF(left, top, align(rect.left() + rect.width()) - left, align(rect.top() + rect.height()) - top);
}

} // namespace

BRVSplitView::BRVSplitView(QWidget *parent) : SplitView(parent) {
  setDividerThickness(static_cast<int>(kDividerThickness));
  _showDividerText = true;
  // The main window gaining or losing main status, or going to or coming from the Dock, changes the
  // divider's look.
  QPointer<BRVSplitView> self(this);
  _redrawObserver = NotificationCenter::defaultCenter()->addScopedObserver(
      this, CustomViewsNeedRedrawingNotification, {}, [self](const Notification &) {
        if (self) {
          self->update();
        }
      });
}

BRVSplitView::~BRVSplitView() = default;

void BRVSplitView::setShowDividerText(bool show) {
  if (show == _showDividerText) {
    return;
  }
  _showDividerText = show;
  update();
}

QString BRVSplitView::defaultPartOne() {
  return QStringLiteral("www.zembrix");
}

QString BRVSplitView::defaultPartTwo() {
  return QStringLiteral("com");
}

QFont BRVSplitView::dividerTextFont() {
  // Liberation Mono has the metrics of Courier New, for which the divider text is laid out.
  QFont font(QStringLiteral("Liberation Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setBold(true);
  font.setPixelSize(14);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 6.0);
  return font;
}

// Lays out the two texts in the turned coordinates of drawDividerInRect, where the origin is the
// middle of the divider and x runs up the screen. Part one therefore sits below the dimple and
// part two above it. Subtracting half the text height centres both across the divider.
BRVSplitView::TextPlacement BRVSplitView::dividerTextPlacement(double dimpleHeight) const {
  const QFontMetricsF metrics(dividerTextFont());
  // Always the width of the built-in part, even for a custom text, whose different length is made
  // up for by the shift below.
  const double w1 = metrics.horizontalAdvance(defaultPartOne());
  const double h1 = metrics.height();
  const double h2 = metrics.height();
  const double blank = metrics.horizontalAdvance(QStringLiteral(" "));
  const double d = dimpleHeight;

  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  TextPlacement placement;
  // Tests for a stored object, not for a non-empty text, so an empty stored text counts as a
  // choice and does not bring back the built-in one.
  if (defaults->objectForKey(SplitterDomainNamePartOne).isValid()) {
    placement.partOne = defaults->stringForKey(SplitterDomainNamePartOne);
    // Each character short of the built-in part's length moves the start further along; a longer part
    // starts earlier.
    const int shift =
        (kDefaultPartOneLength - static_cast<int>(placement.partOne.size())) * kPartOneShiftPerCharacter;
    placement.partOneOrigin = QPointF(d - w1 - blank / 2 + shift, -h1 / 2 - 0.5);
  } else {
    placement.partOne = defaultPartOne();
    placement.partOneOrigin = QPointF(d - w1 - blank / 2, -h1 / 2 - 0.5);
  }
  placement.partTwo = defaults->objectForKey(SplitterDomainNamePartTwo).isValid()
                          ? defaults->stringForKey(SplitterDomainNamePartTwo)
                          : defaultPartTwo();
  placement.partTwoOrigin = QPointF(blank - d, -h2 / 2 - 0.5);
  return placement;
}

void BRVSplitView::drawDividerInRect(QPainter &painter, const QRect &dividerRect) {
  const bool active = BRVWorkspaceImages::windowHasActiveLook(this);
  const auto [top, bottom] =
      ColorBRVExtensions::movieAreaToolbarColors(active, BRVWorkspaceImages::appearanceIsDark());

  // Must come first, because the gradients below are painted over whatever the base class draws.
  SplitView::drawDividerInRect(painter, dividerRect);
  const double scale = devicePixelRatioF();
  const QRectF r = alignedToDevicePixels(QRectF(dividerRect), scale);
  const double x = r.x();
  const double y = r.y();
  const double w = r.width();
  const double h = r.height();

  QLinearGradient across(x, 0, x + w, 0);
  across.setColorAt(0, top);
  across.setColorAt(1, bottom);
  painter.fillRect(r, across);

  // The foot band continues the pane toolbars under the movies.
  const QRectF band(x, y + h - _bottomAreaHeight, w, _bottomAreaHeight);
  // Painted over the lower end of the gradient across the divider, with the same two colours
  // running downwards. A height of 0 leaves no band.
  if (_bottomAreaHeight > 0) {
    QLinearGradient down(0, band.top(), 0, band.bottom());
    down.setColorAt(0, top);
    down.setColorAt(1, bottom);
    painter.fillRect(band, down);
  }

  const QRectF above(x, 0, w, h - _bottomAreaHeight);
  // The dimple is drawn even when the text is switched off; its returned height is also the
  // distance the text layout works with.
  const double dimpleHeight = drawDimpleInRect(painter, above).height();
  if (!_showDividerText) {
    return;
  }

  // Turned a quarter to the left about the middle, so that the text reads upwards.
  const QPointF c = alignedToDevicePixels(above, scale).center();
  // From here on the painter is moved and turned, so anything placed in widget coordinates has to
  // be drawn before this line.
  painter.translate(c);
  painter.rotate(-90);
  const QFont font = dividerTextFont();
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.setRenderHint(QPainter::TextAntialiasing);
  const TextPlacement placement = dividerTextPlacement(dimpleHeight);
  // The origins are the text's top-left corners; text is drawn on its baseline.
  painter.drawText(placement.partOneOrigin + QPointF(0, metrics.ascent()), placement.partOne);
  painter.drawText(placement.partTwoOrigin + QPointF(0, metrics.ascent()), placement.partTwo);
}

QRectF BRVSplitView::drawDimpleInRect(QPainter &painter, const QRectF &rect) const {
  const QImage image = BRVWorkspaceImages::imageNamed(QStringLiteral("dimple.tiff"));
  const float halfWidth = static_cast<float>(rect.width()) / 2.0F - 2.0F;
  const float halfHeight = static_cast<float>(rect.height()) / 2.0F - 2.0F;
  // Half the size less 2 centres a square of 4: in a rectangle 9 wide, 4.5 - 2 = 2.5 is rounded to
  // 3.
  QRectF dimple(rect.x() + static_cast<double>(std::lround(halfWidth)),
                rect.y() + static_cast<double>(std::lround(halfHeight)), 4, 4);

  // On whole device pixels: x rounded down, y too unless it is a hair short of the next pixel.
  const double scale = devicePixelRatioF();
  // At a scale of 1.5, x = 3 is device pixel 4.5, which goes down to 4. Only the corner is moved;
  // the size stays 4 x 4.
  const double backingX = std::floor(dimple.x() * scale);
  double backingY = dimple.y() * scale;
  if (backingY - std::floor(backingY) < 0.99) {
    backingY = std::floor(backingY);
  }
  dimple.moveTo(backingX / scale, backingY / scale);

  // Without an image nothing is drawn, but the rectangle is still returned, so the text keeps its
  // place. An image 8 pixels wide has density 2, and its first 8 x 8 pixels fill the square.
  if (!image.isNull()) {
    // The artwork may come at a higher density: its first 4 x 4 points.
    const double density = image.width() / 4.0;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(dimple, image, QRectF(0, 0, 4 * density, 4 * density));
  }
  return dimple;
}

QString BRVSplitView::autosaveKeyForName(const QString &name) {
  // Saving and restoring both build their key here; another prefix would leave places already
  // stored unread.
  return QStringLiteral("NSSplitView Subview Frames ") + name;
}

void BRVSplitView::setAutosaveName(const QString &name) {
  // Only stores the name. resizeEvent makes its one attempt to restore at the first suitable
  // resize, so the name has to be set before that.
  _autosaveName = name;
}

void BRVSplitView::resizeEvent(QResizeEvent *event) {
  SplitView::resizeEvent(event);
  if (!_placesRestored && width() > 0 && subviews().size() == 2) {
    // Set before the call, so that a resize caused by moving the divider cannot start the restore
    // again.
    _placesRestored = true;
    restoreDividerPlaces();
  }
}

bool BRVSplitView::eventFilter(QObject *watched, QEvent *event) {
  // The base class handles the release first, so the frames saved below are the final ones.
  const bool handled = SplitView::eventFilter(watched, event);
  // A drag of the divider ends: keep where the user left it.
  if (handled && event->type() == QEvent::MouseButtonRelease) {
    saveDividerPlaces();
  }
  return handled;
}

void BRVSplitView::saveDividerPlaces() {
  if (_autosaveName.isEmpty()) {
    return;
  }
  const QList<QWidget *> views = subviews();
  // The width left for the panes without the dividers, at least 1 because it is used as a divisor.
  const double available =
      std::max(1, width() - static_cast<int>(views.size() - 1) * SplitView::dividerThickness());
  QStringList places;
  for (int i = 0; i < views.size(); ++i) {
    const bool collapsed = isSubviewCollapsed(views.at(i));
    // One text per pane, share then collapsed flag: a pane of 297 out of 990 is stored as
    // "0.300000, 0".
    places << QStringLiteral("%1, %2")
                  .arg(frameOfSubview(i).width() / available, 0, 'f', 6)
                  .arg(collapsed ? 1 : 0);
  }
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  const QString key = autosaveKeyForName(_autosaveName);
  // A click on the divider that moves nothing leaves the same texts, and then nothing is written.
  if (defaults->stringArrayForKey(key) == places) {
    return;
  }
  defaults->setObject(places, key);
  defaults->synchronize();
}

void BRVSplitView::restoreDividerPlaces() {
  if (_autosaveName.isEmpty()) {
    return;
  }
  const QStringList places =
      UserDefaults::standardUserDefaults()->stringArrayForKey(autosaveKeyForName(_autosaveName));
  // Anything but two entries is ignored and the divider stays where it is. One divider needs just
  // the left share; the right pane gets the rest.
  if (places.size() != 2) {
    return;
  }
  const auto field = [&](int index, int part) {
    return places.at(index).section(QLatin1Char(','), part, part).trimmed();
  };
  bool ok = false;
  const double leftShare = field(0, 0).toDouble(&ok);
  if (!ok || !std::isfinite(leftShare)) {
    return;
  }
  const double available = std::max(0, width() - SplitView::dividerThickness());
  // A collapsed pane puts the divider at the matching edge, whatever share was stored; if both are
  // marked, the left one decides.
  if (field(0, 1) == QLatin1String("1")) {
    setPosition(0, 0);
  } else if (field(1, 1) == QLatin1String("1")) {
    setPosition(width(), 0);
  } else {
    // A share of 0.3 with 990 available gives 297 again. In a window of another width the
    // proportion is kept rather than the distance, and the clamp keeps a stored share outside 0 to
    // 1 within the panes.
    setPosition(std::clamp(leftShare, 0.0, 1.0) * available, 0);
  }
}
