// A trim, an import, a rename in the video details editor and a drag copy killed (SIGKILL) after each
// of their file-system steps: after the next start the store and the disk agree, in the state before
// the operation or after it, nothing of the user's is lost, and no half-made or unrecorded file is
// left for the library check to take as a video.
#include "library/BRVSourceList.h"
#include "library/LibraryViewController.h"
#include "library/VideoEditorWindowController.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "support/ImportFixture.h"
#include "tests/shell/support/KillAtEveryStep.h"

#include "library/DoubleSlider.h"

#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

using namespace import_test;

namespace {

// Runs one operation many times from the same saved library, killed one step later each time, and
// checks what the next start finds. A test builds its library, calls keepPristine once and passes
// an operation and a check to killedAtEveryStep, which restores the copy, starts the store, runs
// the operation and starts again for the check. Restoring and starting replace the stack and the
// context, so records from before are gone and both lambdas look theirs up anew by title or kind.
// The tests count the runs that ended in the old state and in the new one and require both, so
// kills that fell on one side alone cannot pass.
class KilledTrimAndImportTest : public ImportFixture {
protected:
  QString trashFiles() const { return StandardPaths::applicationSupportDirectory() + "/Trash/files"; }
  QString pristine() const { return root.filePath("pristine"); }

  // The library as the fixture made it, kept aside, so that every run starts from it.
  void keepPristine() {
    // The order matters: unsaved records would be missing from the copy, the pipeline goes before
    // the stack it worked on, and the application's plain pointer is cleared before the stack it
    // points to is destroyed. The bundle is copied only when the store has been closed.
    save();
    pipeline.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    context = nullptr;
    // The copy does not replace an existing one, so a second call in the same test would fail
    // here.
    ASSERT_TRUE(FileSystem::copyItemNoReplace(bundle, pristine()));
  }
  void restorePristine() {
    // The check of the previous run leaves a store open, and it has to be closed before its files
    // are removed.
    pipeline.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    context = nullptr;
    // The bundle has to be gone first, because the copy below refuses to write over it.
    QDir(bundle).removeRecursively();
    // This path is the Trash folder itself, one level above files. A movie left there by an
    // earlier run would otherwise hide a loss in this one.
    QDir(trashFiles() + "/..").removeRecursively();
    ASSERT_TRUE(FileSystem::copyItemNoReplace(pristine(), bundle));
  }
  // A start of the application: the store opens (its recovery runs first).
  void start() {
    BRVCoreDataStack::Hooks hooks;
    // A store that cannot be opened asks for the process to end. The hook turns that request into
    // a test failure, so a library damaged by the kill is reported with its status.
    hooks.exitProcess = [](int status) { FAIL() << "store could not be opened: " << status; };
    stack = std::make_unique<BRVCoreDataStack>(hooks);
    BRVCoreDataStack::setApplicationStack(stack.get());
    context = stack->managedObjectContext();
    pipeline = std::make_unique<LibraryImportPipeline>(&host);
    // The host holds a plain pointer, so it must be given the new pipeline after each start.
    host.pipeline = pipeline.get();
  }
  void save() {
    Error error;
    ASSERT_TRUE(context->save(&error)) << qPrintable(error.localizedDescription());
  }
  // Gives the first model with this title in the current context, or null, which the callers
  // assert against. The pointer is good only until the next start.
  BRVCDModel *model(const QString &title) {
    for (BRVCDModel *m : kill_test::all<BRVCDModel>(context, "Model")) {
      if (m->title() == title) {
        return m;
      }
    }
    return nullptr;
  }
  // Runs `operation` on a fresh start of the pristine library, killed after each of its steps in turn;
  // after each run the library starts again and `verify` checks it, with what every run must give: no
  // record on a missing file and nothing for the library check to change. Returns the steps taken.
  int killedAtEveryStep(const std::function<void()> &operation, const std::function<void()> &verify) {
    return kill_test::forEveryStep([&] { restorePristine(); },
                                   [&] {
                                     start();
                                     operation();
                                   },
                                   [&](const kill_test::Run &) {
                                     start();
                                     EXPECT_EQ(kill_test::recordsOnMissingFiles(context, bundle),
                                               QStringList());
                                     verify();
                                     // This comes last because the library check may itself add or
                                     // remove records, and verify has to see the library as the
                                     // recovery left it.
                                     EXPECT_EQ(changedByTheCheck(), QStringList());
                                   });
  }
  // Copies may carry the same title as their originals, so this lookup by title alone is used
  // where only the originals exist.
  BRVCDVideo *video(const QString &title) {
    for (BRVCDVideo *v : kill_test::all<BRVCDVideo>(context, "Video")) {
      if (v->title() == title) {
        return v;
      }
    }
    return nullptr;
  }
  // A video in `container` with its movie from FFmpeg's encoder and a poster beside it (or, for a
  // still, the picture as its own poster), two markers and notes.
  BRVCDVideo *addVideo(BRVCDSourceListItem *container, const QString &fileName) {
    auto *v = insert<BRVCDVideo>("Video");
    const QString base = QFileInfo(fileName).completeBaseName();
    v->setTitle(base);
    v->setSortString(base);
    v->setFileName(fileName);
    v->setBundlePath(container->bundlePath() + "/" + fileName);
    v->setNotes("Notes on " + base);
    v->setContainer(container);
    // A still names itself as its poster, so it has one file: Grip.png. A movie has two: Drive.mov
    // gets Drive.png beside it.
    if (fileName.endsWith(".png")) {
      makeImage(bundle + "/" + v->bundlePath());
      v->setPosterImageFileName(v->bundlePath());
    } else {
      makeMovie(bundle + "/" + v->bundlePath(), 0.5);
      v->setPosterImageFileName(container->bundlePath() + "/" + base + ".png");
      makeImage(bundle + "/" + v->posterImageFileName(), QSize(64, 48), Qt::darkBlue);
    }
    // The markers lie at 100 and 200 ms, inside the half second of the movie.
    for (int position : {1, 2}) {
      auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
      marker->setPosition(position);
      marker->setTimeValueMilliseconds(position * 100);
      marker->setVideo(v);
    }
    return v;
  }
  // The files in a folder of the bundle, hidden ones included.
  QStringList filesIn(const QString &relative) const {
    // Hidden files count, so a leftover under a dot name breaks the comparison too. The list is
    // sorted by name, which the expected lists must follow, and a folder that does not exist gives
    // an empty list.
    return QDir(bundle + "/" + relative).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // What a library check changes among the videos: the paths it adds or takes away.
  QStringList changedByTheCheck() {
    // Paths are compared as text, not records, since a record from the first reading may have been
    // deleted by the time of the second.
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
    // No dialog can be answered here, so an error from the check becomes a test failure and the
    // comparison still runs.
    check.presentError = [](const Error &error) {
      ADD_FAILURE() << qPrintable(error.localizedDescription());
    };
    check.endSheet = [](int) {};
    check.validateData();
    const QStringList after = videoPaths();
    QStringList changed;
    // An unrecorded movie that the check takes in shows up as "added" with its path, and a record
    // it drops as "removed". An empty result means that store and disk already agreed.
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
  // Only the movie is watched for loss. The poster is left out, so a trim may replace its picture
  // without failing the test.
  const auto original =
      kill_test::contents(bundle + "/MODELS/Pro", [](const QString &p) { return p == "Swing.mp4"; });
  keepPristine();
  int oldStates = 0;
  int newStates = 0;
  const int steps = killedAtEveryStep(
      [&] {
        ScriptedPresenter presenter;
        PresenterScope scope(&presenter);
        // The answer is queued before trimVideo is called, so the alert that comes up finds it
        // waiting.
        presenter.answerAlert(AlertFirstButtonReturn);
        auto editor = std::make_unique<VideoEditorWindowController>();
        editor->setVideoData(kill_test::all<BRVCDVideo>(context, "Video").value(0));
        editor->setStandaloneCompletion([](ModalResponse) {});
        editor->showWindow();
        // Only the low handle moves, so the cut is at the start of the movie.
        editor->trimSlider()->setLowValue(30);
        editor->trimVideo();
        // The trim goes on after trimVideo returns. Without the wait the editor would be destroyed
        // in the middle of it, and the later steps would never be reached to be killed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isTrimming(); }, 60000));
      },
      [&] {
        // The untrimmed movie is in the bundle or in the Trash, never gone.
        EXPECT_EQ(kill_test::lostFiles(original, bundle + "/MODELS/Pro", trashFiles()), QStringList());
        BRVCDVideo *now = kill_test::all<BRVCDVideo>(context, "Video").value(0);
        ASSERT_NE(now, nullptr);
        // The trimmed movie is a .mov and the original an .mp4, so the recorded path tells the
        // states apart. The file list must then fit that same state exactly: neither both movies
        // nor a temporary file may remain.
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
      });
  // The lower bound guards against a run in which the kills hardly reached the operation and the
  // checks passed for want of anything to check.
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
  const int steps = killedAtEveryStep(
      [&] {
        BRVCDModel *pro = model("Pro");
        ASSERT_NE(pro, nullptr);
        for (const QString &source : sources) {
          stage(source, pro)->setToImport(true);
        }
        // A refresh counted earlier would end the wait at once, before the import had taken its
        // steps.
        host.refreshes = 0;
        pipeline->storeImportedVideos();
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.refreshes > 0; }, 60000));
      },
      [&] {
        BRVCDModel *pro = model("Pro");
        ASSERT_NE(pro, nullptr);
        const qsizetype stored = pro->videos().size();
        // A partial import has no branch of its own: with one or two of the three videos stored,
        // the else branch is taken and its check for 0 fails.
        if (stored == 3) {
          ++newStates;
          // Three sources give six files, since each stored movie has a poster beside it.
          EXPECT_EQ(filesIn("MODELS/Pro"),
                    QStringList({"Chip.mov", "Chip.png", "Drive.mov", "Drive.png", "Putt.mp4", "Putt.png"}));
        } else {
          ++oldStates;
          EXPECT_EQ(stored, 0);
          EXPECT_EQ(filesIn("MODELS/Pro"), QStringList());
        }
        for (const QString &source : sources) {
          EXPECT_TRUE(QFileInfo::exists(source)); // the user's originals are never touched
        }
      });
  EXPECT_GT(steps, 6);
  EXPECT_GT(oldStates, 0);
  EXPECT_GT(newStates, 0);
}

