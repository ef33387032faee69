// Start-up of the application delegate: the data-bundle move from Documents, the registered
// defaults, the first opening of the store, the main window and its reopening, the palette restore,
// the upgrade alert and the codec warning.
#include "shell/AppDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/maintenance/AboutWindowController.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/MainMenu.h"
#include "tests/shell/support/StartupFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace startup_test;

namespace {

// The two forms in which the data folder can lie on disk. The delegate looks for both, in
// Documents as well as in Movies.
const QString bundleName = QStringLiteral("Zembrix Data.zembrixdata");
const QString plainName = QStringLiteral("Zembrix Data");

class AppDelegateStartupTest : public ::testing::Test {
protected:
  // Brings the folders, the defaults and the shared objects back to the state of a first start-up.
  // It also runs by hand for each row of the move test, so it must work repeatedly on one fixture.
  void SetUp() override {
    documents = StandardPaths::documentsDirectory();
    movies = StandardPaths::moviesDirectory();
    removePath(documents);
    removePath(movies);
    // Only Documents is made again. Movies stays missing, so the start-up has to cope without it,
    // and the failed-move test can put a plain file at that path.
    QDir().mkpath(documents);
    auto *defaults = UserDefaults::standardUserDefaults();
    // Stored values outlive a test and would win over the registered ones, so each registered key
    // is cleared.
    for (const QString &key : AppDelegate::registeredDefaults().keys()) {
      defaults->removeObjectForKey(key);
    }
    // As before the first start-up of a process: no registered data-bundle folder yet.
    defaults->registerDefaults({{BundlePathUserDefault, QString()}});
    // This state belongs to the class and not to a delegate, so a new delegate alone would not
    // reset it.
    BRVAppWorkspace::resetDataBundleReportedForTesting();
    DesktopServices::setShared(&desktop);
    // Emptied here because one fixture may run several start-ups. The list of windows is not
    // emptied, so windows[0] is the first window of the fixture and not of the latest SetUp().
    exits.clear();
    contactChecks = 0;
  }

  void TearDown() override {
    // The delegate is destroyed before the shared desktop is taken away, and before the next
    // SetUp() deletes the folders in which its library lies.
    delegate.reset();
    DesktopServices::setShared(nullptr);
    // Left behind by the codec test; a component still lying there would raise the codec warning
    // in later tests.
    removePath(QDir(StandardPaths::userLibraryDirectory()).filePath("QuickTime"));
  }

  // Builds a delegate whose exits, windows and contact checks are recorded instead of carried out.
  // It stops before awakeFromNib(), so that a test can still prepare folders, defaults and alert
  // answers, which the start-up reads. A second call replaces the delegate of the first.
  AppDelegate *makeDelegate() {
    AppDelegate::Hooks hooks;
    hooks.exitProcess = [this](int status) { exits << status; };
    hooks.makeMainWindowController = [this] {
      auto *controller = new RecordingMainWindowController;
      // Kept as a QPointer: the list only watches the controller, and the entry turns null when
      // the controller is deleted.
      windows << controller;
      return controller;
    };
    hooks.verifyAddressBookLinks = [this] { ++contactChecks; };
    delegate = std::make_unique<AppDelegate>(hooks);
    menu = makeOutletMenu(nullptr);
    delegate->connectMenuOutlets(menu);
    return delegate.get();
  }

