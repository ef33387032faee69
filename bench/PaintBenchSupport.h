#pragma once

// What the painting benchmarks share: a detailed test picture, a headless GUI application, and the
// paint of a layer tree the way a layer-hosting widget paints it.

#include "platform/layers/Layer.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/layers/ScrollLayer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace PaintBench {

// A 1920 x 1080 picture with detail everywhere, so scaling does real work.
inline QImage testFrame(int shade) {
  QImage frame(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < frame.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
    for (int x = 0; x < frame.width(); ++x) {
      line[x] = qRgb((x + shade) & 0xff, (y * 3) & 0xff, (x ^ y) & 0xff);
    }
  }
  return frame;
}

// Painting text needs a GUI application; make one on first use (headless) unless one exists.
// Returns false when another benchmark already made a non-GUI application.
inline bool ensureGuiApplication() {
  if (QCoreApplication::instance()) {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  static int argc = 1;
  static char name[] = "zembrix_bench";
  static char *argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return true;
}

// The layer tree of a movie pane (root, scroll layer, container, player layer, drawing canvas) with a
// 1920 x 1080 picture fitted whole into the view, as at zoom level 0.
struct PaneLayers {
  LayerPtr root;
  std::shared_ptr<PlayerLayer> player;
  LayerPtr canvas;
  QRectF picture;

  explicit PaneLayers(const QSizeF &view) {
    root = Layer::make();
    root->setFrame(QRectF(QPointF(0, 0), view));
    root->setBackgroundColor(Qt::black);
    auto scroll = Layer::make<ScrollLayer>();
    scroll->setFrame(root->bounds());
    root->addSublayer(scroll);
    const double scale = std::min(view.width() / 1920, view.height() / 1080);
    picture = QRectF(0, 0, 1920 * scale, 1080 * scale);
    auto container = Layer::make();
    container->setBounds(picture);
    container->setPosition(QPointF(view.width() / 2, view.height() / 2));
    scroll->addSublayer(container);
    player = Layer::make<PlayerLayer>();
    player->setBounds(picture);
    player->setPosition(picture.center());
    player->setBackgroundColor(Qt::black);
    container->addSublayer(player);
    canvas = Layer::make();
    canvas->setBounds(picture);
    canvas->setPosition(picture.center());
    container->addSublayer(canvas);
  }
};

// Lays out, displays and paints the tree into the surface: QPainter on a 32-bit raster image, y
// flipped once, as the host widget does.
inline void paintTree(Layer &root, QImage &surface) {
  root.prepareForRendering();
  QPainter painter(&surface);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
  painter.translate(0, surface.height());
  painter.scale(1, -1);
  painter.setWorldTransform(root.transformToSuperlayer() * painter.worldTransform());
  root.renderInContext(painter);
}

} // namespace PaintBench
