#pragma once

#include "platform/store/Predicate.h"

#include <QSet>

// Helpers the application keeps beside sets.
namespace SetBRVExtensions {

// A new set of the members for which the predicate holds (key-value coding of each member).
template <class T> QSet<T *> filterUsingPredicate(const QSet<T *> &set, const Predicate &predicate) {
  QSet<T *> out;
  for (T *member : set) {
    if (predicate.evaluateWithObject(member)) {
      out.insert(member);
    }
  }
  return out;
}

} // namespace SetBRVExtensions
