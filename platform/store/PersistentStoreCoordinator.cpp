/*
 * Opens the one SQLite store of a coordinator and answers questions about it. The work is in
 * addPersistentStore: it clears leftovers, reads the metadata of an existing file, migrates that
 * file when its hashes do not fit the model, and only then opens it into _store. Methods that need
 * an open store test _store first and give an empty result, or do nothing, until that has
 * succeeded. The static methods work from a path alone and touch no coordinator state.
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include "platform/store/SqliteStore.h"
#include "platform/store/StoreMigrator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Shared by the three refusals in addPersistentStore (migration not allowed, source version not
// found, no mapping), so callers get the same code for each.
Error incompatibleError(const QString &path) {
  return Error::withDescription(
      StoreErrorDomain, qint64(StoreErrorCode::IncompatibleVersion),
      QStringLiteral(
          "The model used to open the store is incompatible with the one used to create the store (%1).")
          .arg(path));
}
} // namespace

// The model is kept as a plain pointer and not owned, so it must outlive the coordinator. A null
// model is accepted here, but addPersistentStore then refuses.
PersistentStoreCoordinator::PersistentStoreCoordinator(const ManagedObjectModel *model) : _model(model) {}

// Defined here because the header only forward-declares SqliteStore, and unique_ptr needs the
// complete type to delete it.
PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

std::optional<StoreMetadata>
PersistentStoreCoordinator::metadataForPersistentStoreOfType(const QString &storeType, const QString &path,
                                                             Error *error) {
  if (storeType != SQLiteStoreType) {
    Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::NoStore),
                           QStringLiteral("Unknown store type %1.").arg(storeType))
        .assignTo(error);
    return std::nullopt;
  }
  if (SqliteStore::isUnfinishedNewStore(path)) {
    Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::NoStore),
                           QStringLiteral("The store was never completed: %1").arg(path))
        .assignTo(error);
    return std::nullopt;
  }
  return SqliteStore::readMetadata(path, error);
}

bool PersistentStoreCoordinator::addPersistentStore(const QString &storeType, const QString &configuration,
                                                    const QString &path, const StoreOptions &options,
                                                    Error *error) {
  // Checked before any file is touched: another store type, a named configuration, a second store
  // on this coordinator or a null model ends the call.
  if (storeType != SQLiteStoreType || !configuration.isEmpty() || _store || !_model) {
    Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::NoStore),
                           QStringLiteral("The store could not be added (%1).").arg(path))
        .assignTo(error);
    return false;
  }
  // A migration stopped by a crash or kill -9 leaves its full copy of the store behind.
  removeStaleMigrationFiles(path);
  if (QFile::exists(path) && SqliteStore::isUnfinishedNewStore(path)) {
    // A creation that was interrupted left a file without a schema: start it again.
    SqliteStore::removeStoreFiles(path);
  }
  // Once an unfinished file has been removed this is false, so a new store skips metadata and
  // migration and goes straight to open.
  if (QFile::exists(path)) {
    std::optional<StoreMetadata> metadata = SqliteStore::readMetadata(path, error);
    if (!metadata) {
      return false;
    }
    if (!_model->isConfigurationCompatibleWithStoreMetadata({}, &*metadata)) {
      // A model built from JSON text has no resource folder, so there are no older versions to
      // search and it cannot migrate a store.
      if (!options.migratePersistentStoresAutomatically || _model->resourcePath().isEmpty()) {
        incompatibleError(path).assignTo(error);
        return false;
      }
      std::unique_ptr<ManagedObjectModelVersions> versions =
          ManagedObjectModelVersions::load(_model->resourcePath(), error);
      if (!versions) {
        return false;
      }
      const ManagedObjectModel *sourceModel = versions->modelCompatibleWith(*metadata);
      if (!sourceModel) {
        incompatibleError(path).assignTo(error); // e.g. written by a newer version of the application
        return false;
      }
      // A supplied mapping is used even when inferring is switched off; the option matters only
      // when there is none.
      const bool supplied =
          versions->hasMapping(sourceModel->versionIdentifier(), _model->versionIdentifier());
      if (!supplied && !options.inferMappingModelAutomatically) {
        incompatibleError(path).assignTo(error);
        return false;
      }
      const QMap<QString, QString> policies =
          versions->mappingPolicies(sourceModel->versionIdentifier(), _model->versionIdentifier());
      // sourceModel is owned by versions, which therefore has to stay alive until this returns. An
      // empty policies map goes with an inferred mapping.
      if (!StoreMigrator::migrate(path, sourceModel, _model, policies, metadata->storeUUID,
                                  options.sqliteManualVacuum, error)) {
        return false;
      }
    }
  }
  _store = SqliteStore::open(path, _model, true, error);
  if (!_store) {
    return false;
  }
  // Set only after the open succeeded. After a failure _store is still null, so another call may
  // try again.
  _path = path;
  return true;
}

bool PersistentStoreCoordinator::isReadOnly() const {
  return _store && _store->isReadOnly();
}

void PersistentStoreCoordinator::removeStaleMigrationFiles(const QString &path) {
  const QFileInfo store(path);
  const QDir folder = store.absoluteDir();
  const QString prefix = store.fileName() + QStringLiteral(".migrating-");
  // For a store "a.db" this removes "a.db.migrating-1-wal" but leaves "a.db-wal", the journal of
  // the store itself. Hidden is needed for store names that begin with a dot. Failed removals are
  // not reported.
  for (const QFileInfo &leftover : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    // Only our own names: "<store>.migrating-<uuid>" and its "-wal" / "-shm".
    if (leftover.fileName().startsWith(prefix) && !leftover.isSymLink()) {
      QFile::remove(leftover.absoluteFilePath());
    }
  }
}

QString PersistentStoreCoordinator::permissionProblem(const QString &path) {
  return SqliteStore::permissionProblem(path);
}

void PersistentStoreCoordinator::setMetadataValue(const QString &key, const QString &value) {
  static const QStringList ownKeys = {QStringLiteral("StoreUUID"), QStringLiteral("ModelVersion"),
                                      QStringLiteral("EntityHashes")};
  // Without a store, or for an empty or reserved key, the call does nothing and reports nothing.
  if (_store && !key.isEmpty() && !ownKeys.contains(key)) {
    _store->stageMetadataValue(key, value);
  }
}

QString PersistentStoreCoordinator::metadataValue(const QString &key) const {
  return _store ? _store->metadata().values.value(key) : QString();
}

QString PersistentStoreCoordinator::storeUUID() const {
  return _store ? _store->metadata().storeUUID : QString();
}

ManagedObjectID PersistentStoreCoordinator::managedObjectIDForURIRepresentation(const QUrl &uri) const {
  // The host is compared without regard to case because QUrl turns host names into lower case.
  if (!_store || !uri.isValid() || uri.scheme() != ManagedObjectID::uriScheme() ||
      uri.host().compare(storeUUID(), Qt::CaseInsensitive) != 0 || uri.hasQuery() || uri.hasFragment()) {
    return {};
  }
  // At most 18 digits without a leading zero, so toLongLong cannot overflow. "/Note/p12" gives the
  // entity Note and the number 12, while "/Note/p0" is refused.
  static const QRegularExpression pathPattern(
      QStringLiteral("^/([A-Za-z_][A-Za-z0-9_]*)/([pt])([1-9][0-9]{0,17})$"));
  const QRegularExpressionMatch m = pathPattern.match(uri.path());
  if (!m.hasMatch()) {
    return {};
  }
  const EntityDescription *entity = _model->entityNamed(m.captured(1));
  if (!entity || entity->isAbstract()) {
    return {};
  }
  return ManagedObjectID(entity, storeUUID(), m.captured(3).toLongLong(), m.captured(2) == "t");
}
