// Alerts, panels and the error presentation through a scripted presenter.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/SavePanel.h"
#include "platform/ui/ScriptedPresenter.h"
#include "tests/platform/ui/support/UiTestResponders.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Answers are queued on the presenter before a dialog is run, and what was asked is read back from
// it afterwards. The member order matters: scope holds a pointer to presenter, so it is built
// after it and destroyed before it.
class AlertPresenterTest : public ::testing::Test {
protected:
  AlertPresenterTest() : app(quietApplicationOptions()), scope(&presenter) {}

  Application app;
  ScriptedPresenter presenter;
  PresenterScope scope;
};

TEST_F(AlertPresenterTest, EachButtonAnswersItsPositionAndTheRequestIsRecorded) {
  const ModalResponse answers[] = {AlertFirstButtonReturn, AlertSecondButtonReturn, AlertThirdButtonReturn};
  for (const ModalResponse answer : answers) {
    // Drops the previous round's record; the check for exactly one shown alert depends on it.
    presenter.clear();
    presenter.answerAlert(answer);
    Alert alert;
    alert.setMessageText("Uh oh! Incompatible QuickTime Plugin Found!");
    alert.setInformativeText("Please remove the plugin.");
    alert.setAlertStyle(AlertStyle::Critical);
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Show in Finder");
    alert.addButtonWithTitle("Later");
    // The response follows from the button's position, not its title: here the second answer
    // stands for "Show in Finder", the third for "Later".
    EXPECT_EQ(alert.runModal(), answer);
    ASSERT_EQ(presenter.shownAlerts().size(), 1);
    const AlertRequest shown = presenter.shownAlerts().first();
    EXPECT_EQ(shown.messageText, "Uh oh! Incompatible QuickTime Plugin Found!");
    EXPECT_EQ(shown.informativeText, "Please remove the plugin.");
    EXPECT_EQ(shown.buttonTitles, (QStringList{"OK", "Show in Finder", "Later"}));
    EXPECT_EQ(shown.style, AlertStyle::Critical);
    EXPECT_FALSE(presenter.shown().first().asSheet);
  }
  // Counts requests that found no queued answer; the next test provokes one.
  EXPECT_EQ(presenter.unscriptedCount(), 0);
}

TEST_F(AlertPresenterTest, AlertWithoutButtonsGetsOkAndUnscriptedAnswersTheFirst) {
  Alert alert;
  alert.setMessageText("Database Upgraded");
  // Nothing was queued, so the presenter falls back to the first button and counts the request as
  // unscripted.
  EXPECT_EQ(alert.runModal(), AlertFirstButtonReturn);
  EXPECT_EQ(presenter.shownAlerts().first().buttonTitles, QStringList{"OK"});
  EXPECT_EQ(presenter.unscriptedCount(), 1);
}

TEST_F(AlertPresenterTest, SuppressionCheckBoxStateComesBack) {
  // The second argument is the state of the check box as the user would leave it; the alert must
  // hand it on after runModal.
  presenter.answerAlert(AlertFirstButtonReturn, true);
  Alert alert;
  alert.setMessageText("Warning");
  alert.setShowsSuppressionButton(true);
  alert.runModal();
  EXPECT_TRUE(alert.suppressionButtonState());
  EXPECT_TRUE(presenter.shownAlerts().first().showsSuppressionButton);
  // The test sets no title for the check box, so a default one must have been filled in.
  EXPECT_FALSE(presenter.shownAlerts().first().suppressionButtonTitle.isEmpty());
}

TEST_F(AlertPresenterTest, DeferredCallWaitsWhileAnAlertIsUp) {
  bool ran = false;
  // Starts as true so that the test fails if the callback below is not run at all.
  bool ranWhileShown = true;
  int depthWhileShown = 0;
  Dispatch::performInDefaultMode([&] { ran = true; });
  // The callback runs while the alert counts as shown. It turns the event loop for 50 ms, which
  // gives the deferred call every chance to run too early.
  presenter.answerAlert(AlertFirstButtonReturn, false, [&] {
    depthWhileShown = Dispatch::modalDepth();
    Dispatch::runEventLoopFor(50);
    ranWhileShown = ran;
  });
  Alert alert;
  alert.setMessageText("Are you sure?");
  alert.runModal();
  EXPECT_GE(depthWhileShown, 1);
  EXPECT_FALSE(ranWhileShown);
  EXPECT_EQ(Dispatch::modalDepth(), 0);
  // With the alert gone, the held call must still come through; it is postponed, not dropped.
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return ran; }, 2000));
}

TEST_F(AlertPresenterTest, DeferredCallWaitsWhileAMenuIsOpen) {
  bool ran = false;
  Menu menu("Context");
  menu.addItemWithTitle("Edit", "edit:", {});
  // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
  menu.qmenu()->popup(QPoint(5, 5));
  QApplication::processEvents();
  EXPECT_EQ(Dispatch::modalDepth(), 1);
  Dispatch::performInDefaultMode([&] { ran = true; });
  Dispatch::runEventLoopFor(50);
  EXPECT_FALSE(ran);
  // Hiding the menu must lower the modal depth right away, without a turn of the event loop; the
  // deferred call then runs in the next turns.
  menu.qmenu()->hide();
  EXPECT_EQ(Dispatch::modalDepth(), 0);
  EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return ran; }, 2000));
}

