// Translation of predicates into SQL conditions. The text produced names only tables and columns of
// the model and the placeholders "?"; every value of a predicate travels as a bound parameter.

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PredicateNode.h"
#include "platform/store/SqliteStore.h"

#include <QStringList>

using Node = Predicate::Node;

namespace {

struct Sql {
  QString text; // empty: no condition (every row)
  bool exact = false;
};

PredicateNodeOperator mirrored(PredicateNodeOperator op) {
  switch (op) {
  case PredicateNodeOperator::Less:
    return PredicateNodeOperator::Greater;
  case PredicateNodeOperator::LessEqual:
    return PredicateNodeOperator::GreaterEqual;
  case PredicateNodeOperator::Greater:
    return PredicateNodeOperator::Less;
  case PredicateNodeOperator::GreaterEqual:
    return PredicateNodeOperator::LessEqual;
  default:
    return op;
  }
}

using PredicateValues::isNil;

class Translator {
public:
  Translator(const QString &storeUUID, QVariantList &binds) : _uuid(storeUUID), _binds(binds) {}

  Sql node(const Node &n, const EntityDescription *entity) {
    switch (n.kind) {
    case Node::Kind::True:
      return {"1", true};
    case Node::Kind::False:
      return {"0", true};
    case Node::Kind::Not:
      // SQL's NULL logic differs from the evaluation in memory under NOT; no narrowing here.
      return {};
    case Node::Kind::And: {
      QStringList parts;
      bool exact = true;
      for (const auto &c : n.children) {
        Sql s = node(*c, entity);
        if (s.text.isEmpty()) {
          exact = false; // dropped: the condition becomes wider, never narrower
        } else {
          parts << '(' + s.text + ')';
          exact = exact && s.exact;
        }
      }
      return {parts.join(" AND "), exact && !parts.isEmpty()};
    }
    case Node::Kind::Or: {
      const int mark = int(_binds.size());
      QStringList parts;
      bool exact = true;
      for (const auto &c : n.children) {
        Sql s = node(*c, entity);
        if (s.text.isEmpty()) {
          _binds.resize(mark);
          return {};
        }
        parts << '(' + s.text + ')';
        exact = exact && s.exact;
      }
      return {parts.join(" OR "), exact};
    }
    case Node::Kind::Comparison:
      return comparison(n, entity);
    }
    return {};
  }

private:
  Sql comparison(const Node &n, const EntityDescription *entity) {
    if (n.modifier != Node::Modifier::Direct) {
      return {};
    }
    const PredicateExpression *keyPath = nullptr;
    const PredicateExpression *constant = nullptr;
    PredicateNodeOperator op = n.op;
    if (n.lhs.isKeyPath && !n.rhs.isKeyPath) {
      keyPath = &n.lhs;
      constant = &n.rhs;
    } else if (!n.lhs.isKeyPath && n.rhs.isKeyPath && op <= PredicateNodeOperator::GreaterEqual) {
      keyPath = &n.rhs;
      constant = &n.lhs;
      op = mirrored(op);
    } else {
      return {};
    }
    return path(keyPath->keyPath.split('.'), entity, op, n.flags, constant->constant);
  }

  Sql path(QStringList components, const EntityDescription *entity, PredicateNodeOperator op, int flags,
           const QVariant &value) {
    const QString head = components.takeFirst();
    if (const AttributeDescription *attr = entity->attributeNamed(head)) {
      if (!components.isEmpty()) {
        return {};
      }
      return attribute(SqliteStore::quoted(head), attr, op, flags, value);
    }
    const RelationshipDescription *rel = entity->relationshipNamed(head);
    if (!rel || rel->toMany) {
      return {};
    }
    const QString idColumn = SqliteStore::quoted(rel->name + "_id");
    const QString entColumn = SqliteStore::quoted(rel->name + "_ent");
    if (components.isEmpty()) {
      return object(rel, idColumn, entColumn, op, value);
    }
    // Through the to-one: rows whose foreign key names a destination row that matches the rest.
    // Unqualified columns inside the subquery resolve to the subquery's own table.
    QStringList parts;
    bool exact = true;
    for (const EntityDescription *dest : rel->destination->concreteEntities()) {
      const int mark = int(_binds.size());
      QString condition;
      if (SqliteStore::needsEntityColumn(rel)) {
        condition = entColumn + " = ? AND ";
        _binds << dest->name();
      }
      Sql inner = path(components, dest, op, flags, value);
      if (inner.text.isEmpty()) {
        _binds.resize(mark);
        return {};
      }
      exact = exact && inner.exact;
      parts << '(' + condition + idColumn + " IN (SELECT id FROM " + SqliteStore::tableName(dest) +
                   " WHERE " + inner.text + "))";
    }
    // A row without a destination gives nil for the whole key path; keep it wherever nil matches in
    // memory ("lesson.title == nil", "lesson.title != %@"), so the SQL never narrows below the evaluation.
    if (PredicateEvaluation::compare(op, flags, QVariant(), value)) {
      parts << idColumn + " IS NULL";
    }
    if (parts.isEmpty()) {
      return {"0", true};
    }
    return {parts.join(" OR "), exact};
  }

