#pragma once

#include "platform/store/Predicate.h"

#include <QList>
#include <QString>

#include <type_traits>

#include "platform/store/ManagedObject.h"

// Orders objects by the value under a key path (strings compared exactly, numbers and dates by
// value, nil first when ascending).
struct SortDescriptor {
  QString key;
  bool ascending = true;

  static SortDescriptor withKey(const QString &key, bool ascending = true) { return {key, ascending}; }
  // Negative, zero or positive as a sorts before, with or after b.
  int compare(const ManagedObject *a, const ManagedObject *b) const;
};

// Sorts in place by the descriptors in order (stable).
void sortObjectsUsingDescriptors(QList<ManagedObject *> &objects, const QList<SortDescriptor> &descriptors);
// The same for a list of an entity class (QList<BRVCDVideo *>, ...).
template <class T>
void sortObjectsUsingDescriptors(QList<T *> &objects, const QList<SortDescriptor> &descriptors) requires(
    !std::is_same_v<T, ManagedObject>) {
  QList<ManagedObject *> plain(objects.begin(), objects.end());
  sortObjectsUsingDescriptors(plain, descriptors);
  for (qsizetype i = 0; i < plain.size(); ++i) {
    objects[i] = static_cast<T *>(plain[i]);
  }
}

// What to fetch: the objects of an entity (and of its sub-entities) that match the predicate, in the
// order of the sort descriptors (no defined order without them).
struct FetchRequest {
  QString entityName;
  PredicatePtr predicate;
  QList<SortDescriptor> sortDescriptors;
  bool includesSubentities = true;
  int fetchLimit = 0; // 0: no limit

  static FetchRequest fetchRequestWithEntityName(const QString &name) {
    FetchRequest r;
    r.entityName = name;
    return r;
  }
};
