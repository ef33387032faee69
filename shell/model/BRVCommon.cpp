/*
 * Makes identifiers and file base names that avoid those in use. createUniqueFileNameForObject
 * collects the reserved names and the base names of the library's videos, then tries the wanted
 * name and numbered variants until one is free. It reserves nothing itself, so a caller naming
 * several files at once must pass the names already given out.
 */
#include "shell/model/BRVCommon.h"

#include "platform/foundation/Format.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataManager.h"

#include <QSet>
#include <QUuid>

namespace {

// The last component of a relative path without its (last) extension.
QString baseNameOf(const QString &path) {
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A leading dot starts no extension: ".mov" stays whole, while "a.b.mov" gives "a.b".
  return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString BRVCommon::stringWithUUID() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString BRVCommon::createUniqueFileNameForObject(const QObject *object, const QString &fromBaseFileName,
                                                 const QSet<QString> &reservedBaseNames,
                                                 const std::function<bool(const QString &)> &alsoTaken) {
  QSet<QString> taken = reservedBaseNames;
  // A failed fetch counts as an empty library.
  const std::optional<QList<ManagedObject *>> videos =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsFromEntityNamed("Video", nullptr, nullptr);
  for (ManagedObject *o : videos.value_or(QList<ManagedObject *>())) {
    auto *video = dynamic_cast<BRVCDVideo *>(o);
    // The object being named is skipped, so its present file does not block its own name.
    if (video && video != object && !video->isDeleted() && !video->bundlePath().isEmpty()) {
      taken.insert(baseNameOf(video->bundlePath()));
    }
  }
  QString candidate = fromBaseFileName;
  // With "swing" and "swing-1" taken, the result is "swing-2".
  for (qint64 counter = 1; taken.contains(candidate) || (alsoTaken && alsoTaken(candidate)); ++counter) {
    candidate = formatString("%@-%ld", {fromBaseFileName, counter});
  }
  return candidate;
}
