/*
 * Keeps settings in two layers, values stored in a property-list file and registered fallbacks
 * held only in memory, and looks them up in that order. Setters bring values to property-list
 * types, mark the key as dirty, schedule a delayed save and then announce the change. Saving first
 * merges in what another process wrote to the file, with the dirty keys winning. The typed getters
 * convert leniently from whatever kind is stored. One mutex per object guards its data, and a
 * separate one guards the shared instance and the storage folder.
 */
#include "UserDefaults.h"

#include "Bundle.h"
#include "Dispatch.h"
#include "Error.h"
#include "FileSystem.h"
#include "NotificationCenter.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>

namespace {

// Guards the two variables below. It is taken before an instance's own mutex, so code that holds
// an instance's mutex must not call a function that locks this one.
QMutex standardMutex;
QString storageFolderOverride;
UserDefaults *standardInstance = nullptr;

QString defaultStorageFolder() {
  if (!storageFolderOverride.isEmpty()) {
    return storageFolderOverride;
  }
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The identifier names the file: org.example.app gives org.example.app.plist in the storage
// folder. Reads the folder override, so callers hold standardMutex.
QString standardFilePath() {
  QString identifier = Bundle::mainBundle().bundleIdentifier();
  if (identifier.isEmpty()) {
    identifier = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("zembrix")
                                                               : QCoreApplication::applicationName();
  }
  return defaultStorageFolder() + QLatin1Char('/') + identifier + QStringLiteral(".plist");
}

// Values are kept in property-list types so that they survive the file.
QVariant normalised(const QVariant &value) {
  // Works through lists and maps recursively, so nested colours, URLs and narrow integers are
  // converted too. Types without a case pass through unchanged.
  switch (value.typeId()) {
  case QMetaType::QColor:
    return UserDefaults::colorData(value.value<QColor>());
  case QMetaType::QUrl:
    return value.toUrl().toString();
  case QMetaType::QDate:
    return value.toDate().startOfDay();
  case QMetaType::Int:
  case QMetaType::Long:
  case QMetaType::Short:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UInt:
  case QMetaType::UShort:
  case QMetaType::UChar:
  case QMetaType::LongLong:
    return QVariant(value.toLongLong());
  case QMetaType::ULong:
  case QMetaType::ULongLong:
    // Unsigned values that fit become signed, so that 5 has the same type whichever setter stored
    // it; only larger ones stay unsigned.
    return value.toULongLong() > quint64(std::numeric_limits<qint64>::max()) ? QVariant(value.toULongLong())
                                                                             : QVariant(value.toLongLong());
  case QMetaType::Float:
    return QVariant(double(value.toFloat()));
  case QMetaType::QStringList:
  case QMetaType::QVariantList: {
    QVariantList out;
    for (const QVariant &item : value.toList()) {
      out << normalised(item);
    }
    return out;
  }
  case QMetaType::QVariantMap: {
    QVariantMap out;
    const QVariantMap in = value.toMap();
    for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
      out.insert(it.key(), normalised(it.value()));
    }
    return out;
  }
  default:
    // QList<bool> has no fixed type id to use as a case label, so it is recognised here and stored
    // as a list of booleans.
    if (value.metaType() == QMetaType::fromType<QList<bool>>()) {
      QVariantList out;
      for (bool b : value.value<QList<bool>>()) {
        out << b;
      }
      return out;
    }
    return value;
  }
}

// Booleans count as numbers, so a stored true reads as 1 through integerForKey.
bool isNumeric(const QVariant &v) {
  switch (v.typeId()) {
  case QMetaType::Bool:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Double:
  case QMetaType::Float:
  case QMetaType::Long:
  case QMetaType::ULong:
    return true;
  default:
    return false;
  }
}

// For text, a first letter y or t is enough, otherwise a non-zero number: "Yes", "true" and " 1 "
// are true, while "no", "0" and blank text are false. Data, dates and containers are false.
bool toBool(const QVariant &v) {
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    if (s.isEmpty()) {
      return false;
    }
    const QChar c = s[0].toLower();
    return c == 'y' || c == 't' || s.toDouble() != 0;
  }
  if (isNumeric(v)) {
    return v.toDouble() != 0;
  }
  return false;
}

} // namespace

