// The real presenter: alerts as message boxes and panels as file dialogs, driven like a user would.
#include "platform/ui/DialogPresenter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "tests/platform/ui/support/UiTestResponders.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test gets its own application, a visible window and a presenter. The members are built in
// the order they are declared, and the application has to come first because no widget may exist
// without it. Destruction runs the other way round.
class DialogPresenterTest : public ::testing::Test {
protected:
  DialogPresenterTest() : app(quietApplicationOptions()) {
    window.resize(700, 500);
    window.makeKeyAndOrderFront();
  }

  // Dialogs are searched for among the children of the window, so a request must name it as its
  // sheetWindow. The loop may give up without finding one, which is why callers assert the result
  // before using it.
  template <class Dialog> Dialog *waitForDialog() {
    Dialog *found = nullptr;
    Dispatch::runEventLoopUntil([&] {
      found = window.findChild<Dialog *>();
      return found && found->isVisible();
    });
    return found;
  }

  Application app;
  AppWindow window;
  DialogPresenter presenter;
};

// The titles are given in order of importance: the first becomes the default button, and "Cancel"
// is the one Escape presses. The answer names the button by its place in that list, so the second
// title gives AlertSecondButtonReturn.
TEST_F(DialogPresenterTest, AlertButtonsAnswerInOrderAndTheCheckBoxComesBack) {
  AlertRequest request;
  request.messageText = "Failed to move Zembrix Data file";
  request.buttonTitles = {"Quit", "Show Zembrix Data File", "Cancel"};
  request.showsSuppressionButton = true;
  request.suppressionButtonTitle = "Do not show this message again";
  request.sheetWindow = &window;
  std::optional<AlertAnswer> answer;
  presenter.beginAlertSheet(request, [&](AlertAnswer a) { answer = a; });
  QMessageBox *box = waitForDialog<QMessageBox>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "Failed to move Zembrix Data file");
  EXPECT_EQ(box->defaultButton()->text(), "Quit");
  EXPECT_EQ(box->escapeButton()->text(), "Cancel");
  box->checkBox()->setChecked(true);
  QAbstractButton *second = nullptr;
  // The button is looked up by its text, so the test does not depend on the order in which the box
  // lists its buttons.
  for (QAbstractButton *button : box->buttons()) {
    if (button->text() == "Show Zembrix Data File") {
      second = button;
    }
  }
  ASSERT_TRUE(second);
  QTest::mouseClick(second, Qt::LeftButton);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->response, AlertSecondButtonReturn);
  EXPECT_TRUE(answer->suppressionOn);
}

TEST_F(DialogPresenterTest, OpenPanelChoosesFilesAndFoldersTogether) {
  QTemporaryDir folder;
  QFile(folder.filePath("swing.mov")).open(QIODevice::WriteOnly);
  QDir(folder.path()).mkdir("2019-03-07");
  PanelRequest request;
  request.canChooseFiles = true;
  request.canChooseDirectories = true;
  request.allowsMultipleSelection = true;
  request.directory = folder.path();
  request.sheetWindow = &window;
  std::optional<PanelAnswer> answer;
  presenter.beginPanelSheet(request, [&](PanelAnswer a) { answer = a; });
  QFileDialog *dialog = waitForDialog<QFileDialog>();
  ASSERT_TRUE(dialog);
  // "listView" is the object name inside Qt's own file dialog. A native dialog of the desktop
  // would have no such child.
  auto *list = dialog->findChild<QAbstractItemView *>("listView");
  ASSERT_TRUE(list);
  // The file model reads the folder in the background. Selecting before both entries are there
  // would leave one out.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return list->model()->rowCount(list->rootIndex()) == 2; }));
  list->selectAll();
  // QFileDialog makes accept() protected, so it is called by name through the meta-object.
  QMetaObject::invokeMethod(dialog, "accept"); // the Open button
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->response, ModalResponseOK);
  QStringList chosen;
  for (const QUrl &url : answer->urls) {
    chosen << url.toLocalFile();
  }
  // The order of the selection is not part of the promise. Sorted, the folder comes first because
  // digits sort before letters.
  chosen.sort();
  EXPECT_EQ(chosen, (QStringList{folder.filePath("2019-03-07"), folder.filePath("swing.mov")}));
}

TEST_F(DialogPresenterTest, PanelsStartInTheirFolderOrInTheHomeNeverInTheWorkingFolder) {
  QTemporaryDir folder;
  const QString home = QDir::homePath();
  // If the tests ran in the home folder, a panel starting in the working folder would look
  // correct.
  ASSERT_NE(QDir::currentPath(), home);
  const struct {
    QString directory;
    QString start;
  } cases[] = {{folder.path(), folder.path()}, {{}, home}, {folder.filePath("missing"), home}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.directory.toStdString());
    PanelRequest request;
    request.kind = PanelRequest::Kind::Save;
    request.directory = c.directory;
    request.sheetWindow = &window;
    std::optional<PanelAnswer> answer;
    presenter.beginPanelSheet(request, [&](PanelAnswer a) { answer = a; });
    QPointer<QFileDialog> dialog = waitForDialog<QFileDialog>();
    ASSERT_TRUE(dialog);
    // Canonical paths resolve symbolic links, so two spellings of the same folder compare equal.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.start).canonicalPath());
    dialog->reject();
    // The QPointer turns null when the dialog is deleted. Waiting for that keeps the next pass
    // from finding this dialog instead of its own.
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.has_value() && !dialog; }));
    EXPECT_EQ(answer->response, ModalResponseCancel);
  }
}

// Each extension is listed in lower and upper case, so "mov" also matches SWING.MOV. An empty list
// gives no filters at all, not even the one for all files.
TEST_F(DialogPresenterTest, NameFiltersListTheAllowedExtensions) {
  EXPECT_EQ(DialogPresenter::nameFilters({"mov", "mp4"}),
            (QStringList{"Supported Files (*.mov *.MOV *.mp4 *.MP4)", "All Files (*)"}));
  EXPECT_TRUE(DialogPresenter::nameFilters({}).isEmpty());
}

} // namespace
