// Paint time of one frame of a movie pane: a 1080p picture with a few drawings over it, painted the
// way the pane's widget paints its layer tree (QPainter into a 32-bit raster surface, y flipped once).
#include "bench/PaintBenchSupport.h"
#include "platform/layers/ImageFilter.h"
#include "platform/layers/Layer.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/layers/ScrollLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

namespace {

struct PaneTree : PaintBench::PaneLayers {
  explicit PaneTree(const QSizeF &view) : PaneLayers(view) {
    const double w = picture.width();
    const double h = picture.height();
    auto drawing = [&](const QPainterPath &path) {
      auto shape = Layer::make<ShapeLayer>();
      shape->setBounds(picture);
      shape->setPosition(picture.center());
      shape->setPath(path);
      shape->setFillColor(Qt::transparent);
      shape->setStrokeColor(QColor(255, 204, 0));
      shape->setLineWidth(4);
      shape->setLineJoin(Qt::RoundJoin);
      shape->setLineCap(Qt::RoundCap);
      shape->setShadowColor(Qt::black);
      shape->setShadowOffset(QPointF(1, -1));
      shape->setShadowRadius(1);
      shape->setShadowOpacity(1);
      canvas->addSublayer(shape);
      return shape;
    };
    QPainterPath line;
    line.moveTo(0.2 * w, 0.1 * h);
    line.lineTo(0.6 * w, 0.8 * h);
    drawing(line);
    QPainterPath rect;
    rect.addRect(0.1 * w, 0.5 * h, 0.2 * w, 0.3 * h);
    drawing(rect);
    QPainterPath oval;
    oval.addEllipse(0.6 * w, 0.2 * h, 0.25 * w, 0.2 * h);
    drawing(oval);
    QPainterPath angle;
    angle.moveTo(0.7 * w, 0.9 * h);
    angle.lineTo(0.5 * w, 0.5 * h);
    angle.lineTo(0.9 * w, 0.55 * h);
    auto angleLayer = drawing(angle);
    auto label = Layer::make<TextLayer>();
    label->setString(QStringLiteral("37°"));
    label->setFontSize(18);
    label->setForegroundColor(QColor(255, 204, 0));
    label->setFrame(QRectF(0.5 * w + 5, 0.5 * h - 11, 40, 22));
    angleLayer->addSublayer(label);
  }
};

void paintPane(benchmark::State &state, bool grey, bool newFrames = true) {
  if (!PaintBench::ensureGuiApplication()) {
    state.SkipWithError("painting needs a GUI application");
    return;
  }
  const QSize view(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  PaneTree tree(view);
  const QImage frames[2] = {PaintBench::testFrame(0), PaintBench::testFrame(64)};
  if (grey) {
    auto filter = ImageFilter::filterWithName(ImageFilter::colorControlsName);
    filter->setValue(0.0, QStringLiteral("inputSaturation"));
    tree.player->setFilters({filter});
  }
  QImage surface(view, QImage::Format_ARGB32_Premultiplied);
  int n = 0;
  for (auto _ : state) {
    // Playback shows a new frame at every paint; drawing over a paused movie repaints the same one.
    if (newFrames || n == 0) {
      tree.player->setImage(frames[n & 1]);
    }
    ++n;
    PaintBench::paintTree(*tree.root, surface);
    benchmark::DoNotOptimize(surface.constBits());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LayersPaintFrame(benchmark::State &state) {
  paintPane(state, false);
}
void BM_LayersPaintFrameGrey(benchmark::State &state) {
  paintPane(state, true);
}
void BM_LayersRepaintPausedGrey(benchmark::State &state) {
  paintPane(state, true, false);
}

// A full-screen pane and the pane of a 1440 x 900 window split in two.
BENCHMARK(BM_LayersPaintFrame)->Args({1920, 1080})->Args({700, 560})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersPaintFrameGrey)->Args({1920, 1080})->Args({700, 560})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersRepaintPausedGrey)->Args({700, 560})->Unit(benchmark::kMillisecond);

} // namespace
