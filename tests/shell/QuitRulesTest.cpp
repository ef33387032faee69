// The quit lock and the quit rules: what a quit request does to the store, the staging rows and the
// "IMPORT" folder, and which alerts it shows.
#include "shell/AppDelegate.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCoreDataManager.h"
#include "tests/shell/support/StartupFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace startup_test;

namespace {

// Gives each test a temporary data bundle with one staged file and an AppDelegate whose exit hook
// and window controller are replaced. The store stays closed until a test calls
// openStoreWithStagingRows, so a test can also quit without one.
class QuitRulesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The bundle location goes into the process-wide defaults before the delegate is built, so the
    // delegate works on the temporary folder.
    UserDefaults::standardUserDefaults()->setString(folder.path(), BundlePathUserDefault);
    AppDelegate::Hooks hooks;
    // Quitting is judged by the returned TerminateReply alone, so a call that would end the
    // process counts as a failure.
    hooks.exitProcess = [](int status) { FAIL() << "unexpected exit " << status; };
    hooks.makeMainWindowController = [] { return new RecordingMainWindowController; };
    app = std::make_unique<AppDelegate>(hooks);
    bundle = QDir(folder.path()).filePath("Zembrix Data.zembrixdata");
    import = QDir(bundle).filePath("IMPORT");
    // mkpath makes the bundle folder as well, so the staged file exists before any store does.
    ASSERT_TRUE(QDir().mkpath(import));
    QFile staged(QDir(import).filePath("staged.m4v"));
    ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
  }
  void TearDown() override {
    // The delegate goes first, while the bundle path it was started with is still in the defaults
    // and the temporary folder still exists.
    app.reset();
    UserDefaults::standardUserDefaults()->removeObjectForKey(BundlePathUserDefault);
  }

  // Opens the store with `rows` saved staging rows.
  ManagedObjectContext *openStoreWithStagingRows(int rows) {
    // Asking for the context is what opens the store, which is why the test for an unopened store
    // never calls this helper.
    ManagedObjectContext *context = app->managedObjectContext();
    const EntityDescription *entity = app->managedObjectModel()->entityNamed("ImportData");
    for (int i = 0; i < rows; ++i) {
      ManagedObject *row = context->insertNewObjectForEntity(entity);
      row->setValueForKey(QStringLiteral("/tmp/source-%1.mov").arg(i), "fileName");
    }
    Error error;
    // After this save the context holds no pending changes, so whatever a test inserts later is
    // the only unsaved work.
    EXPECT_TRUE(context->save(&error)) << error.description().toStdString();
    return context;
  }

  // Counts through the shared manager; -1 means the fetch failed, which keeps a failure from
  // passing as an empty table.
  qsizetype stagingRows() {
    const auto rows = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsFromEntityNamed(
        "ImportData", nullptr, nullptr);
    return rows ? rows->size() : -1;
  }

  QTemporaryDir folder;
  QString bundle, import;
  ScriptedPresenter presenter;
  // Takes the address of presenter and so has to be declared after it. Members are destroyed in
  // reverse order, which ends the scope before the presenter goes.
  PresenterScope scope{&presenter};
  // Declared last, so that even without TearDown it is destroyed before the presenter and the
  // folder.
  std::unique_ptr<AppDelegate> app;
};

TEST_F(QuitRulesTest, LockIsOneFlagAndRefusesQuittingSilently) {
  app->applicationDidFinishLaunching(Notification());
  auto *center = NotificationCenter::defaultCenter();
  center->post(BeginningTerminationSensitiveProcessNotification, app.get());
  // Begins a second time under a different sender. With a counter, two begins and one end would
  // leave 1 and stay locked; with a flag, the single end below unlocks.
  center->post(BeginningTerminationSensitiveProcessNotification, "another recorder");
  EXPECT_TRUE(app->terminationDisabled());
  openStoreWithStagingRows(1);
  // A row and a file are staged at this point, so the checks at the end can show that the refused
  // quit did not reach the clean-up.
  EXPECT_EQ(app->applicationShouldTerminate(nullptr), TerminateReply::TerminateCancel);
  MenuItem quit(QStringLiteral("Quit"), QStringLiteral("terminateApplication:"));
  EXPECT_FALSE(app->validateMenuItem(&quit));

  center->post(EndedTerminationSensitiveProcessNotification, "another recorder");
  EXPECT_FALSE(app->terminationDisabled()) << "one end unlocks, however many began";
  EXPECT_TRUE(app->validateMenuItem(&quit));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
  EXPECT_EQ(stagingRows(), 1);
  EXPECT_TRUE(QFileInfo::exists(import + "/staged.m4v"));
}

