#pragma once

// What the painting benchmarks share: a detailed test picture, a headless GUI application, and the
// paint of a layer tree the way a layer-hosting widget paints it.

#include "platform/layers/Layer.h"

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
