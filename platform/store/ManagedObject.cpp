/*
 * Gives access by key to one object's attributes and links, and keeps both ends of a relationship
 * in step. The entity description decides whether a key is an attribute, a to-one or a to-many,
 * and links are loaded through the context on first use. A to-many set is a cached view of the
 * to-one links that point at its owner, so adding or removing a member is done by setting the
 * member's own link in setToOneInternal. An accepted change is first noted with the context and
 * then announced by valueChanged.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/ManagedObjectClassRegistry.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PredicateNode.h"

#include <QDebug>

namespace {

QVariant objectVariant(ManagedObject *o) {
  return o ? QVariant::fromValue(o) : QVariant();
}

// Value of the rest of a key path below `value` (an object, a list of objects, or a plain value).
QVariant descend(const QVariant &value, const QStringList &rest, bool primitive) {
  if (rest.isEmpty()) {
    return value;
  }
  // The rest of the path is applied to each member and nested lists are flattened: members that
  // yield [1, 2] and [3] give [1, 2, 3]. A path that ends at a second set adds that set as a
  // single element instead.
  if (value.metaType() == QMetaType::fromType<ManagedObjectList>()) {
    QVariantList out;
    for (ManagedObject *member : value.value<ManagedObjectList>()) {
      const QVariant v = descend(objectVariant(member), rest, primitive);
      if (v.typeId() == QMetaType::QVariantList) {
        out += v.toList();
      } else {
        out.append(v);
      }
    }
    return out;
  }
  // When keys are left over but there is no object to ask, as after an unset link, the whole path
  // reads as nil.
  ManagedObject *o = PredicateEvaluation::objectFromVariant(value);
  if (!o) {
    return {};
  }
  const QString key = rest.first();
  const QVariant next = primitive ? o->primitiveValueForKey(key) : o->valueForKey(key);
  return descend(next, rest.mid(1), primitive);
}

} // namespace

ManagedObject::ManagedObject(const EntityDescription *entity, ManagedObjectContext *context)
    : _entity(entity), _context(context) {
  // Only valid defaults are stored; an attribute missing from the table reads as nil.
  for (const AttributeDescription &a : entity->attributes()) {
    if (a.defaultValue.isValid()) {
      _attributes.insert(a.name, a.defaultValue);
    }
  }
  for (const RelationshipDescription &r : entity->relationships()) {
    if (r.toMany) {
      _toMany[r.name].materialized = true; // nothing in any store can name a new object yet
    }
  }
}

ManagedObject::~ManagedObject() = default;

std::unique_ptr<ManagedObject> ManagedObject::createDetached(const EntityDescription *entity) {
  if (!entity || entity->isAbstract()) {
    return nullptr;
  }
  return std::unique_ptr<ManagedObject>(ManagedObjectClassRegistry::instantiate(entity, nullptr));
}

const RelationshipDescription *ManagedObject::toOneRelationship(const QString &key) const {
  const RelationshipDescription *r = _entity->relationshipNamed(key);
  return r && !r->toMany ? r : nullptr;
}

const RelationshipDescription *ManagedObject::toManyRelationship(const QString &key) const {
  const RelationshipDescription *r = _entity->relationshipNamed(key);
  return r && r->toMany ? r : nullptr;
}

QVariant ManagedObject::primitiveValueForKey(const QString &key) const {
  if (_entity->attributeNamed(key)) {
    return _attributes.value(key);
  }
  if (const RelationshipDescription *r = _entity->relationshipNamed(key)) {
    if (r->toMany) {
      return QVariant::fromValue(ManagedObjectList(setForKey(key)));
    }
    return objectVariant(objectForKey(key));
  }
  return {};
}

QVariant ManagedObject::valueForKey(const QString &key) const {
  // The primitive read is silent about unknown keys, so the warning has to be given here.
  if (!_entity->attributeNamed(key) && !_entity->relationshipNamed(key)) {
    qWarning("%s: no key \"%s\"", qPrintable(_entity->name()), qPrintable(key));
    return {};
  }
  return primitiveValueForKey(key);
}

QVariant ManagedObject::valueForKeyPath(const QString &keyPath) const {
  const QStringList parts = keyPath.split('.');
  // The first key goes through the virtual valueForKey, so a path may start at a key that a
  // subclass computes.
  return descend(valueForKey(parts.first()), parts.mid(1), false);
}

QVariant ManagedObject::primitiveValueForKeyPath(const QString &keyPath) const {
  const QStringList parts = keyPath.split('.');
  return descend(primitiveValueForKey(parts.first()), parts.mid(1), true);
}

void ManagedObject::setValueForKey(const QVariant &value, const QString &key) {
  if (const AttributeDescription *a = _entity->attributeNamed(key)) {
    setAttributeInternal(a, a->coerce(value));
    return;
  }
  const RelationshipDescription *r = _entity->relationshipNamed(key);
  if (!r) {
    qWarning("%s: cannot set unknown key \"%s\"", qPrintable(_entity->name()), qPrintable(key));
    return;
  }
  if (!r->toMany) {
    setToOneInternal(r, PredicateEvaluation::objectFromVariant(value), true);
    return;
  }
  QList<ManagedObject *> wanted;
  if (value.metaType() == QMetaType::fromType<ManagedObjectList>()) {
    wanted = value.value<ManagedObjectList>();
  } else {
    for (const QVariant &v : value.toList()) {
      if (ManagedObject *o = PredicateEvaluation::objectFromVariant(v)) {
        wanted.append(o);
      }
    }
  }
  // Only unwanted members are removed, and setForKey returns a copy, so the set may shrink during
  // the loop. Going from {A, B} to {B, C} unlinks A, leaves B without a notification because its
  // link already points here, and links C.
  for (ManagedObject *member : setForKey(key)) {
    if (!wanted.contains(member)) {
      removeObjectFromSet(member, key);
    }
  }
  for (ManagedObject *o : wanted) {
    addObjectToSet(o, key);
  }
}

void ManagedObject::setAttributeInternal(const AttributeDescription *attr, const QVariant &value) {
  if (isDeleted()) {
    qWarning("%s: change to a deleted object ignored", qPrintable(_entity->name()));
    return;
  }
  const QVariant old = _attributes.value(attr->name);
  // Validity is compared as well as value, so replacing an empty string by nil still counts as a
  // change.
  if (old.isValid() == value.isValid() && old == value) {
    return;
  }
  if (value.isValid()) {
    _attributes.insert(attr->name, value);
  } else {
    _attributes.remove(attr->name);
  }
  // The context is told before the signal goes out, so a listener already sees a saved object as
  // updated.
  markUpdated();
  didChange(attr->name);
}

ManagedObject *ManagedObject::storedObjectForKey(const QString &toOneKey) const {
  auto it = _toOne.find(toOneKey);
  if (it == _toOne.end()) {
    return nullptr;
  }
  // A link loaded from a row holds only the row's ID. The first read exchanges it for the object,
  // so later reads need no lookup.
  if (!it->object && !it->pendingID.isNull() && _context) {
    const ManagedObjectID pending = it->pendingID;
    ManagedObject *resolved = _context->resolve(pending);
    it = _toOne.find(toOneKey); // resolving may have registered objects, but never touches this slot
    it->object = resolved;
    it->pendingID = ManagedObjectID();
  }
  return it->object;
}

ManagedObject *ManagedObject::objectForKey(const QString &toOneKey) const {
  if (!toOneRelationship(toOneKey)) {
    return nullptr;
  }
  ManagedObject *o = storedObjectForKey(toOneKey);
  // A deleted target is hidden from callers here, while storedObjectForKey still returns it for
  // code that needs the link itself.
  return o && o->isDeleted() ? nullptr : o;
}

void ManagedObject::setObjectForKey(ManagedObject *object, const QString &toOneKey) {
  if (const RelationshipDescription *r = toOneRelationship(toOneKey)) {
    setToOneInternal(r, object, true);
  }
}

// Stores a link and, with maintainInverse, adjusts the other side. The nested calls pass false;
// otherwise two partners would keep updating each other.
void ManagedObject::setToOneInternal(const RelationshipDescription *rel, ManagedObject *target,
                                     bool maintainInverse) {
  // Two detached objects can be linked, since both contexts are null and so equal.
  if (target && (!target->entity()->isKindOfEntity(rel->destination) || target->_context != _context)) {
    qWarning("%s.%s: object of another entity or context refused", qPrintable(_entity->name()),
             qPrintable(rel->name));
    return;
  }
  ManagedObject *old = storedObjectForKey(rel->name);
  if (old == target) {
    return;
  }
  const RelationshipDescription *inv = maintainInverse ? rel->inverse() : nullptr;
  ToOne &slot = _toOne[rel->name];
  slot.object = target;
  slot.pendingID = ManagedObjectID();
  if (inv && inv->toMany) {
    if (old) {
      // An owner whose set was never read learns of the change too: a view may watch it unread.
      old->_toMany[inv->name].members.removeOne(this);
      old->didChange(inv->name);
    }
    if (target) {
      // Only a set that has been read is appended to; an unread one is built by materialize when
      // it is first asked for.
      ToMany &set = target->_toMany[inv->name];
      if (set.materialized && !set.members.contains(this)) {
        set.members.append(this);
      }
      target->didChange(inv->name);
    }
  } else if (inv) {
    // One-to-one: the partners' own links follow.
    if (old && old->_toOne.value(inv->name).object == this) {
      old->setToOneInternal(inv, nullptr, false);
    }
    if (target) {
      // The target may already have a partner, which must let go first. If A is linked to X and B
      // is now set to X, A's link is cleared and X then points back to B.
      if (ManagedObject *previous = target->objectForKey(inv->name); previous && previous != this) {
        previous->setToOneInternal(rel, nullptr, false);
      }
      target->setToOneInternal(inv, this, false);
    }
  }
  markUpdated();
  didChange(rel->name);
}

ManagedObject::ToMany &ManagedObject::materializedSet(const RelationshipDescription *rel) const {
  ToMany &set = _toMany[rel->name];
  if (!set.materialized && _context) {
    _context->materialize(const_cast<ManagedObject *>(this), rel);
  }
  // Without a context there is nothing to load, so the members held in memory are the set.
  set.materialized = true;
  // The entry is looked up again because an insertion into the hash during loading would
  // invalidate the earlier reference.
  return _toMany[rel->name];
}

QList<ManagedObject *> ManagedObject::setForKey(const QString &toManyKey) const {
  const RelationshipDescription *r = toManyRelationship(toManyKey);
  if (!r) {
    return {};
  }
  QList<ManagedObject *> out;
  // The cached list may still hold deleted members, so they are filtered out on each read.
  for (ManagedObject *o : materializedSet(r).members) {
    if (!o->isDeleted()) {
      out.append(o);
    }
  }
  return out;
}

void ManagedObject::addObjectToSet(ManagedObject *object, const QString &toManyKey) {
  const RelationshipDescription *r = toManyRelationship(toManyKey);
  // Membership is recorded in the member's inverse link, so a relationship without an inverse
  // cannot take members this way.
  if (!r || !object || !r->inverse()) {
    return;
  }
  // The set is read before the link changes, so that setToOneInternal appends the new member to a
  // complete list.
  materializedSet(r);
  object->setToOneInternal(r->inverse(), this, true);
}

void ManagedObject::removeObjectFromSet(ManagedObject *object, const QString &toManyKey) {
  const RelationshipDescription *r = toManyRelationship(toManyKey);
  if (!r || !object || !r->inverse()) {
    return;
  }
  // An object that points to another owner, or to none, is left untouched.
  if (object->objectForKey(r->inverse()->name) == this) {
    object->setToOneInternal(r->inverse(), nullptr, true);
  }
}

QVariantMap ManagedObject::changedValues() const {
  QVariantMap out;
  for (const AttributeDescription &a : _entity->attributes()) {
    const QVariant now = _attributes.value(a.name);
    const QVariant then = _committedAttributes.value(a.name);
    // A new object reports all its attributes, even nil ones, as it has no saved state to differ
    // from. Otherwise an attribute is listed when it differs from the committed copy, including
    // one that was set to nil.
    if (_state == State::Inserted || now.isValid() != then.isValid() || now != then) {
      out.insert(a.name, now);
    }
  }
  return out;
}

void ManagedObject::markUpdated() {
  if (_context) {
    _context->noteChanged(this, true);
  }
}

void ManagedObject::didChange(const QString &key) {
  // Passing false queues a change notification without marking the object for saving. An owner
  // whose set gained a member is therefore announced as changed, but its own row is not rewritten
  // for that.
  if (_context && _state != State::Gone) {
    _context->noteChanged(this, false);
  }
  Q_EMIT valueChanged(key);
}
