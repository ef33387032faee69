// Nil-targeted actions through the responder chain, and the validation of menu and toolbar items.
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"
#include "tests/platform/ui/support/UiTestResponders.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using LoggingWindow = LoggingResponder<AppWindow>;
using LoggingWindowController = LoggingResponder<WindowController>;
using LoggingViewController = LoggingResponder<ViewController>;
using LoggingWidget = LoggingResponder<ResponderWidget>;
using LoggingDelegate = LoggingResponder<PlainDelegate>;

// A window like the main window: a focused widget inside a pane view with its controller, the window
// controller followed by two controllers it links in, and the application delegate at the end.
class ResponderChainTest : public ::testing::Test {
protected:
  // The application comes first because widgets need it. The rest builds the chain from the inside
  // out, and the focus is set last, once the window is active, since the chain starts at the
  // focused widget of the key window.
  void SetUp() override {
    app = std::make_unique<Application>(quietApplicationOptions());
    delegate = std::make_unique<LoggingDelegate>("delegate", &log);
    app->setDelegate(delegate.get());

    window = new LoggingWindow("window", &log);
    controller = std::make_unique<LoggingWindowController>("windowController", &log, window);
    auto *root = new QWidget;
    window->setContentView(root);
    paneController = std::make_unique<LoggingViewController>("paneVC", &log);
    auto *paneView = new QWidget(root);
    // Giving the controller its view puts it into the chain after the widgets inside that view.
    // The plain QWidgets used as root and pane are not responders and do not appear in it.
    paneController->setView(paneView);
    focus = new LoggingWidget("focus", &log, paneView);
    focus->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(root);
    layout->addWidget(paneView);

    libraryController = std::make_unique<LoggingViewController>("libraryVC", &log);
    workspaceController = std::make_unique<LoggingViewController>("workspaceVC", &log);
    // These two links lead from the window controller to the library controller and on to the
    // workspace controller. Without them the chain would go straight from the window controller to
    // the application.
    controller->setNextResponder(libraryController.get());
    libraryController->setNextResponder(workspaceController.get());

    window->resize(400, 300);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    focus->setFocus();
  }

  void TearDown() override {
    // The window controller goes first, and the events its release posts are handled while the
    // application still exists. Only then is the application itself destroyed.
    controller.reset();
    QApplication::processEvents();
    app.reset();
  }

  // The log is declared first so that it is destroyed last. The responders below hold a pointer to
  // it.
  ActionLog log;
  std::unique_ptr<Application> app;
  std::unique_ptr<LoggingDelegate> delegate;
  LoggingWindow *window = nullptr;
  std::unique_ptr<LoggingWindowController> controller;
  std::unique_ptr<LoggingViewController> paneController;
  LoggingWidget *focus = nullptr;
  std::unique_ptr<LoggingViewController> libraryController;
  std::unique_ptr<LoggingViewController> workspaceController;
};

TEST_F(ResponderChainTest, NilTargetedActionsVisitFocusToDelegateInOrder) {
  QStringList names;
  // Responder has no name of its own, and each LoggingResponder over another base is a separate
  // type, so each kind is tried in turn.
  for (Responder *responder : app->responderChain()) {
    if (auto *named = dynamic_cast<LoggingWindow *>(responder)) {
      names << named->name();
    } else if (auto *named = dynamic_cast<LoggingWindowController *>(responder)) {
      names << named->name();
    } else if (auto *named = dynamic_cast<LoggingViewController *>(responder)) {
      names << named->name();
    } else if (auto *named = dynamic_cast<LoggingWidget *>(responder)) {
      names << named->name();
    } else if (auto *named = dynamic_cast<LoggingDelegate *>(responder)) {
      names << named->name();
    } else if (responder == app.get()) {
      names << "application";
    }
  }
  EXPECT_EQ(names, (QStringList{"focus", "paneVC", "window", "windowController", "libraryVC", "workspaceVC",
                                "application", "delegate"}));
}

