#pragma once

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class ManagedObjectContext;

// One object of an entity. Attributes and relationships are read and written by key (the
// attribute and relationship names); entity classes derive from it and add typed accessors.
//
// A to-one relationship's value is a QVariant holding a ManagedObject* (nil when unset); a to-many
// relationship's is a QVariant holding a ManagedObjectList. Inverses stay in step: setting
// `video.lesson` moves the video from its old lesson's `videos` to the new one's.
//
// Objects in a context are owned by it and live as long as it does (a deleted object stays valid
// as a pointer, with isDeleted() true, and after the save that removes it has no context).
// Objects made without a context (createDetached) keep everything in memory and belong to their
// creator.
class ManagedObject : public QObject {
  Q_OBJECT
public:
  ManagedObject(const EntityDescription *entity, ManagedObjectContext *context);
  ~ManagedObject() override;

  // A new object of `entity` that belongs to no context (made through the class registry, so it
  // has the entity's class). The entity must be concrete.
  static std::unique_ptr<ManagedObject> createDetached(const EntityDescription *entity);
  template <class T> static std::unique_ptr<T> createDetachedAs(const EntityDescription *entity) {
    std::unique_ptr<ManagedObject> o = createDetached(entity);
    if (auto *t = dynamic_cast<T *>(o.get())) {
      o.release();
      return std::unique_ptr<T>(t);
    }
    return nullptr;
  }

  const EntityDescription *entity() const { return _entity; }
  ManagedObjectContext *managedObjectContext() const { return _context; }
  ManagedObjectID objectID() const { return _objectID; }

  bool isInserted() const { return _state == State::Inserted; }
  bool isDeleted() const { return _state == State::Deleted || _state == State::Gone; }
  bool isUpdated() const { return _updated; }
  bool hasChanges() const { return isInserted() || isDeleted() || _updated; }

  // Key-value coding. Subclasses may answer further (computed) keys and must call the base for
  // the rest. An unknown key reads as nil (with a warning) and is ignored on write.
  virtual QVariant valueForKey(const QString &key) const;
  virtual void setValueForKey(const QVariant &value, const QString &key);
  // Dotted key path through to-one relationships ("student.bundlePath"); a to-many step gives the
  // list of the values of the rest of the path.
  QVariant valueForKeyPath(const QString &keyPath) const;

  // The stored value of an attribute or relationship, ignoring subclass overrides (what a fetch
  // compares against).
  QVariant primitiveValueForKey(const QString &key) const;
  QVariant primitiveValueForKeyPath(const QString &keyPath) const;

  // Relationship helpers.
  ManagedObject *objectForKey(const QString &toOneKey) const;
  void setObjectForKey(ManagedObject *object, const QString &toOneKey);
  QList<ManagedObject *> setForKey(const QString &toManyKey) const; // in the set's own order
  void addObjectToSet(ManagedObject *object, const QString &toManyKey);
  void removeObjectFromSet(ManagedObject *object, const QString &toManyKey);
  template <class T> QList<T *> setForKeyAs(const QString &toManyKey) const {
    QList<T *> out;
    for (ManagedObject *o : setForKey(toManyKey)) {
      if (auto *t = dynamic_cast<T *>(o)) {
        out.append(t);
      }
    }
    return out;
  }

  // Attributes changed since the last save (name -> new value).
  QVariantMap changedValues() const;

  // Typed reads of stored attributes (nil reads as empty / 0 / false), for the typed accessors of
  // entity classes; they bypass valueForKey overrides.
  QString stringForKey(const QString &key) const { return primitiveValueForKey(key).toString(); }
  qint64 integerForKey(const QString &key) const { return primitiveValueForKey(key).toLongLong(); }
  double doubleForKey(const QString &key) const { return primitiveValueForKey(key).toDouble(); }
  bool boolForKey(const QString &key) const { return primitiveValueForKey(key).toBool(); }

Q_SIGNALS:
  // The value under `key` changed (an attribute, a to-one, or members added to or removed from a
  // to-many set). Emitted at once, on the main thread.
  void valueChanged(const QString &key);

private:
  friend class ManagedObjectContext;
  friend class MigrationManager;
  enum class State { Detached, Inserted, Saved, Deleted, Gone };

  struct ToOne {
    ManagedObject *object = nullptr; // resolved pointer, or
    ManagedObjectID pendingID;       // the row it names before it is resolved
  };
  struct ToMany {
    bool materialized = false;
    QList<ManagedObject *> members;
  };

  const RelationshipDescription *toOneRelationship(const QString &key) const;
  ManagedObject *storedObjectForKey(const QString &toOneKey) const; // deleted destinations included
  const RelationshipDescription *toManyRelationship(const QString &key) const;
  ToMany &materializedSet(const RelationshipDescription *rel) const;
  void setToOneInternal(const RelationshipDescription *rel, ManagedObject *target, bool maintainInverse);
  void setAttributeInternal(const AttributeDescription *attr, const QVariant &value);
  void markUpdated();
  void didChange(const QString &key);

  const EntityDescription *_entity;
  ManagedObjectContext *_context;
  ManagedObjectID _objectID;
  qint64 _preferredRowID = 0; // used once by migration so URIs survive a model upgrade
  State _state = State::Detached;
  bool _updated = false;
  QHash<QString, QVariant> _attributes;
  QHash<QString, QVariant> _committedAttributes;
  mutable QHash<QString, ToOne> _toOne;
  mutable QHash<QString, ToMany> _toMany;
};

using ManagedObjectList = QList<ManagedObject *>;
Q_DECLARE_METATYPE(ManagedObjectList)
