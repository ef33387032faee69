// The watermark editor: drops onto its thumbnail, the open panel (an alert when the image cannot be
// used), the corner buttons, and controls that follow the model.
#include "workspace/WatermarkEditorViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVAppWorkspace.h"
#include "tests/support/PngBytes.h"
#include "workspace/WatermarkModel.h"

#include <QCheckBox>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class WatermarkEditorTest : public ::testing::Test {
protected:
  // The defaults are written before the model is made, because the model takes its settings from
  // them when constructed. The library path points into the temporary folder, so stored images
  // land there.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    UserDefaults::standardUserDefaults()->setString(folder.path() + "/library", BundlePathUserDefault);
    UserDefaults::standardUserDefaults()->setInteger(3, WatermarkUserDefaults::location());
    model = std::make_unique<WatermarkModel>();
    editor = std::make_unique<WatermarkEditorViewController>("WatermarkEditor", nullptr, model.get());
    ASSERT_NE(editor->view(), nullptr);
  }
  void TearDown() override {
    // The editor was given a plain pointer to the model, so it goes first. The library path is
    // removed because the defaults are shared across tests and the folder disappears with this
    // fixture.
    editor.reset();
    UserDefaults::standardUserDefaults()->removeObjectForKey(BundlePathUserDefault);
  }

  // The format is passed to save() explicitly, so the extension in the name has no say. That
  // allows a file whose name and content disagree.
  QString writeImageFile(const QString &name, QSize size, const char *format) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 40));
    const QString path = folder.path() + "/" + name;
    EXPECT_TRUE(image.save(path, format));
    return path;
  }
  QString writeTextFile(const QString &name) {
    const QString path = folder.path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is closed when it goes out of scope, which flushes the text before a caller opens
    // the returned path.
    f.write("just text");
    return path;
  }
  static QByteArray pngData(QSize size) {
    return test_images::pngBytes(size, Qt::blue, QImage::Format_ARGB32);
  }
  // What the thumbnail answers to a drag of `data`, and whether dropping it there works.
  std::pair<Qt::DropAction, bool> drag(QMimeData &data,
                                       Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction) {
    DropDelegateImageView *thumbnail = editor->watermarkThumbnail();
    const DraggingInfo info{&data, allowed};
    const Qt::DropAction entered = thumbnail->draggingEntered(info);
    // Follows the sequence of a real drag: an ignored drag is not dropped at all and reports false
    // through the short circuit.
    const bool dropped = entered != Qt::IgnoreAction && thumbnail->dropDragging(info);
    return {entered, dropped};
  }

  QTemporaryDir folder;
  std::unique_ptr<WatermarkModel> model;
  std::unique_ptr<WatermarkEditorViewController> editor;
};

TEST_F(WatermarkEditorTest, DropsOfImagesAreCopiedAndStoredOthersRefused) {
  // The size is that of the image held after the case, not of the one offered. All cases run on
  // the same model and editor, so a refused row repeats the size of the last accepted one and
  // their order matters.
  struct Case {
    const char *name;
    std::function<void(QMimeData &)> fill;
    Qt::DropActions allowed;
    Qt::DropAction entered;
    bool stored;
    QSize size;
  };
  const QString png = writeImageFile("logo.png", {300, 100}, "PNG");
  // Named like text, but its content is an image.
  const QString misnamed = writeImageFile("logo.txt", {120, 60}, "PNG");
  // The reverse of the misnamed image: an image extension over plain text. Together they show that
  // content decides, not the name.
  const QString text = writeTextFile("notes.png");
  const Case cases[] = {
      {"image file",
       [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(png)}); },
       Qt::CopyAction | Qt::MoveAction,
       Qt::CopyAction,
       true,
       {300, 100}},
      {"image content under another name",
       [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(misnamed)}); },
       Qt::CopyAction,
       Qt::CopyAction,
       true,
       {120, 60}},
      {"text file",
       [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(text)}); },
       Qt::CopyAction,
       Qt::IgnoreAction,
       false,
       {120, 60}},
      {"PNG data",
       [&](QMimeData &d) {
         // Carries encoded image bytes without any file, the other form in which a drag can
         // deliver a picture.
         d.setData("image/png", pngData({64, 32}));
       },
       Qt::CopyAction,
       Qt::CopyAction,
       true,
       {64, 32}},
      {"move only",
       [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(png)}); },
       Qt::MoveAction | Qt::LinkAction,
       Qt::IgnoreAction,
       false,
       {64, 32}},
      {"a web address",
       [&](QMimeData &d) { d.setUrls({QUrl("https://example.com/logo.png")}); },
       Qt::CopyAction,
       Qt::IgnoreAction,
       false,
       {64, 32}},
      {"nothing", [&](QMimeData &) {}, Qt::CopyAction, Qt::IgnoreAction, false, {64, 32}},
  };
  for (const Case &c : cases) {
    // Made anew for each case, so no format or address from an earlier drag can make a later one
    // acceptable.
    QMimeData data;
    c.fill(data);
    const auto [entered, dropped] = drag(data, c.allowed);
    EXPECT_EQ(entered, c.entered) << c.name;
    EXPECT_EQ(dropped, c.stored) << c.name;
    EXPECT_EQ(model->currentWatermarkImage().size(), c.size) << c.name;
    // Model and thumbnail are checked separately, because a refused drop must leave both alone and
    // an accepted one must reach both.
    EXPECT_EQ(editor->watermarkThumbnail()->image().size(), c.size) << c.name;
  }
  // Nothing here switched the watermark on explicitly; storing an image did.
  EXPECT_TRUE(model->showWatermark());
}

