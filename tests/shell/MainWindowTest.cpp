// The main window as a whole: its panes and responder chain, the split under window resizes, Show
// and Hide Library, the recording lock and its release, menu shortcuts against text fields, the
// export item's validation round trip and the redraw notification.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/ViewController.h"
#include "shell/window/BRVMainWindow.h"
#include "shell/window/BRVMainWindowSplitView.h"
#include "shell/window/MainWindowController.h"
#include "shell/window/MainWindowPanes.h"
#include "shell/window/MainWindowToolbar.h"
#include "tests/support/QuietApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Stand-ins for the library and workspace controllers, which live above the shell: real view
// controllers with a view, that record which actions reached them.
class TestLibraryPane : public ViewController, public MainWindowLibraryPane {
public:
  explicit TestLibraryPane(QObject *parent) : ViewController(QStringLiteral("LibraryView"), parent) {}
  void refreshLibrary() override { ++refreshCount; }
  int refreshCount = 0;
  // Null until loadView has run; after that the pane's view owns it as its Qt parent.
  QLineEdit *searchField = nullptr;

protected:
  // Builds the view in code. The text has two words so that a jump by one word has somewhere to
  // land in the shortcut test.
  void loadView() override {
    auto *view = new QWidget;
    searchField = new QLineEdit(view);
    searchField->setText(QStringLiteral("swing video"));
    auto *layout = new QVBoxLayout(view);
    layout->addWidget(searchField);
    layout->addStretch();
    setView(view);
  }
};

// A pane view that handles every key itself, as the movie views do.
class KeyHungryView : public QWidget {
public:
  // A plain QWidget takes focus neither by Tab nor by click; StrongFocus allows both.
  KeyHungryView() { setFocusPolicy(Qt::StrongFocus); }
  int keyPresses = 0;

protected:
  // Qt sends ShortcutOverride to the focused widget before it looks for a matching shortcut.
  // Accepting it claims the key as an ordinary key press, so with Qt's own order a menu shortcut
  // would lose to this view. That makes it a hard case for the window, which has to put the menu
  // first.
  bool event(QEvent *event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    return QWidget::event(event);
  }
  // QTest also presses the modifier keys: only the arrow counts.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Right) {
      ++keyPresses;
    }
  }
};

class TestMovieArea : public ViewController, public MainWindowMovieArea {
public:
  explicit TestMovieArea(QObject *parent) : ViewController(QStringLiteral("MovieAreaView"), parent) {}
  bool screenRecordingInProgress() const override { return recording; }
  // Keeps the item so that a test can compare it with the controller's own record item.
  void setScreenRecorderToolbarItem(ToolbarItem *item) override { recorderItem = item; }
  LayerPtr drawingCanvasLayerOfPane(bool leftPane) const override {
    return leftPane ? leftCanvas : rightCanvas;
  }
  bool isPaneVisible(bool leftPane) const override { return leftPane ? leftVisible : rightVisible; }
  // The canvases exist from construction on, so drawings can be put on them whether or not the
  // view is loaded.
  LayerPtr leftCanvas = Layer::make();
  LayerPtr rightCanvas = Layer::make();
  bool leftVisible = true;
  bool rightVisible = true;
  // Tests set the flags directly. Changing one sends nothing, so the recording test also has to
  // send the action that locks the window.
  bool recording = false;
  ToolbarItem *recorderItem = nullptr;
  KeyHungryView *paneView = nullptr;

protected:
  // Adding the pane view to the layout makes the outer view its parent, which then deletes it.
  void loadView() override {
    auto *view = new QWidget;
    paneView = new KeyHungryView;
    auto *layout = new QVBoxLayout(view);
    layout->addWidget(paneView);
    setView(view);
  }
};

// Has no actions of its own. A test that needs one registers it and has to take it out again,
// since the one delegate serves the whole suite.
class RecordingDelegate : public ApplicationDelegate {};

