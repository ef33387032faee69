// The application delegate's menus: which items it enables, the Tools check marks that follow the
// palette, the flip check marks, the playback titles read from the workspace, Help and the log folder.
#include "shell/AppDelegate.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScriptedPresenter.h"
#include "platform/ui/ViewController.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/MainMenu.h"
#include "shell/window/MainWindowController.h"
#include "shell/window/MainWindowPanes.h"
#include "tests/shell/support/StartupFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace startup_test;

namespace {

// The workspace as the menu titles see it.
class FakeMovieArea : public ViewController, public MainWindowMovieArea {
public:
  explicit FakeMovieArea(QObject *parent) : ViewController(QString(), parent) {}
  bool screenRecordingInProgress() const override { return false; }
  void setScreenRecorderToolbarItem(ToolbarItem *) override {}
  LayerPtr drawingCanvasLayerOfPane(bool) const override { return nullptr; }
  bool isPaneVisible(bool) const override { return true; }
  qint32 activePlayer() const override { return active; }
  qint32 preLockPlayer() const override { return preLock; }
  bool paneMovieIsPlaying(bool leftPane) const override { return leftPane ? leftPlaying : rightPlaying; }

  // Tests write these fields directly. As the rows of the playback test name them, 1 is the left
  // pane, 2 the right, 0 both in sync and 3 none yet; preLock tells which pane was active before
  // the sync.
  qint32 active = 3;
  qint32 preLock = 0;
  bool leftPlaying = false;
  bool rightPlaying = false;

protected:
  void loadView() override { setView(new QWidget); }
};

class AppDelegateMenusTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to be set before awakeFromNib(), which makes the main window and with it the movie area.
    // The fake gets the window controller as its parent, so the fixture only watches it through a
    // QPointer and doesn't delete it.
    MainWindowPanes::setMovieAreaViewControllerFactory(
        [this](MainWindowController *owner) -> ViewController * {
          area = new FakeMovieArea(owner);
          return area;
        });
    DesktopServices::setShared(&desktop);
    AppDelegate::Hooks hooks;
    hooks.exitProcess = [](int) {};
    // A real window controller, unlike the recording one of the start-up tests, since only that
    // one asks the factory for a movie area.
    hooks.makeMainWindowController = [] { return new MainWindowController(QStringLiteral("MainWindow")); };
    delegate = std::make_unique<AppDelegate>(hooks);
    Error error;
    menu.reset(MainMenu::load(nullptr, &error));
    ASSERT_TRUE(menu) << error.localizedDescription().toStdString();
    // The outlets are connected before awakeFromNib(), because the start-up already sets check
    // marks on the items they point to.
    delegate->connectMenuOutlets(menu.get());
    delegate->awakeFromNib();
    // Ends the set-up when the start-up made no movie area; the playback test writes through this
    // pointer without a check.
    ASSERT_TRUE(area);
  }
  // The delegate goes first, while the desktop it may still use is set. The factory is emptied
  // last: its lambda holds this fixture, which is about to be destroyed.
  void TearDown() override {
    delegate.reset();
    DesktopServices::setShared(nullptr);
    MainWindowPanes::setMovieAreaViewControllerFactory({});
  }

  // By name inside the menus (the menu bar's own "Help" entry is named like the help item).
  MenuItem *item(const char *name) {
    // Searches the menus in the order of the menu bar and takes the first hit. Entries without a
    // submenu are passed over, and an unknown name gives null, so callers check before they use
    // the result.
    for (MenuItem *top : menu->items()) {
      if (MenuItem *found = top->submenu() ? top->submenu()->findItem(QString::fromLatin1(name)) : nullptr) {
        return found;
      }
    }
    return nullptr;
  }

  ScriptedPresenter presenter;
  PresenterScope scope{&presenter};
  RecordingDesktop desktop;
  std::unique_ptr<AppDelegate> delegate;
  std::unique_ptr<Menu> menu;
  QPointer<FakeMovieArea> area;
};

