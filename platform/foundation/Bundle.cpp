/*
 * Finds Info values, resource files and strings in a folder, reading Info, strings and the
 * resource index on first use and keeping them until reload(). Copies of a handle share one
 * Private, whose mutex guards these caches; its methods ending in Locked expect the caller to hold
 * that mutex. The main bundle is built on first request under a mutex of its own, and choosing
 * another path discards it so that the next request builds it anew.
 */
#include "Bundle.h"

#include "PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

// Parses the `"key" = "value";` strings format (defined in StringsTable.cpp).
QHash<QString, QString> parseStringsTable(const QByteArray &bytes, const QString &fileNameForWarnings);

// The three paths are set in the constructor and never change, so they are read without the mutex.
// The members below it need the lock.
struct Bundle::Private {
  QString path;
  QString resources;
  QString infoPath;

  QMutex mutex;
  // Unset means not read yet. A file that yields no map is kept as an empty one and not tried
  // again until reload().
  std::optional<QVariantMap> info;
  QHash<QString, QHash<QString, QString>> tables; // table name ("" = default) -> entries
  QHash<QString, QString> resourceIndex;          // "name.type" -> first path found
  bool indexed = false;

  explicit Private(const QString &p) : path(QDir::cleanPath(p)) {
    const QString nested = path + QStringLiteral("/Contents/Info.plist");
    // The layout is chosen once, by whether the nested plist exists now; reload() does not choose
    // again.
    if (QFileInfo::exists(nested)) {
      infoPath = nested;
      resources = path + QStringLiteral("/Contents/Resources");
    } else {
      infoPath = path + QStringLiteral("/Info.plist");
      resources = path;
    }
  }

  QVariantMap infoLocked() {
    if (!info) {
      const QVariant v = PropertyList::fromFile(infoPath);
      info = v.toMap();
    }
    return *info;
  }

  // Walks the folders level by level, so the nearest file wins: `logo.png` at the top hides
  // `images/logo.png`. Folders are entered in the index too and can be found by name.
  void indexLocked() {
    if (indexed) {
      return;
    }
    indexed = true;
    // Resources at the top level first, then one and two levels down, each level in name order.
    QStringList level{resources};
    for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
      QStringList next;
      for (const QString &folder : level) {
        QDir dir(folder);
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries) {
          if (!resourceIndex.contains(entry.fileName())) {
            resourceIndex.insert(entry.fileName(), entry.absoluteFilePath());
          }
          // Bundles and folders named like files (x.bundle) are resources themselves, not searched.
          if (entry.isDir() && entry.suffix().isEmpty()) {
            next << entry.absoluteFilePath();
          }
        }
      }
      level = next;
    }
  }

  // The reference points into the cache and is good only while the caller holds the mutex, since
  // reload() clears the tables and another insert may move them.
  const QHash<QString, QString> &tableLocked(const QString &table) {
    auto it = tables.find(table);
    if (it != tables.end()) {
      return *it;
    }
    QHash<QString, QString> entries;
    const QString folder = resources + QStringLiteral("/strings");
    QStringList files;
    if (table.isEmpty()) {
      files = QDir(folder).entryList({QStringLiteral("*.strings")}, QDir::Files, QDir::Name);
    } else {
      files << table + QStringLiteral(".strings");
    }
    for (const QString &name : files) {
      QFile file(folder + QLatin1Char('/') + name);
      if (!file.open(QIODevice::ReadOnly)) {
        continue;
      }
      const QHash<QString, QString> parsed = parseStringsTable(file.readAll(), file.fileName());
      for (auto e = parsed.constBegin(); e != parsed.constEnd(); ++e) {
        if (entries.contains(e.key())) {
          // Repeating a key with the same text is accepted silently; only a differing text is
          // reported.
          if (entries.value(e.key()) != e.value()) {
            qWarning("Strings: \"%s\" defined again in %s; the first definition is kept", qPrintable(e.key()),
                     qPrintable(name));
          }
          continue;
        }
        entries.insert(e.key(), e.value());
      }
    }
    // Stored even when empty, so a table without a readable file is not looked for again at each
    // lookup.
    return *tables.insert(table, entries);
  }
};

namespace {

// Guards both the override and the instance below.
QMutex mainBundleMutex;
QString mainBundleOverride;
std::optional<Bundle> mainBundleInstance;

QString findMainBundlePath() {
  // Without an application object the folder comes from the running executable's link in /proc
  // instead.
  QString start = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  if (start.isEmpty()) {
    start = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    start = QFileInfo(start).absolutePath();
  }
  QDir dir(start);
  // From `/opt/app/bin` this tries `/opt/app/bin/share/zembrix`, then `/opt/app/share/zembrix`,
  // and so on up. cdUp() fails at the root, which ends the search with an empty path.
  for (;;) {
    const QString candidate = dir.absoluteFilePath(QStringLiteral("share/zembrix"));
    if (QFileInfo(candidate).isDir()) {
      return candidate;
    }
    if (!dir.cdUp()) {
      return {};
    }
  }
}

} // namespace