UserDefaults *UserDefaults::standardUserDefaults() {
  QMutexLocker locker(&standardMutex);
  if (!standardInstance) {
    standardInstance = new UserDefaults(standardFilePath());
    // The instance lives to the end of the process; also save on exit() paths that skip aboutToQuit.
    std::atexit([] {
      if (standardInstance) {
        standardInstance->synchronize();
      }
    });
    // Connected only if the application object exists at the first call; otherwise the exit
    // handler above does the saving.
    if (QCoreApplication *app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, standardInstance,
                       [] { standardInstance->synchronize(); });
    }
  }
  return standardInstance;
}

void UserDefaults::setStorageDirectory(const QString &folder) {
  QMutexLocker locker(&standardMutex);
  storageFolderOverride = folder;
  if (standardInstance) {
    // The order matters: pending changes go to the old file first, because reopen drops them, and
    // the override is already set, so the path built next is the new one.
    standardInstance->synchronize();
    standardInstance->reopen(standardFilePath());
  }
}

QString UserDefaults::storageDirectory() {
  QMutexLocker locker(&standardMutex);
  return defaultStorageFolder();
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent) : QObject(parent), _filePath(filePath) {
  QMutexLocker locker(&_mutex);
  load();
}

UserDefaults::~UserDefaults() {
  QMutexLocker locker(&_mutex);
  if (!_dirtyKeys.isEmpty()) {
    writeLocked();
  }
}

// Discards stored values and unsaved changes, so the caller must synchronize first. Registered
// defaults are kept.
void UserDefaults::reopen(const QString &filePath) {
  QMutexLocker locker(&_mutex);
  _filePath = filePath;
  _stored.clear();
  _dirtyKeys.clear();
  load();
}

QString UserDefaults::filePath() const {
  QMutexLocker locker(&_mutex);
  return _filePath;
}

// Needs _mutex held, and replaces all stored values. A missing file leaves the store empty without
// a warning.
void UserDefaults::load() {
  _stored.clear();
  // Taken before reading, so a file replaced during the read still looks changed at the next
  // synchronize.
  _diskTime = QFileInfo(_filePath).lastModified();
  if (!QFileInfo::exists(_filePath)) {
    return;
  }
  Error error;
  const QVariant root = PropertyList::fromFile(_filePath, &error);
  if (root.typeId() == QMetaType::QVariantMap) {
    _stored = root.toMap();
  } else {
    qWarning("UserDefaults: cannot read %s: %s", qPrintable(_filePath),
             qPrintable(error.localizedDescription()));
  }
}

// Needs _mutex held. Writes the whole store, not only the dirty keys. After a failure the keys
// stay dirty, so a later synchronize tries again.
bool UserDefaults::writeLocked() {
  QDir().mkpath(QFileInfo(_filePath).absolutePath());
  Error error;
  if (!PropertyList::writeToFile(_stored, _filePath, PropertyList::Format::Binary, &error)) {
    qWarning("UserDefaults: cannot write %s: %s", qPrintable(_filePath),
             qPrintable(error.localizedDescription()));
    return false;
  }
  _dirtyKeys.clear();
  // Remembers the time of our own write, so that the next synchronize does not take it for an
  // outside change.
  _diskTime = QFileInfo(_filePath).lastModified();
  return true;
}

bool UserDefaults::synchronize() {
  QMutexLocker locker(&_mutex);
  // Cleared even if the write below fails, so the next store can schedule another save.
  _writeScheduled = false;
  // Values changed on disk by someone else are taken over, except the keys changed here.
  const QDateTime diskTime = QFileInfo(_filePath).lastModified();
  if (diskTime != _diskTime && QFileInfo::exists(_filePath)) {
    // Three-way merge. If the file now has a=1, b=2, c=4 while here b was set to 3 and c was
    // removed, the result is a=1, b=3 and no c.
    const QVariantMap mine = _stored;
    const QStringList dirty = _dirtyKeys;
    load();
    for (const QString &key : dirty) {
      if (mine.contains(key)) {
        _stored.insert(key, mine.value(key));
      } else {
        // A dirty key that is absent from our values was removed here, so the removal is applied
        // over the file's value.
        _stored.remove(key);
      }
    }
    _dirtyKeys = dirty;
  }
  // With no change made here the file is not rewritten; values taken over from disk are already in
  // memory.
  if (_dirtyKeys.isEmpty()) {
    return true;
  }
  return writeLocked();
}

