#pragma once

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The store file inside the data bundle.
inline const QString BRVStoreFileName = QStringLiteral("Zembrix Data.sql");

// The library's store stack: the managed-object model (resource "DataModel", type "momd"), the
// coordinator with the one SQLite store in the data bundle (older stores migrated in place), and the
// main-thread context. Each part is built on first use and kept. AppDelegate owns the application's
// stack and registers it with setApplicationStack(); everything else reaches the context through
// applicationContext().
class BRVCoreDataStack {
public:
  struct Hooks {
    // The data bundle's full path (null: none could be found or made). Default: BRVAppWorkspace.
    std::function<QString()> dataBundlePath;
    // The model resource folder. Default: the main bundle's "DataModel" of type "momd".
    std::function<QString()> modelPath;
    // Shows the modal critical alert of a store that cannot be opened. Default: platform alert.
    std::function<void(const QString &message, const QString &informative, const QStringList &buttons)>
        presentCriticalAlert;
    // Ends the process. Default: std::exit. A test's hook may return; the accessor then gives nil.
    std::function<void(int status)> exitProcess;
  };

  explicit BRVCoreDataStack(Hooks hooks = {});
  ~BRVCoreDataStack();
  BRVCoreDataStack(const BRVCoreDataStack &) = delete;
  BRVCoreDataStack &operator=(const BRVCoreDataStack &) = delete;

  // The model, or nullptr when the resource is missing or unreadable.
  ManagedObjectModel *managedObjectModel();
  // The coordinator. When the data bundle can neither be found nor created, or the store cannot be
  // added (or the model cannot be loaded), the failure is logged, the alert shown and the process ends
  // (nullptr when a test's exit hook returns). A store that opens for reading only is kept, after an
  // alert that the library cannot be saved.
  PersistentStoreCoordinator *persistentStoreCoordinator();
  // The context, or nullptr without a coordinator.
  ManagedObjectContext *managedObjectContext();
  // Whether the context was built (the field, not the lazy accessor).
  bool hasManagedObjectContext() const { return _managedObjectContext != nullptr; }

  // Whether the existing store did not match the current model before it was opened.
  bool databaseMigrationNeeded() const { return _databaseMigrationNeeded; }
  void setDatabaseMigrationNeeded(bool needed) { _databaseMigrationNeeded = needed; }

  // The window's undo manager: none. An undo would revert saved records while the files they name
  // stay copied, moved or trashed.
  void *windowWillReturnUndoManager(void *window) const {
    Q_UNUSED(window);
    return nullptr;
  }

  // The application's stack (owned by AppDelegate), and its context (nullptr without a stack).
  static void setApplicationStack(BRVCoreDataStack *stack);
  static BRVCoreDataStack *applicationStack();
  static ManagedObjectContext *applicationContext();
  // The data bundle the library's paths are relative to: the application stack's, else BRVAppWorkspace's.
  // Null when there is none.
  static QString applicationDataBundlePath();
  // This stack's data bundle.
  QString dataBundlePath() const;

  // Makes the entity classes and the marker migration step known to the store layer (idempotent;
  // the constructor calls it).
  static void registerEntityClasses();

private:
  void failToAddStore(const Error &error);
  void failWithoutDataBundle(const QString &reason);

  Hooks _hooks;
  std::unique_ptr<ManagedObjectModel> _managedObjectModel;
  Error _modelError;
  std::unique_ptr<PersistentStoreCoordinator> _persistentStoreCoordinator;
  std::unique_ptr<ManagedObjectContext> _managedObjectContext;
  bool _databaseMigrationNeeded = false;
  bool _openFailed = false;
};
