// The library sidebar's controller as the main window uses it: its layout's outlets, its place in the
// library pane and in the responder chain.
#include "library/LibraryViewController.h"
#include "library/BRVSourceList.h"
#include "platform/ui/Application.h"
#include "platform/ui/SearchField.h"
#include "shell/window/MainWindowController.h"
#include "tests/support/QuietApplication.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the library sidebar's controller by itself and then inside the main window. Alone, it
// must load its layout and connect the list, scroll view and search field, each nested in its
// proper area. In the window, it must sit in the library pane and in the responder chain, so that
// an action sent without a target from the search field reaches it.
TEST(LibraryViewController, LoadsItsLayoutWithTheOutlets) {
  LibraryViewController controller;
  ASSERT_NE(controller.view(), nullptr);
  EXPECT_EQ(controller.nibName(), QStringLiteral("LibraryView"));
  ASSERT_NE(controller.libraryList(), nullptr);
  ASSERT_NE(controller.searchField(), nullptr);
  EXPECT_TRUE(controller.view()->isAncestorOf(controller.libraryList()));
  EXPECT_TRUE(controller.scrollView()->isAncestorOf(controller.libraryList()));
  EXPECT_TRUE(controller.librarySearchArea()->isAncestorOf(controller.searchField()));
}

TEST(LibraryViewController, SitsInTheLibraryPaneAndReceivesNilTargetedActionsFromItsSearchField) {
  Application application(quietApplicationOptions());
  // The registration has to come before the window controller is built, because the library
  // controller is expected in its pane right afterwards.
  LibraryViewController::registerWithMainWindow();

  MainWindowController windowController;
  AppWindow *window = windowController.window();
  auto *library = qobject_cast<LibraryViewController *>(windowController.libraryViewController());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->view()->parentWidget(), windowController.libraryView());
  // The chain runs from the window controller to the library and on to the movie area.
  EXPECT_EQ(windowController.nextResponder(), library);
  EXPECT_EQ(library->nextResponder(), windowController.movieAreaViewController());

  window->resize(1100, 700);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // An action without a target starts at the first responder, so the focus must be in the search
  // field first.
  window->makeFirstResponder(library->searchField());
  int received = 0;
  // The handler is registered on the library alone, so the count rises if the action got that far.
  library->registerAction(QStringLiteral("selectSearchField:"), [&](const ActionSender &) { ++received; });
  EXPECT_TRUE(application.sendAction(QStringLiteral("selectSearchField:")));
  EXPECT_EQ(received, 1);
  window->close();
}

} // namespace
