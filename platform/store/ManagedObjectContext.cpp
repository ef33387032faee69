/*
 * Keeps one object in memory for each store row in use, gathers changes until a save writes them
 * in one transaction, and answers fetches that take unsaved changes into account. Objects enter as
 * inserts or through registerRow and are found again by ID in _registered. The inserted, updated
 * and deleted collections hold what the next save must write, while the pending sets hold what the
 * next change notification will report. A save delivers pending notifications first, and changes
 * the objects' saved state only after the commit has succeeded.
 */
#include "platform/store/ManagedObjectContext.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectClassRegistry.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/PredicateNode.h"
#include "platform/store/SqliteStore.h"

#include <QMetaObject>

namespace {

Error fetchError(const QString &text) {
  return Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::FetchFailed), text);
}

// Whether every key path of the predicate names properties of `entity` (through relationships).
bool keyPathsValid(const Predicate::Node &node, const EntityDescription *entity, QString *bad) {
  // Compound nodes are valid when all their children are; the first bad path found is the one
  // reported.
  if (node.kind != Predicate::Node::Kind::Comparison) {
    for (const auto &c : node.children) {
      if (!keyPathsValid(*c, entity, bad)) {
        return false;
      }
    }
    return true;
  }
  for (const PredicateExpression *e : {&node.lhs, &node.rhs}) {
    if (!e->isKeyPath) {
      continue;
    }
    const EntityDescription *current = entity;
    const QStringList parts = e->keyPath.split('.');
    for (int i = 0; i < parts.size(); ++i) {
      // Keys remain after an attribute. With an attribute title, the path title.length fails here,
      // because title cleared the current entity in the previous round.
      if (!current) {
        *bad = e->keyPath;
        return false;
      }
      if (current->attributeNamed(parts[i])) {
        current = nullptr; // an attribute ends the path
        continue;
      }
      const RelationshipDescription *r = current->relationshipNamed(parts[i]);
      if (!r) {
        *bad = e->keyPath;
        return false;
      }
      current = r->destination;
    }
  }
  return true;
}

ManagedObjectList toList(const QSet<ManagedObject *> &set) {
  return ManagedObjectList(set.begin(), set.end());
}

} // namespace

ManagedObjectContext::ManagedObjectContext(ManagedObjectContextConcurrencyType, QObject *parent)
    : QObject(parent) {}

ManagedObjectContext::~ManagedObjectContext() = default;

void ManagedObjectContext::setPersistentStoreCoordinator(PersistentStoreCoordinator *coordinator) {
  _coordinator = coordinator;
}

ManagedObject *ManagedObjectContext::makeObject(const EntityDescription *entity) {
  ManagedObject *o = ManagedObjectClassRegistry::instantiate(entity, this);
  // The context takes ownership at once. Objects stay in this list even after deletion, which
  // keeps pointers to them valid.
  _owned.emplace_back(o);
  return o;
}

ManagedObject *ManagedObjectContext::insertNewObjectForEntity(const EntityDescription *entity) {
  if (!entity || entity->isAbstract()) {
    return nullptr;
  }
  ManagedObject *o = makeObject(entity);
  o->_state = ManagedObject::State::Inserted;
  // The counter gives each new object its own temporary ID, which serves as its key until the save
  // assigns a row ID. Without a coordinator the store UUID is left empty.
  o->_objectID =
      ManagedObjectID(entity, _coordinator ? _coordinator->storeUUID() : QString(), _nextTemporaryID++, true);
  _registered.insert(o->_objectID, o);
  _inserted.append(o);
  // The object is already in the insert list, so only the notification is needed.
  noteChanged(o, false);
  return o;
}

ManagedObject *ManagedObjectContext::insertObject(std::unique_ptr<ManagedObject> object) {
  // Only an object that has never been in a context is accepted. Ownership has passed to the
  // parameter, so a refused object is destroyed on return.
  if (!object || object->_context || object->_state != ManagedObject::State::Detached) {
    return nullptr;
  }
  // Links to other detached objects cannot follow into the context.
  for (const RelationshipDescription &r : object->entity()->relationships()) {
    // The links are undone through their inverses, so the partners left outside do not keep
    // pointing at this object.
    if (r.toMany) {
      for (ManagedObject *member : object->setForKey(r.name)) {
        object->removeObjectFromSet(member, r.name);
      }
    } else {
      object->setToOneInternal(&r, nullptr, true);
    }
  }
  ManagedObject *o = object.release();
  _owned.emplace_back(o);
  o->_context = this;
  o->_state = ManagedObject::State::Inserted;
  o->_objectID = ManagedObjectID(o->entity(), _coordinator ? _coordinator->storeUUID() : QString(),
                                 _nextTemporaryID++, true);
  _registered.insert(o->_objectID, o);
  _inserted.append(o);
  noteChanged(o, false);
  return o;
}