TEST_F(AlertPresenterTest, SheetAlertAnswersAfterBeginReturns) {
  AppWindow window;
  window.show();
  presenter.answerAlert(AlertSecondButtonReturn);
  Alert alert;
  alert.setMessageText("Delete?");
  alert.addButtonWithTitle("Delete");
  alert.addButtonWithTitle("Cancel");
  ModalResponse response = 0;
  bool answered = false;
  // The handler writes to local variables by reference, so the test has to wait for it below
  // before it returns.
  alert.beginSheetModalForWindow(&window, [&](ModalResponse r) {
    response = r;
    answered = true;
  });
  // Although the answer is already queued, the handler may not run inside the begin call; callers
  // can rely on their own code after it running first.
  EXPECT_FALSE(answered);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answered; }, 2000));
  EXPECT_EQ(response, AlertSecondButtonReturn);
  ASSERT_EQ(presenter.shown().size(), 1);
  EXPECT_TRUE(presenter.shown().first().asSheet);
  EXPECT_EQ(presenter.shownAlerts().first().sheetWindow, &window);
}

TEST_F(AlertPresenterTest, ErrorPresentationShowsDescriptionAndSuggestion) {
  const Error error("NSCocoaErrorDomain", 134110,
                    {{ErrorLocalizedDescriptionKey, "The store could not be saved."},
                     {ErrorLocalizedRecoverySuggestionKey, "Check the disk and try again."}});
  PlainResponder responder;
  EXPECT_FALSE(responder.presentError(error)); // reaches the application at the end of the chain
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_EQ(presenter.shownAlerts().first().messageText, "The store could not be saved.");
  EXPECT_EQ(presenter.shownAlerts().first().informativeText, "Check the disk and try again.");
  // The error carries no titles for recovery options, so the alert gets the single default button.
  EXPECT_EQ(presenter.shownAlerts().first().buttonTitles, QStringList{"OK"});
}

TEST_F(AlertPresenterTest, OpenPanelReturnsTheScriptedFiles) {
  const QList<QUrl> chosen{QUrl::fromLocalFile("/tmp/a.mov"), QUrl::fromLocalFile("/tmp/b.mov")};
  // Answers are used up in the order they were queued: the first run gets the two files, the
  // second is cancelled.
  presenter.answerPanel(ModalResponseOK, chosen);
  presenter.answerPanel(ModalResponseCancel);
  OpenPanel panel;
  panel.setCanChooseDirectories(true);
  panel.setAllowsMultipleSelection(true);
  // Types are normalised before they reach the presenter: ".MOV" loses its dot and capitals and
  // then equals "mov", so three entries become two.
  panel.setAllowedFileTypes({".MOV", "mp4", "mov"});
  EXPECT_EQ(panel.runModal(), ModalResponseOK);
  EXPECT_EQ(panel.URLs(), chosen);
  const PanelRequest shown = presenter.shownPanels().first();
  EXPECT_EQ(shown.kind, PanelRequest::Kind::Open);
  EXPECT_TRUE(shown.canChooseDirectories);
  EXPECT_TRUE(shown.allowsMultipleSelection);
  EXPECT_EQ(shown.allowedFileTypes, (QStringList{"mov", "mp4"}));

  // The same panel is run again on purpose: a cancelled run must not leave the files of the
  // previous one behind.
  EXPECT_EQ(panel.runModal(), ModalResponseCancel);
  EXPECT_TRUE(panel.URLs().isEmpty());
}

TEST_F(AlertPresenterTest, SavePanelKeepsAnAllowedExtension) {
  struct Case {
    QString chosen;
    QString expected;
  };
  // A name without an extension gets ".jpg". "shot.JPG" already matches, as case does not count,
  // and keeps its spelling. "shot.png" has an extension that is not allowed, so ".jpg" is appended
  // and the chosen name is not cut.
  const Case cases[] = {
      {"/tmp/Zembrix Image Export", "/tmp/Zembrix Image Export.jpg"},
      {"/tmp/shot.JPG", "/tmp/shot.JPG"},
      {"/tmp/shot.png", "/tmp/shot.png.jpg"},
  };
  for (const Case &c : cases) {
    presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(c.chosen)});
    SavePanel panel;
    panel.setAllowedFileTypes({"jpg"});
    panel.setNameFieldStringValue("Zembrix Image Export.jpg");
    EXPECT_EQ(panel.runModal(), ModalResponseOK);
    EXPECT_EQ(panel.URL().toLocalFile(), c.expected);
  }
  // The presenter is not cleared between the cases, so this looks at the request of the first one.
  EXPECT_EQ(presenter.shownPanels().first().nameFieldStringValue, "Zembrix Image Export.jpg");
  EXPECT_EQ(presenter.shownPanels().first().kind, PanelRequest::Kind::Save);
}

TEST_F(AlertPresenterTest, PanelAsSheetAnswersThroughItsHandler) {
  AppWindow window;
  window.show();
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile("/tmp/clip.mov")});
  OpenPanel panel;
  // A value that neither expected response has, so the wait below can tell "not answered yet" from
  // an answer.
  ModalResponse response = -1;
  panel.beginSheetModalForWindow(&window, [&](ModalResponse r) { response = r; });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return response != -1; }, 2000));
  EXPECT_EQ(response, ModalResponseOK);
  EXPECT_EQ(panel.URL().toLocalFile(), "/tmp/clip.mov");
}

} // namespace
