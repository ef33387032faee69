// The store stack on real files: creation, reopening, the version 5 upgrade, the open-failure path,
// and BRVCoreDataManager over the application's context.
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVVideoMarkerV5ToV6Migration.h"
#include "support/LibraryStoreFixture.h"
#include "support/UnprivilegedUser.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <functional>

using store_test::AsUnprivilegedUser;
using store_test::LibraryStoreFixture;
using store_test::logContains;
using store_test::setMode;

namespace {

// The stack opens its store only when asked: context() does the work, and makeStack() puts a new
// stack on the bundle path, which stands for the next start of the application. Instead of showing
// a dialog or ending the process, the tests collect alerts as message, informative text and
// button, and exit codes in exitStatuses.
class CoreDataStackTest : public LibraryStoreFixture {};

TEST_F(CoreDataStackTest, FirstRunCreatesTheStoreWithoutMigration) {
  EXPECT_FALSE(stack->hasManagedObjectContext());
  ASSERT_TRUE(context());
  EXPECT_TRUE(QFile::exists(bundlePath + "/Zembrix Data.sql"));
  EXPECT_FALSE(stack->databaseMigrationNeeded());
  EXPECT_EQ(context()->undoManager(), nullptr);
  EXPECT_EQ(stack->windowWillReturnUndoManager(nullptr), nullptr);
  EXPECT_EQ(BRVCoreDataStack::applicationContext(), context());

  auto *group = insert<BRVCDVideoGroup>("VideoGroup");
  group->setTitle("STUDENTS");
  save();
  // A second stack reads the file afresh, so the title found below comes from disk and not from
  // memory.
  makeStack();
  ASSERT_TRUE(context());
  EXPECT_FALSE(stack->databaseMigrationNeeded());
  auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
      "VideoGroup", nullptr, nullptr);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1);
  EXPECT_EQ(groups->first()->title(), "STUDENTS");
}

TEST_F(CoreDataStackTest, MissingBundleIsCreatedAndAnUncreatableOneGivesNoContext) {
  EXPECT_FALSE(QFile::exists(bundlePath));
  ASSERT_TRUE(context());
  EXPECT_TRUE(QFile::exists(bundlePath));

  QFile blocker(dir.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  bundlePath = dir.path() + "/file/Zembrix Data.zembrixdata"; // below a plain file: cannot be made
  makeStack();
  // The coordinator, the context and the fetch below each ask for the store, but the failure is
  // reported once: one alert and one exit status.
  EXPECT_EQ(stack->persistentStoreCoordinator(), nullptr);
  EXPECT_EQ(stack->managedObjectContext(), nullptr);
  EXPECT_TRUE(logContains("Error creating bundle at " + bundlePath + " : "));
  // No result at all, which is not the same as an empty list.
  EXPECT_FALSE(
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsFromEntityNamed("Video", nullptr, nullptr));
  // An empty library whose every edit would be lost is no way to run: the reason, then the end.
  EXPECT_EQ(exitStatuses, QList<int>{1});
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0][0], "Unable to load the database.");
  EXPECT_TRUE(alerts[0][1].contains(bundlePath)) << qPrintable(alerts[0][1]);
  EXPECT_FALSE(alerts[0][1].contains("corrupt"));
  EXPECT_EQ(alerts[0][2], "Quit");
}

// A data bundle that is no folder, or none at all: the "Unable to load the database." alert with the
// reason, exit status 1, and no context.
TEST_F(CoreDataStackTest, NoUsableDataBundleAlertsAndExitsWithStatusOne) {
  QFile plain(dir.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const QString videos = dir.path() + "/Videos";
  ASSERT_TRUE(QDir().mkpath(videos));
  ASSERT_TRUE(QFile::link(dir.path() + "/gone", videos + "/Zembrix Data.zembrixdata"));
  struct Case {
    const char *name;
    QString bundle;        // what the data bundle lookup answers
    QString inInformative; // part of the alert's informative text
  };
  const Case cases[] = {
      {"plain file", dir.path() + "/plain", "Error: "},
      {"dangling link", {}, dir.path() + "/gone"},
  };
  // Directs the workspace lookup to the folder with the link; removed again at the end because the
  // defaults are shared by the process.
  UserDefaults::standardUserDefaults()->setString(videos, BundlePathUserDefault);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The lists belong to the fixture and outlast a case, so each case begins with them empty.
    alerts.clear();
    exitStatuses.clear();
    // A null bundle stands for asking the real lookup, which follows the setting to the dangling
    // link and has to answer null too; the next line checks that.
    bundlePath = c.bundle.isNull() ? BRVAppWorkspace::sharedInstance()->fullPathForDataBundle() : c.bundle;
    EXPECT_TRUE(bundlePath.isNull() == c.bundle.isNull());
    makeStack();
    EXPECT_EQ(stack->managedObjectContext(), nullptr);
    EXPECT_EQ(exitStatuses, QList<int>{1});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0], "Unable to load the database.");
    EXPECT_TRUE(alerts[0][1].contains(c.inInformative)) << qPrintable(alerts[0][1]);
    EXPECT_EQ(alerts[0][2], "Quit");
  }
  UserDefaults::standardUserDefaults()->removeObjectForKey(BundlePathUserDefault);
}

