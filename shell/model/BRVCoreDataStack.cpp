/*
 * Opens the library on demand, each accessor pulling in the part it rests on: the context asks for
 * the coordinator, and the coordinator for the model. The coordinator step does most of the work:
 * it finds or creates the bundle, inspects an existing store, settles interrupted file operations
 * and only then adds the store with migration switched on. A failure there sets _openFailed, shows
 * an alert and calls the exit hook; if that hook returns, null travels up to the caller. One
 * global pointer lets other code reach the registered stack.
 */
#include "shell/model/BRVCoreDataStack.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/store/EntityMigrationPolicy.h"
#include "platform/store/ManagedObjectClassRegistry.h"
#include "platform/ui/Alert.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/model/BRVVideoMarkerV5ToV6Migration.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>

#include <cstdlib>

namespace {
// Not owned: setApplicationStack() sets it and the destructor of the same stack clears it.
BRVCoreDataStack *gApplicationStack = nullptr;
} // namespace

// The strings are the names under which the store layer looks the classes up, so they must be
// registered before a model or store is used.
void BRVCoreDataStack::registerEntityClasses() {
  ManagedObjectClassRegistry::registerClass<BRVCDSourceListItem>("BRVCDSourceListItem");
  ManagedObjectClassRegistry::registerClass<BRVCDVideoGroup>("BRVCDVideoGroup");
  ManagedObjectClassRegistry::registerClass<BRVCDStudent>("BRVCDStudent");
  ManagedObjectClassRegistry::registerClass<BRVCDLesson>("BRVCDLesson");
  ManagedObjectClassRegistry::registerClass<BRVCDModel>("BRVCDModel");
  ManagedObjectClassRegistry::registerClass<BRVCDOtherFolder>("BRVCDOtherFolder");
  ManagedObjectClassRegistry::registerClass<BRVCDVideo>("BRVCDVideo");
  ManagedObjectClassRegistry::registerClass<BRVCDVideoMarker>("BRVCDVideoMarker");
  ManagedObjectClassRegistry::registerClass<BRVCDImportData>("BRVCDImportData");
  EntityMigrationPolicy::registerPolicyClass<BRVVideoMarkerV5ToV6Migration>("BRVVideoMarkerV5ToV6Migration");
}

// Only empty hooks get a default, so a test can replace one and keep the others. The defaults do
// their work when called, not here: building a stack looks up neither the bundle path nor the
// model.
BRVCoreDataStack::BRVCoreDataStack(Hooks hooks) : _hooks(std::move(hooks)) {
  registerEntityClasses();
  if (!_hooks.dataBundlePath) {
    _hooks.dataBundlePath = [] { return BRVAppWorkspace::sharedInstance()->fullPathForDataBundle(); };
  }
  if (!_hooks.modelPath) {
    _hooks.modelPath = [] { return Bundle::mainBundle().pathForResource("DataModel", "momd"); };
  }
  if (!_hooks.presentCriticalAlert) {
    _hooks.presentCriticalAlert = [](const QString &message, const QString &informative,
                                     const QStringList &buttons) {
      Alert alert;
      alert.setAlertStyle(AlertStyle::Critical);
      alert.setMessageText(message);
      alert.setInformativeText(informative);
      for (const QString &button : buttons) {
        alert.addButtonWithTitle(button);
      }
      alert.runModal();
    };
  }
  if (!_hooks.exitProcess) {
    _hooks.exitProcess = [](int status) { std::exit(status); };
  }
}

// Clears the global only when it points here, so destroying a second stack leaves the registered
// one in place. The members then go in reverse order of declaration: the context before its
// coordinator, the coordinator before its model.
BRVCoreDataStack::~BRVCoreDataStack() {
  if (gApplicationStack == this) {
    gApplicationStack = nullptr;
  }
}

void BRVCoreDataStack::setApplicationStack(BRVCoreDataStack *stack) {
  gApplicationStack = stack;
}

BRVCoreDataStack *BRVCoreDataStack::applicationStack() {
  return gApplicationStack;
}

// Not a plain getter: the first call may open and migrate the store, show an alert or end the
// process.
ManagedObjectContext *BRVCoreDataStack::applicationContext() {
  return gApplicationStack ? gApplicationStack->managedObjectContext() : nullptr;
}

// The hook's answer as it is, neither cleaned nor checked for being absolute;
// persistentStoreCoordinator() and applicationDataBundlePath() do their own checks.
QString BRVCoreDataStack::dataBundlePath() const {
  return _hooks.dataBundlePath();
}

