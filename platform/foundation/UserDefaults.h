#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Posted on the default notification centre (object: the UserDefaults) after a stored value changed.
inline const QString UserDefaultsDidChangeNotification =
    QStringLiteral("NSUserDefaultsDidChangeNotification");

// The application's settings store: stored values (persisted) over a registration domain (defaults
// registered at every start, never persisted). Reads fall back from stored to registered to "none".
// Thread-safe; values are written to disk on synchronize() and shortly after changes (and at quit).
//
// The store is one binary property list (exact dates and reals), `<storage folder>/<bundle
// identifier>.plist`, so stored values keep their types (string, integer, real, bool, data, date, array,
// dictionary); the storage folder defaults to `$XDG_CONFIG_HOME` (~/.config) and can be redirected (tests,
// the service program).
class UserDefaults : public QObject {
  Q_OBJECT
public:
  // The store of the main bundle's identifier in the storage folder.
  static UserDefaults *standardUserDefaults();
  // Redirects the storage folder; the standard store reopens there (its registration domain is kept).
  static void setStorageDirectory(const QString &folder);
  static QString storageDirectory();

  // A store kept in the file `filePath` (tests, or a second domain).
  explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
  ~UserDefaults() override;

  QString filePath() const;

  // Registration domain: merged into the registered values (later registrations win per key).
  void registerDefaults(const QVariantMap &defaults);
  QVariantMap registeredDefaults() const;

  // Whether a value is stored for `key` (as opposed to only registered).
  bool hasStoredValue(const QString &key) const;
  bool hasRegisteredValue(const QString &key) const;

  // The stored value, else the registered one, else an invalid QVariant.
  QVariant objectForKey(const QString &key) const;
  // Stores `value`; an invalid value removes the key.
  void setObject(const QVariant &value, const QString &forKey);
  void removeObjectForKey(const QString &key);

  // Typed reads. Numbers and bools convert between each other; strings convert to numbers
  // ("1"/"YES"/"true" to true). A missing or unconvertible value reads as empty / 0 / false.
  QString stringForKey(const QString &key) const;
  qint64 integerForKey(const QString &key) const;
  double doubleForKey(const QString &key) const;
  float floatForKey(const QString &key) const;
  bool boolForKey(const QString &key) const;
  QByteArray dataForKey(const QString &key) const;
  QDateTime dateForKey(const QString &key) const; // invalid QDateTime when absent
  QVariantList arrayForKey(const QString &key) const;
  QStringList stringArrayForKey(const QString &key) const;
  QList<bool> boolArrayForKey(const QString &key) const;
  QVariantMap dictionaryForKey(const QString &key) const;
  // A colour stored as data (see colorData); an invalid QColor when absent or unreadable.
  QColor colorForKey(const QString &key) const;

  // Typed writes.
  void setString(const QString &value, const QString &forKey);
  void setInteger(qint64 value, const QString &forKey);
  void setDouble(double value, const QString &forKey);
  void setFloat(float value, const QString &forKey);
  void setBool(bool value, const QString &forKey);
  void setData(const QByteArray &value, const QString &forKey);
  void setDate(const QDateTime &value, const QString &forKey);
  void setBoolArray(const QList<bool> &value, const QString &forKey);
  void setColor(const QColor &value, const QString &forKey);

  // The archived form of a colour kept in the defaults (and in any other data field that keeps colours).
  static QByteArray colorData(const QColor &color);
  static QColor colorFromData(const QByteArray &data);

  // Every stored key and value (registered values not included).
  QVariantMap storedValues() const;
  // Stored values over registered ones.
  QVariantMap dictionaryRepresentation() const;

  // Writes pending changes to disk and rereads values changed by another process. False on a write error.
  bool synchronize();

Q_SIGNALS:
  // Emitted on the thread that changed the value (also posted as UserDefaultsDidChangeNotification).
  void valueChanged(const QString &key);

private:
  void store(const QString &key, const QVariant &value);
  void scheduleWrite();
  void load();
  bool writeLocked();
  void reopen(const QString &filePath);

  mutable QMutex _mutex;
  QString _filePath;
  QVariantMap _stored;
  QVariantMap _registered;
  QStringList _dirtyKeys;
  QDateTime _diskTime;
  bool _writeScheduled = false;
};