// Each case picks which responders answer and expects one log entry, built from the name and the
// selector. "paneVC" and "windowController" both answer in the second case, but only "paneVC:act:"
// is logged, since the search stops at the first that responds.
TEST_F(ResponderChainTest, FirstResponderThatAnswersReceivesTheAction) {
  struct Case {
    QStringList answering;
    QString expected; // empty: nobody answers
  };
  const Case cases[] = {
      {{"focus", "delegate"}, "focus:act:"},
      {{"paneVC", "windowController"}, "paneVC:act:"},
      {{"windowController", "workspaceVC"}, "windowController:act:"},
      {{"workspaceVC", "delegate"}, "workspaceVC:act:"},
      {{"delegate"}, "delegate:act:"},
      {{}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answering.join(',').toStdString());
    const QString selector = "act:";
    // The cases share one set of responders, so handlers left by the previous case are removed
    // from the whole chain first.
    for (Responder *responder : app->responderChain()) {
      responder->unregisterAction(selector);
    }
    // The parameter is auto because name() and answer() belong to the different LoggingResponder
    // types and not to a common base.
    auto answerIf = [&](auto *responder) {
      if (c.answering.contains(responder->name())) {
        responder->answer(selector);
      }
    };
    answerIf(focus);
    answerIf(paneController.get());
    answerIf(controller.get());
    answerIf(workspaceController.get());
    answerIf(delegate.get());
    log.entries.clear();
    // The return value tells whether anyone answered. With an empty list it is false and the log
    // stays empty.
    EXPECT_EQ(app->sendAction(selector), !c.expected.isEmpty());
    EXPECT_EQ(log.entries, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
  }
}

// respondsToSelector asks one object alone, so the window says no. tryToPerform walks on from it
// through the window controller and the library controller to the workspace controller, which
// answers.
TEST_F(ResponderChainTest, TryToPerformFromTheWindowTravelsItsNextResponders) {
  workspaceController->answer("setDrawingTool:");
  EXPECT_TRUE(workspaceController->respondsToSelector("setDrawingTool:"));
  EXPECT_FALSE(window->respondsToSelector("setDrawingTool:"));
  EXPECT_TRUE(window->tryToPerform("setDrawingTool:", 9102));
  EXPECT_EQ(log.entries, QStringList{"workspaceVC:setDrawingTool:"});
  EXPECT_FALSE(window->tryToPerform("noSuchAction:"));
}

TEST_F(ResponderChainTest, SheetChainComesBeforeTheMainWindowChain) {
  auto *sheet = new LoggingWindow("sheet", &log);
  // The sheet's controller is a local and is gone before TearDown runs, so the sheet has to be
  // ended within the test.
  LoggingWindowController sheetController("sheetController", &log, sheet);
  window->beginSheet(sheet);
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  EXPECT_EQ(app->keyWindow(), sheet);
  EXPECT_EQ(app->mainWindow(), window); // a sheet never becomes main
  // "cancel:" is answered in both windows and must go to the sheet. The export action has no taker
  // in the sheet and travels on into the chain of the main window.
  sheetController.answer("cancel:");
  controller->answer("cancel:");
  workspaceController->answer("setExportToolbarItemEnabled:");
  EXPECT_TRUE(app->sendAction("cancel:"));
  EXPECT_TRUE(app->sendAction("setExportToolbarItemEnabled:", nullptr, true));
  EXPECT_EQ(log.entries,
            (QStringList{"sheetController:cancel:", "workspaceVC:setExportToolbarItemEnabled:"}));
  window->endSheet(sheet, ModalResponseOK);
}

// The workspace controller is alive and still answers "act:", but it could be reached only through
// the library controller. Destroying that one cuts it off, so the action finds nobody.
TEST_F(ResponderChainTest, DestroyedResponderDropsOutOfTheChain) {
  workspaceController->answer("act:");
  libraryController.reset();
  // The link through the destroyed controller is gone; nothing dangles.
  EXPECT_EQ(controller->nextResponder(), nullptr);
  EXPECT_FALSE(app->sendAction("act:"));
}

// The four items cover the outcomes of validation: a responder that refuses, one that merely
// answers, nobody at all, and an action with no handler registered here that is enabled once the
// window has a toolbar. That last item also gets a new title, "Hide Toolbar", because the toolbar
// is showing.
TEST_F(ResponderChainTest, MenuValidationEnablesByTheAnsweringResponder) {
  controller->answer("exportMovie:");
  controller->setValidation("exportMovie:", false);
  workspaceController->answer("toggleLoop:");
  Menu menu("File");
  MenuItem *disabled = menu.addItemWithTitle("Export", "exportMovie:", {});
  MenuItem *enabled = menu.addItemWithTitle("Loop", "toggleLoop:", {});
  MenuItem *orphan = menu.addItemWithTitle("Nobody", "nobodyAnswers:", {});
  MenuItem *toolbarToggle = menu.addItemWithTitle("Toolbar", "toggleToolbarShown:", {});
  window->setToolbar(new Toolbar("main", window));

  // Opening the menu validates it.
  menu.qmenu()->popup(QPoint(10, 10));
  // popup() returns at once, so the events of the opening menu are handled here before the items
  // are looked at.
  QApplication::processEvents();
  EXPECT_FALSE(disabled->isEnabled());
  EXPECT_TRUE(enabled->isEnabled());
  EXPECT_FALSE(orphan->isEnabled());
  EXPECT_TRUE(toolbarToggle->isEnabled());
  EXPECT_EQ(toolbarToggle->title(), "Hide Toolbar");
  EXPECT_TRUE(controller->validated.contains("exportMovie:"));
  menu.qmenu()->hide();

  // A disabled item does nothing when chosen.
  log.entries.clear();
  // Both items are triggered directly, past the menu. Only the enabled one may leave an entry in
  // the log.
  disabled->qaction()->trigger();
  enabled->qaction()->trigger();
  EXPECT_EQ(log.entries, QStringList{"workspaceVC:toggleLoop:"});
}

// The target stands outside the responder chain, so it can be reached only by being set on the
// item.
TEST_F(ResponderChainTest, ExplicitTargetValidatesAndReceivesWithTheItemAsSender) {
  LoggingResponder<PlainResponder> target("target", &log);
  target.answer("showAbout:");
  MenuItem *received = nullptr;
  // This handler is registered by hand instead of through answer(), because the test needs to see
  // the sender and not just a log entry.
  target.registerAction("showLogFiles:",
                        [&](const ActionSender &sender) { received = senderAs<MenuItem>(sender); });
  Menu menu("Help");
  MenuItem *about = menu.addItemWithTitle("About", "showAbout:", {});
  about->setTarget(&target);
  MenuItem *logs = menu.addItemWithTitle("Logs", "showLogFiles:", {});
  logs->setTarget(&target);
  MenuItem *unanswered = menu.addItemWithTitle("Other", "other:", {});
  unanswered->setTarget(&target);
  delegate->answer("other:"); // an explicit target is not bypassed for the chain
  // update() validates the items without showing the menu.
  menu.update();
  EXPECT_TRUE(about->isEnabled());
  EXPECT_FALSE(unanswered->isEnabled());
  logs->qaction()->trigger();
  EXPECT_EQ(received, logs);
}

// An item's tag and state let one action serve several items. The handler receives the item as
// sender and reads both from it.
TEST_F(ResponderChainTest, ItemStateAndTagReachTheHandler) {
  Menu menu("Tools");
  MenuItem *line = menu.addItemWithTitle("Line", "setDrawingTool:", {});
  line->setTag(9102);
  line->setState(ControlState::On);
  qint64 tag = 0;
  ControlState state = ControlState::Off;
  workspaceController->registerAction("setDrawingTool:", [&](const ActionSender &sender) {
    tag = senderAs<MenuItem>(sender)->tag();
    state = senderAs<MenuItem>(sender)->state();
  });
  // Triggering a checkable QAction flips its check mark, here from on to off. The item must still
  // report On to the handler and have its check mark back afterwards.
  line->qaction()->trigger();
  EXPECT_EQ(tag, 9102);
  // Qt's own toggle of the check mark does not change the item's state.
  EXPECT_EQ(state, ControlState::On);
  EXPECT_TRUE(line->qaction()->isChecked());
  EXPECT_EQ(menu.itemWithTag(9102), line);
}

// What counts is the validation at the moment of the key press, not the enabled state left from
// the last time the menu was shown. Both directions are tried with Ctrl+D.
TEST_F(ResponderChainTest, ShortcutIsValidatedBeforeItFires) {
  Menu mainMenu;
  Menu *edit = mainMenu.addSubmenuWithTitle("Edit");
  MenuItem *duplicate = edit->addItemWithTitle("Duplicate", "duplicate:", QKeySequence(Qt::CTRL | Qt::Key_D));
  duplicate->setName("duplicateMenuItem");
  app->setMainMenu(&mainMenu);
  window->setShowsMainMenu(true);
  EXPECT_EQ(mainMenu.findItem("duplicateMenuItem"), duplicate);
  EXPECT_EQ(edit->supermenuItem()->submenu(), edit);
  controller->answer("duplicate:");

  // Enabled when last shown, refused now: the key does nothing.
  duplicate->setEnabled(true);
  // The item looks enabled while its responder now refuses. An action fired from the old state
  // alone would still run.
  controller->setValidation("duplicate:", false);
  QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(log.entries.isEmpty());
  EXPECT_FALSE(duplicate->isEnabled());

  // Disabled when last shown, allowed now: the key works.
  controller->setValidation("duplicate:", true);
  // The item is disabled from the refused press before. Qt ignores the shortcut of a disabled
  // action, so the item has to be validated before the key is matched.
  QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(log.entries, QStringList{"windowController:duplicate:"});
  // The menu is a local of this test. The window and the application must let go of it before it
  // is destroyed.
  window->setShowsMainMenu(false);
  app->setMainMenu(nullptr);
}

// The same two keys are pressed in an ordinary widget and in a text field. In the first they
// trigger the menu items, in the second they belong to editing and no action may run.
TEST_F(ResponderChainTest, KeyEquivalentsWinExceptForKeysATextFieldEdits) {
  Menu mainMenu;
  Menu *playback = mainMenu.addSubmenuWithTitle("Playback");
  playback->addItemWithTitle("Play", "togglePlay:", QKeySequence(Qt::Key_Space));
  playback->addItemWithTitle("Select All Frames", "selectAllFrames:", QKeySequence::SelectAll);
  app->setMainMenu(&mainMenu);
  workspaceController->answer("togglePlay:");
  workspaceController->answer("selectAllFrames:");
  // The field is placed beside the focused widget in the same pane, so the same responders could
  // answer. Only the kind of widget makes the difference.
  auto *search = new QLineEdit(focus->parentWidget());
  struct Case {
    QWidget *focused;
    QKeyCombination key;
    QStringList performed;
  };
  const Case cases[] = {
      {focus, QKeyCombination(Qt::Key_Space), {"workspaceVC:togglePlay:"}},
      {focus, QKeyCombination(Qt::ControlModifier, Qt::Key_A), {"workspaceVC:selectAllFrames:"}},
      {search, QKeyCombination(Qt::Key_Space), {}},
      {search, QKeyCombination(Qt::ControlModifier, Qt::Key_A), {}},
  };
  for (const Case &c : cases) {
    log.entries.clear();
    c.focused->setFocus();
    QTest::keyClick(c.focused, c.key.key(), c.key.keyboardModifiers());
    EXPECT_EQ(log.entries, c.performed) << QKeySequence(c.key).toString().toStdString();
  }
  // The space was typed into the field instead of starting playback. Ctrl+A only selected the text
  // and left it unchanged.
  EXPECT_EQ(search->text(), " ");
  app->setMainMenu(nullptr);
}

// Shift turns the 0 key into a closing parenthesis on a US keyboard, while a French one needs
// Shift to give the digit. The item must fire in both cases, so the X keycode decides: 10 to 19
// are the keys 1 to 9 and 0. Keycode 10 with an ampersand is therefore the 1 key, while 20 lies
// outside the row.
TEST_F(ResponderChainTest, ADigitKeyEquivalentFiresFromItsKeyWhateverShiftMakesOfIt) {
  Menu mainMenu;
  // Inside this test the name refers to the submenu and hides the fixture's window.
  Menu *window = mainMenu.addSubmenuWithTitle("Window");
  window->addItemWithTitle("Main Window", "toggleMain:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0));
  window->addItemWithTitle("Marker 1", "marker:", QKeySequence(Qt::CTRL | Qt::Key_1));
  app->setMainMenu(&mainMenu);
  controller->answer("toggleMain:");
  controller->answer("marker:");
  // Key, modifiers and the X keycode as a US and a French keyboard send them.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    quint32 keycode;
    QStringList performed;
  };
  const Case cases[] = {
      {Qt::Key_ParenRight, Qt::ControlModifier | Qt::ShiftModifier, 19, {"windowController:toggleMain:"}},
      {Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier, 19, {"windowController:toggleMain:"}},
      {Qt::Key_Ampersand, Qt::ControlModifier, 10, {"windowController:marker:"}},
      {Qt::Key_ParenRight, Qt::ControlModifier | Qt::ShiftModifier, 20, {}}, // not the digit row
      {Qt::Key_ParenRight, Qt::ControlModifier, 19, {}},                     // Shift is still needed
  };
  for (const Case &c : cases) {
    log.entries.clear();
    // The event is built by hand because QTest::keyClick has no way to pass a keycode. It goes in
    // as the native scan code.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.keycode, 0, 0);
    QApplication::sendEvent(focus, &press);
    EXPECT_EQ(log.entries, c.performed) << c.key << " " << c.keycode;
  }
  app->setMainMenu(nullptr);
}

// The click has nothing to do with the toolbar. It is merely input, after which the items are
// validated again.
TEST_F(ResponderChainTest, ToolbarItemsAreValidatedAfterUserInput) {
  auto *toolbar = new Toolbar("main", window);
  auto *exportItem = new ToolbarItem("export");
  exportItem->setAction("exportToolbarAction:");
  toolbar->addItem(exportItem);
  window->setToolbar(toolbar);
  controller->answer("exportToolbarAction:");
  controller->setValidation("exportToolbarAction:", false);
  QTest::mouseClick(focus, Qt::LeftButton);
  // This validation comes later from the event loop, so the test waits for it. updateWindows()
  // below does the same at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !exportItem->isEnabled(); }, 2000));
  controller->setValidation("exportToolbarAction:", true);
  app->updateWindows();
  EXPECT_TRUE(exportItem->isEnabled());
  // Validation leaves nothing in the log, so the one entry comes from the triggered action.
  exportItem->qaction()->trigger();
  EXPECT_EQ(log.entries, QStringList{"windowController:exportToolbarAction:"});
}

} // namespace
