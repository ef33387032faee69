/*
 * Creates objects through factories looked up by the class name of their entity. The table is
 * shared by the whole process, and a mutex guards each access to it.
 */
#include "platform/store/ManagedObjectClassRegistry.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &registryLock() {
  static QMutex lock;
  return lock;
}
QHash<QString, ManagedObjectClassRegistry::Factory> &factories() {
  static QHash<QString, ManagedObjectClassRegistry::Factory> table;
  return table;
}
} // namespace

void ManagedObjectClassRegistry::registerClass(const QString &className, Factory factory) {
  QMutexLocker locker(&registryLock());
  // Registering a name again replaces its earlier factory; objects already made are not affected.
  factories().insert(className, std::move(factory));
}

bool ManagedObjectClassRegistry::isRegistered(const QString &className) {
  QMutexLocker locker(&registryLock());
  return factories().contains(className);
}

ManagedObject *ManagedObjectClassRegistry::instantiate(const EntityDescription *entity,
                                                       ManagedObjectContext *context) {
  // The factory is copied out so that it runs without the lock held. A constructor that uses the
  // registry would otherwise deadlock.
  Factory factory;
  {
    QMutexLocker locker(&registryLock());
    factory = factories().value(entity->managedObjectClassName());
  }
  return factory ? factory(entity, context) : new ManagedObject(entity, context);
}
