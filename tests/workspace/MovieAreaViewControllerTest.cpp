// The workspace controller as the main window uses it: its layout's outlets, its start state, the
// record toolbar item it is handed, and the window lock that follows its recording state.
#include "workspace/MovieAreaViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ToolbarItem.h"
#include "shell/window/MainWindowController.h"
#include "tests/support/DesktopDoubles.h"

#include <QFontMetricsF>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Made with no main window around it, so what is checked here comes from the controller's own
// layout and its initial values.
TEST(MovieAreaViewController, LoadsItsLayoutWithTheOutletsAndStartsWithNoActivePlayer) {
  MovieAreaViewController controller;
  EXPECT_TRUE(controller.isViewLoaded());
  EXPECT_EQ(controller.nibName(), QStringLiteral("MovieAreaView"));
  // A braced list in a range-for needs a single element type, so the split view is cast to QWidget
  // to match the other outlets.
  for (QWidget *outlet : {static_cast<QWidget *>(controller.movieSplitView()), controller.toolbarContainer(),
                          controller.toolPicker(), controller.thicknessPicker(), controller.colorPicker(),
                          controller.customColorPicker()}) {
    ASSERT_NE(outlet, nullptr);
    EXPECT_TRUE(controller.view()->isAncestorOf(outlet));
  }
  EXPECT_TRUE(controller.movieSplitView()->isAncestorOf(controller.moviePlayerLeftView()));
  EXPECT_TRUE(controller.movieSplitView()->isAncestorOf(controller.moviePlayerRightView()));
  ASSERT_NE(controller.recordingTimeLabel(), nullptr);
  EXPECT_TRUE(controller.toolbarContainer()->isAncestorOf(controller.recordingTimeLabel()));
  // The recording time in the small semibold font whose digits are all equally wide.
  const QFont timeFont = controller.recordingTimeLabel()->font();
  EXPECT_EQ(timeFont.pixelSize(), 11);
  EXPECT_EQ(timeFont.weight(), QFont::DemiBold);
  const QFontMetricsF metrics(timeFont);
  // Nine digits are each compared with 0, which makes all ten equally wide, so a running time does
  // not shift sideways as its digits change.
  for (const QChar digit : QStringLiteral("123456789")) {
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('0')))
        << digit.toLatin1();
  }
  EXPECT_EQ(controller.activePlayer(), static_cast<qint32>(ActivePlayer::ActivePlayerNone));
  EXPECT_EQ(controller.preLockPlayer(), 0);
  EXPECT_FALSE(controller.screenRecordingInProgress());
}

TEST(MovieAreaViewController, GetsTheRecordItemAndLocksTheWindowWhileRecording) {
  // Registration comes before the window controller is built; the cast below then finds this
  // controller type behind the window's movie area.
  MovieAreaViewController::registerWithMainWindow();
  MainWindowController windowController;
  AppWindow *window = windowController.window();
  auto *movieArea = qobject_cast<MovieAreaViewController *>(windowController.movieAreaViewController());
  ASSERT_NE(movieArea, nullptr);
  EXPECT_EQ(movieArea->view()->parentWidget(), windowController.movieAreaView());
  EXPECT_EQ(movieArea->screenRecorderToolbarItem(), windowController.recordToolbarItem());
  // An action that the library does not handle goes on to the movie area, its next link in the
  // responder chain.
  EXPECT_EQ(windowController.libraryViewController()->nextResponder(), movieArea);

  window->resize(1000, 700);
  const QSize bigger(1400, 900);
  // Unlocked, the window accepts the proposed size as it stands.
  EXPECT_EQ(windowController.windowWillResize(window, bigger), bigger);
  EXPECT_TRUE(windowController.windowShouldZoom(window, QRect(QPoint(), bigger)));
  movieArea->setScreenRecordingInProgress(true);
  // The sizes are asked for again after both the flag and this call, so the test fixes the effect
  // of the pair, not which of the two locks the window.
  windowController.enableShowHideMenuItem(QVariant(false));
  // Locked, the answer is the current 1000 x 700 instead of the proposed 1400 x 900, so a resize
  // leaves the window as it is.
  EXPECT_EQ(windowController.windowWillResize(window, bigger), QSize(1000, 700));
  EXPECT_FALSE(windowController.windowShouldZoom(window, QRect(QPoint(), bigger)));
  movieArea->setScreenRecordingInProgress(false);
  windowController.enableShowHideMenuItem(QVariant(true));
  EXPECT_EQ(windowController.windowWillResize(window, bigger), bigger);
}

TEST(MovieAreaViewController, MoreInformationOnAnUnplayableVideoSaysWhenNoBrowserOpensThePage) {
  const QString address = "https://example.com/formats";
  UserDefaults::standardUserDefaults()->setString(address, "UnsupportedVideoFormatInformationURL");
  MovieAreaViewController controller;
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "opens" : "fails");
    ScriptedPresenter presenter;
    PresenterScope scope(&presenter);
    OpeningDesktop desktop;
    DesktopScope desktopScope(&desktop);
    desktop.opens = opens;
    // The answer is queued before the alert is presented, and the second button is "More
    // Information…".
    presenter.answerAlert(AlertSecondButtonReturn);
    controller.presentAlertForUnplayableVideo(nullptr);
    // The address is recorded in both cases: a failed opening is still an attempt, and the second
    // alert follows it.
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(address)});
    // The null argument supplies no title, which leaves the quotes in the heading empty.
    QList<QStringList> expected{
        {"Cannot Play \"\"",
         QString::fromUtf8("Zembrix does not support this video format.\n\nClick \"More "
                           "Information…\" to find out which formats Zembrix can play."),
         "OK", QString::fromUtf8("More Information…")}};
    if (!opens) {
      expected << QStringList{"Unable to visit " + address,
                              "It was not possible to launch a web browser at this time.", "OK"};
    }
    EXPECT_EQ(alertTexts(presenter), expected);
  }
  // The standard defaults are shared with other tests. The checks above are all EXPECTs, so a
  // failed one still reaches this removal.
  UserDefaults::standardUserDefaults()->removeObjectForKey("UnsupportedVideoFormatInformationURL");
}

} // namespace