Bundle::Bundle() = default;

Bundle::Bundle(const QString &path) : d(std::make_shared<Private>(path)) {}

// A failed search is remembered as well: the invalid bundle is returned until setMainBundlePath()
// resets it.
Bundle Bundle::mainBundle() {
  QMutexLocker locker(&mainBundleMutex);
  if (!mainBundleInstance) {
    const QString path = mainBundleOverride.isEmpty() ? findMainBundlePath() : mainBundleOverride;
    mainBundleInstance = path.isEmpty() ? Bundle() : Bundle(path);
  }
  return *mainBundleInstance;
}

void Bundle::setMainBundlePath(const QString &path) {
  QMutexLocker locker(&mainBundleMutex);
  mainBundleOverride = path;
  // Handles given out earlier keep their old bundle; only later mainBundle() calls see the change.
  mainBundleInstance.reset();
}

bool Bundle::isValid() const {
  // Asks the disk each time, so the answer can change without reload().
  return d && QFileInfo::exists(d->infoPath);
}
QString Bundle::bundlePath() const {
  return d ? d->path : QString();
}
QString Bundle::resourcePath() const {
  return d ? d->resources : QString();
}

QVariantMap Bundle::infoDictionary() const {
  if (!d) {
    return {};
  }
  QMutexLocker locker(&d->mutex);
  return d->infoLocked();
}

QVariant Bundle::objectForInfoDictionaryKey(const QString &key) const {
  return infoDictionary().value(key);
}

QString Bundle::bundleIdentifier() const {
  return objectForInfoDictionaryKey(BundleIdentifierKey).toString();
}

// With a subdirectory the disk is asked directly. Without one the index answers, so a file added
// after the first such lookup is found only after reload().
QString Bundle::pathForResource(const QString &name, const QString &type, const QString &subdirectory) const {
  if (!d || name.isEmpty()) {
    return {};
  }
  // Names come from the code, not from users; still, never let one climb out of the resources.
  if (name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
      subdirectory.contains(QLatin1String(".."))) {
    return {};
  }
  // ("logo", "png") and ("logo.png", "png") both look for `logo.png`.
  const QString fileName =
      type.isEmpty() || name.endsWith(QLatin1Char('.') + type) ? name : name + QLatin1Char('.') + type;
  if (!subdirectory.isEmpty()) {
    const QString candidate = d->resources + QLatin1Char('/') + subdirectory + QLatin1Char('/') + fileName;
    return QFileInfo::exists(candidate) ? candidate : QString();
  }
  QMutexLocker locker(&d->mutex);
  d->indexLocked();
  return d->resourceIndex.value(fileName);
}

// Lists one folder afresh on each call, without the index or its subfolders. Matching folders such
// as `x.bundle` are included.
QStringList Bundle::pathsForResourcesOfType(const QString &type, const QString &subdirectory) const {
  if (!d || subdirectory.contains(QLatin1String(".."))) {
    return {};
  }
  const QString folder =
      subdirectory.isEmpty() ? d->resources : d->resources + QLatin1Char('/') + subdirectory;
  QStringList out;
  const QStringList filter{type.isEmpty() ? QStringLiteral("*") : QStringLiteral("*.") + type};
  for (const QString &name :
       QDir(folder).entryList(filter, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
    out << folder + QLatin1Char('/') + name;
  }
  return out;
}

QString Bundle::localizedString(const QString &key, const QString &value, const QString &table) const {
  if (d && !key.isEmpty()) {
    QMutexLocker locker(&d->mutex);
    const auto &entries = d->tableLocked(table);
    auto it = entries.constFind(key);
    if (it != entries.constEnd()) {
      // The text is copied out before the lock is released. An entry whose text is empty counts as
      // found and is returned as it is.
      return *it;
    }
  }
  return value.isEmpty() ? key : value;
}

// Affects every copy of this handle, since they share the caches.
void Bundle::reload() {
  if (!d) {
    return;
  }
  QMutexLocker locker(&d->mutex);
  d->info.reset();
  d->tables.clear();
  d->resourceIndex.clear();
  d->indexed = false;
}

QString localizedString(const QString &key) {
  // Fetches the main bundle anew each time, so a changed path takes effect with the next call.
  return Bundle::mainBundle().localizedString(key);
}