class MainWindowTest : public ::testing::Test {
protected:
  // Order matters here: the application comes first because widgets need it, and both factories
  // are in place before SetUp makes the first controller, which gets its panes from them.
  static void SetUpTestSuite() {
    application = new Application(quietApplicationOptions());
    application->setDelegate(&applicationDelegate);
    MainWindowPanes::setLibraryViewControllerFactory(
        [](MainWindowController *owner) -> ViewController * { return new TestLibraryPane(owner); });
    MainWindowPanes::setMovieAreaViewControllerFactory(
        [](MainWindowController *owner) -> ViewController * { return new TestMovieArea(owner); });
  }
  // The delegate is a static object and outlives the application that points to it.
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }

  // Gives each test a new controller and an active window of 1200 x 700. Tests that compare widths
  // count from that size, and those that press keys or send actions rely on the window being
  // active.
  void SetUp() override {
    controller = std::make_unique<MainWindowController>();
    window = controller->mainWindow();
    ASSERT_NE(window, nullptr);
    window->resize(1200, 700);
    window->makeKeyAndOrderFront();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The casts give null if the controller holds panes of another class, and the assertions below
    // then stop the test before it uses them.
    library = dynamic_cast<TestLibraryPane *>(controller->libraryViewController());
    movieArea = dynamic_cast<TestMovieArea *>(controller->movieAreaViewController());
    ASSERT_NE(library, nullptr);
    ASSERT_NE(movieArea, nullptr);
  }
  // The window is held by a QPointer, which turns null once the window is deleted, so a test may
  // close it and drop the controller itself. Resetting an empty controller does nothing.
  void TearDown() override {
    if (window) {
      window->close();
    }
    controller.reset();
  }

  BRVMainWindowSplitView *split() const { return controller->splitView(); }
  int libraryWidth() const { return library->view()->width(); }
  int workspaceWidth() const { return movieArea->view()->width(); }
  // Asks the split view instead of testing for a width of 0, since collapsed is a state the split
  // view keeps.
  bool libraryCollapsed() const { return split()->isSubviewCollapsed(controller->libraryView()); }

  // Validates a menu item for `action` the way the platform does before a menu shows.
  std::unique_ptr<MenuItem> validatedItem(const QString &action) {
    // The title starts as "Item", so another title afterwards was set by the validation, and an
    // unchanged one shows that nobody renamed it.
    auto item = std::make_unique<MenuItem>(QStringLiteral("Item"), action);
    application->validateItem(item.get());
    return item;
  }

  static inline Application *application = nullptr;
  static inline RecordingDelegate applicationDelegate;
  std::unique_ptr<MainWindowController> controller;
  QPointer<BRVMainWindow> window;
  TestLibraryPane *library = nullptr;
  TestMovieArea *movieArea = nullptr;
};