// Runs with _mutex held by store. The flag lets a burst of changes share one delayed save. Without
// an application object nothing is scheduled, and the changes wait for an explicit synchronize,
// the exit handler or the destructor.
void UserDefaults::scheduleWrite() {
  if (_writeScheduled || !QCoreApplication::instance()) {
    return;
  }
  _writeScheduled = true;
  // The object may be destroyed before the delay ends; the pointer is then null and the call does
  // nothing.
  QPointer<UserDefaults> self(this);
  Dispatch::mainAfter(200, [self] {
    if (self) {
      self->synchronize();
    }
  });
}

// Adds to the fallbacks, replacing keys registered before. These are not written to the file and
// send no change signal.
void UserDefaults::registerDefaults(const QVariantMap &defaults) {
  QMutexLocker locker(&_mutex);
  for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
    _registered.insert(it.key(), normalised(it.value()));
  }
}

QVariantMap UserDefaults::registeredDefaults() const {
  QMutexLocker locker(&_mutex);
  return _registered;
}

bool UserDefaults::hasStoredValue(const QString &key) const {
  QMutexLocker locker(&_mutex);
  return _stored.contains(key);
}

bool UserDefaults::hasRegisteredValue(const QString &key) const {
  QMutexLocker locker(&_mutex);
  return _registered.contains(key);
}

// A stored value hides the registered one, and removing it brings the registered one back. A key
// in neither gives an invalid QVariant.
QVariant UserDefaults::objectForKey(const QString &key) const {
  QMutexLocker locker(&_mutex);
  auto it = _stored.constFind(key);
  if (it != _stored.constEnd()) {
    return *it;
  }
  return _registered.value(key);
}

// The single path for all changes. An invalid value means removal, and removing a key that is not
// stored ends early without a save or a signal. Storing an equal value still counts as a change.
// Values must already be in property-list types.
void UserDefaults::store(const QString &key, const QVariant &value) {
  {
    QMutexLocker locker(&_mutex);
    if (value.isValid()) {
      _stored.insert(key, value);
    } else if (!_stored.remove(key)) {
      return;
    }
    if (!_dirtyKeys.contains(key)) {
      _dirtyKeys << key;
    }
    scheduleWrite();
  }
  // Sent after the lock is released, so a receiver can read or change settings from its handler.
  Q_EMIT valueChanged(key);
  NotificationCenter::defaultCenter()->post(UserDefaultsDidChangeNotification, this,
                                            {{QStringLiteral("key"), key}});
}

void UserDefaults::setObject(const QVariant &value, const QString &forKey) {
  store(forKey, normalised(value));
}
void UserDefaults::removeObjectForKey(const QString &key) {
  store(key, QVariant());
}

QString UserDefaults::stringForKey(const QString &key) const {
  const QVariant v = objectForKey(key);
  if (v.typeId() == QMetaType::QString) {
    return v.toString();
  }
  // A number is given as text, so 5 reads as "5"; other kinds give a null string.
  return isNumeric(v) ? v.toString() : QString();
}

// Fractions are cut toward zero: 12.7 and the text "12.7" both give 12. Text that is not a number
// gives 0, as does a missing key.
qint64 UserDefaults::integerForKey(const QString &key) const {
  const QVariant v = objectForKey(key);
  if (v.typeId() == QMetaType::Double) {
    return qint64(v.toDouble());
  }
  if (v.typeId() == QMetaType::QString) {
    return qint64(v.toString().trimmed().toDouble());
  }
  return isNumeric(v) ? v.toLongLong() : 0;
}

double UserDefaults::doubleForKey(const QString &key) const {
  const QVariant v = objectForKey(key);
  if (v.typeId() == QMetaType::QString) {
    return v.toString().trimmed().toDouble();
  }
  return isNumeric(v) ? v.toDouble() : 0.0;
}

float UserDefaults::floatForKey(const QString &key) const {
  return float(doubleForKey(key));
}
bool UserDefaults::boolForKey(const QString &key) const {
  return toBool(objectForKey(key));
}