TEST_F(AppDelegateMenusTest, EnablesItsOwnItemsTheMirrorWithASecondScreenAndQuitWithoutTheLock) {
  for (const char *name :
       {"aboutMenuItem", "checkDatabaseIntegrityMenuItem", "helpMenuItem", "showLogFilesMenuItem",
        "degreesShowLinesMenuItem", "degreesShowToNearestAxisMenuItem", "degreesShowNegativeMenuItem",
        "toggleMainWindowOpenMenuItem", "quitMenuItem"}) {
    SCOPED_TRACE(name);
    // ASSERT, so that a renamed menu item stops the test here under its name instead of passing
    // null to the delegate.
    ASSERT_NE(item(name), nullptr);
    EXPECT_TRUE(delegate->validateMenuItem(item(name)));
  }
  // The offscreen platform has one screen.
  EXPECT_FALSE(delegate->validateMenuItem(item("mirrorDisplayMenuItem")));
  delegate->setTerminationDisabled(true);
  EXPECT_FALSE(delegate->validateMenuItem(item("quitMenuItem")));
  // Releasing the lock has to bring the item back, so the check reads the lock each time and
  // doesn't just switch the item off once.
  delegate->setTerminationDisabled(false);
  EXPECT_TRUE(delegate->validateMenuItem(item("quitMenuItem")));
  // Not its items: answered NO should they ever reach it.
  MenuItem other(QStringLiteral("Swap"), QStringLiteral("swapVideoPanes:"));
  EXPECT_FALSE(delegate->validateMenuItem(&other));
  // Other kinds of items: only the degree options.
  EXPECT_TRUE(delegate->validateUserInterfaceItem(item("degreesShowNegativeMenuItem")));
  // The same item passes validateMenuItem() above; the two methods answer differently on purpose,
  // so neither can stand in for the other.
  EXPECT_FALSE(delegate->validateUserInterfaceItem(item("aboutMenuItem")));
}

TEST_F(AppDelegateMenusTest, ToolsCheckMarksFollowThePaletteAndAnUnknownToolUnchecksAll) {
  // The order matters: checked() returns positions in this list, so the oval tool is 4.
  const QList<MenuItem *> tools = {delegate->toolsGrabberMenuItem, delegate->toolsLineMenuItem,
                                   delegate->toolsArrowMenuItem,   delegate->toolsRectangleMenuItem,
                                   delegate->toolsOvalMenuItem,    delegate->toolsAngleMenuItem,
                                   delegate->toolsScribbleMenuItem};
  const auto checked = [&tools] {
    QList<int> on;
    for (int i = 0; i < tools.size(); ++i) {
      // An outlet that isn't connected is passed over like an unchecked one, so it can only show
      // up as a position missing from the result.
      if (tools[i] && tools[i]->state() == ControlState::On) {
        on << i;
      }
    }
    return on;
  };
  auto *center = NotificationCenter::defaultCenter();
  center->post(QStringLiteral("DrawingToolChangedNotification"), nullptr,
               {{QStringLiteral("ToolIdentifier"), QStringLiteral("DrawingToolTypeOval")}});
  EXPECT_EQ(checked(), QList<int>{4});
  // Posted while the oval item is still checked. The empty result shows that the old mark is taken
  // away even though no item matches the new name.
  center->post(QStringLiteral("DrawingToolChangedNotification"), nullptr,
               {{QStringLiteral("ToolIdentifier"), QStringLiteral("DrawingToolTypeLasso")}});
  EXPECT_TRUE(checked().isEmpty());
  center->post(QStringLiteral("LineColorChangedNotification"), nullptr,
               {{QStringLiteral("LineColorName"), QStringLiteral("DrawingToolLineColorCustom")}});
  EXPECT_EQ(delegate->lineColorCustomMenuItem->state(), ControlState::On);
  EXPECT_EQ(delegate->lineColorRedMenuItem->state(), ControlState::Off);
}

TEST_F(AppDelegateMenusTest, FlipItemsAreCheckedWhileTheirVideoIsMirroredEitherWay) {
  std::unique_ptr<BRVCDVideo> video = BRVCDVideo::makeWithoutContext();
  ASSERT_TRUE(video);
  // The action finds its video in the sender, which travels as a QObject pointer inside the
  // variant.
  const ActionSender sender = QVariant::fromValue(static_cast<QObject *>(video.get()));
  struct Case {
    bool horizontal, vertical;
    ControlState expected;
  };
  // The unflipped row comes last on purpose: the item is On from the row before, so Off proves
  // that the mark is removed and not merely never set.
  for (const Case &c : {Case{false, true, ControlState::On}, Case{true, false, ControlState::On},
                        Case{false, false, ControlState::Off}}) {
    video->setPlaybackFlippedHorizontally(c.horizontal);
    video->setPlaybackFlippedVertically(c.vertical);
    ASSERT_TRUE(delegate->tryToPerform(QStringLiteral("setFlipRightVideoMenuItemStatusForVideoMO:"), sender));
    EXPECT_EQ(delegate->flipRightVideoMenuItem->state(), c.expected);
    // The action for the right video must leave the left item alone, even while its own mark
    // changes.
    EXPECT_EQ(delegate->flipLeftVideoMenuItem->state(), ControlState::Off);
  }
  video->setPlaybackFlippedVertically(true);
  delegate->tryToPerform(QStringLiteral("setFlipLeftVideoMenuItemStatusForVideoMO:"), sender);
  EXPECT_EQ(delegate->flipLeftVideoMenuItem->state(), ControlState::On);
  // No video at all. The item was On a line above, so the mark has to be cleared and not kept from
  // the last video.
  delegate->tryToPerform(QStringLiteral("setFlipLeftVideoMenuItemStatusForVideoMO:"), QVariant());
  EXPECT_EQ(delegate->flipLeftVideoMenuItem->state(), ControlState::Off);
}