// Checks the wiring made while loading: each pane's view sits directly in its container, and the
// workspace holds the very record item that is in the toolbar, not a copy. The export item starts
// disabled, as nothing has reported content yet.
TEST_F(MainWindowTest, LoadsBothPanesTheToolbarAndTheTitle) {
  EXPECT_EQ(library->view()->parentWidget(), controller->libraryView());
  EXPECT_EQ(movieArea->view()->parentWidget(), controller->movieAreaView());
  EXPECT_EQ(window->title(), QStringLiteral("Zembrix"));
  ASSERT_NE(window->toolbar(), nullptr);
  EXPECT_EQ(window->toolbar(), controller->mainToolbar());
  ASSERT_NE(controller->exportToolbarItem(), nullptr);
  ASSERT_NE(controller->recordToolbarItem(), nullptr);
  EXPECT_EQ(controller->recordToolbarItem()->action(), QStringLiteral("showRecordingHUD:"));
  EXPECT_EQ(movieArea->recorderItem, controller->recordToolbarItem());
  EXPECT_FALSE(controller->exportToolbarItem()->isEnabled());
  EXPECT_FALSE(window->lockDownWindowElements());
  EXPECT_TRUE(split()->resizingIsAllowed());

  // The resize handle stays in the library pane's bottom-right corner, above the library's view, and
  // drags the divider from there.
  window->resize(1300, 800);
  // Lets pending layout requests run, or the geometry below could still be that of the old size.
  QApplication::processEvents();
  QWidget *handle = controller->resizeHandle();
  // The handle's geometry is in its parent's coordinates and the rect in the library view's own.
  // They can be compared because the handle belongs in that view; with another parent the corners
  // would not match.
  EXPECT_EQ(handle->geometry().bottomRight(), controller->libraryView()->rect().bottomRight());
  // The split view's delegate answers in split view coordinates, so the handle is mapped there
  // before the comparison.
  const QRect handleInSplit(handle->mapTo(split(), QPoint(0, 0)), handle->size());
  EXPECT_EQ(controller->splitViewDelegate()->additionalEffectiveRectOfDividerAtIndex(split(), 0),
            handleInSplit);
  const QList<QWidget *> areas = split()->findChildren<QWidget *>(QStringLiteral("SplitViewGrabArea"));
  // Looks for a visible grab area exactly over the handle. There may be others, such as one at the
  // divider, so one match is enough.
  EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](QWidget *area) {
    return area->isVisible() && area->geometry() == handleInSplit;
  }));
}

// Without any key press or click: the toolbar shows what the chain answers when the window shows, and
// follows a change of the chain.
TEST_F(MainWindowTest, ToolbarIsValidatedWhenShownAndWhenTheChainChanges) {
  Toolbar *toolbar = controller->mainToolbar();
  ToolbarItem *libraryItem = toolbar->itemWithIdentifier(MainWindowToolbar::kShowHideLibraryItemIdentifier);
  ToolbarItem *importItem = toolbar->itemWithIdentifier(MainWindowToolbar::kImportItemIdentifier);
  ASSERT_NE(libraryItem, nullptr);
  ASSERT_NE(importItem, nullptr);
  // Validation comes from the event loop, so the title is waited for and not read at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return libraryItem->title() == QStringLiteral("Hide Library"); }))
      << qPrintable(libraryItem->title());
  EXPECT_TRUE(libraryItem->isEnabled());
  EXPECT_FALSE(importItem->isEnabled()); // nothing in the chain imports

  // A responder put in at the end of the chain, so that it runs workspace, importer, former next.
  // No event is sent to the toolbar: the change of the chain alone has to enable the import item.
  Responder importer;
  importer.registerAction(QStringLiteral("importFiles:"), [](const ActionSender &) {});
  Responder *former = movieArea->nextResponder();
  importer.setNextResponder(former);
  movieArea->setNextResponder(&importer);
  EXPECT_TRUE(QTest::qWaitFor([&] { return importItem->isEnabled(); }));
  // Has to be undone before the test ends, because the importer is a local object and the chain
  // would keep a pointer to it. It also checks the other direction, that the item is disabled
  // again.
  movieArea->setNextResponder(former);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !importItem->isEnabled(); }));
}

