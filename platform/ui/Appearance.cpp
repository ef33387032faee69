/*
 * Samples the palette's window colour at construction and again on each palette change sent to the
 * application object, and signals only when the result flips between light and dark.
 */
#include "platform/ui/Appearance.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPalette>

Appearance::Appearance() : QObject(qApp) {
  _dark = isDarkColor(QApplication::palette().color(QPalette::Window));
  qApp->installEventFilter(this);
}

Appearance *Appearance::shared() {
  static Appearance *appearance = new Appearance;
  return appearance;
}

bool Appearance::isDarkColor(const QColor &windowColor) {
  // Lightness runs from 0 to 255, so 127 still counts as dark and 128 as light.
  return windowColor.lightness() < 128;
}

bool Appearance::eventFilter(QObject *watched, QEvent *event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
    const bool dark = isDarkColor(QApplication::palette().color(QPalette::Window));
    if (dark != _dark) {
      _dark = dark;
      Q_EMIT changed(dark);
    }
  }
  return QObject::eventFilter(watched, event);
}
