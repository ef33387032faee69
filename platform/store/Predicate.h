#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

class ManagedObject;
class EntityDescription;

// A condition on objects, parsed from a format string whose arguments are values:
//
//   Predicate::withFormat("title == %@", {name})
//   Predicate::withFormat("timeValueMilliseconds == %ld && position == %ld", {ms, pos})
//   Predicate::withFormat("(sortString == %@) AND (student.bundlePath == %@)", {a, b})
//   Predicate::withFormat("title CONTAINS[cd] %@", {word})
//
// Grammar: comparisons of a key path and a value with == = != <> < <= > >= BEGINSWITH ENDSWITH
// CONTAINS LIKE IN (string operators take [c] case- and [d] diacritic-insensitive flags), ANY /
// ALL / NONE before a to-many key path, AND && OR || NOT !, parentheses, TRUEPREDICATE and
// FALSEPREDICATE. Operands: key paths (%K takes one as argument), %@ %ld %d %i %lld %lu %f %lf
// arguments, 'quoted' or "quoted" strings, numbers, YES NO TRUE FALSE, NIL NULL.
//
// Arguments are kept as values: a fetch binds them as SQL parameters and never splices them into
// the query text, so any text a user types is matched literally.
class Predicate {
public:
  // nullptr (and *error) for a format that does not parse or has too few arguments.
  static std::shared_ptr<const Predicate>
  withFormat(const QString &format, const QVariantList &arguments = {}, Error *error = nullptr);
  static std::shared_ptr<const Predicate> andPredicate(const QList<std::shared_ptr<const Predicate>> &parts);
  static std::shared_ptr<const Predicate> orPredicate(const QList<std::shared_ptr<const Predicate>> &parts);
  static std::shared_ptr<const Predicate> notPredicate(const std::shared_ptr<const Predicate> &part);

  struct Node;
  explicit Predicate(std::shared_ptr<const Node> root) : _root(std::move(root)) {}

  // Evaluation against an object through its key-value coding (subclass overrides included), as
  // filtering a list in memory does.
  bool evaluateWithObject(const ManagedObject *object) const;
  // Evaluation against the stored values only (what a fetch from the store compares).
  bool evaluateWithStoredValues(const ManagedObject *object) const;

  // The predicate written back as a format string with its values inlined (diagnostics only).
  QString predicateFormat() const;

  const Node *root() const { return _root.get(); }

private:
  std::shared_ptr<const Node> _root;
};

using PredicatePtr = std::shared_ptr<const Predicate>;

// Filters a list of objects in memory (key-value coding, subclass overrides included).
template <class T> QList<T *> filteredUsingPredicate(const QList<T *> &objects, const Predicate &predicate) {
  QList<T *> out;
  for (T *o : objects) {
    if (predicate.evaluateWithObject(o)) {
      out.append(o);
    }
  }
  return out;
}