// The layout's 1280 x 800 and a frame saved on a larger screen both land inside a smaller screen.
TEST_F(MainWindowTest, FirstAndRestoredFramesFitInsideTheScreen) {
  const QString key = AppWindow::frameDefaultsKey(QStringLiteral("MainWindow"));
  // Closing comes before the key is changed below; done later, it would overwrite the frame that a
  // case has prepared.
  window->close(); // saves its frame
  controller.reset();
  struct Case {
    const char *name;
    QRect saved; // null: no saved frame
  };
  const Case cases[] = {
      {"no saved frame", {}},
      {"larger than the screen", {-300, -200, 3000, 2000}},
      {"off to the lower right", {5000, 4000, 400, 300}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A plain run of the event loop may leave deleteLater requests waiting, so they are delivered
    // here by name. Otherwise the closed window of the turn before could still exist beside the
    // new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed window is gone
    // The {} of the first case is a null QRect, which stands for no saved frame. The key is
    // removed then, because closing the last window has just written one.
    if (c.saved.isNull()) {
      UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    } else {
      // This widget is never shown. It only turns the rectangle into the byte format of
      // saveGeometry, which is what the window reads back under this key.
      QWidget sized;
      sized.setGeometry(c.saved);
      UserDefaults::standardUserDefaults()->setData(sized.saveGeometry(), key);
    }
    controller = std::make_unique<MainWindowController>();
    window = controller->mainWindow();
    const QRect available = window->screen()->availableGeometry();
    // A precondition, not a result: on a screen 1280 or more wide, the layout's own size could fit
    // by itself and the test would show nothing.
    ASSERT_LT(available.width(), 1280); // the test screen is smaller than the layout
    const QRect frame = window->geometry();
    // Checked before showing without the window's border, and again after showing with the border,
    // which can push a window that just fits over the edge.
    EXPECT_TRUE(available.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    window->close();
    controller.reset();
  }
}

TEST_F(MainWindowTest, ChainRunsWindowControllerLibraryWorkspaceThenTheFormerNextResponder) {
  EXPECT_EQ(controller->nextResponder(), library);
  EXPECT_EQ(library->nextResponder(), movieArea);
  // The window controller had no next responder before the panes were put in, so the chain ends in
  // null here. The application delegate is reached by the application, not through this link.
  EXPECT_EQ(movieArea->nextResponder(), nullptr);

  QStringList reached;
  // Registered in both panes to show that dispatch stops at the first responder that knows an
  // action: only "library" may appear for it. The action that only the workspace has must pass
  // through the library to get there.
  library->registerAction(QStringLiteral("sharedAction:"),
                          [&](const ActionSender &) { reached << "library"; });
  movieArea->registerAction(QStringLiteral("sharedAction:"),
                            [&](const ActionSender &) { reached << "workspace"; });
  movieArea->registerAction(QStringLiteral("workspaceAction:"),
                            [&](const ActionSender &) { reached << "workspace"; });
  applicationDelegate.registerAction(QStringLiteral("delegateAction:"),
                                     [&](const ActionSender &) { reached << "delegate"; });

  window->makeKeyAndOrderFront();
  // Starts the dispatch at the window itself, so no focused view inside a pane comes first.
  window->makeFirstResponder(window);
  EXPECT_TRUE(application->sendAction(QStringLiteral("sharedAction:")));
  EXPECT_TRUE(application->sendAction(QStringLiteral("workspaceAction:")));
  EXPECT_TRUE(application->sendAction(QStringLiteral("delegateAction:")));
  EXPECT_EQ(reached, (QStringList{"library", "workspace", "delegate"}));

  const QList<Responder *> chain = application->responderChain();
  const qsizetype at = chain.indexOf(controller.get());
  ASSERT_GE(at, 0);
  // Guards the two index accesses below, which would otherwise run past the end of a shorter
  // chain.
  ASSERT_GT(chain.size(), at + 2);
  EXPECT_EQ(chain[at + 1], library);
  EXPECT_EQ(chain[at + 2], movieArea);
  // The delegate comes last, so it gets only what no window or controller has taken.
  EXPECT_EQ(chain.indexOf(&applicationDelegate), chain.size() - 1);

  // The delegate outlives this test, while its handler refers to a local list. Left in place, a
  // later call would write to a dead object.
  applicationDelegate.unregisterAction(QStringLiteral("delegateAction:"));
}

TEST_F(MainWindowTest, WindowResizeChangesOnlyTheWorkspaceWidth) {
  const int libraryBefore = libraryWidth();
  const int workspaceBefore = workspaceWidth();
  ASSERT_GT(libraryBefore, 0);
  // From 1200 to 1500 the workspace gains all 300 points. The step to 1000 is measured from the
  // start again, hence 200 less and not 500.
  window->resize(1500, 700);
  QApplication::processEvents();
  EXPECT_EQ(libraryWidth(), libraryBefore);
  EXPECT_EQ(workspaceWidth(), workspaceBefore + 300);
  window->resize(1000, 700);
  QApplication::processEvents();
  EXPECT_EQ(libraryWidth(), libraryBefore);
  EXPECT_EQ(workspaceWidth(), workspaceBefore - 200);
}

TEST_F(MainWindowTest, HideThenShowLibraryRestoresItsWidthAlsoAfterResizingWhileHidden) {
  // The library is the first subview and starts at 0, so putting divider 0 at 280 makes it 280
  // wide. Choosing a width by hand shows that this one is restored and not a default.
  split()->setPosition(280, 0);
  QApplication::processEvents();
  ASSERT_EQ(libraryWidth(), 280);
  // The menu title comes from validation and names what the command would do next, so it has to
  // change with each toggle.
  EXPECT_EQ(validatedItem(QStringLiteral("showHideLibrary:"))->title(), QStringLiteral("Hide Library"));

  ASSERT_TRUE(application->sendAction(QStringLiteral("showHideLibrary:"), controller.get()));
  EXPECT_TRUE(libraryCollapsed());
  EXPECT_EQ(validatedItem(QStringLiteral("showHideLibrary:"))->title(), QStringLiteral("Show Library"));

  // Resizing the window while the pane is hidden must not lose the width to come back to.
  window->resize(1400, 700);
  QApplication::processEvents();
  window->resize(1100, 700);
  QApplication::processEvents();

  ASSERT_TRUE(application->sendAction(QStringLiteral("showHideLibrary:"), controller.get()));
  QApplication::processEvents();
  EXPECT_FALSE(libraryCollapsed());
  EXPECT_EQ(libraryWidth(), 280);
}

TEST_F(MainWindowTest, RecordingLockRefusesResizeZoomDividerAndToolbarCommandsUntilLifted) {
  const QSize sizeBefore = window->size();
  const int libraryBefore = libraryWidth();
  // Recording has two sides: the flag is what the workspace answers when asked, and the action
  // with false puts the lock on the window. Both are set here and both are taken back below.
  movieArea->recording = true;
  ASSERT_TRUE(application->sendAction(QStringLiteral("enableShowHideMenuItem:"), nullptr, QVariant(false)));

  // A resize by the window manager is put back.
  window->windowHandle()->resize(sizeBefore + QSize(200, 100));
  // The fixed wait is needed before polling: right after the request the window still has its old
  // size, so the check below could succeed before the resize has even arrived.
  QTest::qWait(50);
  // Put back from the event loop: on a loaded machine that can take longer than the wait above.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == sizeBefore; }, 5000));
  window->zoom();
  QTest::qWait(50);
  EXPECT_FALSE(window->isMaximized());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == sizeBefore; }, 5000));

  // The first call tries to widen the library by 60, the second to close it. Both have to leave
  // the width and the collapsed state alone.
  split()->setPosition(libraryBefore + 60, 0);
  split()->setPosition(0, 0);
  EXPECT_EQ(libraryWidth(), libraryBefore);
  EXPECT_FALSE(libraryCollapsed());

  for (const char *action : {"toggleToolbarShown:", "showHideLibrary:"}) {
    EXPECT_FALSE(validatedItem(QString::fromLatin1(action))->isEnabled()) << action;
  }
  MenuItem customize(QStringLiteral("Customize Toolbar"), QStringLiteral("runToolbarCustomizationPalette:"));
  // Asks the window directly, since customizing the toolbar is its own command and not one of the
  // controller's.
  EXPECT_FALSE(window->validateUserInterfaceItem(&customize));
  // While locked, validation disables the item without giving it a Show or Hide title, so the
  // starting text is still there.
  EXPECT_EQ(validatedItem(QStringLiteral("showHideLibrary:"))->title(), QStringLiteral("Item"));
  // Sent straight to the window, past the disabled menu item: the command itself has to refuse,
  // not just its entry in the menu.
  application->sendAction(QStringLiteral("toggleToolbarShown:"), window);
  EXPECT_TRUE(window->toolbar()->isVisible());
  EXPECT_FALSE(window->toolbar()->allowsUserCustomization());

  // Recording over: everything moves again.
  movieArea->recording = false;
  ASSERT_TRUE(application->sendAction(QStringLiteral("enableShowHideMenuItem:"), nullptr, QVariant(true)));
  EXPECT_TRUE(window->toolbar()->allowsUserCustomization());
  EXPECT_FALSE(window->lockDownWindowElements());
  for (const char *action : {"toggleToolbarShown:", "showHideLibrary:"}) {
    EXPECT_TRUE(validatedItem(QString::fromLatin1(action))->isEnabled()) << action;
  }
  EXPECT_TRUE(window->validateUserInterfaceItem(&customize));
  // The same move that was refused above now works, which shows that the lock was the reason and
  // not some limit on the width.
  split()->setPosition(libraryBefore + 60, 0);
  EXPECT_EQ(libraryWidth(), libraryBefore + 60);
  window->windowHandle()->resize(sizeBefore + QSize(200, 100));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == sizeBefore + QSize(200, 100); }, 5000));
  application->sendAction(QStringLiteral("toggleToolbarShown:"), window);
  EXPECT_FALSE(window->toolbar()->isVisible());
}

