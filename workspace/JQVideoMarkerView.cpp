/*
 * Lays out numbered markers along a time strip, paints them and reports left clicks on them. The
 * setters rebuild a hash of rectangles keyed by marker position; painting and hit testing both
 * read it through markerRects(), which rebuilds it first if the width has changed. A click is
 * converted to y-up coordinates, matched against those rectangles and passed to the delegate.
 */
#include "workspace/JQVideoMarkerView.h"

#include "platform/foundation/Bundle.h"
#include "shell/model/BRVCDVideoMarker.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Free space kept at either end of the strip, and half a marker's width.
constexpr double kEndMargin = 22;
constexpr double kHalfMarker = 10.5;

QImage loadMarkerImage() {
  const QString path =
      Bundle::mainBundle().pathForResource(QStringLiteral("video_marker"), QStringLiteral("png"));
  QImage image(path);
  // Only logged: without the image the strip still draws the numbers.
  if (image.isNull()) {
    qWarning("JQVideoMarkerView: the image \"video_marker\" is missing");
  }
  return image;
}

} // namespace

JQVideoMarkerView::JQVideoMarkerView(QWidget *parent) : QWidget(parent), _markerImage(loadMarkerImage()) {
  _labelFont = font();
  _labelFont.setBold(true);
  _labelFont.setPixelSize(11);
  _labelFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.3);
  setAttribute(Qt::WA_TranslucentBackground);
}

JQVideoMarkerView::~JQVideoMarkerView() = default;

QList<BRVCDVideoMarker *> JQVideoMarkerView::markers() const {
  QList<BRVCDVideoMarker *> out;
  for (const QPointer<BRVCDVideoMarker> &marker : _markers) {
    // The guarded pointers turn null when their markers are deleted, so callers get live ones
    // only.
    if (marker) {
      out.append(marker.data());
    }
  }
  return out;
}

void JQVideoMarkerView::setMarkers(const QList<BRVCDVideoMarker *> &markers) {
  _markers.clear();
  for (BRVCDVideoMarker *marker : markers) {
    _markers.append(marker);
  }
  prepareMarkerRects();
  update();
}

void JQVideoMarkerView::setMovieDurationInSeconds(double seconds) {
  _movieDurationInSeconds = seconds;
  prepareMarkerRects();
  update();
}

const QHash<qint64, QRectF> &JQVideoMarkerView::markerRects() const {
  if (_markerRectsWidth != width()) {
    rebuildMarkerRects();
  }
  return _markerRects;
}

// Changing a marker's time or position does not trigger a rebuild by itself; this must be called
// afterwards, or the old rectangles stay in use.
void JQVideoMarkerView::prepareMarkerRects() {
  rebuildMarkerRects();
}

void JQVideoMarkerView::rebuildMarkerRects() const {
  _markerRects.clear();
  // Recorded before the early return, so that a strip without a usable duration keeps its empty
  // hash instead of rebuilding at each read.
  _markerRectsWidth = width();
  const double d = _movieDurationInSeconds;
  // Also false for NaN.
  if (!(d > 0) || !std::isfinite(d)) {
    return;
  }
  const double usable = double(width()) - 2 * kEndMargin;
  for (BRVCDVideoMarker *marker : markers()) {
    const double t = marker->timeValueInSeconds();
    // The left edge, cut to a whole point. At width 644 the usable stretch is 600, so a marker at
    // 5 s of 10 s gives 300 + 22 - 10.5 = 311.5 and starts at 311.
    const double x = std::trunc((t / d) * usable + kEndMargin - kHalfMarker);
    // Two markers with the same position share one entry, and the later one's rectangle replaces
    // the earlier.
    _markerRects.insert(marker->position(), QRectF(double(qint64(x)), 0, markerWidth, markerHeight));
  }
}

BRVCDVideoMarker *JQVideoMarkerView::markerAtPoint(const QPointF &point) const {
  for (BRVCDVideoMarker *marker : markers()) {
    const QHash<qint64, QRectF> &rects = markerRects();
    const auto it = rects.constFind(marker->position());
    if (it == rects.constEnd()) {
      continue;
    }
    const QRectF &r = it.value();
    if (point.x() >= r.left() && point.x() < r.left() + r.width() && point.y() >= r.top() &&
        point.y() < r.top() + r.height()) {
      return marker;
    }
  }
  return nullptr;
}

void JQVideoMarkerView::informDelegateOfPressOnMarker(BRVCDVideoMarker *marker) {
  if (_delegate) {
    _delegate->videoMarkerView(this, marker);
  }
}

QPointF JQVideoMarkerView::yUpPointFromWidgetPoint(const QPointF &widgetPoint) const {
  // The extra 1 maps the bottom pixel row to 0. At height 40, row 39 gives 0 and row 11 gives 28,
  // both inside a 29-point marker, while row 10 gives 29 and misses.
  return {widgetPoint.x(), double(height()) - widgetPoint.y() - 1};
}

QRectF JQVideoMarkerView::widgetRectFromYUpRect(const QRectF &rect) const {
  // No extra 1 here, because edges are flipped rather than pixels: at height 40 a marker spans 11
  // to 40, which is rows 11 to 39.
  return {rect.x(), double(height()) - rect.y() - rect.height(), rect.width(), rect.height()};
}

void JQVideoMarkerView::mousePressEvent(QMouseEvent *event) {
  // The click is ours whether or not it finds a marker: it does not travel on to the pane.
  event->accept();
  if (event->button() != Qt::LeftButton) {
    return;
  }
  if (BRVCDVideoMarker *marker = markerAtPoint(yUpPointFromWidgetPoint(event->position()))) {
    informDelegateOfPressOnMarker(marker);
  }
}

void JQVideoMarkerView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(_labelFont);
  painter.setPen(Qt::white);
  // Later markers are painted over earlier ones.
  for (BRVCDVideoMarker *marker : markers()) {
    const QRectF r = markerRects().value(marker->position());
    // A position without an entry yields an empty rectangle, as happens when the duration is not
    // usable.
    if (r.isEmpty()) {
      continue;
    }
    const QRectF target = widgetRectFromYUpRect(r);
    painter.drawImage(target, _markerImage);
    const QString number = QString::number(marker->position());
    // Numbers of two or more digits move one point left, and the text starts 3 points below the
    // marker's top.
    QRectF textRect = target.translated(number.size() > 1 ? -1 : 0, 3);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, number);
  }
}