// Maps a stored row to the one object that stands for it. It needs a coordinator, which its
// callers make sure of beforehand.
ManagedObject *ManagedObjectContext::registerRow(const EntityDescription *entity,
                                                 const SqliteStore::Row &row) {
  const ManagedObjectID id(entity, _coordinator->storeUUID(), row.id, false);
  if (ManagedObject *existing = _registered.value(id)) {
    return existing; // what is in memory wins over the stored row
  }
  ManagedObject *o = makeObject(entity);
  o->_state = ManagedObject::State::Saved;
  o->_objectID = id;
  // The constructor filled in the model's defaults. They must go, or an attribute stored as null
  // would read as its default instead of nil.
  o->_attributes.clear();
  for (auto it = row.attributes.begin(); it != row.attributes.end(); ++it) {
    if (it.value().isValid()) {
      o->_attributes.insert(it.key(), it.value());
    }
  }
  // This copy is the baseline that changedValues compares with.
  o->_committedAttributes = o->_attributes;
  for (auto it = row.toOnes.begin(); it != row.toOnes.end(); ++it) {
    // Only the ID is kept, so loading one row does not pull in the objects it is linked to.
    o->_toOne[it.key()].pendingID = it.value();
  }
  // The constructor marks sets as complete, which holds for new objects only. Resetting the mark
  // makes the first read query the store.
  for (auto &set : o->_toMany) {
    set.materialized = false;
    set.members.clear();
  }
  _registered.insert(id, o);
  return o;
}

ManagedObject *ManagedObjectContext::resolve(const ManagedObjectID &id) {
  if (id.isNull()) {
    return nullptr;
  }
  if (ManagedObject *o = _registered.value(id)) {
    return o;
  }
  // An unregistered temporary ID has no row, and an ID from another store could match an unrelated
  // row in this one, so neither is looked up.
  if (id.isTemporaryID() || !_coordinator || !_coordinator->sqliteStore() ||
      id.storeUUID() != _coordinator->storeUUID()) {
    return nullptr;
  }
  std::optional<SqliteStore::Row> row =
      _coordinator->sqliteStore()->selectRow(id.entity(), id.rowID(), nullptr);
  if (!row) {
    return nullptr;
  }
  return registerRow(id.entity(), *row);
}

void ManagedObjectContext::materialize(ManagedObject *owner, const RelationshipDescription *rel) {
  ManagedObject::ToMany &set = owner->_toMany[rel->name];
  set.materialized = true;
  set.members.clear();
  const RelationshipDescription *inv = rel->inverse();
  if (!inv) {
    return;
  }
  QList<ManagedObject *> candidates;
  SqliteStore *store = _coordinator ? _coordinator->sqliteStore() : nullptr;
  // An owner that was never saved cannot be named by a stored row, so its members come from memory
  // alone.
  if (store && !owner->objectID().isTemporaryID()) {
    QString where = SqliteStore::quoted(inv->name + "_id") + " = ?";
    QVariantList binds{owner->objectID().rowID()};
    if (SqliteStore::needsEntityColumn(inv)) {
      where += " AND " + SqliteStore::quoted(inv->name + "_ent") + " = ?";
      binds << owner->entity()->name();
    }
    // The destination may stand for several concrete entities, and each is queried separately.
    for (const EntityDescription *e : rel->destination->concreteEntities()) {
      std::optional<QList<SqliteStore::Row>> rows = store->selectRows(e, where, binds, nullptr);
      for (const SqliteStore::Row &row : rows.value_or(QList<SqliteStore::Row>())) {
        // A row whose object is already in memory yields that object with its unsaved link, which
        // the check below relies on.
        candidates.append(registerRow(e, row));
      }
    }
  }
  // Objects changed in memory may have joined (or left) since they were stored.
  for (ManagedObject *o : _inserted) {
    candidates.append(o);
  }
  for (ManagedObject *o : _updated) {
    candidates.append(o);
  }
  QList<ManagedObject *> members;
  QSet<ManagedObject *> seen;
  for (ManagedObject *o : candidates) {
    if (seen.contains(o) || !o->entity()->isKindOfEntity(rel->destination)) {
      continue;
    }
    seen.insert(o);
    // The link in memory decides, not the stored row. If video 5 is stored under lesson 1 but was
    // moved to lesson 2 without a save, the query for lesson 1 finds it and this test drops it;
    // for lesson 2 it arrives through the updated objects and passes.
    if (!o->isDeleted() && o->storedObjectForKey(inv->name) == owner) {
      members.append(o);
    }
  }
  // The entry is fetched afresh because resolving links may have changed the hashes since the
  // first reference was taken.
  owner->_toMany[rel->name].members = members;
  owner->_toMany[rel->name].materialized = true;
}

