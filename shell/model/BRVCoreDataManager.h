#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Singleton.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

#include <QList>
#include <QString>

#include <optional>

// Fetching, deleting and saving over the application's context (BRVCoreDataStack::applicationContext).
// Main thread only.
class BRVCoreDataManager : public Singleton<BRVCoreDataManager> {
  friend class Singleton<BRVCoreDataManager>;
  BRVCoreDataManager() = default;

public:
  // Every object of the entity that matches (unsaved inserts included, pending deletions not), in no
  // defined order; nullopt on failure, when *error gets the fetch error's domain, code and description.
  std::optional<QList<ManagedObject *>>
  retrieveManagedObjectsFromEntityNamed(const QString &name, const Predicate *usingPredicate, Error *error);
  template <class T>
  std::optional<QList<T *>> retrieveManagedObjectsAs(const QString &name, const Predicate *usingPredicate,
                                                     Error *error) {
    std::optional<QList<ManagedObject *>> objects =
        retrieveManagedObjectsFromEntityNamed(name, usingPredicate, error);
    if (!objects) {
      return std::nullopt;
    }
    QList<T *> out;
    for (ManagedObject *o : *objects) {
      if (auto *t = dynamic_cast<T *>(o)) {
        out.append(t);
      }
    }
    return out;
  }

  // Marks every matching object deleted, in fetch order, without saving. True when the fetch worked
  // (also when nothing matched).
  bool deleteAllObjectsFromManagedObjectContextNamed(const QString &name, const Predicate *usingPredicate,
                                                     Error *error);

  // Saves the context when it has changes and its pending edits commit; every outcome but success is
  // logged, nothing is reported.
  void saveCoreData();
};
