// The library's Live Record: permission first, then the empty import sheet and the recorder; when the
// recorder closes, a sheet without takes ends and its staging rows go.
#include "library/BRVMediaAuth.h"
#include "library/ImportWindowController.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/window/MainWindowController.h"
#include "support/LibraryFixture.h"
#include "tests/support/QuietApplication.h"

#include <QPushButton>
#include <QTest>

using namespace library_test;

namespace {

// Tests the Live Record action from the permission question to the closing of the recorder. This
// class takes the place of the system's camera permission: it answers with a status the test sets
// and notes which media types were asked about. The test class below installs it, adds a test
// camera and builds a real main window, and the tests then send the action and look at the
// recorder, the import sheet and the staging rows.
class FixedAuthority : public BRVMediaAuth::Authority {
public:
  int authorizationStatusForMediaType(const QString &type) override {
    asked << type;
    // Sound is always authorized, so a test changes the outcome through the video status alone.
    return type == MediaTypeVideo ? videoStatus : int(MediaAuthorizationStatus::Authorized);
  }
  // The answer is given before the call returns, so no test has to wait for it.
  void requestAccessForMediaType(const QString &, std::function<void(bool)> answer) override { answer(true); }
  int videoStatus = int(MediaAuthorizationStatus::Authorized);
  QStringList asked;
};

class LiveRecordActionTest : public LibraryFixture {
protected:
  // The authority, the test camera and the library's registration are all in place before the
  // window is built and shown.
  void SetUp() override {
    LibraryFixture::SetUp();
    BRVMediaAuth::setAuthority(&authority);
    CaptureDevice::setSystemDevicesHidden(true);
    CaptureDevice::addTestDevice(
        {"camera", "Camera", CaptureMediaType::Video, "testsrc=size=320x240:rate=30"});
    LibraryViewController::registerWithMainWindow();
    windowController = std::make_unique<MainWindowController>();
    windowController->window()->resize(1100, 700);
    windowController->window()->makeKeyAndOrderFront();
    library = qobject_cast<LibraryViewController *>(windowController->libraryViewController());
    ASSERT_NE(library, nullptr);
  }
  // The recorder goes first, while the window and the library it has as delegate still exist. The
  // library pointer is null if SetUp stopped early, hence the check.
  void TearDown() override {
    if (BRVLiveRecorderWindowController *recorder =
            library ? library->liveRecorderWindowController() : nullptr) {
      delete recorder;
    }
    windowController.reset();
    CaptureDevice::removeAllTestDevices();
    // The authority is a member of this test object, so the global pointer to it must be cleared
    // before the object is destroyed.
    BRVMediaAuth::setAuthority(nullptr);
    LibraryFixture::TearDown();
  }

  QList<BRVCDImportData *> importRows() {
    // A failed fetch is turned into an empty list, so it looks the same as having no rows.
    return BRVCoreDataManager::sharedInstance()
        ->retrieveManagedObjectsAs<BRVCDImportData>("ImportData", nullptr, nullptr)
        .value_or(QList<BRVCDImportData *>());
  }

