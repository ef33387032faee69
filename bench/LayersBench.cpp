// Paint time of one frame of a movie pane: a 1080p picture with a few drawings over it, painted the
// way the pane's widget paints its layer tree (QPainter into a 32-bit raster surface, y flipped once);
// also with the pictures as the player hands them over (decoded at the pane's size, grey made on its
// worker).
#include "bench/PaintBenchSupport.h"
#include "platform/layers/ImageFilter.h"
#include "platform/layers/Layer.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/layers/ScrollLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/GreyPicture.h"
#include "platform/media/Player.h"
#include "platform/media/VideoOutput.h"

#include <QElapsedTimer>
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

// The pictures the player hands a pane: the frame decoded at the pane's size (fitted into a square of the
// view's longer side) and, for a grey pane, its grey picture made on the player's worker.
struct PlayerFrames {
  QImage colour[2];
  QImage grey[2];
};
PlayerFrames playerFrames(const QSize &view, const QImage (&full)[2]) {
  const int side = std::max(view.width(), view.height());
  const QSize decoded = FrameConverter::fittedSize(QSize(1920, 1080), QSize(side, side));
  PlayerFrames frames;
  for (int i = 0; i < 2; ++i) {
    frames.colour[i] = full[i].scaled(decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    frames.grey[i] = greyPicture(frames.colour[i]);
  }
  return frames;
}

void paintPane(benchmark::State &state, bool grey, bool newFrames = true, bool fromPlayer = false) {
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
  Player player;
  PlayerFrames decoded;
  if (fromPlayer) {
    decoded = playerFrames(view, frames);
    tree.player->setPlayer(&player);
    player.videoOutput()->setTrackGeometry(QSizeF(1920, 1080), QTransform());
    player.videoOutput()->presentFrame(decoded.colour[0], MediaTime::zero());
    tree.root->renderImage(); // the first paint asks the player for grey pictures
    // What the worker pays for the grey picture of one frame (not part of the paint).
    QElapsedTimer worker;
    worker.start();
    benchmark::DoNotOptimize(greyPicture(decoded.colour[1]).constBits());
    state.counters["worker_grey_ms"] = static_cast<double>(worker.nsecsElapsed()) / 1e6;
  }
  QImage surface(view, QImage::Format_ARGB32_Premultiplied);
  int n = 0;
  for (auto _ : state) {
    // Playback shows a new frame at every paint; drawing over a paused movie repaints the same one.
    if (fromPlayer) {
      const bool wantsGrey = player.videoOutput()->wantsGreyImage();
      player.videoOutput()->presentFrame(decoded.colour[n & 1], MediaTime::make(n, 240),
                                         wantsGrey ? decoded.grey[n & 1] : QImage());
    } else if (newFrames || n == 0) {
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
// As the player feeds a pane: frames decoded at the pane's size, the grey picture made on its worker.
void BM_LayersPaintPlayerFrame(benchmark::State &state) {
  paintPane(state, state.range(2) != 0, true, true);
}

// A full-screen pane and the pane of a 1440 x 900 window split in two.
BENCHMARK(BM_LayersPaintFrame)->Args({1920, 1080})->Args({700, 560})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersPaintFrameGrey)->Args({1920, 1080})->Args({700, 560})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersRepaintPausedGrey)->Args({700, 560})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersPaintPlayerFrame)
    ->Args({700, 560, 0})
    ->Args({700, 560, 1})
    ->Args({960, 540, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
