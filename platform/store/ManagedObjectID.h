#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

class EntityDescription;

// Identity of one object. A new object has a temporary ID until its first save; the permanent ID
// names the store (its UUID), the entity and the row and never changes afterwards.
// URI form: x-zembrix-store://<store UUID>/<Entity>/p<row id> (temporary: .../t<n>).
class ManagedObjectID {
public:
  ManagedObjectID() = default;
  ManagedObjectID(const EntityDescription *entity, const QString &storeUUID, qint64 rowID, bool temporary)
      : _entity(entity), _storeUUID(storeUUID), _rowID(rowID), _temporary(temporary) {}

  bool isNull() const { return _entity == nullptr; }
  const EntityDescription *entity() const { return _entity; }
  QString storeUUID() const { return _storeUUID; }
  qint64 rowID() const { return _rowID; }
  bool isTemporaryID() const { return _temporary; }

  QUrl URIRepresentation() const;
  static QString uriScheme() { return QStringLiteral("x-zembrix-store"); }

  bool operator==(const ManagedObjectID &o) const {
    return _entity == o._entity && _rowID == o._rowID && _temporary == o._temporary &&
           _storeUUID == o._storeUUID;
  }
  bool operator!=(const ManagedObjectID &o) const { return !(*this == o); }

private:
  const EntityDescription *_entity = nullptr;
  QString _storeUUID;
  qint64 _rowID = 0;
  bool _temporary = false;
};

inline size_t qHash(const ManagedObjectID &id, size_t seed = 0) {
  return qHashMulti(seed, static_cast<const void *>(id.entity()), id.rowID(), id.isTemporaryID());
}