// Permissions are checked as an ordinary user would meet them (see AsUnprivilegedUser).
class StorePermissionsTest : public CoreDataStackTest {
protected:
  // Makes a closed store with one group and then opens its rights wide, so that each test can take
  // away exactly one and know the failure comes from it.
  void SetUp() override {
    // Outside the private home (which only its owner may enter), in a folder anyone may enter.
    ASSERT_TRUE(shared.isValid());
    // A QTemporaryDir starts with access for its owner alone; the other user has to pass through
    // it.
    setMode(shared.path(), 0755);
    CoreDataStackTest::SetUp();
    // Changed after the base SetUp, and followed by makeStack so that the stack works on the new
    // path.
    bundlePath = shared.path() + "/Zembrix Data.zembrixdata";
    makeStack();
    ASSERT_TRUE(context());
    insert<BRVCDVideoGroup>("VideoGroup")->setTitle("MODELS");
    save();
    makeStack(); // closed: the journal files are folded back into the store
    setMode(bundlePath, 0777);
    setMode(bundlePath + "/Zembrix Data.sql", 0666);
  }
  void TearDown() override {
    CoreDataStackTest::TearDown();
    // A folder left at 0555 would not let an ordinary owner delete the files in it, and the
    // temporary folder is removed after this.
    setMode(bundlePath, 0755);
  }
  QTemporaryDir shared{"/tmp/zembrix-store-rights-XXXXXX"};
};

TEST_F(StorePermissionsTest, ReadOnlyStoreOpensForReadingAfterSayingItCannotBeSaved) {
  setMode(bundlePath + "/Zembrix Data.sql", 0444);
  {
    // The other user's rights hold only inside this block, so the store has to be opened here; the
    // setup and the checks after it run with the normal ones.
    AsUnprivilegedUser user;
    ASSERT_TRUE(context());
    EXPECT_TRUE(stack->persistentStoreCoordinator()->isReadOnly());
  }
  // Unlike the failures, this one lets the application go on: one alert, no exit, and the group is
  // still readable.
  EXPECT_TRUE(exitStatuses.isEmpty());
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0][0], "The library cannot be saved.");
  EXPECT_TRUE(alerts[0][1].contains("permission")) << qPrintable(alerts[0][1]);
  EXPECT_TRUE(alerts[0][1].contains(bundlePath + "/Zembrix Data.sql"));
  auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
      "VideoGroup", nullptr, nullptr);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1);
  EXPECT_EQ(groups->first()->title(), "MODELS");
}

TEST_F(StorePermissionsTest, FolderThatMayNotBeWrittenIsReportedAsAPermissionProblem) {
  // The file itself stays writable, but SQLite also needs to create its journal files beside it,
  // which a folder without write permission prevents.
  setMode(bundlePath, 0555);
  {
    AsUnprivilegedUser user;
    EXPECT_EQ(stack->managedObjectContext(), nullptr);
  }
  EXPECT_EQ(exitStatuses, QList<int>{1});
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0][0], "Unable to load the database.");
  EXPECT_TRUE(alerts[0][1].startsWith("The library store cannot be opened because of its permissions."))
      << qPrintable(alerts[0][1]);
  EXPECT_TRUE(alerts[0][1].contains(bundlePath));
  EXPECT_FALSE(alerts[0][1].contains("corrupt"));
  EXPECT_FALSE(alerts[0][1].contains("damaged"));
}