  // Puts a marker file inside, so that a test can tell this very folder from a new one of the same
  // name. An ASSERT in here ends only this helper; the calling test goes on.
  void makeFolder(const QString &path) {
    ASSERT_TRUE(QDir().mkpath(path));
    QFile marker(QDir(path).filePath("marker"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  }

  QString documents, movies;
  ScriptedPresenter presenter;
  // Declared after the presenter, so that it is destroyed before it.
  PresenterScope scope{&presenter};
  RecordingDesktop desktop;
  std::unique_ptr<AppDelegate> delegate;
  QPointer<Menu> menu;
  QList<QPointer<RecordingMainWindowController>> windows;
  QList<int> exits;
  int contactChecks = 0;
};

struct MoveCase {
  const char *name;
  QStringList inDocuments, inMovies;
  bool storedFolder;
  QString moved; // the name that went from Documents to Movies; empty: nothing moved
};

TEST_F(AppDelegateStartupTest, DataBundleMovesFromDocumentsOnlyWhenNothingElseDecides) {
  const std::vector<MoveCase> cases = {
      {"both forms: the extension-less one moves", {bundleName, plainName}, {}, false, plainName},
      {"bundle form only", {bundleName}, {}, false, bundleName},
      {"movies holds the bundle", {plainName}, {bundleName}, false, ""},
      {"movies holds the plain folder", {bundleName}, {plainName}, false, ""},
      {"a folder stored by the user", {bundleName}, {}, true, ""},
      {"nothing in documents", {}, {}, false, ""},
  };
  for (const MoveCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs untouched folders and defaults. TearDown() runs first, so that the delegate
    // of the previous row is gone before its files are deleted.
    TearDown();
    SetUp();
    // SetUp() doesn't touch the presenter, so alerts of the previous row would otherwise be
    // counted again.
    presenter.clear();
    for (const QString &name : c.inDocuments) {
      makeFolder(QDir(documents).filePath(name));
    }
    for (const QString &name : c.inMovies) {
      makeFolder(QDir(movies).filePath(name));
    }
    if (c.storedFolder) {
      // Stores the same folder that the start-up registers by itself. What stops the move is that
      // a value is stored at all, not that it differs.
      UserDefaults::standardUserDefaults()->setString(movies, BundlePathUserDefault);
    }
    makeDelegate()->awakeFromNib();
    EXPECT_TRUE(exits.isEmpty());
    // The contact check runs in every row: with or without a move, the start-up goes on to its
    // end.
    EXPECT_EQ(contactChecks, 1);
    const QList<AlertRequest> alerts = presenter.shownAlerts();
    if (c.moved.isEmpty()) {
      EXPECT_TRUE(alerts.isEmpty());
      for (const QString &name : c.inDocuments) {
        // The marker is still in Documents, so the folder was neither moved nor emptied.
        EXPECT_TRUE(QFileInfo::exists(QDir(documents).filePath(name) + "/marker")) << name.toStdString();
      }
      continue;
    }
    // The marker at the new place and no folder at the old one: moved, not copied and not made
    // anew.
    EXPECT_TRUE(QFileInfo::exists(QDir(movies).filePath(c.moved) + "/marker"));
    EXPECT_FALSE(QFileInfo::exists(QDir(documents).filePath(c.moved)));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, "Your Zembrix Data file has been moved to your Movies folder");
    EXPECT_EQ(alerts[0].informativeText,
              "From now on, you will find your Zembrix Data file in the Movies folder in your home folder.");
    EXPECT_EQ(alerts[0].buttonTitles, QStringList{"OK"});
    // The library opens from the moved folder in the same run.
    EXPECT_TRUE(QFileInfo::exists(QDir(movies).filePath(c.moved) + "/Zembrix Data.sql"));
  }
}

TEST_F(AppDelegateStartupTest, FailedMoveAlertsLogsAndEndsTheProcessWithMinusOne) {
  makeFolder(QDir(documents).filePath(bundleName));
  // A plain file where the videos folder should be: the move cannot succeed.
  QFile blocker(movies);
  // Opening for writing creates the file. That works because SetUp() left nothing at this path.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The answer is given in advance, because the alert is shown and answered inside awakeFromNib().
  // The second button is "Show Zembrix Data File".
  presenter.answerAlert(AlertSecondButtonReturn);

  makeDelegate()->awakeFromNib();

  const QString source = QDir(documents).filePath(bundleName);
  // The hook only records the status and returns, so here the process doesn't end. The delegate
  // has to leave the start-up by itself, which the last checks of this test confirm.
  EXPECT_EQ(exits, QList<int>{-1});
  // Only the fixed start of the line is compared; after the colon comes the error text of the
  // system.
  EXPECT_EQ(countLogLines("Move data file from " + source + " to " + QDir(movies).filePath(bundleName) +
                          " failed: "),
            1);
  const QList<AlertRequest> alerts = presenter.shownAlerts();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0].messageText, "Failed to move Zembrix Data file");
  EXPECT_TRUE(
      alerts[0].informativeText.startsWith("Zembrix was not able to move your Zembrix Data file to the "
                                           "Movies folder from the Documents folder. Please "
                                           "move it manually and re-launch Zembrix.\n\nThe error was: "));
  EXPECT_GT(alerts[0].informativeText.size(), 150);
  EXPECT_EQ(alerts[0].buttonTitles, (QStringList{"Quit", "Show Zembrix Data File"}));
  // The folder shown is the one in Documents, where the data still is, and not the target that
  // could not be made.
  EXPECT_EQ(desktop.revealed, QStringList{source});
  // Nothing else of the start-up ran.
  EXPECT_EQ(contactChecks, 0);
  EXPECT_TRUE(windows.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(source + "/marker"));
}

