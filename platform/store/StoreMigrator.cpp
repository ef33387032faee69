/*
 * Copies a store object by object into a new file beside it, then renames that file over the old
 * one. Each side has its own coordinator and context; policies chosen per entity create the new
 * objects, and the migration manager knows which new object belongs to which old one.
 * Relationships follow in a second pass, once the objects exist. Save, optional vacuum, closing of
 * both stores and rename come last, in that order, and a failed step stops the later ones.
 */
#include "platform/store/StoreMigrator.h"

#include "platform/store/EntityMigrationPolicy.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SqliteStore.h"

#include <QFile>
#include <QUuid>

#include <cstdio>

namespace {

// A default-constructed underlying error counts as none; a real one is stored twice, alone and as
// the sole entry of the detailed errors.
Error migrationError(const QString &text, const Error &underlying = {}) {
  QVariantMap info{{ErrorLocalizedDescriptionKey, text}};
  if (underlying) {
    info.insert(ErrorUnderlyingErrorKey, QVariant::fromValue(underlying));
    info.insert(ErrorDetailedErrorsKey, QVariantList{QVariant::fromValue(underlying)});
  }
  return Error(StoreErrorDomain, qint64(StoreErrorCode::MigrationFailed), info);
}

void removeStoreFiles(const QString &path) {
  for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
    QFile::remove(path + suffix);
  }
}

} // namespace

bool StoreMigrator::migrate(const QString &path, const ManagedObjectModel *sourceModel,
                            const ManagedObjectModel *destinationModel,
                            const QMap<QString, QString> &policies, const QString &storeUUID, bool vacuum,
                            Error *error) {
  // In the same folder as the old store, so the final rename stays within one file system; the
  // UUID keeps the name clear of leftovers from an earlier run.
  const QString temporaryPath = path + ".migrating-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  bool ok = false;
  Error failure;
  {
    // The scope matters: locals die in reverse order, so the manager and the contexts go before
    // the coordinators they point to, and both stores are closed before a file is renamed.
    PersistentStoreCoordinator source(sourceModel);
    PersistentStoreCoordinator destination(destinationModel);
    Error step;
    if (!source.addPersistentStore(SQLiteStoreType, {}, path, {}, &step)) {
      migrationError(QStringLiteral("The library could not be read for its upgrade."), step).assignTo(error);
      return false;
    }
    std::unique_ptr<SqliteStore> store =
        SqliteStore::open(temporaryPath, destinationModel, true, &step, storeUUID);
    if (!store) {
      migrationError(QStringLiteral("The upgraded library could not be created."), step).assignTo(error);
      return false;
    }
    destination._store = std::move(store);
    destination._path = temporaryPath;

    ManagedObjectContext sourceContext;
    sourceContext.setPersistentStoreCoordinator(&source);
    ManagedObjectContext destinationContext;
    destinationContext.setPersistentStoreCoordinator(&destination);
    MigrationManager manager(sourceModel, destinationModel, &sourceContext, &destinationContext);

    ok = true;
    QList<QPair<ManagedObject *, ManagedObject *>> pairs;
    for (const EntityDescription *sourceEntity : sourceModel->entities()) {
      const EntityDescription *destinationEntity = destinationModel->entityNamed(sourceEntity->name());
      if (sourceEntity->isAbstract() || !destinationEntity || destinationEntity->isAbstract()) {
        continue; // a removed entity: its objects are dropped
      }
      // Both halves of the mapping name are equal, as the destination was looked up by the
      // source's name: Game gives GameToGame. An entity without an entry in `policies` gets an
      // empty class name.
      EntityMapping mapping{sourceEntity->name() + "To" + destinationEntity->name(), sourceEntity,
                            destinationEntity, policies.value(sourceEntity->name())};
      std::unique_ptr<EntityMigrationPolicy> policy =
          EntityMigrationPolicy::create(mapping.migrationPolicyClassName);
      if (!policy) {
        failure = migrationError(
            QStringLiteral("The migration step %1 is not available.").arg(mapping.migrationPolicyClassName));
        ok = false;
        break;
      }
      FetchRequest request = FetchRequest::fetchRequestWithEntityName(sourceEntity->name());
      // Each concrete entity kept by the new model has its own turn in this loop, so fetching
      // subentities as well would migrate their objects twice.
      request.includesSubentities = false;
      std::optional<QList<ManagedObject *>> objects = sourceContext.executeFetchRequest(request, &step);
      if (!objects) {
        failure = migrationError(QStringLiteral("The library could not be read for its upgrade."), step);
        ok = false;
        break;
      }
      for (ManagedObject *object : *objects) {
        if (!policy->createDestinationInstancesForSourceInstance(object, mapping, &manager, &step)) {
          failure = migrationError(QStringLiteral("The library could not be upgraded."), step);
          ok = false;
          break;
        }
        pairs.append(qMakePair(object, manager.destinationInstanceForSource(object)));
      }
      if (!ok) {
        break;
      }
    }
    // Relationship step: reconnect the new objects as their sources were connected.
    for (const auto &[sourceObject, destinationObject] : ok ? pairs : decltype(pairs)()) {
      if (!destinationObject) {
        continue;
      }
      for (const RelationshipDescription &r : destinationObject->entity()->relationships()) {
        const RelationshipDescription *old = sourceObject->entity()->relationshipNamed(r.name);
        // A to-many side has no column of its own in the store, and a relationship that is new or
        // was to-many before has no single old target to carry over.
        if (r.toMany || !old || old->toMany) {
          continue;
        }
        ManagedObject *target = manager.destinationInstanceForSource(sourceObject->objectForKey(r.name));
        // A target that was dropped, or whose entity the new model does not accept here, leaves
        // the relationship unset.
        if (target && target->entity()->isKindOfEntity(r.destination)) {
          destinationObject->setObjectForKey(target, r.name);
        }
      }
    }
    if (ok && !destinationContext.save(&step)) {
      failure = migrationError(QStringLiteral("The upgraded library could not be written."), step);
      ok = false;
    }
    if (ok && vacuum && !destination.sqliteStore()->vacuum(&step)) {
      failure = migrationError(QStringLiteral("The upgraded library could not be written."), step);
      ok = false;
    }
  } // both stores are closed here, their journals folded into the files
  if (ok) {
    // A leftover -wal of the old store must not sit beside the new file, where SQLite could take
    // it for its own.
    for (const char *suffix : {"-wal", "-shm"}) {
      QFile::remove(path + suffix);
    }
    // On POSIX systems std::rename replaces an existing file in one step, whereas QFile::rename
    // refuses to overwrite.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0) {
      failure = migrationError(QStringLiteral("The upgraded library could not replace the old one."),
                               Error::posix(errno, path));
      ok = false;
    }
  }
  if (!ok) {
    removeStoreFiles(temporaryPath);
    failure.assignTo(error);
  }
  return ok;
}
