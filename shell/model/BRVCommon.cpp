#include "shell/model/BRVCommon.h"

#include "platform/foundation/Format.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace {

// The last component without its (last) extension, folded for a comparison without case.
QString baseNameKey(const QString &pathOrName) {
  const QFileInfo info(pathOrName);
  const QString name = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
  return name.toCaseFolded();
}

} // namespace

QString BRVCommon::stringWithUUID() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString BRVCommon::createUniqueFileNameForObject(const QObject *object, const QString &fromBaseFileName,
                                                 const QSet<QString> &reservedBaseNames) {
  QSet<QString> taken = reservedBaseNames;
  QSet<QString> ownFiles;
  const auto *ignored = dynamic_cast<const BRVCDVideo *>(object);
  const QString bundle = BRVCoreDataStack::applicationDataBundlePath();
  if (ignored && !bundle.isEmpty()) {
    for (const QString &relative : {ignored->bundlePath(), ignored->posterImageFileName()}) {
      if (!relative.isEmpty()) {
        ownFiles.insert(QDir::cleanPath(bundle + '/' + relative));
      }
    }
  }
  // A failed fetch counts as an empty library.
  const std::optional<QList<ManagedObject *>> videos =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsFromEntityNamed("Video", nullptr, nullptr);
  for (ManagedObject *o : videos.value_or(QList<ManagedObject *>())) {
    auto *video = dynamic_cast<BRVCDVideo *>(o);
    if (video && video != object && !video->bundlePath().isEmpty()) {
      taken.insert(baseNameKey(video->bundlePath()));
    }
  }
  // Files on disk count too: a file the library no longer lists must not be overwritten.
  if (!bundle.isEmpty()) {
    QDirIterator it(bundle, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (!ownFiles.contains(QDir::cleanPath(path))) {
        taken.insert(baseNameKey(it.fileName()));
      }
    }
  }
  QString candidate = fromBaseFileName;
  for (qint64 counter = 1; taken.contains(candidate.toCaseFolded()); ++counter) {
    candidate = formatString("%@-%ld", {fromBaseFileName, counter});
  }
  return candidate;
}
