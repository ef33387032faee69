// Windows, window controllers, sheets, modal windows, window notifications and frame autosave.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"
#include "tests/platform/ui/support/UiTestResponders.h"
#include "ui_UiTestSheetForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Drives windows, sheets and controllers through a live Application and checks what each step
// leaves behind: the attached sheet, the codes its handler received, the notifications posted.
// gtest builds a new fixture for each test, so a test has its own Application, which outlives the
// windows local to the test body. notificationsDuring wraps an action and returns the names posted
// meanwhile. Results of endSheet and performClose are checked right after the call, while native
// resizes and deferred deletions need the event loop to run first. The small delegates and
// controllers between the tests refuse actions, log load steps or supply a form.
class WindowSheetTest : public ::testing::Test {
protected:
  WindowSheetTest() : app(quietApplicationOptions()) {}
  // The body runs before the app member is destroyed, so events left over from the test's windows
  // are handled while the Application still exists.
  ~WindowSheetTest() override { QApplication::processEvents(); }

  // Names of the window notifications posted for `window` while `body` runs.
  QStringList notificationsDuring(AppWindow *window, const std::function<void()> &body) {
    QStringList names;
    QObject owner;
    // The empty name leaves the choice to the prefix test below. The lambda holds the local list
    // by reference, so the observation, registered for the local owner, must not outlive this
    // call.
    NotificationCenter::defaultCenter()->addObserver(&owner, {}, window, [&](const Notification &n) {
      if (n.name().startsWith("NSWindow")) {
        names << n.name();
      }
    });
    // Only what is posted before body returns is recorded. A test whose notifications come from
    // queued events has to pump the event loop inside body.
    body();
    return names;
  }

  Application app;
};

TEST_F(WindowSheetTest, SheetEndsWithTheGivenCodeOnce) {
  struct Case {
    std::optional<ModalResponse> code; // nullopt: ended without a code
    ModalResponse expected;
  };
  // The plain 1 and 0 pin the numeric values of the two constants, which a comparison with the
  // same names would not do.
  const Case cases[] = {{ModalResponseOK, 1}, {ModalResponseCancel, 0}, {std::nullopt, ModalResponseStop}};
  AppWindow parent;
  parent.resize(500, 400);
  parent.makeKeyAndOrderFront();
  for (const Case &c : cases) {
    AppWindow sheet;
    QList<ModalResponse> received;
    parent.beginSheet(&sheet, [&](ModalResponse code) { received << code; });
    EXPECT_EQ(parent.attachedSheet(), &sheet);
    EXPECT_EQ(sheet.sheetParent(), &parent);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet.canBecomeMainWindow());
    // The condition tests whether a code is present, not its value, so ModalResponseCancel, which
    // is 0, still takes the first branch.
    c.code ? parent.endSheet(&sheet, *c.code) : parent.endSheet(&sheet);
    parent.endSheet(&sheet, 42); // a second end is ignored
    // Comparing the whole list checks the code and the number of calls together: had the second
    // end got through, the first case would hold {1, 42} instead of {1}.
    EXPECT_EQ(received, QList<ModalResponse>{c.expected});
    EXPECT_EQ(parent.attachedSheet(), nullptr);
    EXPECT_FALSE(sheet.isSheet());
    EXPECT_FALSE(sheet.isVisible());
  }
}

TEST_F(WindowSheetTest, SecondSheetWaitsForTheFirst) {
  AppWindow parent;
  parent.makeKeyAndOrderFront();
  AppWindow first;
  AppWindow second;
  QStringList ended;
  parent.beginSheet(&first, [&](ModalResponse) { ended << "first"; });
  // The parent already has a sheet, so this one is queued: it stays hidden and its handler is kept
  // until its own end.
  parent.beginSheet(&second, [&](ModalResponse) { ended << "second"; });
  EXPECT_EQ(parent.attachedSheet(), &first);
  EXPECT_FALSE(second.isVisible());
  parent.endSheet(&first, 1);
  // No event loop runs in between, so endSheet itself must have attached and shown the queued
  // sheet before it returned.
  EXPECT_EQ(parent.attachedSheet(), &second);
  EXPECT_TRUE(second.isVisible());
  parent.endSheet(&second, 1);
  EXPECT_EQ(ended, (QStringList{"first", "second"}));
}

