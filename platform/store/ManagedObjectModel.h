#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/EntityDescription.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>

// Error domain and codes of the store layer.
inline const QString StoreErrorDomain = ErrorCocoaDomain;
enum class StoreErrorCode : qint64 {
  ValidationDenied = 1600,      // a Deny delete rule blocked the save
  ModelNotFound = 134060,       // a model resource could not be read
  FileCorrupt = 259,            // the store file is not a store of ours
  IncompatibleVersion = 134100, // the store was made by a model this application does not know
  MigrationFailed = 134110,
  FetchFailed = 134061,
  SaveFailed = 134030,
  NoStore = 134070,
  PermissionDenied = 513, // the store file or its folder may not be read or written by this user
};

// Metadata of a store file, read before it is opened.
struct StoreMetadata {
  QString storeUUID;
  QString modelVersionIdentifier;
  QMap<QString, QByteArray> entityVersionHashes; // entity name -> EntityDescription::versionHash
  // Values the application keeps with the store (PersistentStoreCoordinator::setMetadataValue).
  QMap<QString, QString> values;
};

// One version of the managed-object model: the entities and their properties.
//
// On disk a model resource (type "momd") is a folder holding one JSON file per version and
// "VersionInfo.json", which names the current version, every version file and the mapping models
// between versions (see docs/store.md).
class ManagedObjectModel {
public:
  // The current version of the model resource folder at `momdPath`; nullptr (and *error) when the
  // folder or the version file cannot be read or is inconsistent.
  static std::unique_ptr<ManagedObjectModel> modelWithContentsOfURL(const QString &momdPath, Error *error);
  // One version from its JSON text.
  static std::unique_ptr<ManagedObjectModel> modelFromJson(const QByteArray &json, Error *error);

  ~ManagedObjectModel();

  QString versionIdentifier() const { return _versionIdentifier; }
  // The resource folder the model was loaded from (empty for modelFromJson); its other versions
  // serve the migration of older stores.
  QString resourcePath() const { return _resourcePath; }

  QList<const EntityDescription *> entities() const;
  const EntityDescription *entityNamed(const QString &name) const;
  QMap<QString, QByteArray> entityVersionHashes() const;

  // Whether a store with this metadata can be opened without migration (the default configuration,
  // the only one there is).
  bool isConfigurationCompatibleWithStoreMetadata(const QString &configuration,
                                                  const StoreMetadata *metadata) const;

private:
  friend class ManagedObjectModelVersions;
  ManagedObjectModel() = default;
  bool resolve(Error *error);

  QString _versionIdentifier;
  QString _resourcePath;
  std::deque<EntityDescription> _entities; // stable addresses
  QHash<QString, const EntityDescription *> _byName;
};

// The versions of a model resource and the mapping models between them, as VersionInfo.json lists
// them. Used by the coordinator to find the version of an older store and how to migrate it.
class ManagedObjectModelVersions {
public:
  static std::unique_ptr<ManagedObjectModelVersions> load(const QString &momdPath, Error *error);

  QString currentVersionIdentifier() const { return _current; }
  QStringList versionIdentifiers() const;
  const ManagedObjectModel *modelForVersion(const QString &identifier) const;
  // The version whose entity hashes equal the store's, or nullptr.
  const ManagedObjectModel *modelCompatibleWith(const StoreMetadata &metadata) const;
  // Entity name -> migration policy class name of the supplied mapping from `source` to
  // `destination`; empty when no mapping is supplied.
  QMap<QString, QString> mappingPolicies(const QString &source, const QString &destination) const;
  bool hasMapping(const QString &source, const QString &destination) const;

private:
  QString _current;
  std::map<QString, std::unique_ptr<ManagedObjectModel>> _models;
  QMap<QPair<QString, QString>, QMap<QString, QString>> _mappings;
};