void ManagedObjectContext::deleteObject(ManagedObject *object) {
  if (!object || object->_context != this || object->isDeleted()) {
    return;
  }
  // The store never saw this object, so the save has nothing to delete. It also leaves the pending
  // inserts, and observers who have not yet heard of it never will.
  if (object->_state == ManagedObject::State::Inserted) {
    _inserted.removeOne(object);
    _registered.remove(object->_objectID);
    object->_state = ManagedObject::State::Gone; // an unsaved insert is simply discarded
    _pendingInserted.remove(object);
    applyDeleteRules(object);
    scheduleChangeNotification();
    return;
  }
  // The state changes before the delete rules run. When a cascade leads back to this object, the
  // isDeleted check at the top ends the recursion.
  object->_state = ManagedObject::State::Deleted;
  _deleted.append(object);
  // Without this the save would write the row as an update just before deleting it.
  _updated.remove(object);
  _pendingUpdated.remove(object);
  _pendingDeleted.insert(object);
  applyDeleteRules(object);
  scheduleChangeNotification();
}

void ManagedObjectContext::applyDeleteRules(ManagedObject *object) {
  for (const RelationshipDescription &r : object->entity()->relationships()) {
    // A deny rule is checked when saving, not here, and no action leaves the links as they are.
    if (r.deleteRule == DeleteRule::Deny || r.deleteRule == DeleteRule::NoAction) {
      continue;
    }
    const RelationshipDescription *inv = r.inverse();
    if (r.toMany) {
      // This is a copy, so the loop is unaffected when cascades or cleared links alter the set.
      const QList<ManagedObject *> members = object->setForKey(r.name);
      for (ManagedObject *member : members) {
        if (r.deleteRule == DeleteRule::Cascade) {
          deleteObject(member);
        } else if (inv) {
          // The inverse is not maintained member by member, because the whole set is emptied after
          // the loop.
          member->setToOneInternal(inv, nullptr, false);
          member->markUpdated();
        }
      }
      object->_toMany[r.name].members.clear();
    } else {
      ManagedObject *target = object->objectForKey(r.name);
      if (r.deleteRule == DeleteRule::Cascade && target) {
        deleteObject(target);
      }
      if (target && inv && inv->toMany) {
        ManagedObject::ToMany &set = target->_toMany[inv->name];
        // An unread set needs no repair, since materialize skips deleted objects when it builds
        // one.
        if (set.materialized && set.members.removeOne(object)) {
          target->didChange(inv->name);
        }
      } else if (target && inv && target->_toOne.value(inv->name).object == object) {
        // The partner's link is cleared only if it still names this object; a link to another
        // object stays.
        target->setToOneInternal(inv, nullptr, false);
      }
    }
  }
}

bool ManagedObjectContext::validateForSave(Error *error) const {
  QVariantList problems;
  // Checking at save time allows the block to be lifted after the delete: deleted objects do not
  // count as members, so deleting or moving the remaining ones lets the save pass. The loop does
  // not stop at the first problem, so one error lists them all.
  for (ManagedObject *o : _deleted) {
    for (const RelationshipDescription &r : o->entity()->relationships()) {
      if (r.deleteRule != DeleteRule::Deny) {
        continue;
      }
      const bool blocked = r.toMany ? !o->setForKey(r.name).isEmpty() : o->objectForKey(r.name) != nullptr;
      if (blocked) {
        problems << QVariant::fromValue(
            Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::ValidationDenied),
                                   QStringLiteral("%1 cannot be deleted while its %2 is not empty.")
                                       .arg(o->entity()->name(), r.name)));
      }
    }
  }
  if (problems.isEmpty()) {
    return true;
  }
  QVariantMap info{{ErrorLocalizedDescriptionKey, QStringLiteral("The changes could not be saved.")},
                   {ErrorDetailedErrorsKey, problems}};
  Error(StoreErrorDomain, qint64(StoreErrorCode::ValidationDenied), info).assignTo(error);
  return false;
}

