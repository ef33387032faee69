// A trim and an import killed (SIGKILL) after each of their file-system steps: after the next start the
// store and the disk agree, in the state before the operation or after it, nothing of the user's is
// lost, and no half-made or unrecorded file is left for the library check to take as a video.
#include "library/VideoEditorWindowController.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "support/ImportFixture.h"
#include "tests/shell/support/KillAtEveryStep.h"

#include "library/DoubleSlider.h"

#include <QDir>
#include <QTest>

using namespace import_test;

namespace {

class KilledTrimAndImportTest : public ImportFixture {
protected:
  QString trashFiles() const { return StandardPaths::applicationSupportDirectory() + "/Trash/files"; }
  QString pristine() const { return root.filePath("pristine"); }

  // The library as the fixture made it, kept aside, so that every run starts from it.
  void keepPristine() {
    save();
    pipeline.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    context = nullptr;
    ASSERT_TRUE(FileSystem::copyItemNoReplace(bundle, pristine()));
  }
  void restorePristine() {
    pipeline.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    context = nullptr;
    QDir(bundle).removeRecursively();
    QDir(trashFiles() + "/..").removeRecursively();
    ASSERT_TRUE(FileSystem::copyItemNoReplace(pristine(), bundle));
  }
  // A start of the application: the store opens (its recovery runs first).
  void start() {
    BRVCoreDataStack::Hooks hooks;
    hooks.exitProcess = [](int status) { FAIL() << "store could not be opened: " << status; };
    stack = std::make_unique<BRVCoreDataStack>(hooks);
    BRVCoreDataStack::setApplicationStack(stack.get());
    context = stack->managedObjectContext();
    pipeline = std::make_unique<LibraryImportPipeline>(&host);
    host.pipeline = pipeline.get();
  }
  void save() {
    Error error;
    ASSERT_TRUE(context->save(&error)) << qPrintable(error.localizedDescription());
  }
  BRVCDModel *model(const QString &title) {
    for (BRVCDModel *m : kill_test::all<BRVCDModel>(context, "Model")) {
      if (m->title() == title) {
        return m;
      }
    }
    return nullptr;
  }
  // The files in a folder of the bundle, hidden ones included.
  QStringList filesIn(const QString &relative) const {
    return QDir(bundle + "/" + relative).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // What a library check changes among the videos: the paths it adds or takes away.
  QStringList changedByTheCheck() {
    const auto videoPaths = [&] {
      QStringList paths;
      for (BRVCDVideo *video : kill_test::all<BRVCDVideo>(context, "Video")) {
        paths << video->bundlePath();
      }
      paths.sort();
      return paths;
    };
    const QStringList before = videoPaths();
    BRVDatabaseValidationWindowController check;
    check.presentError = [](const Error &error) {
      ADD_FAILURE() << qPrintable(error.localizedDescription());
    };
    check.endSheet = [](int) {};
    check.validateData();
    const QStringList after = videoPaths();
    QStringList changed;
    for (const QString &path : after) {
      if (!before.contains(path)) {
        changed << "added " + path;
      }
    }
    for (const QString &path : before) {
      if (!after.contains(path)) {
        changed << "removed " + path;
      }
    }
    return changed;
  }
};

TEST_F(KilledTrimAndImportTest, ATrimKilledAfterAnyStepLeavesTheOldOrTheTrimmedVideo) {
  BRVCDModel *pro = addModel("Pro");
  auto *video = insert<BRVCDVideo>("Video");
  video->setTitle("Swing");
  video->setFileName("Swing.mp4");
  video->setBundlePath("MODELS/Pro/Swing.mp4");
  video->setPosterImageFileName("MODELS/Pro/Swing.png");
  video->setModel(pro);
  makeMovie(bundle + "/MODELS/Pro/Swing.mp4", 1.0, {"-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"});
  makeImage(bundle + "/MODELS/Pro/Swing.png");
  for (int position : {1, 2}) {
    auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
    marker->setPosition(position);
    marker->setTimeValueMilliseconds(position * 200);
    marker->setVideo(video);
  }
  const auto original =
      kill_test::contents(bundle + "/MODELS/Pro", [](const QString &p) { return p == "Swing.mp4"; });
  keepPristine();
  int oldStates = 0;
  int newStates = 0;
  const int steps = kill_test::forEveryStep(
      [&] { restorePristine(); },
      [&] {
        start();
        ScriptedPresenter presenter;
        PresenterScope scope(&presenter);
        presenter.answerAlert(AlertFirstButtonReturn);
        auto editor = std::make_unique<VideoEditorWindowController>();
        editor->setVideoData(kill_test::all<BRVCDVideo>(context, "Video").value(0));
        editor->setStandaloneCompletion([](ModalResponse) {});
        editor->showWindow();
        editor->trimSlider()->setLowValue(30);
        editor->trimVideo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isTrimming(); }, 60000));
      },
      [&](const kill_test::Run &) {
        start();
        EXPECT_EQ(kill_test::recordsOnMissingFiles(context, bundle), QStringList());
        // The untrimmed movie is in the bundle or in the Trash, never gone.
        EXPECT_EQ(kill_test::lostFiles(original, bundle + "/MODELS/Pro", trashFiles()), QStringList());
        BRVCDVideo *now = kill_test::all<BRVCDVideo>(context, "Video").value(0);
        ASSERT_NE(now, nullptr);
        if (now->bundlePath() == "MODELS/Pro/Swing.mov") {
          ++newStates;
          EXPECT_TRUE(now->markers().isEmpty());
          EXPECT_EQ(filesIn("MODELS/Pro"), QStringList({"Swing.mov", "Swing.png"}));
        } else {
          ++oldStates;
          EXPECT_EQ(now->bundlePath(), "MODELS/Pro/Swing.mp4");
          EXPECT_EQ(now->markers().size(), 2);
          EXPECT_EQ(filesIn("MODELS/Pro"), QStringList({"Swing.mp4", "Swing.png"}));
        }
        EXPECT_EQ(changedByTheCheck(), QStringList());
      });
  EXPECT_GT(steps, 6);
  EXPECT_GT(oldStates, 0);
  EXPECT_GT(newStates, 0);
}