TEST_F(AppDelegateStartupTest, RegistersTheFifteenDefaultsWithoutStoringThem) {
  makeDelegate()->awakeFromNib();
  auto *defaults = UserDefaults::standardUserDefaults();
  const QVariantMap expected = AppDelegate::registeredDefaults();
  // A default added to or taken from registeredDefaults() needs this number changed too.
  EXPECT_EQ(expected.size(), 15);
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    // A registered value answers for a key without being stored. Both sides are checked: nothing
    // stored, and yet the expected value is read back.
    EXPECT_FALSE(defaults->hasStoredValue(it.key())) << it.key().toStdString();
    EXPECT_EQ(defaults->objectForKey(it.key()), it.value()) << it.key().toStdString();
  }
  // SetUp() registered an empty string for this key, so the Movies folder found here was put in by
  // the start-up.
  EXPECT_EQ(defaults->stringForKey(BundlePathUserDefault), movies);
  EXPECT_EQ(defaults->boolArrayForKey(SelectedSearchFilterUserDefault), (QList<bool>{true, true, true}));
  EXPECT_EQ(defaults->integerForKey("WatermarkLocation"), 3);
}

TEST_F(AppDelegateStartupTest, StartUpLogsOpensTheStoreAndShowsTheMainWindowWithItsCheckMarks) {
  // Stored before the start-up, which reads these defaults while it sets the check marks. The
  // negative-degrees and timecode items have no stored value and show the Off of their registered
  // one.
  UserDefaults::standardUserDefaults()->setBool(true, ShowLineDegreesUserDefault);
  UserDefaults::standardUserDefaults()->setBool(true, ShowTempoOnVideosUserDefault);
  // The log is kept across tests, so only the growth by one line during this start-up counts.
  const int launchLines = countLogLines("Application was launched and XIB loaded.");
  const int addressBookLines = countLogLines("Address book: the vCard folder");
  AppDelegate *app = makeDelegate();
  app->awakeFromNib();
  EXPECT_EQ(countLogLines("Application was launched and XIB loaded."), launchLines + 1);
  // Which address book serves the students is said once (the test has no session bus: the folder).
  EXPECT_EQ(countLogLines("Address book: the vCard folder"), addressBookLines + 1);
  // With no data folder in either place, a new library is made in Movies, in the form with the
  // extension.
  EXPECT_TRUE(QFileInfo::exists(QDir(movies).filePath(bundleName) + "/Zembrix Data.sql"));
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(app->mainWindowController(), windows[0].data());
  EXPECT_TRUE(windows[0]->window()->isVisible());
  EXPECT_EQ(app->degreesShowLinesMenuItem->state(), ControlState::On);
  EXPECT_EQ(app->tempoMenuItem->state(), ControlState::On);
  EXPECT_EQ(app->degreesShowNegativeMenuItem->state(), ControlState::Off);
  EXPECT_EQ(app->showTimecodesMenuItem->state(), ControlState::Off);
}

struct PaletteCase {
  const char *name;
  QVariant tool, width, color; // invalid: only the registered value
  // The actions the main window gets, in this order, each with the tag of the palette item; an
  // empty list means that nothing is sent.
  QList<QPair<QString, qint64>> sent;
};