bool ManagedObjectContext::hasChanges() const {
  return !_inserted.isEmpty() || !_updated.isEmpty() || !_deleted.isEmpty();
}

QList<ManagedObject *> ManagedObjectContext::insertedObjects() const {
  return _inserted;
}
QList<ManagedObject *> ManagedObjectContext::updatedObjects() const {
  return toList(_updated);
}
QList<ManagedObject *> ManagedObjectContext::deletedObjects() const {
  return _deleted;
}
QList<ManagedObject *> ManagedObjectContext::registeredObjects() const {
  return _registered.values();
}

bool ManagedObjectContext::save(Error *error) {
  // Observers hear of the changes before the save, and any edits they make in response are part of
  // it, because the change lists are examined only afterwards.
  processPendingChanges();
  SqliteStore *store = _coordinator ? _coordinator->sqliteStore() : nullptr;
  // Staged metadata is a reason to save even when no object changed. With neither, the save
  // succeeds even without a store.
  if (!hasChanges() && !(store && store->hasStagedMetadata())) {
    return true;
  }
  if (!store) {
    Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::NoStore),
                           QStringLiteral("This context has no store to save to."))
        .assignTo(error);
    return false;
  }
  // Validation comes first, so a denied delete never opens a transaction.
  if (!validateForSave(error) || !store->beginTransaction(error)) {
    return false;
  }
  // Up to the commit nothing in the objects or the change lists has been altered, so after a
  // rollback the same changes can be saved again.
  auto fail = [&] {
    store->rollbackTransaction();
    return false;
  };
  QHash<ManagedObject *, qint64> newIDs;
  // All new rows get their IDs before any links are written, so new objects may refer to each
  // other in any order. If a new lesson receives row 3 and its new video row 8, the video is then
  // written with a link to row 3.
  for (ManagedObject *o : _inserted) {
    // The preferred row ID is 0 unless a migration has set it.
    std::optional<qint64> id = store->insertRow(o->entity(), o->_preferredRowID, error);
    if (!id) {
      return fail();
    }
    newIDs.insert(o, *id);
  }
  auto storedID = [&](ManagedObject *target) -> ManagedObjectID {
    // A link to a deleted object is stored as null rather than as the ID of a row that is about to
    // disappear.
    if (!target || target->isDeleted()) {
      return {};
    }
    if (newIDs.contains(target)) {
      return ManagedObjectID(target->entity(), store->metadata().storeUUID, newIDs.value(target), false);
    }
    // A temporary ID means nothing outside this context, so it is never written to the store.
    return target->objectID().isTemporaryID() ? ManagedObjectID() : target->objectID();
  };
  // New objects need this second step too, as their insert passed on only the entity and the row
  // ID.
  QList<ManagedObject *> written = _inserted;
  for (ManagedObject *o : _updated) {
    written.append(o);
  }
  for (ManagedObject *o : written) {
    SqliteStore::Row row;
    row.id = newIDs.value(o, o->objectID().rowID());
    row.attributes = o->_attributes;
    for (const RelationshipDescription &r : o->entity()->relationships()) {
      if (r.toMany) {
        continue;
      }
      const ManagedObject::ToOne slot = o->_toOne.value(r.name);
      // A link that was never read still holds its row ID and is written back unchanged, without
      // loading the target.
      row.toOnes.insert(r.name, slot.object ? storedID(slot.object) : slot.pendingID);
    }
    if (!store->updateRow(o->entity(), row, error)) {
      return fail();
    }
  }
  // Deletes come last, when the rows written above no longer link to the objects being removed.
  for (ManagedObject *o : _deleted) {
    if (!store->deleteRow(o->entity(), o->objectID().rowID(), error)) {
      return fail();
    }
  }
  if (!store->commitTransaction(error)) {
    return fail();
  }

  // Copies are needed because the lists are cleared before observers are told; they find a context
  // without changes and can begin new ones.
  const ManagedObjectList inserted = _inserted, updated = toList(_updated), deleted = _deleted;
  for (ManagedObject *o : inserted) {
    // The entry under the temporary ID must be removed before the ID is replaced, or the object
    // would stay registered under both.
    _registered.remove(o->_objectID);
    o->_objectID = ManagedObjectID(o->entity(), store->metadata().storeUUID, newIDs.value(o), false);
    o->_state = ManagedObject::State::Saved;
    o->_committedAttributes = o->_attributes;
    _registered.insert(o->_objectID, o);
  }
  for (ManagedObject *o : updated) {
    o->_committedAttributes = o->_attributes;
    o->_updated = false;
  }
  for (ManagedObject *o : deleted) {
    // The object is no longer found by ID, and without a context later changes to it are not
    // tracked.
    _registered.remove(o->_objectID);
    o->_state = ManagedObject::State::Gone;
    o->_context = nullptr;
  }
  _inserted.clear();
  _updated.clear();
  _deleted.clear();
  Q_EMIT didSave(inserted, updated, deleted);
  NotificationCenter::defaultCenter()->post(ManagedObjectContextDidSaveNotification, this,
                                            {{InsertedObjectsKey, QVariant::fromValue(inserted)},
                                             {UpdatedObjectsKey, QVariant::fromValue(updated)},
                                             {DeletedObjectsKey, QVariant::fromValue(deleted)}});
  return true;
}