// With a stack registered, its hook decides, so a test's bundle is used here too. "/a/b/../c"
// comes back as "/a/c", while "library" gives a null string.
QString BRVCoreDataStack::applicationDataBundlePath() {
  const QString path = gApplicationStack ? gApplicationStack->dataBundlePath()
                                         : BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  // Only an absolute path: a relative one would depend on the working directory.
  return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

ManagedObjectModel *BRVCoreDataStack::managedObjectModel() {
  if (!_managedObjectModel) {
    const QString path = _hooks.modelPath();
    // Set before the path is checked, so that an empty path already has its reason; a failed load
    // reports through the same variable. persistentStoreCoordinator() reads it only when the model
    // is null. A failed load is not remembered here, so the next call tries again.
    _modelError = Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::ModelNotFound),
                                         QStringLiteral("The data model resource is missing."));
    if (path.isEmpty()) {
      return nullptr;
    }
    _managedObjectModel = ManagedObjectModel::modelWithContentsOfURL(path, &_modelError);
    if (!_managedObjectModel) {
      BRVExtensions::logStringToFile(
          "%@:%@ %@", {"BRVCoreDataStack", "managedObjectModel", _modelError.localizedDescription()});
    }
  }
  return _managedObjectModel.get();
}

// The order matters: model, bundle, journal recovery, then the store. _openFailed makes later
// calls return null at once instead of repeating the alert.
PersistentStoreCoordinator *BRVCoreDataStack::persistentStoreCoordinator() {
  if (_persistentStoreCoordinator || _openFailed) {
    return _persistentStoreCoordinator.get(); // a failure is reported once (the process ends after it)
  }
  ManagedObjectModel *model = managedObjectModel();
  if (!model) {
    // Without its model the library cannot be opened at all: the same end as an unreadable store.
    failToAddStore(_modelError);
    return nullptr;
  }
  const QString bundle = _hooks.dataBundlePath();
  if (bundle.isEmpty() || !QDir::isAbsolutePath(bundle)) {
    // Without a data bundle every edit of the session would be lost: stop with the reason.
    QString reason = BRVAppWorkspace::sharedInstance()->dataBundleFailureReason();
    if (reason.isEmpty()) {
      reason = localizedString("No folder for the library could be found or created in \u201c%1\u201d.")
                   .arg(BRVAppWorkspace::dataBundleParentFolder());
    }
    failWithoutDataBundle(reason);
    return nullptr;
  }
  const QString storePath = bundle + '/' + BRVStoreFileName;
  if (FileSystem::itemExists(bundle)) {
    // Stays true when the bundle has no store file. The list of committed journals is then empty,
    // so recovery undoes every journal it can read.
    bool storeReadable = true;
    QString committedJournals;
    if (FileSystem::itemExists(storePath)) {
      Error metadataError;
      // Three outcomes count: metadata was read, the file holds no store yet (code NoStore), or
      // the store cannot be read. Only the last one holds back the recovery.
      std::optional<StoreMetadata> metadata = PersistentStoreCoordinator::metadataForPersistentStoreOfType(
          SQLiteStoreType, storePath, &metadataError);
      // A store whose creation was interrupted is made anew, not upgraded.
      const bool noStoreYet = !metadata && metadataError.code() == qint64(StoreErrorCode::NoStore);
      // Worked out before the store is added, because the automatic migration below would remove
      // the difference. An unreadable store is compared with null metadata.
      _databaseMigrationNeeded = !noStoreYet && !model->isConfigurationCompatibleWithStoreMetadata(
                                                    {}, metadata ? &*metadata : nullptr);
      storeReadable = metadata || noStoreYet;
      // Journal identifiers separated by spaces. With "a b", journals a and b are completed and
      // other readable ones are rolled back.
      committedJournals = metadata ? metadata->values.value(BRVFileJournal::metadataKey()) : QString();
    }
    // File operations a kill interrupted are completed or undone before anything reads the store (a
    // migration would not keep the mark that tells which). Without a readable store they wait.
    if (storeReadable) {
      BRVFileJournal::recoverPendingJournals(bundle, committedJournals);
    }
  } else {
    Error error;
    if (!FileSystem::createDirectory(bundle, true, &error)) {
      BRVExtensions::logStringToFile("Error creating bundle at %@ : %@",
                                     {bundle, QVariant::fromValue(error)});
      failWithoutDataBundle(
          localizedString("The library folder \u201c%1\u201d could not be found or created. %2")
              .arg(bundle, error.localizedDescription()));
      return nullptr;
    }
  }
  // Kept in a local until the store is added, so a coordinator without a store never reaches the
  // member or a caller.
  auto coordinator = std::make_unique<PersistentStoreCoordinator>(model);
  StoreOptions options;
  options.migratePersistentStoresAutomatically = true;
  options.inferMappingModelAutomatically = true;
  options.sqliteManualVacuum = true;
  Error error;
  if (!coordinator->addPersistentStore(SQLiteStoreType, {}, storePath, options, &error)) {
    failToAddStore(error);
    return nullptr; // only reached when the exit hook returns (tests)
  }
  // Stored before the read-only alert: code that calls this accessor while the modal alert is up
  // gets the finished coordinator and does not open the store a second time.
  _persistentStoreCoordinator = std::move(coordinator);
  if (_persistentStoreCoordinator->isReadOnly()) {
    // Readable, but nothing of this session could be saved: say so now, not at quit.
    const QString problem = PersistentStoreCoordinator::permissionProblem(storePath);
    BRVExtensions::logStringToFile("%@:%@ %@", {"BRVCoreDataStack", "persistentStoreCoordinator",
                                                QStringLiteral("The store is read-only: %1").arg(storePath)});
    _hooks.presentCriticalAlert(
        localizedString("The library cannot be saved."),
        localizedString(
            "Zembrix can show the library, but no change you make can be saved, because the "
            "library store \u201c%1\u201d may only be read. %2\n\nQuit Zembrix, allow yourself to "
            "write to the file, and open Zembrix again.")
            .arg(storePath, problem.isEmpty()
                                ? localizedString("Its permissions or its file system allow no writing.")
                                : problem),
        {localizedString("OK")});
  }
  return _persistentStoreCoordinator.get();
}