TEST_F(AppDelegateStartupTest, RestoresThePaletteOnlyForKnownIds) {
  AppDelegate *app = makeDelegate();
  app->awakeFromNib();
  ASSERT_EQ(windows.size(), 1);
  // A stored tool is added to 9100 and a width to 9200: tool 7 gives 9107, width 3 gives 9203.
  // Both start at 1, so 0 is refused. For colours 0 is valid and means the custom one, 9309.
  // Colour 9 is refused, although adding it to 9300 would give that same tag.
  const std::vector<PaletteCase> cases = {
      {"registered values: line, medium, red",
       {},
       {},
       {},
       {{"setDrawingTool:", 9102}, {"setLineThickness:", 9202}, {"setLineColor:", 9302}}},
      {"below the range", 0, 0, -1, {}},
      {"above the range", 8, 4, 9, {}},
      {"last of each, custom colour",
       7,
       3,
       0,
       {{"setDrawingTool:", 9107}, {"setLineThickness:", 9203}, {"setLineColor:", 9309}}},
  };
  auto *defaults = UserDefaults::standardUserDefaults();
  for (const PaletteCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The invalid variants of the first row leave no stored value, so the registered one answers.
    defaults->setObject(c.tool, SelectedToolboxToolUserDefault);
    defaults->setObject(c.width, SelectedLineWidthUserDefault);
    defaults->setObject(c.color, SelectedLineColorUserDefault);
    // The window is shared by all rows, so what earlier launches sent is dropped before each one.
    windows[0]->sent.clear();
    app->applicationDidFinishLaunching(Notification());
    EXPECT_EQ(windows[0]->sent, c.sent);
  }
}

TEST_F(AppDelegateStartupTest, UpgradeAlertReplacesEveryVersionPlaceholder) {
  AppDelegate *app = makeDelegate();
  app->awakeFromNib();
  EXPECT_FALSE(app->databaseMigrationNeeded()) << "a new store needs no migration";
  app->applicationDidFinishLaunching(Notification());
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  // Set by hand, since a newly made store never asks for a migration.
  app->setDatabaseMigrationNeeded(true);
  app->applicationDidFinishLaunching(Notification());
  const QList<AlertRequest> alerts = presenter.shownAlerts();
  ASSERT_EQ(alerts.size(), 1);
  const QString version = Bundle::mainBundle().objectForInfoDictionaryKey(BundleVersionKey).toString();
  // An empty version would let the text below match even if the placeholders were simply deleted.
  // The version stands in it twice, so replacing only the first one fails the test.
  ASSERT_FALSE(version.isEmpty());
  EXPECT_EQ(alerts[0].messageText, "Database Upgraded");
  EXPECT_EQ(
      alerts[0].informativeText,
      "Your database has been upgraded to support Zembrix " + version +
          ". Using this database with an older version will result in errors and may result in corruption. "
          "Please use this database only with Zembrix " +
          version + " or later.");
  EXPECT_EQ(alerts[0].buttonTitles, QStringList{"OK"});
}

