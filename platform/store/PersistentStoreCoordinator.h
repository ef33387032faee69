#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class SqliteStore;

inline const QString SQLiteStoreType = QStringLiteral("SQLite");

// Options for adding a store (each off unless set).
struct StoreOptions {
  bool migratePersistentStoresAutomatically = false; // migrate an older store in place
  bool inferMappingModelAutomatically = false;       // infer a mapping where none is supplied
  bool sqliteManualVacuum = false;                   // vacuum the file after a migration
};

// Holds the one SQLite store of a model. The store file keeps one table per concrete entity, a
// foreign-key column per to-one relationship and a metadata table (model version, entity hashes,
// the store's UUID); it runs in WAL mode and every save is one transaction.
class PersistentStoreCoordinator {
public:
  explicit PersistentStoreCoordinator(const ManagedObjectModel *model);
  ~PersistentStoreCoordinator();
  PersistentStoreCoordinator(const PersistentStoreCoordinator &) = delete;
  PersistentStoreCoordinator &operator=(const PersistentStoreCoordinator &) = delete;

  const ManagedObjectModel *managedObjectModel() const { return _model; }

  // Reads a store file's metadata without opening it as a store; nullopt (and *error) when the file
  // is missing, damaged or not a store of ours.
  static std::optional<StoreMetadata> metadataForPersistentStoreOfType(const QString &storeType,
                                                                       const QString &path, Error *error);

  // Opens the store at `path`, creating it when missing. A store of an older model version is
  // migrated in place when the options allow it (through a supplied mapping, else an inferred
  // one); a failed migration leaves the file as it was. False (and *error) when the file cannot
  // be opened, is damaged, or was made by an unknown (e.g. newer) model. One store per coordinator.
  bool addPersistentStore(const QString &storeType, const QString &configuration, const QString &path,
                          const StoreOptions &options, Error *error);
  bool hasStore() const { return _store != nullptr; }
  // Whether the store could be opened for reading only (the file's permissions): every save fails.
  bool isReadOnly() const;
  // Removes what an interrupted migration left beside the store at `path` (its "<name>.migrating-*"
  // copies with their -wal and -shm). Only call it while no other process migrates that store.
  static void removeStaleMigrationFiles(const QString &path);
  // What keeps this user from reading and writing the store at `path` (the file, its journal files or
  // their folder), as a sentence; empty when its permissions allow it.
  static QString permissionProblem(const QString &path);
  QString storePath() const { return _path; }
  QString storeUUID() const;
  // A value kept in the store's metadata under `key` (not one of the store's own keys: StoreUUID,
  // ModelVersion, EntityHashes). It is written by the next successful save of a context, inside the
  // same transaction as that save's rows, so a reader of the file sees both or neither; a null value
  // removes the key. A save without object changes still writes staged values. Read back through
  // metadataValue() or, before the store is opened, metadataForPersistentStoreOfType(...).values.
  // A migration does not carry these values over.
  void setMetadataValue(const QString &key, const QString &value);
  QString metadataValue(const QString &key) const;

  // The object ID named by a URI of this store, or a null ID for anything else (another store, an
  // unknown or abstract entity, a malformed string). Whether the row exists is not checked here:
  // ManagedObjectContext::existingObjectWithID does that.
  ManagedObjectID managedObjectIDForURIRepresentation(const QUrl &uri) const;

  // Internal: the row store the contexts read and write.
  SqliteStore *sqliteStore() const { return _store.get(); }

private:
  friend class StoreMigrator;
  const ManagedObjectModel *_model;
  std::unique_ptr<SqliteStore> _store;
  QString _path;
};