// A rename in the video details editor moves the movie and its poster (a still, its own poster, in
// one move) and saves the new name with the details.
struct RenameCase {
  // The label becomes part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char *label;
  const char *fileName; // in the lesson 2026-12-19 of Ann Lee
  QStringList oldFiles; // of the lesson's folder, before and after the rename
  QStringList newFiles;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RenameCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RenameCase &rename, std::ostream *out) {
  *out << rename.label;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KilledRenameTest : public KilledTrimAndImportTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(KilledRenameTest, ARenameKilledAfterAnyStepLeavesTheOldOrTheNewNameWithMarkersAndNotes) {
  const RenameCase &param = GetParam();
  BRVCDStudent *ann = addStudent("Ann Lee");
  auto *lesson = insert<BRVCDLesson>("Lesson");
  lesson->setBundlePath(ann->bundlePath() + "/2026-12-19");
  lesson->setSortString("2026-12-19");
  lesson->setLessonDate(QDateTime(QDate(2026, 12, 19), QTime(12, 0)));
  lesson->setNotes("Keep the head still");
  lesson->setStudent(ann);
  // The lesson is inserted as a bare record, so its folder has to be made before addVideo writes
  // into it.
  QDir().mkpath(bundle + "/" + lesson->bundlePath());
  const QString oldTitle = QFileInfo(param.fileName).completeBaseName();
  // The colour is stored before the rename, so finding 2 afterwards shows that the editor's save
  // kept it.
  addVideo(lesson, param.fileName)->setMetadataLabelColor(2);
  const QString folder = "STUDENTS/Ann Lee/2026-12-19";
  // No filter is given, so the poster is watched for loss as well as the movie.
  const auto original = kill_test::contents(bundle + "/" + folder);
  keepPristine();
  int oldStates = 0;
  int newStates = 0;
  const int steps = killedAtEveryStep(
      [&] {
        auto editor = std::make_unique<VideoEditorWindowController>();
        editor->setVideoData(video(oldTitle));
        editor->setNewItem(false);
        editor->setStandaloneCompletion([](ModalResponse) {});
        editor->showWindow();
        editor->videoNameTextField()->setText("Top Of Swing");
        editor->acceptSheet();
      },
      [&] {
        EXPECT_EQ(kill_test::lostFiles(original, bundle + "/" + folder, trashFiles()), QStringList());
        const QList<BRVCDVideo *> videos = kill_test::all<BRVCDVideo>(context, "Video");
        // A rename must not leave a second record, whichever name it would carry.
        ASSERT_EQ(videos.size(), 1);
        BRVCDVideo *now = videos.first();
        // The title in the store picks the state, and the files must match it: a new title over
        // old file names fails, and so does the reverse.
        if (now->title() == "Top Of Swing") {
          ++newStates;
          EXPECT_EQ(filesIn(folder), param.newFiles);
          EXPECT_EQ(now->metadataLabelColor(), 2); // saved with the new name
        } else {
          ++oldStates;
          EXPECT_EQ(now->title(), oldTitle);
          EXPECT_EQ(filesIn(folder), param.oldFiles);
        }
        EXPECT_EQ(now->markers().size(), 2);
        EXPECT_EQ(now->notes(), "Notes on " + oldTitle);
        // A video that lost its lesson yields an empty string, which fails the comparison instead
        // of crashing the test.
        EXPECT_EQ(now->lesson() ? now->lesson()->notes() : QString(), "Keep the head still");
      });
  // The bound has to hold for the still too, which moves one file where the movie moves two.
  EXPECT_GE(steps, 4);
  EXPECT_GT(oldStates, 0);
  EXPECT_GT(newStates, 0);
}

INSTANTIATE_TEST_SUITE_P(
    MovieAndStill, KilledRenameTest,
    ::testing::Values(RenameCase{"MovieWithPoster",
                                 "Drive.mov",
                                 {"Drive.mov", "Drive.png"},
                                 {"Top Of Swing.mov", "Top Of Swing.png"}},
                      RenameCase{"StillAsItsOwnPoster", "Grip.png", {"Grip.png"}, {"Top Of Swing.png"}}),
    [](const ::testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.label); });