TEST_F(WindowSheetTest, ASheetWhoseControllerGoesAwayEndsAndTheNextSheetShows) {
  AppWindow parent;
  parent.makeKeyAndOrderFront();
  auto shown = std::make_unique<WindowController>(new AppWindow);
  auto waiting = std::make_unique<WindowController>(new AppWindow);
  // Has no controller and lives on the stack, so it is the one sheet left to show after both
  // controllers are gone.
  AppWindow last;
  QStringList ended;
  parent.beginSheet(shown->window(), [&](ModalResponse code) { ended << QString("shown %1").arg(code); });
  parent.beginSheet(waiting->window(), [&](ModalResponse code) { ended << QString("waiting %1").arg(code); });
  parent.beginSheet(&last, [&](ModalResponse code) { ended << QString("last %1").arg(code); });
  // Drops the queued sheet first. It must leave the queue without disturbing the sheet on screen;
  // otherwise the next step would try to show a window that no longer exists.
  waiting.reset();
  EXPECT_EQ(parent.attachedSheet(), shown->window());
  shown.reset();
  EXPECT_EQ(parent.attachedSheet(), &last);
  EXPECT_TRUE(last.isVisible());
  EXPECT_TRUE(ended.isEmpty()) << "no handler runs while its controller is being destroyed";
  // The handlers of the two dropped sheets arrive through the event loop, unlike those of
  // endSheet, which have run by the time it returns.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return ended.size() == 2; }));
  // The order is that of destruction, not of beginning: "waiting" was begun second but dropped
  // first.
  EXPECT_EQ(ended, (QStringList{QString("waiting %1").arg(ModalResponseAbort),
                                QString("shown %1").arg(ModalResponseAbort)}));
  parent.endSheet(&last, 1);
  EXPECT_EQ(ended.last(), "last 1");
  EXPECT_EQ(parent.attachedSheet(), nullptr);
}

TEST_F(WindowSheetTest, SheetSurvivesItsParentAndAWindowWithASheetStaysOpen) {
  auto *parent = new AppWindow;
  parent->makeKeyAndOrderFront();
  // A stack object, so a parent that deleted its sheet as a child would free it a second time at
  // the end of the test.
  AppWindow sheet;
  parent->beginSheet(&sheet);
  parent->close();
  EXPECT_TRUE(parent->isVisible()); // a window with a sheet does not close
  delete parent;
  EXPECT_FALSE(sheet.isSheet()); // still ours, not deleted with the parent
}

// Refuses to close until allow is set, and counts the questions so that a test can tell a refusal
// from a question never asked.
class ClosingDelegate : public WindowDelegate {
public:
  bool allow = false;
  int asked = 0;
  bool windowShouldClose(AppWindow *) override {
    ++asked;
    return allow;
  }
};

TEST_F(WindowSheetTest, PerformCloseAsksTheDelegateAndPostsWillCloseOnce) {
  AppWindow window;
  ClosingDelegate delegate;
  window.setDelegate(&delegate);
  window.makeKeyAndOrderFront();
  QStringList names = notificationsDuring(&window, [&] { window.performClose(); });
  EXPECT_EQ(delegate.asked, 1);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(names.contains(WindowWillCloseNotification));

  delegate.allow = true;
  names = notificationsDuring(&window, [&] { window.performClose(); });
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(names.count(WindowWillCloseNotification), 1);
  EXPECT_TRUE(names.contains(WindowDidResignMainNotification));
  // The delegate is declared after the window and so destroyed before it; clearing the pointer
  // keeps the window from holding a dead delegate while it is torn down.
  window.setDelegate(nullptr);
}

TEST_F(WindowSheetTest, MainStatusMovesBetweenWindows) {
  AppWindow first;
  AppWindow second;
  first.makeKeyAndOrderFront();
  EXPECT_TRUE(first.isMainWindow());
  EXPECT_EQ(app.mainWindow(), &first);
  QStringList firstNames;
  // The calls are nested so that one makeKeyAndOrderFront is observed from both windows: the inner
  // call listens to the window losing main status, the outer one to the window gaining it.
  const QStringList secondNames = notificationsDuring(
      &second, [&] { firstNames = notificationsDuring(&first, [&] { second.makeKeyAndOrderFront(); }); });
  EXPECT_TRUE(firstNames.contains(WindowDidResignMainNotification));
  EXPECT_TRUE(secondNames.contains(WindowDidBecomeMainNotification));
  EXPECT_FALSE(first.isMainWindow());
  EXPECT_EQ(app.mainWindow(), &second);
}

TEST_F(WindowSheetTest, MiniaturiseMoveAndResizeArePosted) {
  AppWindow window;
  window.resize(300, 200);
  window.makeKeyAndOrderFront();
  // Handles the events of the first showing before recording starts, so they are not taken for
  // results of the steps below.
  QApplication::processEvents();
  const QStringList names = notificationsDuring(&window, [&] {
    window.resize(320, 240);
    window.move(40, 50);
    window.miniaturize();
    QApplication::processEvents();
    window.deminiaturize();
    QApplication::processEvents();
  });
  EXPECT_TRUE(names.contains(WindowDidResizeNotification));
  EXPECT_TRUE(names.contains(WindowDidMoveNotification));
  // Counted exactly, whereas resize and move are only looked for, since one change of frame may be
  // reported in several steps.
  EXPECT_EQ(names.count(WindowDidMiniaturizeNotification), 1);
  EXPECT_EQ(names.count(WindowDidDeminiaturizeNotification), 1);
}

