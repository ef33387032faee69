/*
 * Loads and caches named images, recolours them, and answers which look custom-drawn views should
 * take. The look functions read the window and palette afresh at each call and keep no state.
 */
#include "workspace/BRVWorkspaceImages.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Appearance.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QWidget>

QImage BRVWorkspaceImages::imageNamed(const QString &name) {
  static QHash<QString, QImage> cache;
  const auto found = cache.constFind(name);
  if (found != cache.constEnd()) {
    return *found;
  }
  const QString base = QFileInfo(name).suffix().isEmpty() ? name : QFileInfo(name).completeBaseName();
  const QString path =
      Bundle::mainBundle().pathForResource(base, QStringLiteral("png"), QStringLiteral("images"));
  QImage image;
  if (!path.isEmpty()) {
    image.load(path);
  }
  // A failed load is cached too, as a null image, so a missing file is not searched for again. The
  // key is the name as given: a name with and without its extension makes two entries.
  cache.insert(name, image);
  return image;
}

bool BRVWorkspaceImages::windowHasActiveLook(const QWidget *view) {
  const QWidget *top = view ? view->window() : nullptr;
  if (!top) {
    return true;
  }
  if (const auto *window = qobject_cast<const AppWindow *>(top)) {
    return window->isMainWindow() || window->isMiniaturized();
  }
  return top->isActiveWindow() || top->isMinimized();
}

bool BRVWorkspaceImages::appearanceIsDark() {
  return Appearance::isDarkColor(QGuiApplication::palette().color(QPalette::Window));
}

QImage BRVWorkspaceImages::tintedImage(const QImage &image, const QColor &tint) {
  if (image.isNull() || !tint.isValid()) {
    return image;
  }
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&out);
  // This mode multiplies the tint by the alpha already in the image, so a half-transparent pixel
  // gets the tint at half strength.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), tint);
  return out;
}