TEST_F(KilledTrimAndImportTest, ADragCopyKilledAfterAnyStepLeavesNoneOrAllOfItsCopies) {
  BRVCDModel *pro = addModel("Pro");
  addOtherFolder("Misc");
  addVideo(pro, "Drive.mov");
  addVideo(pro, "Putt.mp4");
  const auto original = kill_test::contents(bundle + "/MODELS/Pro");
  keepPristine();
  int oldStates = 0;
  int newStates = 0;
  const int steps = killedAtEveryStep(
      [&] {
        auto controller = std::make_unique<LibraryViewController>();
        controller->view()->resize(300, 800);
        controller->refreshLibrary();
        BRVCDModel *source = model("Pro");
        BRVCDOtherFolder *target = kill_test::all<BRVCDOtherFolder>(context, "OtherFolder").value(0);
        ASSERT_TRUE(source && target);
        controller->expandLibraryForAndAboveItem(source);
        controller->expandLibraryForAndAboveItem(target);
        // The drop data lives on the stack of this lambda, so it stays valid until the wait below
        // has ended.
        QMimeData data;
        ASSERT_TRUE(controller->sourceListWriteItemsToPasteboard(controller->libraryList(),
                                                                 {video("Drive"), video("Putt")}, &data));
        ASSERT_TRUE(controller->sourceListAcceptDrop(
            controller->libraryList(), {&data, controller->libraryList(), Qt::CopyAction}, target, -1));
        // Accepting the drop only starts the copy. The controller has to live until it is
        // finished, or the later steps would not be run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isCopyingVideos(); }, 60000));
      },
      [&] {
        EXPECT_EQ(kill_test::lostFiles(original, bundle + "/MODELS/Pro", trashFiles()), QStringList());
        BRVCDOtherFolder *misc = kill_test::all<BRVCDOtherFolder>(context, "OtherFolder").value(0);
        ASSERT_NE(misc, nullptr);
        const QList<BRVCDVideo *> copies = misc->videos();
        // A single copy counts as neither state: it takes the else branch and fails the check for
        // 0.
        if (copies.size() == 2) {
          ++newStates;
          // The copies are numbered although Misc was empty: Drive.mov becomes Drive-1.mov, and
          // its poster takes the same number.
          EXPECT_EQ(filesIn("OTHER/Misc"),
                    QStringList({"Drive-1.mov", "Drive-1.png", "Putt-1.mp4", "Putt-1.png"}));
          for (BRVCDVideo *copy : copies) {
            EXPECT_TRUE(copy->markers().isEmpty()); // a copy starts without markers
          }
        } else {
          ++oldStates;
          EXPECT_EQ(copies.size(), 0);
          EXPECT_EQ(filesIn("OTHER/Misc"), QStringList());
        }
        // The originals keep their files, markers and notes.
        EXPECT_EQ(filesIn("MODELS/Pro"), QStringList({"Drive.mov", "Drive.png", "Putt.mp4", "Putt.png"}));
        for (const char *title : {"Drive", "Putt"}) {
          BRVCDVideo *source = nullptr;
          for (BRVCDVideo *v : kill_test::all<BRVCDVideo>(context, "Video")) {
            // A copy in Misc may share the title, so the original is told apart by having a model.
            // A video that does not match leaves the one found so far in place.
            source = v->title() == title && v->model() ? v : source;
          }
          ASSERT_NE(source, nullptr) << title;
          EXPECT_EQ(source->markers().size(), 2);
          EXPECT_EQ(source->notes(), QString("Notes on ") + title);
        }
      });
  EXPECT_GT(steps, 6);
  EXPECT_GT(oldStates, 0);
  EXPECT_GT(newStates, 0);
}

} // namespace