// A delegate that freezes the window's size, as the main window does while it records.
class SizeLockDelegate : public WindowDelegate {
public:
  bool locked = false;
  // The returned size is the one the window gets, so answering with the current size refuses the
  // change.
  QSize windowWillResize(AppWindow *sender, const QSize &toSize) override {
    return locked ? sender->size() : toSize;
  }
  bool windowShouldZoom(AppWindow *, const QRect &) override { return !locked; }
};

TEST_F(WindowSheetTest, DelegateCanHoldTheWindowSize) {
  AppWindow window;
  SizeLockDelegate delegate;
  window.setDelegate(&delegate);
  window.resize(400, 300);
  window.makeKeyAndOrderFront();
  QApplication::processEvents();
  delegate.locked = true;
  // Goes to the native QWindow and not through AppWindow::resize, so the delegate has to be
  // consulted when the change comes back as an event.
  window.windowHandle()->resize(500, 350); // what a drag of the window edge does
  Dispatch::runEventLoopFor(50);
  EXPECT_EQ(window.size(), QSize(400, 300));
  window.zoom();
  QApplication::processEvents();
  EXPECT_FALSE(window.isMaximized());
  // The same native resize now has to succeed, which shows that the delegate held the size before
  // and not a resize that never arrived.
  delegate.locked = false;
  window.windowHandle()->resize(500, 350);
  Dispatch::runEventLoopFor(50);
  EXPECT_EQ(window.size(), QSize(500, 350));
  window.setDelegate(nullptr);
}

TEST_F(WindowSheetTest, FrameAutosaveRestoresTheLastFrame) {
  {
    // The inner scope destroys this window before the name is claimed again; a name still in use
    // is refused, as `other` shows.
    AppWindow window;
    ASSERT_TRUE(window.setFrameAutosaveName("LibraryCheck"));
    window.resize(333, 222);
    window.show();
    QApplication::processEvents();
    window.resize(345, 234);
    QApplication::processEvents();
    AppWindow other;
    EXPECT_FALSE(other.setFrameAutosaveName("LibraryCheck")); // one window per name
    window.close();
  }
  AppWindow reopened;
  ASSERT_TRUE(reopened.setFrameAutosaveName("LibraryCheck"));
  // The second size, 345 by 234, must come back and not the earlier 333 by 222. Claiming the name
  // is enough to restore it: the window is neither resized nor shown here.
  EXPECT_EQ(reopened.size(), QSize(345, 234));
}

class StagedController : public WindowController {
public:
  // The list is borrowed, so it must outlive the controller; the test declares it first for that
  // reason.
  explicit StagedController(QStringList *steps)
      : WindowController("BRVDatabaseValidationWindow"), _steps(steps) {}

protected:
  void windowWillLoad() override { *_steps << "willLoad"; }
  void loadWindow() override {
    *_steps << "load";
    // loadWindow has to hand over its window through setWindow, otherwise window() would have
    // nothing to return.
    setWindow(new AppWindow);
  }
  void awakeFromNib() override { *_steps << "awake"; }
  void windowDidLoad() override { *_steps << "didLoad"; }

private:
  QStringList *_steps;
};

TEST_F(WindowSheetTest, ControllerLoadsItsWindowOnFirstUse) {
  QStringList steps;
  StagedController controller(&steps);
  EXPECT_FALSE(controller.isWindowLoaded());
  AppWindow *window = controller.window();
  // The second request must return the same window without loading again; the steps are compared
  // only afterwards, so a repeated load would show up as extra entries.
  EXPECT_EQ(controller.window(), window);
  EXPECT_EQ(steps, (QStringList{"willLoad", "load", "awake", "didLoad"}));
  EXPECT_EQ(window->windowController(), &controller);
  EXPECT_EQ(window->nextResponder(), &controller);
  EXPECT_EQ(window->delegate(), &controller);
}

