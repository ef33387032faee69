/*
 * Keeps the mirror factory in a function-local static, which is built at first use, so
 * setFactory() can be called at any point of start-up.
 */
#include "shell/MirrorDisplay.h"

#include <QGuiApplication>

namespace {

MirrorDisplay::Factory &factory() {
  static MirrorDisplay::Factory f;
  return f;
}

} // namespace

void MirrorDisplay::setFactory(Factory f) {
  factory() = std::move(f);
}

MirrorDisplay *MirrorDisplay::make(QObject *owner) {
  return factory() ? factory()(owner) : nullptr;
}

bool MirrorDisplay::hasSecondScreen() {
  return QGuiApplication::screens().size() > 1;
}