// Both sources are valid images, and their sizes tell which one was used: 300 x 100 from the file,
// 10 x 10 from the data.
TEST_F(WatermarkEditorTest, AFileIsTakenBeforeTheImageDataOfTheSameDrag) {
  const QString png = writeImageFile("logo.png", {300, 100}, "PNG");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(png)});
  data.setData("image/png", pngData({10, 10}));
  EXPECT_EQ(drag(data), std::make_pair(Qt::CopyAction, true));
  EXPECT_EQ(model->currentWatermarkImage().size(), QSize(300, 100));
}

TEST_F(WatermarkEditorTest, TheOpenPanelStoresTheChosenImageAndSaysWhenItCannot) {
  ScriptedPresenter presenter;
  PresenterScope scope(&presenter);
  AppWindow window;
  window.resize(800, 600);
  window.show();
  editor->presentAsSheetOfWindow(&window);
  ASSERT_TRUE(editor->sheetWindow()->isSheet());

  // The answer is queued before the click, so it is ready when the panel asks for it.
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(writeImageFile("a.png", {200, 200}, "PNG"))});
  editor->chooseImageButton()->click();
  // The click returns before the choice has necessarily been handled, hence the wait on the model
  // instead of a direct check. It is an assertion because later steps compare against this image.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->currentWatermarkImage().isNull(); }));
  ASSERT_EQ(presenter.shownPanels().size(), 1);
  EXPECT_FALSE(presenter.shownPanels()[0].canChooseDirectories);
  EXPECT_FALSE(presenter.shownPanels()[0].allowsMultipleSelection);
  EXPECT_TRUE(presenter.shownPanels()[0].allowedFileTypes.contains("png"));
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  // The name ends in png although the content is text, so the extension alone gives no reason to
  // turn it down and the failure shows only when the file is read.
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(writeTextFile("b.png"))});
  editor->chooseImageButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.shownAlerts().size() == 1; }));
  // The alert is the only effect of the failed choice: model and thumbnail keep the 200 x 200
  // image from before.
  EXPECT_EQ(model->currentWatermarkImage().size(), QSize(200, 200));
  EXPECT_EQ(editor->watermarkThumbnail()->image().size(), QSize(200, 200));

  presenter.answerPanel(ModalResponseCancel);
  editor->chooseImageButton()->click();
  // Cancelling leaves no visible trace to wait for, so the wait is for the answer to be consumed.
  // Handling pending events afterwards gives an unwanted alert the chance to appear before the
  // count is checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.pendingAnswerCount() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(presenter.shownAlerts().size(), 1);

  editor->doneButton()->click();
  EXPECT_FALSE(editor->sheetWindow()->isSheet());
  EXPECT_FALSE(editor->sheetWindow()->isVisible());
}

TEST_F(WatermarkEditorTest, TheSharedEditorOnceShownIsGoneWhenTheEventLoopEnds) {
  // Left to the application object's destructor, its sheet window was taken apart after the widgets'
  // machinery and the quit crashed.
  AppWindow window;
  window.resize(800, 600);
  window.show();
  // Guarded pointers are used for the controller and its sheet window because they turn null when
  // the object is destroyed, which is exactly what is checked after the loop.
  QPointer<WatermarkEditorViewController> shared = WatermarkEditorViewController::viewController();
  shared->presentAsSheetOfWindow(&window);
  QPointer<AppWindow> sheet = shared->sheetWindow();
  ASSERT_TRUE(sheet && sheet->isSheet());
  shared->doneButton()->click();

  // The quit is posted instead of called, as quitting before exec() has started would have no
  // effect. The zero timer fires once the loop runs and ends it at once.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_TRUE(shared.isNull());
  EXPECT_TRUE(sheet.isNull());
  // A later use makes a new one.
  EXPECT_NE(WatermarkEditorViewController::viewController(), nullptr);
  // Removed by hand, since this test runs no further event loop whose end could do it.
  delete WatermarkEditorViewController::viewController();
}

TEST_F(WatermarkEditorTest, CornerButtonsSetTheLocationAndControlsFollowTheModel) {
  // The fixture stored location 3, which the editor shows as the bottom right corner from the
  // start.
  EXPECT_TRUE(editor->bottomRightRadioButton()->isChecked());
  editor->topRightRadioButton()->click();
  EXPECT_EQ(model->watermarkLocation(), 1);
  editor->topLeftRadioButton()->click();
  EXPECT_EQ(model->watermarkLocation(), 0);

  editor->opacitySlider()->setValue(40);
  EXPECT_FLOAT_EQ(model->watermarkOpacityPercent(), 40);
  editor->showWatermarkCheckBox()->setChecked(true);
  EXPECT_TRUE(model->showWatermark());
  // Changes made on the model alone must show in the controls. The scale is limited to 100 in the
  // model, and the slider shows that limited value and not the 150 given.
  model->setWatermarkVerticalScalePercent(150);
  model->setShowWatermark(false);
  EXPECT_EQ(editor->sizeSlider()->value(), 100);
  EXPECT_FALSE(editor->showWatermarkCheckBox()->isChecked());
}

} // namespace