TEST_F(KilledTrimAndImportTest, AnImportKilledAfterAnyStepLeavesNoneOrAllOfItsCopies) {
  addModel("Pro");
  QStringList sources;
  for (const char *name : {"Drive.mov", "Putt.mp4", "Chip.mov"}) {
    sources << makeMovie(sourceFolder() + "/" + name, 0.5);
  }
  keepPristine();
  int oldStates = 0;
  int newStates = 0;
  const int steps = kill_test::forEveryStep(
      [&] { restorePristine(); },
      [&] {
        start();
        BRVCDModel *pro = model("Pro");
        ASSERT_NE(pro, nullptr);
        for (const QString &source : sources) {
          stage(source, pro)->setToImport(true);
        }
        host.refreshes = 0;
        pipeline->storeImportedVideos();
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.refreshes > 0; }, 60000));
      },
      [&](const kill_test::Run &) {
        start();
        EXPECT_EQ(kill_test::recordsOnMissingFiles(context, bundle), QStringList());
        BRVCDModel *pro = model("Pro");
        ASSERT_NE(pro, nullptr);
        const qsizetype stored = pro->videos().size();
        if (stored == 3) {
          ++newStates;
          EXPECT_EQ(filesIn("MODELS/Pro"),
                    QStringList({"Chip.mov", "Chip.png", "Drive.mov", "Drive.png", "Putt.mp4", "Putt.png"}));
        } else {
          ++oldStates;
          EXPECT_EQ(stored, 0);
          EXPECT_EQ(filesIn("MODELS/Pro"), QStringList());
        }
        // No half copy and no copy without its record for the check to take as a video.
        EXPECT_EQ(changedByTheCheck(), QStringList());
        for (const QString &source : sources) {
          EXPECT_TRUE(QFileInfo::exists(source)); // the user's originals are never touched
        }
      });
  EXPECT_GT(steps, 6);
  EXPECT_GT(oldStates, 0);
  EXPECT_GT(newStates, 0);
}

} // namespace