std::optional<QList<ManagedObject *>> ManagedObjectContext::executeFetchRequest(const FetchRequest &request,
                                                                                Error *error) {
  const EntityDescription *entity =
      _coordinator ? _coordinator->managedObjectModel()->entityNamed(request.entityName) : nullptr;
  if (!entity) {
    fetchError(QStringLiteral("The entity \"%1\" is not part of the library model.").arg(request.entityName))
        .assignTo(error);
    return std::nullopt;
  }
  QString badKey;
  // An unknown key is reported as an error here; in the evaluation it would merely read as nil and
  // give a misleading result.
  if (request.predicate && !keyPathsValid(*request.predicate->root(), entity, &badKey)) {
    fetchError(
        QStringLiteral("The key path \"%1\" is not part of the entity %2.").arg(badKey, entity->name()))
        .assignTo(error);
    return std::nullopt;
  }
  std::optional<QList<ManagedObject *>> candidates = fetchCandidates(request, entity, error);
  if (!candidates) {
    return std::nullopt;
  }
  QList<ManagedObject *> result;
  for (ManagedObject *o : *candidates) {
    // The store filtered by saved values, and objects from memory were not filtered at all, so the
    // predicate is applied again. If a grade saved as 3 is now 5, a query for 3 finds the row but
    // this test drops the object.
    if (!o->isDeleted() && (!request.predicate || request.predicate->evaluateWithStoredValues(o))) {
      result.append(o);
    }
  }
  sortObjectsUsingDescriptors(result, request.sortDescriptors);
  // The limit comes after filtering and sorting. Cutting the candidates earlier could lose objects
  // that belong among the first results.
  if (request.fetchLimit > 0 && result.size() > request.fetchLimit) {
    result.resize(request.fetchLimit);
  }
  return result;
}

std::optional<QList<ManagedObject *>> ManagedObjectContext::fetchCandidates(const FetchRequest &request,
                                                                            const EntityDescription *entity,
                                                                            Error *error) {
  auto wanted = [&](const EntityDescription *e) {
    return request.includesSubentities ? e->isKindOfEntity(entity) : e == entity;
  };
  QList<ManagedObject *> candidates;
  QSet<ManagedObject *> seen;
  // An updated object can arrive both from its row and from the list of updates, and must appear
  // once.
  auto add = [&](ManagedObject *o) {
    if (o && !seen.contains(o)) {
      seen.insert(o);
      candidates.append(o);
    }
  };
  SqliteStore *store = _coordinator->sqliteStore();
  if (store) {
    QString where;
    QVariantList binds;
    // A condition through a relationship could miss objects whose related objects changed in memory.
    if (request.predicate && !(hasChanges() && request.predicate->root()->hasRelationshipKeyPath())) {
      where = PredicateSql::whereClause(*request.predicate, entity, store->metadata().storeUUID, binds);
    }
    // An abstract entity has no objects of its own, so without sub-entities there is nothing to
    // read from the store.
    const QList<const EntityDescription *> tables =
        request.includesSubentities
            ? entity->concreteEntities()
            : (entity->isAbstract() ? QList<const EntityDescription *>() : QList{entity});
    for (const EntityDescription *e : tables) {
      std::optional<QList<SqliteStore::Row>> rows = store->selectRows(e, where, binds, error);
      if (!rows) {
        return std::nullopt;
      }
      for (const SqliteStore::Row &row : *rows) {
        add(registerRow(e, row));
      }
    }
  }
  for (ManagedObject *o : _inserted) {
    if (wanted(o->entity())) {
      add(o);
    }
  }
  // An edited object may match now although its stored row does not. With a grade saved as 3 and
  // changed to 5, a query for 5 misses the row and finds the object only here.
  for (ManagedObject *o : _updated) {
    if (wanted(o->entity())) {
      add(o);
    }
  }
  return candidates;
}