  // Members are destroyed in reverse order, so the application, declared first, outlives the
  // presenter and the window controller.
  Application application{quietApplicationOptions()};
  ScriptedPresenter presenter;
  PresenterScope presenterScope{&presenter};
  FixedAuthority authority;
  std::unique_ptr<MainWindowController> windowController;
  // Not owned: it is the controller sitting in the main window's library pane, and it must not be
  // used after windowController is reset.
  LibraryViewController *library = nullptr;
};

TEST_F(LiveRecordActionTest, ARefusedCameraShowsItsAlertAndOpensNothing) {
  authority.videoStatus = int(MediaAuthorizationStatus::Denied);
  // The answer is given in advance, because the alert comes up while sendAction is still running.
  presenter.answerAlert(AlertFirstButtonReturn);
  EXPECT_TRUE(application.sendAction(QStringLiteral("liveRecord:")));
  // One question was asked, about video; the refusal ends the action before the sheet or the
  // recorder is made.
  EXPECT_EQ(authority.asked, QStringList{MediaTypeVideo});
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_EQ(presenter.shownAlerts().first().messageText, "Access to Camera Required");
  EXPECT_EQ(library->liveRecorderWindowController(), nullptr);
  EXPECT_EQ(library->importPipeline()->importWindowController(), nullptr);
}

TEST_F(LiveRecordActionTest, ClosingWithoutTakesEndsTheEmptySheet) {
  EXPECT_TRUE(application.sendAction(QStringLiteral("liveRecord:")));
  BRVLiveRecorderWindowController *recorder = library->liveRecorderWindowController();
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->delegate(), library);
  ImportWindowController *sheet = library->importPipeline()->importWindowController();
  ASSERT_NE(sheet, nullptr);
  // The sheet hangs on the main window and starts without items; the recorder is a window beside
  // it.
  EXPECT_EQ(sheet->window()->sheetParent(), windowController->window());
  EXPECT_EQ(sheet->numberOfAvailableItems(), 0);
  // A second Live Record brings the open recorder forward instead of a second one.
  library->liveRecord({});
  EXPECT_EQ(library->liveRecorderWindowController(), recorder);

  recorder->doneButton()->click();
  // The sheet and the recorder go away through the event loop after the click, so both are waited
  // for, up to 5 seconds each.
  ASSERT_TRUE(Dispatch::runEventLoopUntil(
      [&] { return library->importPipeline()->importWindowController() == nullptr; }, 5000));
  EXPECT_TRUE(
      Dispatch::runEventLoopUntil([&] { return library->liveRecorderWindowController() == nullptr; }, 5000));
}

TEST_F(LiveRecordActionTest, ASheetWithATakeStaysOpen) {
  EXPECT_TRUE(application.sendAction(QStringLiteral("liveRecord:")));
  BRVLiveRecorderWindowController *recorder = library->liveRecorderWindowController();
  ASSERT_NE(recorder, nullptr);
  // A finished take, as the recorder hands it over.
  auto *row = insert<BRVCDImportData>("ImportData");
  row->setFileName(root.filePath("LiveRecording-1.mov"));
  row->setTitle("LiveRecording-1");
  recorder->doneButton()->click();
  // Nothing is expected to happen here, so there is no condition to wait for; 50 ms gives a
  // mistaken closing the time to show itself.
  Dispatch::runEventLoopFor(50);
  ImportWindowController *sheet = library->importPipeline()->importWindowController();
  ASSERT_NE(sheet, nullptr);
  // The recorder made no take of its own. The row put into the store after the sheet opened is
  // what the sheet counts, and it keeps the sheet open.
  EXPECT_EQ(sheet->numberOfAvailableItems(), 1);
  EXPECT_EQ(importRows().size(), 1);
}

TEST_F(LiveRecordActionTest, WhileASheetIsUpLiveRecordOpensNothing) {
  auto *row = insert<BRVCDImportData>("ImportData");
  row->setFileName(root.filePath("Swing.mov"));
  // This sheet comes from an ordinary import, not from Live Record.
  library->importPipeline()->showImportWindowWithSelectedItem(nullptr);
  ImportWindowController *sheet = library->importPipeline()->importWindowController();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(windowController->window()->attachedSheet(), sheet->window());
  // The action still counts as handled, although it opens nothing.
  EXPECT_TRUE(application.sendAction(QStringLiteral("liveRecord:")));
  Dispatch::runEventLoopFor(50);
  // The open sheet is noticed before permission is asked for, so the user sees no question for an
  // action that cannot go on.
  EXPECT_TRUE(authority.asked.isEmpty());
  EXPECT_EQ(library->liveRecorderWindowController(), nullptr);
  EXPECT_EQ(library->importPipeline()->importWindowController(), sheet);
  EXPECT_EQ(windowController->window()->attachedSheet(), sheet->window());
  // The waiting import keeps its staging row.
  EXPECT_EQ(importRows(), QList<BRVCDImportData *>{row});
}

} // namespace