TEST_F(MainWindowTest, MenuShortcutReachesTheChainOverAPaneButNotFromATextField) {
  // The controller is the menu's parent and deletes it. The outer entry has no action and only
  // carries the submenu with the shortcut, as in a real menu bar.
  auto *mainMenu = new Menu(QString(), controller.get());
  auto *menuItem = mainMenu->addItemWithTitle(QStringLiteral("Video"), QString(), {});
  auto *videoMenu = new Menu(QStringLiteral("Video"), menuItem);
  menuItem->setSubmenu(videoMenu);
  videoMenu->addItemWithTitle(QStringLiteral("Show on Right"), QStringLiteral("shortcutAction:"),
                              QKeySequence(Qt::ControlModifier | Qt::Key_Right));
  int performed = 0;
  movieArea->registerAction(QStringLiteral("shortcutAction:"), [&](const ActionSender &) { ++performed; });
  application->setMainMenu(mainMenu);
  // The window was set up before this menu existed, so it is told to take the new one over before
  // a key is pressed.
  window->reloadMainMenu();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  // Over the workspace pane, whose view would take every key itself, the menu comes first.
  movieArea->paneView->setFocus();
  QTest::keyClick(movieArea->paneView, Qt::Key_Right, Qt::ControlModifier);
  // One action and no key press in the view: the menu won although the view accepts the
  // ShortcutOverride.
  EXPECT_EQ(performed, 1);
  EXPECT_EQ(movieArea->paneView->keyPresses, 0);
  // A key no menu item takes still reaches the pane.
  QTest::keyClick(movieArea->paneView, Qt::Key_Right);
  EXPECT_EQ(movieArea->paneView->keyPresses, 1);

  // In the library's text field the same keys move the cursor by a word.
  library->searchField->setFocus();
  // Starts at 0 so that a move to the right shows as a larger position. With "swing video", one
  // word further is 6, the start of "video".
  library->searchField->setCursorPosition(0);
  QTest::keyClick(library->searchField, Qt::Key_Right, Qt::ControlModifier);
  // Still 1, so the text field kept the key and the menu did not run a second time.
  EXPECT_EQ(performed, 1);
  EXPECT_GT(library->searchField->cursorPosition(), 0);

  // The menu goes away with the controller in TearDown, while the application lives on for the
  // other tests and must not keep a pointer to it.
  application->setMainMenu(nullptr);
}