  Sql object(const RelationshipDescription *rel, const QString &idColumn, const QString &entColumn,
             PredicateNodeOperator op, const QVariant &value) {
    if (op != PredicateNodeOperator::Equal && op != PredicateNodeOperator::NotEqual) {
      return {};
    }
    const bool equal = op == PredicateNodeOperator::Equal;
    if (isNil(value)) {
      return {idColumn + (equal ? " IS NULL" : " IS NOT NULL"), true};
    }
    ManagedObject *target = PredicateEvaluation::objectFromVariant(value);
    if (!target) {
      return {};
    }
    const ManagedObjectID id = target->objectID();
    if (id.isNull() || id.isTemporaryID() || id.storeUUID() != _uuid) {
      // No stored row can name an object that is not in this store.
      return {equal ? "0" : "1", true};
    }
    QString text = idColumn + " = ?";
    _binds << id.rowID();
    if (SqliteStore::needsEntityColumn(rel)) {
      text += " AND " + entColumn + " = ?";
      _binds << id.entity()->name();
    }
    return {equal ? text : "NOT (" + text + ") OR " + idColumn + " IS NULL", true};
  }

  Sql attribute(const QString &column, const AttributeDescription *attr, PredicateNodeOperator op, int flags,
                const QVariant &value) {
    const bool stringOp = op >= PredicateNodeOperator::BeginsWith && op <= PredicateNodeOperator::Like;
    if (op == PredicateNodeOperator::In) {
      const QVariantList items = value.toList();
      if (value.typeId() != QMetaType::QVariantList || flags) {
        return {};
      }
      if (items.isEmpty()) {
        return {"0", true};
      }
      QStringList marks;
      for (const QVariant &item : items) {
        marks << "?";
        _binds << SqliteStore::toSqlValue(attr->coerce(item), attr->type);
      }
      return {column + " IN (" + marks.join(", ") + ")", false};
    }
    if (stringOp || (flags && value.typeId() == QMetaType::QString)) {
      if (attr->type != AttributeType::String || value.typeId() != QMetaType::QString) {
        return {};
      }
      _binds << int(op) << flags << value.toString();
      return {"zstrop(?, ?, " + column + ", ?)", true};
    }
    if (isNil(value)) {
      switch (op) {
      case PredicateNodeOperator::Equal:
        return {column + " IS NULL", true};
      case PredicateNodeOperator::NotEqual:
        return {column + " IS NOT NULL", true};
      default:
        return {"0", true};
      }
    }
    const QVariant coerced = attr->coerce(value);
    // A value the column's type cannot hold as it is (2.5 in an integer column, 0.1 in a float one) would
    // be compared in its converted form and miss rows that "<" or "!=" match in memory: leave it to the
    // evaluation in memory.
    if (isNil(coerced) || !PredicateEvaluation::compare(PredicateNodeOperator::Equal, 0, coerced, value)) {
      return {};
    }
    const QVariant bound = SqliteStore::toSqlValue(coerced, attr->type);
    if (isNil(bound)) {
      return {}; // a value of another type: leave it to the evaluation in memory
    }
    static const QStringList symbols = {"=", "IS NOT", "<", "<=", ">", ">="};
    _binds << bound;
    // Inexact: the value was converted to the column's type, which the evaluation in memory does not do.
    return {column + ' ' + symbols.at(int(op)) + " ?", false};
  }

  QString _uuid;
  QVariantList &_binds;
};

} // namespace

QString PredicateSql::whereClause(const Predicate &predicate, const EntityDescription *entity,
                                  const QString &storeUUID, QVariantList &binds) {
  Translator t(storeUUID, binds);
  return t.node(*predicate.root(), entity).text;
}