// kill -9 during an upgrade leaves the half-written copy; the next start removes it and nothing else.
TEST_F(CoreDataStackTest, StaleMigrationCopiesAreRemovedWhenTheStoreOpens) {
  ASSERT_TRUE(context());
  save();
  makeStack();
  const QString stale = bundlePath + "/Zembrix Data.sql.migrating-0f4c3d1e-7a55-4b8e-9d0e-2b1f5c6a7e88";
  // A half-made copy can bring SQLite's -wal and -shm companions with it. The notes file also
  // begins with the store's name but lacks the migrating part, so it has to survive.
  for (const QString &path :
       {stale, stale + "-wal", stale + "-shm", bundlePath + "/Zembrix Data.sql.notes"}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1024, 'x'));
  }
  ASSERT_TRUE(context());
  EXPECT_TRUE(exitStatuses.isEmpty());
  EXPECT_EQ(QDir(bundlePath).entryList({"*.migrating-*"}, QDir::Files | QDir::Hidden), QStringList());
  EXPECT_TRUE(QFile::exists(bundlePath + "/Zembrix Data.sql.notes"));
  EXPECT_TRUE(QFile::exists(bundlePath + "/Zembrix Data.sql"));
}

TEST_F(CoreDataStackTest, DamagedStoreLogsAlertsAndExitsWithStatusOne) {
  ASSERT_TRUE(QDir().mkpath(bundlePath));
  QFile store(bundlePath + "/Zembrix Data.sql");
  ASSERT_TRUE(store.open(QIODevice::WriteOnly));
  // A file of x has no SQLite header, so it cannot be opened as a database, while its size keeps
  // it apart from the empty file that is replaced by a new store.
  store.write(QByteArray(4096, 'x'));
  store.close();

  EXPECT_EQ(stack->managedObjectContext(), nullptr);
  EXPECT_TRUE(stack->databaseMigrationNeeded()); // it did not match the model
  EXPECT_EQ(exitStatuses, QList<int>{1});
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0][0], "Unable to load the database.");
  EXPECT_TRUE(alerts[0][1].startsWith(
      "The database is either corrupt or was created or updated by a newer version of "
      "this application. Please contact support to assist with this error.\n\nError: "));
  // The opening text is 155 characters long, so more than 170 means that at least 16 characters of
  // the actual reason follow it.
  EXPECT_GT(alerts[0][1].size(), 170);
  EXPECT_EQ(alerts[0][2], "Quit");
  EXPECT_TRUE(logContains("BRVCoreDataStack:persistentStoreCoordinator "));
}

// Start-up interrupted between creating the store file and committing its schema leaves a file that
// holds no library data; the next start makes the store anew instead of refusing it for ever.
TEST_F(CoreDataStackTest, StoreWhoseCreationWasInterruptedIsMadeAnew) {
  struct Case {
    const char *name;
    std::function<void(const QString &)> leave;
  };
  const Case cases[] = {
      {"empty file",
       [](const QString &path) {
         // Opening for writing is enough to create a file of zero bytes.
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
       }},
      {"SQLite file without tables",
       [](const QString &path) {
         sqlite3 *db = nullptr;
         ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
         // Switching to WAL writes the database header, so this file is not empty but still has no
         // table.
         ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(db);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty bundle, without the store saved by the one before.
    QDir(bundlePath).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(bundlePath));
    c.leave(bundlePath + "/Zembrix Data.sql");
    makeStack();
    ASSERT_TRUE(context());
    EXPECT_FALSE(stack->databaseMigrationNeeded());
    EXPECT_TRUE(exitStatuses.isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
    insert<BRVCDVideoGroup>("VideoGroup")->setTitle("OTHER");
    save();
    makeStack();
    auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
        "VideoGroup", nullptr, nullptr);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->size(), 1);
  }
}

TEST_F(CoreDataStackTest, MissingModelTakesTheOpenFailurePath) {
  // Built by hand because only the model path is to be wrong. The alert hook keeps the message
  // alone, so alerts[0] has a single entry here.
  BRVCoreDataStack::Hooks hooks;
  hooks.dataBundlePath = [this] { return bundlePath; };
  hooks.modelPath = [this] { return dir.path() + "/NoSuchModel.momd"; };
  hooks.presentCriticalAlert = [this](const QString &message, const QString &, const QStringList &) {
    alerts.append({message});
  };
  hooks.exitProcess = [this](int status) { exitStatuses.append(status); };
  BRVCoreDataStack broken(hooks);
  EXPECT_EQ(broken.managedObjectModel(), nullptr);
  EXPECT_EQ(broken.managedObjectContext(), nullptr);
  EXPECT_EQ(exitStatuses, QList<int>{1});
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0][0], "Unable to load the database.");
  // The failure leaves no store file behind that a later start would find.
  EXPECT_FALSE(QFile::exists(bundlePath + "/Zembrix Data.sql"));
}

