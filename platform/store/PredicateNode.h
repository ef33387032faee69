#pragma once

// Internal: the parsed form of a Predicate, its evaluation and its translation into SQL.

#include "platform/store/Predicate.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class EntityDescription;
class ManagedObject;

enum class PredicateNodeOperator {
  Equal = 0,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  BeginsWith,
  EndsWith,
  Contains,
  Like,
  In,
};

enum PredicateStringFlags { CaseInsensitive = 1, DiacriticInsensitive = 2 };

struct PredicateExpression {
  bool isKeyPath = false;
  QString keyPath;
  QVariant constant; // nil: invalid QVariant; lists: QVariantList
};

struct Predicate::Node {
  enum class Kind { True, False, And, Or, Not, Comparison };
  enum class Modifier { Direct, Any, All, None };

  Kind kind = Kind::True;
  QList<std::shared_ptr<const Node>> children;
  // Comparison:
  Modifier modifier = Modifier::Direct;
  PredicateExpression lhs, rhs;
  PredicateNodeOperator op = PredicateNodeOperator::Equal;
  int flags = 0;

  // Whether any key path goes through a relationship ("student.bundlePath").
  bool hasRelationshipKeyPath() const;
};

namespace PredicateValues {
bool isNil(const QVariant &v);
bool isNumber(const QVariant &v); // booleans and every integer and floating type
bool isIntegral(const QVariant &v);
} // namespace PredicateValues

namespace PredicateStrings {
// The string operators (==, !=, ordering, BEGINSWITH, ENDSWITH, CONTAINS, LIKE) with [c]/[d] flags.
bool match(PredicateNodeOperator op, int flags, const QString &lhs, const QString &rhs);
QString fold(const QString &s, int flags);
} // namespace PredicateStrings

namespace PredicateEvaluation {
using KeyPathGetter = std::function<QVariant(const ManagedObject *, const QString &)>;
bool evaluate(const Predicate::Node &node, const ManagedObject *object, const KeyPathGetter &getter);
// One comparison of two values (no key paths left).
bool compare(PredicateNodeOperator op, int flags, const QVariant &lhs, const QVariant &rhs);
// A managed object held by a QVariant, or nullptr.
ManagedObject *objectFromVariant(const QVariant &v);
} // namespace PredicateEvaluation

namespace PredicateSql {
// A WHERE clause for the rows of `entity` that is true at least for every row the predicate
// matches (the caller evaluates the predicate again in memory). Values go into `binds`.
// Empty text: no condition could be made (every row is a candidate).
QString whereClause(const Predicate &predicate, const EntityDescription *entity, const QString &storeUUID,
                    QVariantList &binds);
} // namespace PredicateSql