TEST_F(QuitRulesTest, StoreNeverOpenedQuitsWithoutTouchingStagingData) {
  // The context was never requested. The staged file surviving shows that a quit without an open
  // store skips the folder clean-up too.
  EXPECT_EQ(app->applicationShouldTerminate(nullptr), TerminateReply::TerminateNow);
  EXPECT_TRUE(QFileInfo::exists(import + "/staged.m4v"));
  EXPECT_FALSE(QFileInfo::exists(bundle + "/Zembrix Data.sql")) << "quitting does not open the store";
}

TEST_F(QuitRulesTest, QuittingDeletesStagingRowsAndTheImportFolderAndSaves) {
  ManagedObjectContext *context = openStoreWithStagingRows(2);
  ManagedObject *edit =
      context->insertNewObjectForEntity(app->managedObjectModel()->entityNamed("OtherFolder"));
  // Left unsaved on purpose: the quit has to write this edit together with the deletion of the two
  // staging rows.
  edit->setValueForKey(QStringLiteral("Drills"), "title");
  EXPECT_EQ(app->applicationShouldTerminate(nullptr), TerminateReply::TerminateNow);
  EXPECT_FALSE(context->hasChanges()) << "the deletions and the edit were saved";
  EXPECT_EQ(stagingRows(), 0);
  EXPECT_FALSE(QFileInfo::exists(import));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());
}

TEST_F(QuitRulesTest, RefusedCommitCancelsAndLeavesEverything) {
  ManagedObjectContext *context = openStoreWithStagingRows(1);
  // An editor that answers false makes committing the edits fail, and the quit is then cancelled
  // before rows or files are deleted.
  context->registerEditor([] { return false; });
  // The log may already hold this line from earlier, so the test compares the count before and
  // after instead of looking for the text.
  const int before =
      countLogLines("AppDelegate:applicationShouldTerminate: unable to commit editing to terminate");
  EXPECT_EQ(app->applicationShouldTerminate(nullptr), TerminateReply::TerminateCancel);
  EXPECT_EQ(countLogLines("AppDelegate:applicationShouldTerminate: unable to commit editing to terminate"),
            before + 1);
  EXPECT_EQ(stagingRows(), 1);
  EXPECT_TRUE(QFileInfo::exists(import + "/staged.m4v"));
}

TEST_F(QuitRulesTest, FailedSaveAsksQuitAnywayAndCancelLeavesTheStagingData) {
  ManagedObjectContext *context = openStoreWithStagingRows(1);
  ManagedObject *edit =
      context->insertNewObjectForEntity(app->managedObjectModel()->entityNamed("OtherFolder"));
  // The pending edit gives the quit something to save, which the lock taken below then makes fail.
  edit->setValueForKey(QStringLiteral("Drills"), "title");

  // Another writer holds the store: the save fails.
  sqlite3 *blocker = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(bundle + "/Zembrix Data.sql").constData(), &blocker), SQLITE_OK);
  // This second connection keeps its exclusive transaction open through both quit attempts, so the
  // save fails each time.
  ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  // Answers are queued before the call and used in the order the alerts appear: first the error,
  // then the question whether to quit anyway.
  presenter.answerAlert(AlertFirstButtonReturn);  // the error presentation
  presenter.answerAlert(AlertSecondButtonReturn); // "Cancel"
  EXPECT_EQ(app->applicationShouldTerminate(nullptr), TerminateReply::TerminateCancel);
  QList<AlertRequest> alerts = presenter.shownAlerts();
  // Asserted, not just expected, because the lines below read index 1; alerts[0] is the error
  // itself.
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_EQ(alerts[1].messageText, "Could not save changes while quitting.  Quit anyway?");
  EXPECT_EQ(alerts[1].informativeText,
            "Quitting now will lose any changes you have made since the last successful save");
  EXPECT_EQ(alerts[1].buttonTitles, (QStringList{"Quit anyway", "Cancel"}));
  EXPECT_EQ(stagingRows(), 1) << "a cancelled quit keeps the staging rows";
  EXPECT_TRUE(QFileInfo::exists(import + "/staged.m4v"));
  EXPECT_TRUE(context->hasChanges());

  // Starts the second attempt with a fresh script. The blocker still holds the store, so the same
  // two alerts come up and only the second answer differs.
  presenter.clear();
  presenter.answerAlert(AlertFirstButtonReturn);
  presenter.answerAlert(AlertFirstButtonReturn); // "Quit anyway"
  EXPECT_EQ(app->applicationShouldTerminate(nullptr), TerminateReply::TerminateNow);
  EXPECT_FALSE(QFileInfo::exists(import)) << "quitting anyway still clears the staging folder";
  sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(blocker);
}

} // namespace
