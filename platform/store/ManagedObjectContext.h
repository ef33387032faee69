#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/SqliteStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PersistentStoreCoordinator;

// Posted on the default notification centre, object: the context.
// After changes to the context's objects (coalesced; delivered from the event loop or by
// processPendingChanges). userInfo: the keys below, each a ManagedObjectList.
inline const QString ManagedObjectContextObjectsDidChangeNotification =
    QStringLiteral("NSManagedObjectContextObjectsDidChangeNotification");
// After a successful save; userInfo as above, for the objects saved.
inline const QString ManagedObjectContextDidSaveNotification =
    QStringLiteral("NSManagedObjectContextDidSaveNotification");
inline const QString InsertedObjectsKey = QStringLiteral("inserted");
inline const QString UpdatedObjectsKey = QStringLiteral("updated");
inline const QString DeletedObjectsKey = QStringLiteral("deleted");

enum class ManagedObjectContextConcurrencyType { MainQueue = 2 };

// The main-thread context: the object graph of one store, its pending changes and saving.
// It has no undo manager: the library's files are copied, moved and trashed alongside its records,
// so an undo of a saved record would leave the files behind.
class ManagedObjectContext : public QObject {
  Q_OBJECT
public:
  explicit ManagedObjectContext(
      ManagedObjectContextConcurrencyType type = ManagedObjectContextConcurrencyType::MainQueue,
      QObject *parent = nullptr);
  ~ManagedObjectContext() override;

  void setPersistentStoreCoordinator(PersistentStoreCoordinator *coordinator);
  PersistentStoreCoordinator *persistentStoreCoordinator() const { return _coordinator; }
  // Always nullptr (see above).
  void *undoManager() const { return nullptr; }

  // A new object of a concrete entity, owned by the context; nullptr for an abstract entity.
  ManagedObject *insertNewObjectForEntity(const EntityDescription *entity);
  // Inserts an object made without a context (createDetached), with its attributes; its
  // relationships must be set again. The context takes ownership.
  ManagedObject *insertObject(std::unique_ptr<ManagedObject> object);
  // Marks the object deleted until the next save and applies the delete rules at once; an unsaved
  // insert is discarded instead.
  void deleteObject(ManagedObject *object);

  // Objects of the request's entity that match, unsaved inserts included and pending deletions
  // excluded. nullopt (and *error) for an unknown entity or key, or a store that cannot be read.
  std::optional<QList<ManagedObject *>> executeFetchRequest(const FetchRequest &request, Error *error);
  std::optional<qint64> countForFetchRequest(const FetchRequest &request, Error *error);

  // The object with that ID (a registered one, or loaded from the store), nullptr when the store has
  // no such row or the ID belongs to another store.
  ManagedObject *existingObjectWithID(const ManagedObjectID &objectID, Error *error = nullptr);
  // The object named by a URI (see PersistentStoreCoordinator::managedObjectIDForURIRepresentation),
  // or nullptr for anything that names no object of this store.
  ManagedObject *objectForURIRepresentation(const QUrl &uri);

  bool hasChanges() const;
  QList<ManagedObject *> insertedObjects() const;
  QList<ManagedObject *> updatedObjects() const;
  QList<ManagedObject *> deletedObjects() const;
  QList<ManagedObject *> registeredObjects() const;

  // Writes every pending change in one transaction. On failure nothing is written and the changes
  // stay pending; *error tells why (a Deny rule's error lists each blocked object under
  // ErrorDetailedErrorsKey).
  bool save(Error *error);

  // Pending edits: views that edit objects register a committer that pushes an edit in progress
  // into its object; commitEditing asks each and answers false when one refuses.
  using EditorCommitter = std::function<bool()>;
  quint64 registerEditor(EditorCommitter committer);
  void unregisterEditor(quint64 token);
  bool commitEditing();

  // Posts the coalesced ObjectsDidChange notification now.
  void processPendingChanges();

Q_SIGNALS:
  void objectsDidChange(const ManagedObjectList &inserted, const ManagedObjectList &updated,
                        const ManagedObjectList &deleted);
  void didSave(const ManagedObjectList &inserted, const ManagedObjectList &updated,
               const ManagedObjectList &deleted);

private:
  friend class ManagedObject;

  ManagedObject *registerRow(const EntityDescription *entity, const SqliteStore::Row &row);
  ManagedObject *makeObject(const EntityDescription *entity);
  ManagedObject *resolve(const ManagedObjectID &id);
  void materialize(ManagedObject *owner, const RelationshipDescription *rel);
  void noteChanged(ManagedObject *object, bool updated);
  void scheduleChangeNotification();
  void applyDeleteRules(ManagedObject *object);
  bool validateForSave(Error *error) const;
  std::optional<QList<ManagedObject *>> fetchCandidates(const FetchRequest &request,
                                                        const EntityDescription *entity, Error *error);

  PersistentStoreCoordinator *_coordinator = nullptr;
  std::vector<std::unique_ptr<ManagedObject>> _owned;
  QHash<ManagedObjectID, ManagedObject *> _registered;
  QList<ManagedObject *> _inserted; // in insertion order
  QSet<ManagedObject *> _updated;
  QList<ManagedObject *> _deleted;
  qint64 _nextTemporaryID = 1;
  QHash<quint64, EditorCommitter> _editors;
  quint64 _nextEditor = 1;
  bool _changeNotificationScheduled = false;
  QSet<ManagedObject *> _pendingInserted, _pendingUpdated, _pendingDeleted;
};
