// Paint time of a pane with many drawings over a 1080p frame: 50 drawings made through the drawing
// layers' own start / extend / end protocol (20 lines and arrows with their degree labels, 10 angles
// with theirs, 5 rectangles, 5 ovals, 10 scribbles of 200 samples), with the movie view's round joins,
// caps and shadows, painted as the host widget paints, in colour and in grey. The same frame without
// drawings runs beside it as the baseline.
#include "bench/PaintBenchSupport.h"
#include "platform/layers/ImageFilter.h"
#include "workspace/BRVShapeLayerAngle.h"
#include "workspace/BRVShapeLayerScribble.h"
#include "workspace/BRVShapeLayerShapes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

struct DrawingPane : PaintBench::PaneLayers {
  using PaneLayers::PaneLayers;

  // Set up as the movie view sets up a new drawing.
  template <class T> std::shared_ptr<T> add(const QColor &color) {
    auto drawing = std::make_shared<T>();
    drawing->setMovieSize(QSizeF(1920, 1080));
    drawing->setBounds(picture);
    drawing->setPosition(picture.center());
    drawing->setNeedsDisplayOnBoundsChange(true);
    drawing->setLineWidth(4);
    drawing->setStrokeColor(color);
    drawing->setLineJoin(Qt::RoundJoin);
    drawing->setLineCap(Qt::RoundCap);
    drawing->setShadowColor(Qt::black);
    drawing->setShadowOffset(QPointF(1, -1));
    drawing->setShadowRadius(1);
    drawing->setShadowOpacity(1);
    canvas->addSublayer(drawing);
    return drawing;
  }

  // A point of the picture given in fractions of its size.
  QPointF at(double fx, double fy) const { return {fx * picture.width(), fy * picture.height()}; }

  void addFiftyDrawings() {
    const QColor colors[] = {QColor(230, 40, 40), QColor(255, 214, 10), QColor(255, 255, 255),
                             QColor(52, 199, 89)};
    for (int i = 0; i < 20; ++i) {
      auto line = add<BRVShapeLayerLine>(colors[i % 4]);
      line->setDrawArrow(i % 3 == 0);
      line->setInvertAngleDisplaySetting(true); // keep the label whatever the preference
      line->startDrawingAtPoint(at(0.05 + 0.04 * i, 0.1));
      line->extendDrawingToPoint(at(0.1 + 0.04 * i, 0.5));
      line->endDrawingAtPoint(at(0.12 + 0.04 * i, 0.6 + 0.01 * i));
    }
    for (int i = 0; i < 10; ++i) {
      auto angle = add<BRVShapeLayerAngle>(colors[(i + 1) % 4]);
      angle->startDrawingAtPoint(at(0.1 + 0.08 * i, 0.9));
      angle->setPointCount(1);
      angle->extendDrawingToPoint(at(0.12 + 0.08 * i, 0.7));
      angle->setPointCount(2);
      angle->extendDrawingToPoint(at(0.16 + 0.08 * i, 0.75));
      angle->endDrawingAtPoint(at(0.17 + 0.08 * i, 0.78));
    }
    for (int i = 0; i < 5; ++i) {
      auto rectangle = add<BRVShapeLayerRectangle>(colors[i % 4]);
      rectangle->startDrawingAtPoint(at(0.05 + 0.18 * i, 0.62));
      rectangle->endDrawingAtPoint(at(0.15 + 0.18 * i, 0.68));
      auto oval = add<BRVShapeLayerOval>(colors[(i + 2) % 4]);
      oval->startDrawingAtPoint(at(0.07 + 0.18 * i, 0.3));
      oval->endDrawingAtPoint(at(0.19 + 0.18 * i, 0.45));
    }
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1));
    for (int i = 0; i < 10; ++i) {
      auto scribble = add<BRVShapeLayerScribble>(colors[i % 4]);
      scribble->setClock([&now] { return now; });
      scribble->startDrawingAtPoint(at(0.05, 0.05 + 0.09 * i));
      for (int k = 1; k < 199; ++k) {
        now += std::chrono::milliseconds(20);
        const double t = k / 199.0;
        scribble->extendDrawingToPoint(at(0.05 + 0.9 * t, 0.05 + 0.09 * i + 0.04 * std::sin(t * 25)));
      }
      scribble->endDrawingAtPoint(at(0.95, 0.05 + 0.09 * i));
      scribble->setClock({});
    }
  }
};

void paintDrawings(benchmark::State &state, bool grey, bool withDrawings) {
  if (!PaintBench::ensureGuiApplication()) {
    state.SkipWithError("painting needs a GUI application");
    return;
  }
  const QSize view(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  DrawingPane pane(view);
  if (withDrawings) {
    pane.addFiftyDrawings();
  }
  if (grey) {
    auto filter = ImageFilter::filterWithName(ImageFilter::colorControlsName);
    filter->setValue(0.0, QStringLiteral("inputSaturation"));
    pane.player->setFilters({filter});
  }
  const QImage frames[2] = {PaintBench::testFrame(0), PaintBench::testFrame(64)};
  QImage surface(view, QImage::Format_ARGB32_Premultiplied);
  int n = 0;
  for (auto _ : state) {
    pane.player->setImage(frames[n++ & 1]);
    PaintBench::paintTree(*pane.root, surface);
    benchmark::DoNotOptimize(surface.constBits());
  }
  state.counters["drawings"] = static_cast<double>(pane.canvas->sublayers().size());
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DrawingsPaint50(benchmark::State &state) {
  paintDrawings(state, false, true);
}
void BM_DrawingsPaint50Grey(benchmark::State &state) {
  paintDrawings(state, true, true);
}
void BM_DrawingsBaselineFrameOnly(benchmark::State &state) {
  paintDrawings(state, false, false);
}
void BM_DrawingsBaselineFrameOnlyGrey(benchmark::State &state) {
  paintDrawings(state, true, false);
}

// The pane of a 1440 x 900 window split in two, and a full-screen pane.
BENCHMARK(BM_DrawingsPaint50)->Args({700, 560})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingsPaint50Grey)->Args({700, 560})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingsBaselineFrameOnly)->Args({700, 560})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingsBaselineFrameOnlyGrey)
    ->Args({700, 560})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

} // namespace
