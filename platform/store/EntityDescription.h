#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;

// Types of stored attributes. Values travel as QVariant: String QString, the integers qint64,
// Float float, Double double, Boolean bool, Date QDateTime (UTC), Binary QByteArray; an invalid
// QVariant is "nil".
enum class AttributeType {
  String = 0,
  Integer16 = 1,
  Integer32 = 2,
  Integer64 = 3,
  Float = 4,
  Double = 5,
  Boolean = 6,
  Date = 7,
  Binary = 8,
};

// What happens to the destination objects when the source object is deleted.
enum class DeleteRule {
  Nullify = 0, // the inverse relationship forgets the deleted object
  Cascade = 1, // the destination objects are deleted too
  Deny = 2,    // saving fails while the relationship is not empty
  NoAction = 3,
};

struct AttributeDescription {
  QString name;
  AttributeType type = AttributeType::String;
  QVariant defaultValue; // the value of a newly inserted object (nil when invalid)

  // `value` converted to this attribute's type; nil stays nil, an unconvertible value becomes nil.
  QVariant coerce(const QVariant &value) const;
};

struct RelationshipDescription {
  QString name;
  QString destinationEntityName;
  QString inverseName; // empty: no inverse (allowed for to-one only)
  bool toMany = false;
  DeleteRule deleteRule = DeleteRule::Nullify;

  // Resolved when the model is loaded.
  const EntityDescription *entity = nullptr;      // the entity that declares it (or inherits it)
  const EntityDescription *destination = nullptr; // never null in a loaded model
  const RelationshipDescription *inverse() const;
};

// One entity of a model version: its attributes and relationships (inherited ones included),
// its class name, its place in the entity tree.
class EntityDescription {
public:
  QString name() const { return _name; }
  // The class whose instances represent the entity's objects (see ManagedObjectClassRegistry).
  QString managedObjectClassName() const { return _className; }
  bool isAbstract() const { return _abstract; }
  const EntityDescription *superentity() const { return _superentity; }
  const QList<const EntityDescription *> &subentities() const { return _subentities; }
  const ManagedObjectModel *managedObjectModel() const { return _model; }

  // Own and inherited properties, inherited ones first, in declaration order.
  const QList<AttributeDescription> &attributes() const { return _attributes; }
  const QList<RelationshipDescription> &relationships() const { return _relationships; }
  const AttributeDescription *attributeNamed(const QString &name) const;
  const RelationshipDescription *relationshipNamed(const QString &name) const;

  // Whether this entity is `other` or one of its descendants.
  bool isKindOfEntity(const EntityDescription *other) const;
  // This entity (when concrete) and every concrete descendant: the entities that have a table.
  QList<const EntityDescription *> concreteEntities() const;

  // Digest of the entity's stored shape (name, attribute names and types, relationships); two
  // entities with the same hash keep their data in the same table layout.
  QByteArray versionHash() const;

  // The entity named `name` in the model of the context's coordinator, or nullptr.
  static const EntityDescription *entityForName(const QString &name, const ManagedObjectContext *context);
  // Inserts a new object of the named entity into the context (nullptr for an unknown or abstract
  // entity, or a context without a model). The context owns the object.
  static ManagedObject *insertNewObjectForEntityForName(const QString &name, ManagedObjectContext *context);

private:
  friend class ManagedObjectModel;
  QString _name;
  QString _className;
  bool _abstract = false;
  QString _superentityName;
  const EntityDescription *_superentity = nullptr;
  QList<const EntityDescription *> _subentities;
  const ManagedObjectModel *_model = nullptr;
  QList<AttributeDescription> _attributes;
  QList<RelationshipDescription> _relationships;
};
