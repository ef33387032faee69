// Where windows go: the saved frame comes back as it was (with decorations and without), resizing
// keeps the top-left corner, the button lock leaves the window in place, centring, and what a close
// request does to a sheet.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "tests/support/QuietApplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the window system sends for the title bar's close button or a compositor's close request.
void closeRequest(QWidget &window) {
  QCloseEvent event;
  QSpontaneKeyEvent::setSpontaneous(&event);
  QApplication::instance()->notify(&window, &event); // sendEvent would make it a non-spontaneous one
}

QString text(const QRect &r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

class WindowPlacementTest : public ::testing::Test {
protected:
  WindowPlacementTest() : app(quietApplicationOptions()) {}
  ~WindowPlacementTest() override { QApplication::processEvents(); }

  // Shows the window and waits until the platform has framed it.
  static void showFramed(AppWindow &window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
  }

  QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  Application app;
};

// The offscreen platform draws a 2-pixel frame around a window, like a window manager; a frameless
// window has none, like a session without one. Three launches in a row each find the content where the
// last one left it, also where the frame touches the screen's corner.
TEST_F(WindowPlacementTest, SavedFrameComesBackUnmovedAtEveryLaunch) {
  struct Case {
    const char *name;
    bool frameless;
    QPoint offset; // of the content from the available area's top-left
  };
  const Case cases[] = {
      {"decorated, mid-screen", false, {120, 90}},
      {"decorated, frame in the corner", false, {2, 2}},
      {"frameless, mid-screen", true, {120, 90}},
      {"frameless, in the corner", true, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QStringLiteral("Placement %1").arg(c.name);
    UserDefaults::standardUserDefaults()->removeObjectForKey(AppWindow::frameDefaultsKey(name));
    const QRect content(available().topLeft() + c.offset, QSize(420, 300));
    {
      AppWindow first;
      if (c.frameless) {
        first.setWindowFlag(Qt::FramelessWindowHint);
      }
      ASSERT_TRUE(first.setFrameAutosaveName(name));
      first.setGeometry(content);
      showFramed(first);
      ASSERT_EQ(text(first.geometry()), text(content));
      first.close(); // saves
    }
    for (int launch = 1; launch <= 3; ++launch) {
      SCOPED_TRACE(launch);
      AppWindow window;
      if (c.frameless) {
        window.setWindowFlag(Qt::FramelessWindowHint);
      }
      ASSERT_TRUE(window.setFrameAutosaveName(name));
      EXPECT_EQ(text(window.geometry()), text(content));
      showFramed(window);
      EXPECT_EQ(text(window.geometry()), text(content));
      EXPECT_TRUE(available().contains(window.frameGeometry())) << qPrintable(text(window.frameGeometry()));
      window.close();
    }
  }
}

// A new size keeps the left and top edges (the step windows of a session grow and shrink so), and
// showing or hiding the minimise and zoom buttons, as the recording lock does, moves nothing.
TEST_F(WindowPlacementTest, ResizingAndTheButtonLockKeepThePlace) {
  AppWindow window;
  const QRect content(available().topLeft() + QPoint(150, 100), QSize(460, 200));
  window.setGeometry(content);
  showFramed(window);
  const QRect frame = window.frameGeometry();

  for (const QSize size : {QSize(520, 380), QSize(460, 160), QSize(460, 200)}) {
    window.setContentSizeKeepingTopLeft(size);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == size; }));
    EXPECT_EQ(window.geometry().topLeft(), content.topLeft()) << size.width() << "x" << size.height();
  }

  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    window.setMiniaturizeAndZoomButtonsShown(shown);
    QApplication::processEvents();
    EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint), shown);
    EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint), shown);
    EXPECT_EQ(window.windowHandle()->flags().testFlag(Qt::WindowMinimizeButtonHint), shown);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(text(window.geometry()), text(content));
    EXPECT_EQ(text(window.frameGeometry()), text(frame));
  }

  // Before the window is shown the lock leaves the place it was given too.
  AppWindow hidden;
  hidden.setGeometry(content);
  hidden.setMiniaturizeAndZoomButtonsShown(false);
  showFramed(hidden);
  EXPECT_EQ(text(hidden.geometry()), text(content));
}

TEST_F(WindowPlacementTest, CenteredWindowsFrameLiesInTheMiddleOfTheScreen) {
  AppWindow window;
  window.resize(460, 200);
  window.center();
  showFramed(window);
  const QRect frame = window.frameGeometry();
  EXPECT_LE(std::abs(frame.center().x() - available().center().x()), 1) << qPrintable(text(frame));
  // The title bar is known only once the window is framed: before, a usual one is allowed for.
  EXPECT_LE(std::abs(frame.center().y() - available().center().y()), 16) << qPrintable(text(frame));
}

// A close request from the window system (its close button, the compositor's close) does what the
// sheet's Escape does, else presses its Cancel or Close button; a sheet without one stays.
TEST_F(WindowPlacementTest, CloseRequestOnASheetActsAsItsCancel) {
  enum class Way { EscapeButton, EscapeShortcut, NamedButton, None };
  struct Case {
    const char *name;
    Way way;
  };
  const Case cases[] = {
      {"button bound to Escape", Way::EscapeButton},
      {"Escape shortcut", Way::EscapeShortcut},
      {"Close button by name", Way::NamedButton},
      {"no way to cancel", Way::None},
  };
  AppWindow parent;
  parent.resize(600, 400);
  showFramed(parent);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AppWindow sheet;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *done = new QPushButton("Done");
    done->setDefault(true);
    layout->addWidget(done);
    sheet.setContentView(content);
    QObject::connect(done, &QPushButton::clicked, &sheet, [&] { sheet.endAsSheet(ModalResponseOK); });
    const auto cancel = [&] { sheet.endAsSheet(ModalResponseCancel); };
    if (c.way == Way::EscapeButton) {
      auto *button = new QPushButton("Cancel");
      button->setShortcut(QKeySequence(Qt::Key_Escape));
      layout->addWidget(button);
      QObject::connect(button, &QPushButton::clicked, &sheet, cancel);
    } else if (c.way == Way::EscapeShortcut) {
      QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), content), &QShortcut::activated, &sheet,
                       cancel);
    } else if (c.way == Way::NamedButton) {
      auto *button = new QPushButton("Close");
      button->setObjectName("closeButton");
      layout->addWidget(button);
      QObject::connect(button, &QPushButton::clicked, &sheet, cancel);
    }
    std::optional<ModalResponse> ended;
    parent.beginSheet(&sheet, [&](ModalResponse code) { ended = code; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(sheet.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(sheet.windowHandle()->transientParent(), parent.windowHandle());

    closeRequest(sheet);
    if (c.way == Way::None) {
      QApplication::processEvents();
      QApplication::processEvents();
      EXPECT_FALSE(ended.has_value());
      EXPECT_TRUE(sheet.isVisible());
      EXPECT_EQ(parent.attachedSheet(), &sheet);
      parent.endSheet(&sheet, ModalResponseStop);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }));
      EXPECT_EQ(*ended, ModalResponseCancel);
      EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_EQ(parent.attachedSheet(), nullptr);
  }
}

} // namespace