QByteArray UserDefaults::dataForKey(const QString &key) const {
  const QVariant v = objectForKey(key);
  return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QDateTime UserDefaults::dateForKey(const QString &key) const {
  const QVariant v = objectForKey(key);
  return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const {
  const QVariant v = objectForKey(key);
  return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList()
                                                                                       : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const {
  QStringList out;
  for (const QVariant &item : arrayForKey(key)) {
    if (item.typeId() != QMetaType::QString) {
      // One item that is not a string empties the whole result, so callers get no partial list.
      return {};
    }
    out << item.toString();
  }
  return out;
}

// Converts item by item and skips none, so positions match the stored array; an item that has no
// truth value becomes false.
QList<bool> UserDefaults::boolArrayForKey(const QString &key) const {
  QList<bool> out;
  for (const QVariant &item : arrayForKey(key)) {
    out << toBool(item);
  }
  return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const {
  const QVariant v = objectForKey(key);
  return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QColor UserDefaults::colorForKey(const QString &key) const {
  return colorFromData(dataForKey(key));
}

void UserDefaults::setString(const QString &value, const QString &forKey) {
  store(forKey, value);
}
void UserDefaults::setInteger(qint64 value, const QString &forKey) {
  store(forKey, value);
}
void UserDefaults::setDouble(double value, const QString &forKey) {
  store(forKey, value);
}
void UserDefaults::setFloat(float value, const QString &forKey) {
  store(forKey, double(value));
}
void UserDefaults::setBool(bool value, const QString &forKey) {
  store(forKey, value);
}
void UserDefaults::setData(const QByteArray &value, const QString &forKey) {
  store(forKey, value);
}
void UserDefaults::setDate(const QDateTime &value, const QString &forKey) {
  store(forKey, value);
}
void UserDefaults::setBoolArray(const QList<bool> &value, const QString &forKey) {
  store(forKey, normalised(QVariant::fromValue(value)));
}
void UserDefaults::setColor(const QColor &value, const QString &forKey) {
  store(forKey, colorData(value));
}

// Packs the colour as a small binary property list of fractions from 0 to 1, so opaque pure red
// has Red 1, Green 0, Blue 0 and Alpha 1. Other colour models are converted to RGB first. An
// invalid colour becomes empty data, which colorFromData turns back into an invalid colour.
QByteArray UserDefaults::colorData(const QColor &color) {
  if (!color.isValid()) {
    return {};
  }
  const QColor rgb = color.toRgb();
  const QVariantMap archive{{QStringLiteral("ColorSpace"), QStringLiteral("sRGB")},
                            {QStringLiteral("Red"), rgb.redF()},
                            {QStringLiteral("Green"), rgb.greenF()},
                            {QStringLiteral("Blue"), rgb.blueF()},
                            {QStringLiteral("Alpha"), rgb.alphaF()}};
  return PropertyList::toData(archive, PropertyList::Format::Binary);
}

QColor UserDefaults::colorFromData(const QByteArray &data) {
  if (data.isEmpty()) {
    return {};
  }
  // Data that cannot be parsed becomes an empty map, so the check below fails for it in the same
  // way as for a missing component.
  const QVariantMap archive = PropertyList::fromData(data).toMap();
  const QStringList keys{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                         QStringLiteral("Alpha")};
  for (const QString &k : keys) {
    if (!isNumeric(archive.value(k))) {
      return {};
    }
  }
  return QColor::fromRgbF(float(archive.value(keys[0]).toDouble()), float(archive.value(keys[1]).toDouble()),
                          float(archive.value(keys[2]).toDouble()), float(archive.value(keys[3]).toDouble()));
}

QVariantMap UserDefaults::storedValues() const {
  QMutexLocker locker(&_mutex);
  return _stored;
}

// Starts from the registered values and lays the stored ones over them, matching objectForKey:
// registered a=1, b=2 with stored b=5 gives a=1, b=5.
QVariantMap UserDefaults::dictionaryRepresentation() const {
  QMutexLocker locker(&_mutex);
  QVariantMap all = _registered;
  for (auto it = _stored.constBegin(); it != _stored.constEnd(); ++it) {
    all.insert(it.key(), it.value());
  }
  return all;
}
