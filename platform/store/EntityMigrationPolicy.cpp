/*
 * Turns one source object into a destination object during a store migration and remembers the
 * pair. A policy found by name inserts the destination object, copies the attributes both entities
 * share, and hands the pair to the manager, which later answers lookups by source. The table of
 * policies is shared by the whole process and guarded by one mutex.
 */
#include "platform/store/EntityMigrationPolicy.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &policyLock() {
  static QMutex lock;
  return lock;
}
QHash<QString, EntityMigrationPolicy::Factory> &policyFactories() {
  static QHash<QString, EntityMigrationPolicy::Factory> table;
  return table;
}
} // namespace

void MigrationManager::associateSourceInstance(ManagedObject *source, ManagedObject *destination,
                                               const EntityMapping &) {
  if (!source || !destination) {
    return;
  }
  _destinations.insert(source, destination);
  // A temporary ID names no stored row, so there is nothing to keep. For a saved source with row
  // ID 42, the destination asks for row 42 when its own context is saved.
  if (!source->objectID().isTemporaryID()) {
    destination->_preferredRowID = source->objectID().rowID();
  }
}

ManagedObject *MigrationManager::destinationInstanceForSource(const ManagedObject *source) const {
  return _destinations.value(source);
}

ManagedObject *EntityMigrationPolicy::insertCopyOfAttributes(ManagedObject *source,
                                                             const EntityMapping &mapping,
                                                             MigrationManager *manager) {
  ManagedObject *destination =
      manager->destinationContext()->insertNewObjectForEntity(mapping.destinationEntity);
  if (!destination) {
    return nullptr;
  }
  // Attributes that the source entity lacks are left alone, so they keep the defaults set at
  // construction. The stored value is read past any override in the source's class.
  for (const AttributeDescription &a : mapping.destinationEntity->attributes()) {
    if (mapping.sourceEntity->attributeNamed(a.name)) {
      destination->setValueForKey(source->primitiveValueForKey(a.name), a.name);
    }
  }
  return destination;
}

bool EntityMigrationPolicy::createDestinationInstancesForSourceInstance(ManagedObject *source,
                                                                        const EntityMapping &mapping,
                                                                        MigrationManager *manager, Error *) {
  ManagedObject *destination = insertCopyOfAttributes(source, mapping, manager);
  // A failed insert arrives here as null, which the manager ignores, so the result is checked only
  // afterwards.
  manager->associateSourceInstance(source, destination, mapping);
  return destination != nullptr;
}

void EntityMigrationPolicy::registerPolicyClass(const QString &className, Factory factory) {
  QMutexLocker locker(&policyLock());
  policyFactories().insert(className, std::move(factory));
}

std::unique_ptr<EntityMigrationPolicy> EntityMigrationPolicy::create(const QString &className) {
  if (className.isEmpty()) {
    return std::make_unique<EntityMigrationPolicy>();
  }
  // The factory is copied under the lock but run outside it, so a factory that uses this table
  // itself cannot deadlock on the non-recursive mutex.
  Factory factory;
  {
    QMutexLocker locker(&policyLock());
    factory = policyFactories().value(className);
  }
  return factory ? factory() : nullptr;
}