// Makes a version 5 library as the older application wrote it.
void makeVersion5Store(const QString &momd, const QString &storePath, QString *videoURI) {
  Error error;
  std::unique_ptr<ManagedObjectModelVersions> versions = ManagedObjectModelVersions::load(momd, &error);
  ASSERT_TRUE(versions) << qPrintable(error.localizedDescription());
  // A plain pointer that is not owned here. The locals are destroyed in reverse order, so the
  // context goes first, then the coordinator, and versions last.
  const ManagedObjectModel *v5 = versions->modelForVersion("DataModel 5");
  ASSERT_TRUE(v5);
  PersistentStoreCoordinator coordinator(v5);
  ASSERT_TRUE(coordinator.addPersistentStore(SQLiteStoreType, {}, storePath, {}, &error));
  ManagedObjectContext context;
  context.setPersistentStoreCoordinator(&coordinator);
  struct Row {
    QVariant timescale;
    QList<QPair<QVariant, qint64>> markers; // timeValue, position
  };
  // Between them the rows cover a normal value, a negative one, a missing one and zero at
  // timescale 600, then a fraction below a millisecond, a missing timescale and a timescale of
  // zero.
  const QList<Row> rows = {
      {600, {{1234, 1}, {-1, 2}, {QVariant(), 3}, {0, 4}}},
      {3000, {{1, 7}}},
      {QVariant(), {{1234, 1}}},
      {0, {{1234, 5}}},
  };
  int n = 0;
  for (const Row &row : rows) {
    ManagedObject *video = EntityDescription::insertNewObjectForEntityForName("Video", &context);
    video->setValueForKey(QString("swing%1").arg(n++), "title");
    video->setValueForKey(row.timescale, "markerTimescale");
    for (const auto &[timeValue, position] : row.markers) {
      ManagedObject *marker = EntityDescription::insertNewObjectForEntityForName("VideoMarker", &context);
      marker->setValueForKey(timeValue, "timeValue");
      marker->setValueForKey(position, "position");
      marker->setObjectForKey(video, "video");
    }
  }
  ASSERT_TRUE(context.save(&error)) << qPrintable(error.localizedDescription());
  FetchRequest first = FetchRequest::fetchRequestWithEntityName("Video");
  first.predicate = Predicate::withFormat("title == %@", {"swing0"});
  *videoURI = context.executeFetchRequest(first, nullptr)->first()->objectID().URIRepresentation().toString();
}

TEST_F(CoreDataStackTest, Version5StoreIsDetectedAndItsMarkersBecomeMilliseconds) {
  ASSERT_TRUE(QDir().mkpath(bundlePath));
  QString uri;
  // Has to be written before the first context() call, which opens and upgrades whatever it finds.
  makeVersion5Store(modelPath(), bundlePath + "/Zembrix Data.sql", &uri);
  // An ASSERT in the helper ends only the helper, so the test has to stop itself.
  if (HasFatalFailure()) {
    return;
  }
  ASSERT_TRUE(context());
  EXPECT_TRUE(stack->databaseMigrationNeeded());
  EXPECT_TRUE(exitStatuses.isEmpty());

  struct Expected {
    QString title;
    QList<QPair<qint64, qint64>> markers; // position, milliseconds
  };
  // Milliseconds are timeValue * 1000 / timescale: 1234 at 600 gives 2056.67 and so 2056. For -1
  // it gives -1.67, which truncation makes -1, where rounding down would give -2.
  const QList<Expected> table = {
      {"swing0", {{1, 2056}, {2, -1}, {3, 0}, {4, 0}}}, // 2056.67 truncated; missing and 0 become 0
      {"swing1", {{7, 0}}},                             // 1/3000 s
      {"swing2", {{1, 0}}},                             // no timescale
      {"swing3", {{5, 0}}},                             // timescale 0
  };
  for (const Expected &e : table) {
    PredicatePtr p = Predicate::withFormat("title == %@", {e.title});
    auto videos =
        BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideo>("Video", p.get(), nullptr);
    ASSERT_TRUE(videos && videos->size() == 1) << qPrintable(e.title);
    QList<QPair<qint64, qint64>> got;
    for (BRVCDVideoMarker *m : videos->first()->markersSortedByPosition()) {
      got.append({m->position(), m->timeValueMilliseconds()});
    }
    // Comparing whole lists also checks the order by position and that no marker was lost or
    // doubled.
    EXPECT_EQ(got, e.markers) << qPrintable(e.title);
  }
  // Links made before the upgrade still name the same video.
  ManagedObject *video = context()->objectForURIRepresentation(QUrl(uri));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->valueForKey("title").toString(), "swing0");

  makeStack(); // the next start finds a current store
  ASSERT_TRUE(context());
  EXPECT_FALSE(stack->databaseMigrationNeeded());
}

