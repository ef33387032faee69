#pragma once

#include <QString>

#include <functional>

class EntityDescription;
class ManagedObject;
class ManagedObjectContext;

// Maps the class names that a model gives its entities to the C++ classes that represent them.
// An entity whose class is not registered gets plain ManagedObject instances.
class ManagedObjectClassRegistry {
public:
  using Factory = std::function<ManagedObject *(const EntityDescription *, ManagedObjectContext *)>;

  static void registerClass(const QString &className, Factory factory);
  template <class T> static void registerClass(const QString &className) {
    registerClass(className, [](const EntityDescription *e, ManagedObjectContext *c) -> ManagedObject * {
      return new T(e, c);
    });
  }
  static bool isRegistered(const QString &className);

  // A new instance of the entity's class (not yet registered with any context).
  static ManagedObject *instantiate(const EntityDescription *entity, ManagedObjectContext *context);
};