TEST_F(AppDelegateMenusTest, PlaybackTitlesNameWhatTheCommandsDoNext) {
  struct Case {
    const char *name;
    qint32 active, preLock;
    bool leftPlaying, rightPlaying;
    const char *select, *sync, *play; // play: the title it is left with
  };
  // With one pane active the select title follows it: 1 gives A, 2 gives B. In sync (0) it goes by
  // preLock the other way round: 1 gives B, 2 gives A. With 3 it is A. Only 0 gives "Unsync
  // Viewers". "Pause" needs the active pane itself to play: in the second row the left one plays
  // while the right is active, and the title stays "Play".
  const Case cases[] = {
      {"left active and playing", 1, 0, true, false, "Control Video A", "Sync Viewers", "Pause"},
      {"right active, paused", 2, 0, true, false, "Control Video B", "Sync Viewers", "Play"},
      {"synced after the left", 0, 1, true, true, "Control Video B", "Unsync Viewers", "Play"},
      {"synced after the right", 0, 2, false, false, "Control Video A", "Unsync Viewers", "Play"},
      {"none yet", 3, 0, false, true, "Control Video A", "Sync Viewers", "Play"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for every row, since the first one leaves "Pause" behind. In sync the title is
    // expected to stay "Play" even with both panes playing.
    delegate->playbackControlsPlayPause->setTitle(QStringLiteral("Play"));
    area->active = c.active;
    area->preLock = c.preLock;
    area->leftPlaying = c.leftPlaying;
    area->rightPlaying = c.rightPlaying;
    // The fake sends no notice of its changes; the titles are read from it only when this action
    // runs, so the fields are set first.
    ASSERT_TRUE(delegate->tryToPerform(QStringLiteral("updatePlaybackMenuItemTitles")));
    EXPECT_EQ(item("playbackControlsSelectVideo")->title(), c.select);
    EXPECT_EQ(item("playbackControlsSyncViewers")->title(), c.sync);
    EXPECT_EQ(item("playbackControlsPlayPause")->title(), c.play);
  }
}

TEST_F(AppDelegateMenusTest, HelpOpensItsPageOrExplainsWhyNotAndLogsOpenTheirFolder) {
  delegate->showHelp({});
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened[0], AppDelegate::helpPageURL());
  EXPECT_TRUE(desktop.opened[0].scheme().startsWith(QLatin1String("http")));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  desktop.opens = false;
  delegate->showHelp({});
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  const AlertRequest alert = presenter.shownAlerts()[0];
  EXPECT_EQ(alert.messageText, "Unable to visit " + AppDelegate::helpPageURL().toString());
  EXPECT_EQ(alert.informativeText, "It was not possible to launch a web browser at this time.");
  EXPECT_EQ(alert.buttonTitles, QStringList{"OK"});

  desktop.opened.clear();
  const QString logs = QDir(NLTExtensions::nlt_appSupportDirectory()).filePath(QStringLiteral("Logs"));
  // Removed first, so that the folder found at the end must have been made by the action itself.
  QDir(logs).removeRecursively();
  delegate->showLogFiles({});
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(logs));
  EXPECT_TRUE(QFileInfo(logs).isDir());
}

TEST_F(AppDelegateMenusTest, HelpAndLogsSayWhenNoProgramOpensThem) {
  desktop.opens = false;
  const QString logs = QDir(NLTExtensions::nlt_appSupportDirectory()).filePath(QStringLiteral("Logs"));
  const struct {
    const char *name;
    // A pointer to the member function, so that both actions run through the same checks below.
    void (AppDelegate::*action)(const ActionSender &);
    QUrl address;
    QString message;
    QString informative;
    QString logLine; // empty: none
  } cases[] = {
      {"help",
       &AppDelegate::showHelp,
       AppDelegate::helpPageURL(),
       "Unable to visit " + AppDelegate::helpPageURL().toString(),
       "It was not possible to launch a web browser at this time.",
       {}},
      {"logs", &AppDelegate::showLogFiles, QUrl::fromLocalFile(logs), "The log folder could not be opened.",
       QString::fromUtf8("No file browser could be started for \u201c%1\u201d.").arg(logs),
       "Unable to open the log folder " + logs},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    desktop.opened.clear();
    presenter.clear();
    // The log may already hold the same line from an earlier test, so the count is taken before
    // the action and compared with one more afterwards.
    const int logged = c.logLine.isEmpty() ? 0 : countLogLines(c.logLine);
    (delegate.get()->*c.action)({});
    EXPECT_EQ(desktop.opened, QList<QUrl>{c.address});
    EXPECT_EQ(alertTexts(presenter), (QList<QStringList>{{c.message, c.informative, "OK"}}));
    if (!c.logLine.isEmpty()) {
      EXPECT_EQ(countLogLines(c.logLine), logged + 1);
    }
  }
}

} // namespace