TEST(MarkerMigrationTest, MillisecondsAreTruncatedAndMissingValuesGiveZero) {
  struct Case {
    QVariant timeValue, timescale;
    qint64 expected;
  };
  // A missing or zero timescale gives 0, just as a missing time value does; 600 at 600 is one
  // second, so 1000.
  for (const Case &c :
       {Case{1234, 600, 2056}, Case{1, 3000, 0}, Case{-1, 600, -1}, Case{600, 600, 1000},
        Case{QVariant(), 600, 0}, Case{1234, QVariant(), 0}, Case{1234, 0, 0}, Case{0, 600, 0}}) {
    EXPECT_EQ(BRVVideoMarkerV5ToV6Migration::millisecondsForTimeValue(c.timeValue, c.timescale), c.expected)
        << qPrintable(c.timeValue.toString()) << "/" << qPrintable(c.timescale.toString());
  }
}

TEST_F(CoreDataStackTest, ManagerFetchesDeletesAndSaves) {
  BRVCoreDataManager *manager = BRVCoreDataManager::sharedInstance();
  EXPECT_EQ(BRVCoreDataManager::allocate(), nullptr); // one instance
  ASSERT_TRUE(context());
  manager->saveCoreData();
  EXPECT_TRUE(logContains("Cancelling save due to MOC not having any changes."));

  // Two marked and one not, so a filtered count of 2 and a remainder of 1 tell the predicate's
  // work apart from a fetch of everything.
  for (bool toImport : {true, false, true}) {
    insert<ManagedObject>("ImportData")->setValueForKey(toImport, "toImport");
  }
  PredicatePtr marked = Predicate::withFormat("toImport == %@", {true});
  // Nothing is saved yet: the fetch also sees inserted objects that exist only in the context.
  EXPECT_EQ(manager->retrieveManagedObjectsFromEntityNamed("ImportData", marked.get(), nullptr)->size(), 2);
  manager->saveCoreData();
  EXPECT_FALSE(context()->hasChanges());

  EXPECT_TRUE(manager->deleteAllObjectsFromManagedObjectContextNamed("ImportData", marked.get(), nullptr));
  EXPECT_TRUE(context()->hasChanges()); // marked, not saved
  // Objects marked for deletion are already left out of fetches, so only the unmarked one of three
  // remains.
  EXPECT_EQ(manager->retrieveManagedObjectsFromEntityNamed("ImportData", nullptr, nullptr)->size(), 1);
  EXPECT_TRUE(
      manager->deleteAllObjectsFromManagedObjectContextNamed("Student", nullptr, nullptr)); // none: fine

  // A refused edit stops the save; the changes stay.
  const quint64 editor = context()->registerEditor([] { return false; });
  manager->saveCoreData();
  EXPECT_TRUE(logContains("Unable to commit the pendig changes so saving was cancelled."));
  EXPECT_TRUE(context()->hasChanges());
  context()->unregisterEditor(editor);
  manager->saveCoreData();
  EXPECT_FALSE(context()->hasChanges());
  makeStack();
  EXPECT_EQ(manager->retrieveManagedObjectsFromEntityNamed("ImportData", nullptr, nullptr)->size(), 1);

  Error error;
  // An unknown entity gives no result and fills the error, where an entity without objects
  // succeeds. Passing null for the error is accepted, as the last call does.
  EXPECT_FALSE(manager->retrieveManagedObjectsFromEntityNamed("NoSuchEntity", nullptr, &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(error.localizedDescription().isEmpty());
  EXPECT_EQ(error.userInfo().size(), 1);
  EXPECT_FALSE(manager->deleteAllObjectsFromManagedObjectContextNamed("NoSuchEntity", nullptr, nullptr));
}

} // namespace
