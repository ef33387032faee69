/*
 * Turns a bundle folder into a BundleInfo through a chain of checks: the plist, then the
 * executable it names, then the version. The first check that fails ends with nullopt, so a caller
 * never gets a half-filled record.
 */
#include "downloader/BundleInfo.h"

#include "platform/foundation/PathGuard.h"
#include "platform/foundation/PropertyList.h"

#include <QFileInfo>
#include <QRegularExpression>

std::optional<BundleInfo> BundleInfo::make(const Bundle &bundle) {
  if (!bundle.isValid()) {
    return std::nullopt;
  }
  const QVariant plist = PropertyList::fromFile(bundle.bundlePath() + QStringLiteral("/Contents/Info.plist"));
  if (plist.typeId() != QMetaType::QVariantMap) {
    return std::nullopt;
  }
  const QVariantMap info = plist.toMap();
  if (info.isEmpty()) {
    return std::nullopt;
  }
  const QVariant resourceName = info.value(resourceNameKey);
  // The name must stay one component: the executable lies among this bundle's resources, nowhere else.
  if (resourceName.typeId() != QMetaType::QString || !PathGuard::isSafeComponent(resourceName.toString())) {
    return std::nullopt;
  }
  const QString location = bundle.pathForResource(resourceName.toString(), QString());
  if (location.isEmpty() || !QFileInfo(location).isFile()) {
    return std::nullopt;
  }
  const QVariant versionValue = info.value(BundleVersionKey);
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  // The version must be stored as text, not as a plist number, and a dotted form such as 1.2 is
  // refused.
  if (versionValue.typeId() != QMetaType::QString || !decimal.match(versionValue.toString()).hasMatch()) {
    return std::nullopt;
  }
  bool ok = false;
  // The pattern sets no limit on length, so ok catches numbers beyond 64 bits, such as
  // 9223372036854775808.
  const qint64 version = versionValue.toString().toLongLong(&ok);
  if (!ok) {
    return std::nullopt;
  }
  return BundleInfo{bundle, QFileInfo(location).absoluteFilePath(), version};
}