void BRVCoreDataStack::failWithoutDataBundle(const QString &reason) {
  // Set before the alert, so a call arriving while it is shown gets null and raises no second
  // alert.
  _openFailed = true;
  BRVExtensions::logStringToFile("%@:%@ %@", {"BRVCoreDataStack", "persistentStoreCoordinator", reason});
  _hooks.presentCriticalAlert(localizedString("Unable to load the database."), reason,
                              {localizedString("Quit")});
  _hooks.exitProcess(1);
}

void BRVCoreDataStack::failToAddStore(const Error &error) {
  _openFailed = true;
  BRVExtensions::logStringToFile(
      "%@:%@ %@", {"BRVCoreDataStack", "persistentStoreCoordinator", error.localizedDescription()});
  // A failure may carry several nested errors. They go to the log only; the alert shows the
  // description of the outer one.
  for (const QVariant &detail : error.userInfo().value(ErrorDetailedErrorsKey).toList()) {
    BRVExtensions::logStringToFile("\t%@", {detail.value<Error>().localizedDescription()});
  }
  // Permissions are not damage: telling the user to contact support about a corrupt store would mislead.
  const QString informative =
      error.domain() == StoreErrorDomain && error.code() == qint64(StoreErrorCode::PermissionDenied)
          ? localizedString("The library store cannot be opened because of its permissions. Allow yourself "
                            "to read and write the data bundle folder and the files in it, then open Zembrix "
                            "again.\n\nError: ")
          : localizedString("The database is either corrupt or was created or updated by a newer version of "
                            "this application. Please contact support to assist with this error.\n\nError: ");
  _hooks.presentCriticalAlert(localizedString("Unable to load the database."),
                              informative + error.localizedDescription(), {localizedString("Quit")});
  _hooks.exitProcess(1);
}

// A failure leaves the member empty, so each later call asks the coordinator again, which answers
// null at once after a failed opening.
ManagedObjectContext *BRVCoreDataStack::managedObjectContext() {
  if (!_managedObjectContext) {
    PersistentStoreCoordinator *coordinator = persistentStoreCoordinator();
    if (!coordinator) {
      return nullptr;
    }
    _managedObjectContext =
        std::make_unique<ManagedObjectContext>(ManagedObjectContextConcurrencyType::MainQueue);
    // The stack keeps ownership of the coordinator, so the context must not be used after the
    // stack is gone.
    _managedObjectContext->setPersistentStoreCoordinator(coordinator);
  }
  return _managedObjectContext.get();
}