std::optional<qint64> ManagedObjectContext::countForFetchRequest(const FetchRequest &request, Error *error) {
  // Counting runs the full fetch, so unsaved changes are included and a fetch limit caps the
  // count.
  std::optional<QList<ManagedObject *>> objects = executeFetchRequest(request, error);
  if (!objects) {
    return std::nullopt;
  }
  return qint64(objects->size());
}

ManagedObject *ManagedObjectContext::existingObjectWithID(const ManagedObjectID &objectID, Error *error) {
  ManagedObject *o = nullptr;
  // The store is compared before resolving, so an ID from another store is rejected even if it is
  // registered here.
  if (!objectID.isNull() && _coordinator && objectID.storeUUID() == _coordinator->storeUUID()) {
    o = resolve(objectID);
  }
  if (!o || o->isDeleted()) {
    fetchError(QStringLiteral("The library has no such object.")).assignTo(error);
    return nullptr;
  }
  return o;
}

ManagedObject *ManagedObjectContext::objectForURIRepresentation(const QUrl &uri) {
  if (!_coordinator) {
    return nullptr;
  }
  return existingObjectWithID(_coordinator->managedObjectIDForURIRepresentation(uri));
}

quint64 ManagedObjectContext::registerEditor(EditorCommitter committer) {
  // Tokens count upward and are not reused, so a token that was already unregistered cannot remove
  // a later editor.
  const quint64 token = _nextEditor++;
  _editors.insert(token, std::move(committer));
  return token;
}

void ManagedObjectContext::unregisterEditor(quint64 token) {
  _editors.remove(token);
}

bool ManagedObjectContext::commitEditing() {
  for (const EditorCommitter &commit : std::as_const(_editors)) {
    // The first editor that refuses ends the run, and those asked before it stay committed. The
    // hash gives no fixed order, so editors must not depend on one another. An empty committer is
    // skipped.
    if (commit && !commit()) {
      return false;
    }
  }
  return true;
}

void ManagedObjectContext::noteChanged(ManagedObject *object, bool updated) {
  // Only saved objects enter the update list. A new object is written whole by its insert, and a
  // deleted one needs no update.
  if (updated && object->_state == ManagedObject::State::Saved) {
    object->_updated = true;
    _updated.insert(object);
  }
  if (object->_state == ManagedObject::State::Inserted) {
    _pendingInserted.insert(object);
  } else if (object->_state == ManagedObject::State::Saved) {
    _pendingUpdated.insert(object);
  }
  scheduleChangeNotification();
}

void ManagedObjectContext::scheduleChangeNotification() {
  // Many changes in one pass of the event loop share a single queued call and so a single
  // notification.
  if (_changeNotificationScheduled) {
    return;
  }
  _changeNotificationScheduled = true;
  // With this object as the receiver, Qt drops the queued call if the context is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { processPendingChanges(); }, Qt::QueuedConnection);
}

void ManagedObjectContext::processPendingChanges() {
  // The flag is reset before observers run, so that a change made by one of them schedules a
  // further pass.
  _changeNotificationScheduled = false;
  // A save may already have delivered everything, in which case the call still in the queue finds
  // nothing to do.
  if (_pendingInserted.isEmpty() && _pendingUpdated.isEmpty() && _pendingDeleted.isEmpty()) {
    return;
  }
  const ManagedObjectList inserted = toList(_pendingInserted), updated = toList(_pendingUpdated),
                          deleted = toList(_pendingDeleted);
  // The sets are emptied before the signal goes out. Changes that observers make then collect for
  // the next notification instead of being lost in a later clear.
  _pendingInserted.clear();
  _pendingUpdated.clear();
  _pendingDeleted.clear();
  Q_EMIT objectsDidChange(inserted, updated, deleted);
  NotificationCenter::defaultCenter()->post(ManagedObjectContextObjectsDidChangeNotification, this,
                                            {{InsertedObjectsKey, QVariant::fromValue(inserted)},
                                             {UpdatedObjectsKey, QVariant::fromValue(updated)},
                                             {DeletedObjectsKey, QVariant::fromValue(deleted)}});
}