TEST_F(AppDelegateStartupTest, ClosingKeepsRunningAndReopeningRunsTheStartUpWithoutDoublingObservers) {
  const QString component =
      QDir(StandardPaths::userLibraryDirectory()).filePath("QuickTime/3ivxVideoCodec.component");
  // An empty folder with this name is enough for the codec to count as found.
  ASSERT_TRUE(QDir().mkpath(component));
  presenter.answerAlert(AlertFirstButtonReturn);
  AppDelegate *app = makeDelegate();
  app->awakeFromNib();
  app->applicationDidFinishLaunching(Notification());
  // Counted after the first complete start-up, as the measure for the one that follows the
  // reopening.
  const int observers = NotificationCenter::defaultCenter()->observerCount();
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_EQ(presenter.shownAlerts()[0].messageText, "Uh oh! Incompatible QuickTime Plugin Found!");
  EXPECT_EQ(presenter.shownAlerts()[0].buttonTitles, (QStringList{"OK", "Show in Finder"}));
  EXPECT_TRUE(desktop.selected.isEmpty()) << "OK shows nothing";

  // The same action closes an open main window and, with none open, makes a new one. Closing drops
  // the controller at once, while the application keeps running.
  app->toggleMainWindowOpen({});
  EXPECT_EQ(app->mainWindowController(), nullptr);
  EXPECT_FALSE(app->applicationShouldTerminateAfterLastWindowClosed(nullptr));

  // The new start-up shows the codec warning again, this time answered with "Show in Finder", so
  // the answer has to be ready before the window is reopened.
  presenter.answerAlert(AlertSecondButtonReturn);
  app->toggleMainWindowOpen({});
  ASSERT_EQ(windows.size(), 2);
  EXPECT_EQ(app->mainWindowController(), windows[1].data());
  // The second start-up repeats the contact check as well as the warning.
  EXPECT_EQ(contactChecks, 2);
  EXPECT_EQ(presenter.shownAlerts().size(), 2) << "the codec warning comes again";
  ASSERT_EQ(desktop.selected.size(), 1);
  EXPECT_EQ(desktop.selected[0].first, component);
  EXPECT_EQ(desktop.selected[0].second, StandardPaths::userLibraryDirectory());
  // The same number as before the reopening: no observer was added a second time.
  EXPECT_EQ(NotificationCenter::defaultCenter()->observerCount(), observers);

  // An equal count alone could also hide dead observers, so two notifications show that the check
  // marks still follow the palette after the reopening.
  NotificationCenter::defaultCenter()->post("DrawingToolChangedNotification", {},
                                            {{"ToolIdentifier", "DrawingToolTypeOval"}});
  EXPECT_EQ(app->toolsOvalMenuItem->state(), ControlState::On);
  EXPECT_EQ(app->toolsLineMenuItem->state(), ControlState::Off);
  NotificationCenter::defaultCenter()->post("LineColorChangedNotification", {},
                                            {{"LineColorName", "DrawingToolLineColorBlue"}});
  EXPECT_EQ(app->lineColorBlueMenuItem->state(), ControlState::On);

  // Closing through the window's own close button drops the controller as well; the tray icon or a
  // second launch brings a new main window.
  windows[1]->window()->performClose();
  EXPECT_EQ(app->mainWindowController(), nullptr);
  // The component still lies in the library folder, so the third start-up shows the warning once
  // more and needs an answer.
  presenter.answerAlert(AlertFirstButtonReturn);
  // The answer is false although a new window appears: as in AppKit, it means that the delegate
  // did the reopening itself and nothing is left to do by default.
  EXPECT_FALSE(app->applicationShouldHandleReopen(nullptr, false));
  ASSERT_EQ(windows.size(), 3);
  EXPECT_EQ(app->mainWindowController(), windows[2].data());
  EXPECT_TRUE(windows[2]->window()->isVisible());
}

TEST_F(AppDelegateStartupTest, OutletsComeFromTheApplicationsMainMenuWithThePaletteTags) {
  AppDelegate *app = makeDelegate();
  Error error;
  std::unique_ptr<Menu> mainMenu(MainMenu::load(nullptr, &error));
  ASSERT_TRUE(mainMenu) << error.description().toStdString();
  // Replaces the outlets that makeDelegate() took from the small test menu with those of the real
  // one. No start-up is needed for this.
  app->connectMenuOutlets(mainMenu.get());
  // These are the tags the palette restore sends to the main window, so a tag changed in the menu
  // breaks that too.
  const QList<QPair<MenuItem *, qint64>> expected = {
      {app->toolsGrabberMenuItem, 9101},        {app->toolsLineMenuItem, 9102},
      {app->toolsArrowMenuItem, 9103},          {app->toolsRectangleMenuItem, 9104},
      {app->toolsOvalMenuItem, 9105},           {app->toolsAngleMenuItem, 9106},
      {app->toolsScribbleMenuItem, 9107},       {app->lineThicknessThinMenuItem, 9201},
      {app->lineThicknessMediumMenuItem, 9202}, {app->lineThicknessThickMenuItem, 9203},
      {app->lineColorWhiteMenuItem, 9301},      {app->lineColorRedMenuItem, 9302},
      {app->lineColorOrangeMenuItem, 9303},     {app->lineColorYellowMenuItem, 9304},
      {app->lineColorGreenMenuItem, 9305},      {app->lineColorBlueMenuItem, 9306},
      {app->lineColorPurpleMenuItem, 9307},     {app->lineColorBlackMenuItem, 9308},
      {app->lineColorCustomMenuItem, 9309},
  };
  for (qsizetype i = 0; i < expected.size(); ++i) {
    // ASSERT, since the next line reads through the pointer; the position in the list tells which
    // outlet is missing.
    ASSERT_NE(expected[i].first, nullptr) << "palette outlet " << i;
    EXPECT_EQ(expected[i].first->tag(), expected[i].second);
  }
  for (MenuItem *item : {app->degreesShowLinesMenuItem.data(), app->degreesShowToNearestAxisMenuItem.data(),
                         app->degreesShowNegativeMenuItem.data(), app->showTimecodesMenuItem.data(),
                         app->tempoMenuItem.data()}) {
    EXPECT_NE(item, nullptr);
  }
}