TEST_F(MainWindowTest, ExportItemIsEnabledByTheWorkspaceThroughTheChain) {
  bool hasContent = false;
  movieArea->registerAction(QStringLiteral("validateExportToolbarItem:"), [&](const ActionSender &) {
    application->sendAction(QStringLiteral("setExportToolbarItemEnabled:"), nullptr, QVariant(hasContent));
  });
  window->makeKeyAndOrderFront();
  ToolbarItem *item = controller->exportToolbarItem();
  item->validate();
  EXPECT_FALSE(item->isEnabled());
  hasContent = true;
  // Changing the content does not touch the item by itself; it is enabled only once it is
  // validated again.
  item->validate();
  EXPECT_TRUE(item->isEnabled());
}

TEST_F(MainWindowTest, RedrawIsRequestedWhenMainStatusChangesAndOnMiniaturizeAndRestore) {
  int redraws = 0;
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, CustomViewsNeedRedrawingNotification, {}, [&](const Notification &) { ++redraws; });
  window->makeMainWindow();
  // The window may already be main after SetUp, in which case the call before posts nothing new.
  // The test therefore counts from here and not from 0.
  const int afterBecoming = redraws;
  AppWindow other;
  other.show();
  other.makeMainWindow();
  EXPECT_GT(redraws, afterBecoming);
  EXPECT_FALSE(window->isMainWindow());
  window->makeMainWindow();
  // At least two more: one when the other window took over as main and one when this window got it
  // back.
  EXPECT_GE(redraws, afterBecoming + 2);

  const int beforeMiniaturizing = redraws;
  window->miniaturize();
  // The window system can report the new state a little later, so the event loop runs before it is
  // read.
  QTest::qWait(20);
  EXPECT_TRUE(window->isMiniaturized());
  EXPECT_GT(redraws, beforeMiniaturizing);
  const int beforeRestoring = redraws;
  window->deminiaturize();
  QTest::qWait(20);
  EXPECT_GT(redraws, beforeRestoring);
}

