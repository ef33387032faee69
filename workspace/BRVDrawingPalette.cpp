/*
 * Turns menu tags into palette ids, and ids into names, line widths and colours. Tags and names
 * are resolved by range checks with a fallback, so an unknown value gives a default or an empty
 * name. Widths and colours are looked up in the bundle's property list on each call, and the
 * user's own colour comes from the user defaults.
 */
#include "workspace/BRVDrawingPalette.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/support/UserDefaultsBRVAdditions.h"

#include <QVariantMap>

namespace BRVDrawingPalette {

namespace {

// The upper end is excluded: with first tag 9301 and count 8, 9308 gives 8, while 9309 gives the
// fallback.
qint64 idInRange(qint64 tag, qint64 firstTag, qint64 count, qint64 fallback) {
  return tag >= firstTag && tag < firstTag + count ? tag - firstTag + 1 : fallback;
}

QString nameAt(const QStringList &names, qint64 index) {
  return index >= 0 && index < names.size() ? names[index] : QString();
}

// The "Settings" property list of the main bundle; empty when it is missing or unreadable.
QVariantMap settings() {
  const QString path =
      Bundle::mainBundle().pathForResource(QStringLiteral("Settings"), QStringLiteral("plist"));
  return path.isEmpty() ? QVariantMap() : PropertyList::fromFile(path).toMap();
}

// Colour components are stored as 0 to 255 and alpha as 0 to 1: 51 becomes 0.2. A missing entry
// reads as zeros, which gives a fully transparent black.
QColor colorFromSettings(qint64 id, const QString &alphaKey) {
  const QVariantMap entry = settings().value(formatString(QStringLiteral("Color%ld"), {id})).toMap();
  const auto component = [&](const char *key) { return entry.value(QLatin1String(key)).toFloat(); };
  return QColor::fromRgbF(component("LineRed") / 255.0F, component("LineGreen") / 255.0F,
                          component("LineBlue") / 255.0F, entry.value(alphaKey).toFloat());
}

} // namespace

qint64 toolIdForTag(qint64 tag) {
  return idInRange(tag, kFirstToolTag, kToolCount, 1);
}

qint64 thicknessIdForTag(qint64 tag) {
  return idInRange(tag, kFirstThicknessTag, kThicknessCount, 1);
}

qint64 colorIdForTag(qint64 tag) {
  return idInRange(tag, kFirstColorTag, kPaletteColorCount, 0);
}

QString toolName(qint64 id) {
  // Ids start at 1 and the list at 0; id 0 becomes -1 and gives an empty name. Colour ids start at
  // 0 and need no shift.
  return nameAt(toolNames, id - 1);
}

QString thicknessName(qint64 id) {
  return nameAt(thicknessNames, id - 1);
}

QString colorName(qint64 id) {
  return nameAt(colorNames, id);
}

double lineWidthForThicknessId(qint64 id) {
  if (id < 1 || id > kThicknessCount) {
    return 0;
  }
  return settings().value(formatString(QStringLiteral("LineThickness%ld"), {id})).toFloat();
}

QColor lineColorForColorId(qint64 id) {
  return colorFromSettings(id, QStringLiteral("LineAlpha"));
}

QColor buttonColorForColorId(qint64 id) {
  return colorFromSettings(id, QStringLiteral("ButtonAlpha"));
}

QColor customColor() {
  const QColor color =
      UserDefaultsBRVAdditions::colorForKey(UserDefaults::standardUserDefaults(), ColorWellColorUserDefault);
  // An invalid colour is passed on as invalid, so callers can tell that none is stored.
  return color.isValid() ? color.toRgb() : QColor();
}

} // namespace BRVDrawingPalette