TEST_F(AppDelegateStartupTest, AboutWindowIsMadeOnceAndTheLibraryCheckReloadsTheLibraryWhenItEnds) {
  AppDelegate *app = makeDelegate();
  app->awakeFromNib();
  ASSERT_EQ(windows.size(), 1);
  MenuItem about(QStringLiteral("About Zembrix"), QStringLiteral("showAbout:"));
  MenuItem check(QStringLiteral("Check Library…"), QStringLiteral("checkDatabaseIntegrity:"));
  EXPECT_TRUE(app->validateMenuItem(&about));
  EXPECT_TRUE(app->validateMenuItem(&check));

  app->showAbout({});
  AboutWindowController *first = app->aboutWindowController();
  ASSERT_TRUE(first);
  AppWindow *aboutWindow = first->window();
  // The second call has to show the same controller and the same window again; both pointers are
  // compared.
  app->showAbout({});
  EXPECT_EQ(app->aboutWindowController(), first);
  EXPECT_EQ(first->window(), aboutWindow);
  EXPECT_TRUE(aboutWindow->isVisible());

  int reloads = 0;
  // Counts the reloads at the main window, which is where the delegate sends this action when the
  // check is over.
  windows[0]->registerAction(QStringLiteral("refreshLibraryData"), [&](const ActionSender &) { ++reloads; });
  app->checkDatabaseIntegrity({});
  // Watched by a QPointer, because the controller is deleted during this test.
  QPointer<BRVDatabaseValidationWindowController> sheet = app->databaseValidationWindowController();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(windows[0]->window()->attachedSheet(), sheet->window());
  // Cancelling ends the check too, so the library is reloaded once even though the check didn't
  // run through.
  sheet->cancelButton()->click();
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(app->databaseValidationWindowController(), nullptr);
  // The delegate lets go of the controller at once, but the object itself goes only later, from
  // the event loop, which this wait keeps running.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }));
  EXPECT_EQ(windows[0]->window()->attachedSheet(), nullptr);
}

TEST_F(AppDelegateStartupTest, OpensOnlyTheDataBundleType) {
  AppDelegate *app = makeDelegate();
  // None of these paths is created, so the answer depends on the name alone. The last part of the
  // path needs a base name and the extension: "zembrixdata" has no dot, ".zembrixdata" has nothing
  // before it, and an extension on the parent folder doesn't count.
  const std::vector<std::pair<QString, bool>> cases = {
      {"/home/u/Videos/Zembrix Data.zembrixdata", true},
      {"/home/u/Videos/clip.mov", false},
      {"/home/u/zembrixdata", false},
      {"/home/u/x.zembrixdata/clip", false},
      {"/home/u/.zembrixdata", false},
  };
  for (const auto &[path, accepted] : cases) {
    EXPECT_EQ(app->applicationOpenFile(nullptr, path), accepted) << path.toStdString();
  }
  // The installed desktop entry promises no type the application would ignore: no movie, picture or
  // plain folder.
  QFile entry(Bundle::mainBundle().pathForResource("zembrix", "desktop", "desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << qPrintable(entry.fileName());
  const QString text = QString::fromUtf8(entry.readAll());
  // The line break in front makes sure that the key starts a line and isn't the tail of another
  // one.
  EXPECT_TRUE(text.contains("\nExec=Zembrix"));
  for (const QString &line : text.split('\n')) {
    if (line.startsWith("MimeType=")) {
      // "MimeType=" is 9 characters long; the rest is a list that may end in a semicolon, hence
      // the skipping of empty parts.
      for (const QString &type : line.mid(9).split(';', Qt::SkipEmptyParts)) {
        EXPECT_FALSE(type.startsWith("video/") || type.startsWith("image/") || type.startsWith("inode/"))
            << qPrintable(type);
      }
    }
  }
}

} // namespace
