#pragma once

#include "platform/foundation/Error.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;

// How the objects of one source entity become objects of a destination entity during a migration.
struct EntityMapping {
  QString name; // "<Source>To<Destination>"
  const EntityDescription *sourceEntity = nullptr;
  const EntityDescription *destinationEntity = nullptr;
  QString migrationPolicyClassName; // empty: the default policy
};

// The running migration: a read-only context on the old store and the destination context that
// fills the new one.
class MigrationManager {
public:
  MigrationManager(const ManagedObjectModel *sourceModel, const ManagedObjectModel *destinationModel,
                   ManagedObjectContext *sourceContext, ManagedObjectContext *destinationContext)
      : _sourceModel(sourceModel), _destinationModel(destinationModel), _sourceContext(sourceContext),
        _destinationContext(destinationContext) {}

  const ManagedObjectModel *sourceModel() const { return _sourceModel; }
  const ManagedObjectModel *destinationModel() const { return _destinationModel; }
  ManagedObjectContext *sourceContext() const { return _sourceContext; }
  ManagedObjectContext *destinationContext() const { return _destinationContext; }

  // Records that `destination` was made from `source` under `mapping`; the relationship step then
  // reconnects destination objects as their sources were connected. The destination keeps the
  // source's row ID, so object URIs stay valid across the upgrade.
  void associateSourceInstance(ManagedObject *source, ManagedObject *destination,
                               const EntityMapping &mapping);
  ManagedObject *destinationInstanceForSource(const ManagedObject *source) const;

private:
  const ManagedObjectModel *_sourceModel;
  const ManagedObjectModel *_destinationModel;
  ManagedObjectContext *_sourceContext;
  ManagedObjectContext *_destinationContext;
  QHash<const ManagedObject *, ManagedObject *> _destinations;
};

// Creates the destination objects of a source object. The default copies every attribute whose
// name the destination entity also has (converted to its type); new attributes get their
// defaults; removed ones are dropped. Subclasses override for a custom step and are registered by
// the class name that the mapping names.
class EntityMigrationPolicy {
public:
  virtual ~EntityMigrationPolicy() = default;

  virtual bool createDestinationInstancesForSourceInstance(ManagedObject *source,
                                                           const EntityMapping &mapping,
                                                           MigrationManager *manager, Error *error);

  // The default step's helper: a new destination object with the attributes copied by name.
  static ManagedObject *insertCopyOfAttributes(ManagedObject *source, const EntityMapping &mapping,
                                               MigrationManager *manager);

  using Factory = std::function<std::unique_ptr<EntityMigrationPolicy>()>;
  static void registerPolicyClass(const QString &className, Factory factory);
  template <class T> static void registerPolicyClass(const QString &className) {
    registerPolicyClass(className, [] { return std::make_unique<T>(); });
  }
  // The registered policy, the default one for an empty name, nullptr for an unknown name.
  static std::unique_ptr<EntityMigrationPolicy> create(const QString &className);
};
