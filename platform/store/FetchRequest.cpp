/*
 * Orders objects by the values under one or more key paths. A later descriptor is consulted only
 * when the earlier ones tie.
 */
#include "platform/store/FetchRequest.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/PredicateNode.h"

#include <algorithm>

int SortDescriptor::compare(const ManagedObject *a, const ManagedObject *b) const {
  const QVariant va = a->valueForKeyPath(key);
  const QVariant vb = b->valueForKeyPath(key);
  // Nil is ranked before values are compared: nil against 5 gives -1 ascending and 1 descending,
  // so a descending sort puts nil last.
  const bool nilA = !va.isValid() || va.isNull(), nilB = !vb.isValid() || vb.isNull();
  int c = 0;
  if (nilA || nilB) {
    c = nilA == nilB ? 0 : (nilA ? -1 : 1);
  } else if (PredicateEvaluation::compare(PredicateNodeOperator::Less, 0, va, vb)) {
    c = -1;
  } else if (PredicateEvaluation::compare(PredicateNodeOperator::Greater, 0, va, vb)) {
    c = 1;
  }
  return ascending ? c : -c;
}

void sortObjectsUsingDescriptors(QList<ManagedObject *> &objects, const QList<SortDescriptor> &descriptors) {
  if (descriptors.isEmpty()) {
    return;
  }
  std::stable_sort(objects.begin(), objects.end(), [&](const ManagedObject *a, const ManagedObject *b) {
    for (const SortDescriptor &d : descriptors) {
      if (const int c = d.compare(a, b)) {
        return c < 0;
      }
    }
    // A full tie must answer false in both directions, as the sort requires; being stable, it then
    // keeps the input order.
    return false;
  });
}