TEST_F(MainWindowTest, DrawingLayerNamesCountUpAndEnableTheUndoItems) {
  // With no drawing listed there is nothing to undo, so the item starts disabled.
  EXPECT_FALSE(
      controller->validateUserInterfaceItem(validatedItem(QStringLiteral("removeLastStackItem:")).get()));
  // Numbers start at 1 in each test because SetUp makes a new controller, which holds the counter.
  EXPECT_EQ(controller->getLayerNameAndAddLayerToStack(), QStringLiteral("LayerNumber1"));
  EXPECT_EQ(controller->getLayerNameAndAddLayerToStack(), QStringLiteral("LayerNumber2"));
  auto item = std::make_unique<MenuItem>(QStringLiteral("Undo"), QStringLiteral("removeAllStackItems:"));
  EXPECT_TRUE(controller->validateUserInterfaceItem(item.get()));
  // Both names have to go before the item is disabled: with LayerNumber1 still listed there would
  // be something left to remove.
  controller->removeStackItemNamed(QStringLiteral("LayerNumber2"));
  controller->removeStackItemNamed(QStringLiteral("LayerNumber1"));
  EXPECT_FALSE(controller->validateUserInterfaceItem(item.get()));
  // Names are never handed out twice.
  EXPECT_EQ(controller->getLayerNameAndAddLayerToStack(), QStringLiteral("LayerNumber3"));
}

// A drawing on a pane's canvas, named by the window controller as a movie view names it.
LayerPtr draw(MainWindowController *controller, const LayerPtr &canvas) {
  LayerPtr layer = Layer::make();
  // Asking for the name also puts it on the controller's stack. Undo goes by this name, so a layer
  // that is not given it can't be found from the stack.
  layer->setName(controller->getLayerNameAndAddLayerToStack());
  canvas->addSublayer(layer);
  return layer;
}

// A layer without a name adds an empty string, so comparing with an empty list proves that the
// canvas has no layers at all, not just no named ones.
QStringList namesOn(const LayerPtr &canvas) {
  QStringList names;
  for (const LayerPtr &layer : canvas->sublayers()) {
    names << layer->name();
  }
  return names;
}