// An editor sheet as the application writes them: a Designer form, buttons that end the sheet.
class FormSheetController : public WindowController {
public:
  FormSheetController() : WindowController("UiTestSheetForm") {}
  Ui::UiTestSheetForm form;

protected:
  void loadWindow() override {
    auto *window = new AppWindow;
    auto *content = new QWidget;
    form.setupUi(content);
    window->setContentView(content);
    setWindow(window);
  }
  // Runs after loadWindow, when setupUi has filled in the button pointers. The lambdas hold this,
  // so the controller must be alive for as long as the buttons can be clicked.
  void windowDidLoad() override {
    QObject::connect(form.saveButton, &QPushButton::clicked, [this] { end(ModalResponseOK); });
    QObject::connect(form.cancelButton, &QPushButton::clicked, [this] { end(ModalResponseCancel); });
  }

private:
  // Usable only while the window is attached as a sheet, because sheetParent is dereferenced
  // directly.
  void end(ModalResponse code) { window()->sheetParent()->endSheet(window(), code); }
};

TEST_F(WindowSheetTest, FormSheetEndsWithItsButtonsCode) {
  AppWindow parent;
  parent.resize(600, 400);
  parent.makeKeyAndOrderFront();
  for (const auto &[buttonName, expected] :
       {std::pair{"saveButton", ModalResponseOK}, {"cancelButton", ModalResponseCancel}}) {
    FormSheetController controller;
    // Neither expected code is -1 (they are 1 and 0), so this value means that no handler ran.
    ModalResponse received = -1;
    parent.beginSheet(controller.window(), [&](ModalResponse code) { received = code; });
    EXPECT_EQ(controller.window()->findChild<QLineEdit *>("nameField"), controller.form.nameField);
    QTest::mouseClick(controller.window()->findChild<QPushButton *>(buttonName), Qt::LeftButton);
    EXPECT_EQ(received, expected) << buttonName;
  }
}

TEST_F(WindowSheetTest, ReturnInAFieldPressesTheSheetsDefaultButtonOnlyWhenItIsEnabled) {
  AppWindow parent;
  parent.resize(600, 400);
  parent.makeKeyAndOrderFront();
  FormSheetController controller;
  ModalResponse received = -1;
  parent.beginSheet(controller.window(), [&](ModalResponse code) { received = code; });
  controller.form.saveButton->setDefault(true);
  controller.form.saveButton->setEnabled(false);
  // With the default button disabled, Return must neither click it nor end the sheet in some other
  // way.
  QTest::keyClick(controller.form.nameField, Qt::Key_Return);
  EXPECT_EQ(received, -1);
  EXPECT_EQ(parent.attachedSheet(), controller.window());
  controller.form.saveButton->setEnabled(true);
  // Qt reports the keypad's Enter as a different key from Return, so both have to reach the
  // default button.
  QTest::keyClick(controller.form.nameField, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(received, ModalResponseOK);
}

TEST_F(WindowSheetTest, ControllerDroppedWhileItsWindowClosesIsSafe) {
  auto controller = std::make_unique<WindowController>("MainWindow");
  QPointer<AppWindow> window = controller->window();
  window->makeKeyAndOrderFront();
  QObject owner;
  // Destroys the controller from inside performClose, while the window's own code is still on the
  // stack, so the window may only be deleted later.
  NotificationCenter::defaultCenter()->addObserver(&owner, WindowWillCloseNotification, window.data(),
                                                   [&](const Notification &) { controller.reset(); });
  window->performClose();
  EXPECT_FALSE(controller);
  QApplication::processEvents();
  // processEvents alone does not deliver deferred deletions requested outside a running event
  // loop, so they are sent explicitly before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(WindowSheetTest, ViewControllerFollowsItsView) {
  QPointer<QWidget> view;
  {
    ViewController controller("LibraryView");
    view = controller.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(ViewController::controllerOfView(view), &controller);
    EXPECT_EQ(controller.view(), view.data());
  }
  EXPECT_TRUE(view.isNull()); // a view never placed anywhere goes with its controller

  QWidget host;
  auto controller = std::make_unique<ViewController>("MovieAreaView");
  QWidget *placed = controller->view();
  // Giving the view a parent is what changes its fate: the first view, without one, was deleted
  // with its controller, while this one stays with the host.
  placed->setParent(&host);
  controller.reset();
  EXPECT_EQ(placed->parentWidget(), &host); // a placed view belongs to its window
  EXPECT_EQ(ViewController::controllerOfView(placed), nullptr);
}

TEST_F(WindowSheetTest, ModalWindowRunsUntilStoppedWithACode) {
  AppWindow modal;
  int depthInside = 0;
  // Set up before the modal run because runModalForWindow blocks; the timer fires inside its
  // nested loop, and the code 7 becomes the return value.
  QTimer::singleShot(20, [&] {
    depthInside = Dispatch::modalDepth();
    app.stopModalWithCode(7);
  });
  EXPECT_EQ(app.runModalForWindow(&modal), 7);
  EXPECT_GE(depthInside, 1);
  EXPECT_FALSE(modal.isVisible());
  EXPECT_EQ(Dispatch::modalDepth(), 0);
}

} // namespace