TEST_F(MainWindowTest, UndoRemovesTheNewestDrawingAcrossBothPanes) {
  // The left pane gets LayerNumber1 and the right one LayerNumber2, so the first undo has to
  // change the right canvas and the second the left. A stack for each pane could not give that
  // order.
  draw(controller.get(), movieArea->leftCanvas);
  draw(controller.get(), movieArea->rightCanvas);
  ASSERT_TRUE(application->sendAction(QStringLiteral("removeLastStackItem:")));
  EXPECT_EQ(namesOn(movieArea->rightCanvas), QStringList());
  EXPECT_EQ(namesOn(movieArea->leftCanvas), QStringList{"LayerNumber1"});
  application->sendAction(QStringLiteral("removeLastStackItem:"));
  EXPECT_EQ(namesOn(movieArea->leftCanvas), QStringList());
  EXPECT_FALSE(validatedItem(QStringLiteral("removeLastStackItem:"))->isEnabled());
  EXPECT_FALSE(validatedItem(QStringLiteral("removeAllStackItems:"))->isEnabled());
  // Undoing does not turn the counter back: the stack is empty, yet the next name is 3.
  EXPECT_EQ(controller->getLayerNameAndAddLayerToStack(), QStringLiteral("LayerNumber3"));
}

TEST_F(MainWindowTest, DrawingsOfAHiddenPaneStayListedAndUnknownNamesAreSkipped) {
  draw(controller.get(), movieArea->rightCanvas);                      // LayerNumber1
  movieArea->rightVisible = false;                                     // right pane collapsed
  draw(controller.get(), movieArea->leftCanvas);                       // LayerNumber2
  const QString orphan = controller->getLayerNameAndAddLayerToStack(); // LayerNumber3, no layer
  // The stack is 1, 2, 3. The newest, 3, has no layer and is passed over, so 2 goes from the left
  // canvas and 1 and 3 stay listed.
  application->sendAction(QStringLiteral("removeLastStackItem:"));
  EXPECT_EQ(namesOn(movieArea->leftCanvas), QStringList());
  // Now nothing can be removed: 3 has no layer and 1 is in the hidden pane. The call must change
  // neither the canvas nor the stack.
  application->sendAction(QStringLiteral("removeLastStackItem:"));
  EXPECT_EQ(namesOn(movieArea->rightCanvas), QStringList{"LayerNumber1"});
  EXPECT_EQ(controller->drawingLayerStack(), (QStringList{"LayerNumber1", orphan}));
  // The item follows the stack and not what is visible, so it stays enabled although the last undo
  // found nothing to take away.
  EXPECT_TRUE(validatedItem(QStringLiteral("removeLastStackItem:"))->isEnabled());

  // Remove all clears the visible canvas, listed or not, and leaves the hidden pane alone.
  LayerPtr unlisted = Layer::make();
  movieArea->leftCanvas->addSublayer(unlisted);
  // This drawing is listed as LayerNumber4, next to a layer the stack doesn't know. Both leave the
  // canvas, and only 4 has an entry to drop.
  draw(controller.get(), movieArea->leftCanvas);
  application->sendAction(QStringLiteral("removeAllStackItems:"));
  EXPECT_EQ(namesOn(movieArea->leftCanvas), QStringList());
  EXPECT_EQ(controller->drawingLayerStack(), (QStringList{"LayerNumber1", orphan}));

  movieArea->rightVisible = true;
  // With the right pane visible again its drawing and its entry go too. The orphan stays listed
  // because no canvas holds a layer of that name.
  application->sendAction(QStringLiteral("removeAllStackItems:"));
  EXPECT_EQ(namesOn(movieArea->rightCanvas), QStringList());
  EXPECT_EQ(controller->drawingLayerStack(), QStringList{orphan});
}

TEST_F(MainWindowTest, RefreshLibraryDataReachesTheLibrary) {
  // Calls the controller as other code would; the count of exactly 1 also shows that loading the
  // window does not refresh the library by this route.
  controller->refreshLibraryData();
  EXPECT_EQ(library->refreshCount, 1);
}

} // namespace
