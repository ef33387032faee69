// The video details editor: renames that move movie and poster to a sanitised, library-unique base,
// the metadata pop-ups, the label segments, the date, the preview of movies and stills, and both
// buttons ending with 1.
#include "library/ImportMovieView.h"
#include "library/VideoEditorWindowController.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/ui/AppWindow.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "support/ImportFixture.h"

#include "library/DoubleSlider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVCDVideoMarker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace import_test;

namespace {

// Supplies records with real files in a bundle and opens editors on them without a parent sheet.
// Tests then compare the record with what lies on disk.
class VideoEditorTest : public ImportFixture {
protected:
  // A video in `container` with its movie (or image) and poster on disk.
  BRVCDVideo *addVideo(BRVCDSourceListItem *container, const QString &fileName, bool still = false) {
    auto *video = insert<BRVCDVideo>("Video");
    // Only the last suffix is cut: "Swing.mov" gives "Swing", and "a.b.mov" would give "a.b".
    const QString base = QFileInfo(fileName).completeBaseName();
    video->setTitle(base);
    video->setSortString(base);
    video->setFileName(fileName);
    video->setBundlePath(container->bundlePath() + "/" + fileName);
    // The container's type decides which relation is set; a container of another type leaves both
    // unset. In a lesson the sort string is a date and time instead of the name, which the rename
    // tests rely on.
    if (auto *model = dynamic_cast<BRVCDModel *>(container)) {
      video->setModel(model);
    } else if (auto *lesson = dynamic_cast<BRVCDLesson *>(container)) {
      video->setLesson(lesson);
      video->setSortString("2026-12-19 10:00:00");
    }
    // A still has one file that serves as both content and poster. A movie has two: "Swing.mov" in
    // the model Pro gives MODELS/Pro/Swing.mov and the poster MODELS/Pro/Swing.png.
    if (still) {
      makeImage(bundle + "/" + video->bundlePath());
      video->setPosterImageFileName(video->bundlePath());
    } else {
      makeMovie(bundle + "/" + video->bundlePath(), 0.5);
      video->setPosterImageFileName(container->bundlePath() + "/" + base + ".png");
      makeImage(bundle + "/" + video->posterImageFileName());
    }
    return video;
  }
  // The video is handed over before the window is shown. The caller owns the editor, and its
  // ending code is appended to `endings`, so the fixture must outlive it.
  std::unique_ptr<VideoEditorWindowController> open(BRVCDVideo *video) {
    auto editor = std::make_unique<VideoEditorWindowController>();
    editor->setVideoData(video);
    editor->setNewItem(false);
    editor->setStandaloneCompletion([this](ModalResponse code) { endings.append(code); });
    editor->showWindow();
    return editor;
  }
  // The editor is destroyed when this returns, so everything the tests check afterwards must have
  // been stored by the time acceptSheet() is done.
  void rename(BRVCDVideo *video, const QString &name) {
    auto editor = open(video);
    editor->videoNameTextField()->setText(name);
    editor->acceptSheet();
  }
  bool exists(const QString &relative) const { return QFileInfo::exists(bundle + "/" + relative); }
  // One entry for each ending, in order, collected over all editors a test opens.
  QList<ModalResponse> endings;
};

TEST_F(VideoEditorTest, ARenameMovesMovieAndPosterToASanitisedUniqueName) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *video = addVideo(pro, "Swing.mov");
  addVideo(pro, "A_B_C.mp4"); // another video's file already has that base
  rename(video, "A/B:C");
  EXPECT_EQ(video->title(), "A/B:C");
  EXPECT_EQ(video->sortString(), "A/B:C"); // outside a lesson the name is the sort string
  // The slash and the colon each become an underscore, which gives A_B_C. That base belongs to
  // A_B_C.mp4, and the different suffix does not help: uniqueness goes by the base, so -1 is
  // added.
  EXPECT_EQ(video->bundlePath(), "MODELS/Pro/A_B_C-1.mov");
  EXPECT_EQ(video->fileName(), "A_B_C-1.mov");
  // The poster takes the same base as the movie, number included, so the two stay a pair.
  EXPECT_EQ(video->posterImageFileName(), "MODELS/Pro/A_B_C-1.png");
  EXPECT_TRUE(exists(video->bundlePath()));
  EXPECT_TRUE(exists(video->posterImageFileName()));
  // The old name is gone, so the file was moved and not copied.
  EXPECT_FALSE(exists("MODELS/Pro/Swing.mov"));
  EXPECT_EQ(endings, QList<ModalResponse>({1}));
  EXPECT_FALSE(video->objectID().isTemporaryID()); // saved
}

TEST_F(VideoEditorTest, NamesThatChangeNoFileAndFilesThatStay) {
  BRVCDStudent *ann = addStudent("Ann Lee");
  auto *lesson = insert<BRVCDLesson>("Lesson");
  lesson->setBundlePath(ann->bundlePath() + "/2026-12-19");
  lesson->setSortString("2026-12-19");
  lesson->setStudent(ann);
  BRVCDVideo *video = addVideo(lesson, "Drive.mov");
  const QString movie = video->bundlePath();
  // The same name touches nothing; an empty one keeps the old file name; a lesson keeps its order.
  for (const QString &name : {QString("Drive"), QString(""), QString("...")}) {
    // All three passes work on the same record. "Drive" is already the base, while the empty name
    // and the dots give no new file name, so the path stays the same each time.
    rename(video, name);
    EXPECT_EQ(video->bundlePath(), movie) << qPrintable(name);
    EXPECT_TRUE(exists(movie));
    // The title is stored as typed even where no file name comes of it.
    EXPECT_EQ(video->title(), name);
    EXPECT_EQ(video->sortString(), "2026-12-19 10:00:00");
  }
  // A stray file without a record under the new name is neither replaced nor taken.
  writeFile(bundle + "/" + lesson->bundlePath() + "/Chip.mov", "stray");
  // No record claims Chip, yet the result is Chip-1: the search for a free name looks at the disk
  // as well as at the records.
  rename(video, "Chip");
  EXPECT_EQ(video->fileName(), "Chip-1.mov");
  EXPECT_EQ(readFile(bundle + "/" + lesson->bundlePath() + "/Chip.mov"), QByteArray("stray"));
}

TEST_F(VideoEditorTest, AStillIsItsOwnPosterAndFollowsInOneMove) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *still = addVideo(pro, "Grip.png", true);
  // Movie path and poster path name the same file here. Moving it once for each would fail the
  // second time, because the source is already gone, so the log must hold no rename error.
  rename(still, "Top Grip");
  EXPECT_EQ(still->bundlePath(), "MODELS/Pro/Top Grip.png");
  EXPECT_EQ(still->posterImageFileName(), "MODELS/Pro/Top Grip.png");
  EXPECT_TRUE(exists(still->bundlePath()));
  EXPECT_EQ(countLogLines("Unable to rename"), 0);
}

TEST_F(VideoEditorTest, MenusShowCodesAndStorePositionsOrTags) {
  const auto types = VideoEditorWindowController::createMenuForMetadata("metadataType");
  ASSERT_GE(types.size(), 3);
  EXPECT_EQ(types[0].title, "-None-");
  EXPECT_EQ(types[0].tag, 0);
  EXPECT_EQ(types[1].title, "FS - Full Swing");
  EXPECT_EQ(types[1].tag, 1);
  EXPECT_EQ(VideoEditorWindowController::createMenuForMetadata("metadataClub")[1].title, "Driver");
  // An unknown list still gives a menu of one entry rather than an empty one.
  EXPECT_EQ(VideoEditorWindowController::createMenuForMetadata("noSuchList").size(), 1);

  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *video = addVideo(pro, "Swing.mov");
  // The view is stored as a position in its menu, the type as the tag of the chosen entry. The
  // checks below therefore read currentIndex() for one and currentData() for the other.
  video->setMetadataViewID(2);
  video->setMetadataTypeID(3);
  video->setMetadataLabelColor(4);
  video->setMetadataHighSpeed(true);
  auto editor = open(video);
  EXPECT_EQ(editor->viewPopUpButton()->currentIndex(), 2);
  EXPECT_EQ(editor->swingTypePopUpButton()->currentData().toLongLong(), 3);
  // The id of a segment button is the colour number itself, so 4 in the record checks button 4.
  EXPECT_EQ(editor->labelColorSegmentedControl()->checkedId(), 4);
  EXPECT_TRUE(editor->highSpeedCheckbox()->isChecked());
  // No creation date was set on this video.
  EXPECT_EQ(editor->movieDateLabel()->text(), "Unknown");
  editor->clubPopUpButton()->setCurrentIndex(1);
  editor->labelColorSegmentedControl()->button(7)->click();
  editor->highSpeedCheckbox()->setChecked(false);
  // Cancel ends with 1 too and stores nothing.
  editor->cancelSheet();
  EXPECT_EQ(video->metadataClubID(), 0);
  EXPECT_EQ(video->metadataLabelColor(), 4);
  // The same changes to club and colour are made again, this time accepted, so only the button
  // pressed can explain the different outcome.
  auto second = open(video);
  second->clubPopUpButton()->setCurrentIndex(1);
  second->labelColorSegmentedControl()->button(7)->click();
  second->acceptSheet();
  EXPECT_EQ(video->metadataClubID(), 1);
  EXPECT_EQ(video->metadataLabelColor(), 7);
  // The type was not touched in the editor, and accepting writes it back unchanged.
  EXPECT_EQ(video->metadataTypeID(), 3);
  // The first code comes from Cancel, the second from accepting. A caller cannot tell them apart
  // by the code.
  EXPECT_EQ(endings, QList<ModalResponse>({1, 1}));
}

TEST_F(VideoEditorTest, EscapeIsCancelAndStoresNothing) {
  BRVCDVideo *video = addVideo(addModel("Pro"), "Swing.mov");
  auto editor = open(video);
  editor->clubPopUpButton()->setCurrentIndex(1);
  editor->window()->activateWindow();
  // Keyboard focus needs an active window, so the test waits for it before it focuses the field.
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
  editor->videoNameTextField()->setFocus();
  // The key goes to the name field, not to the window, so this also covers Escape while the user
  // is typing.
  QTest::keyClick(editor->videoNameTextField(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !endings.isEmpty(); }));
  EXPECT_EQ(endings, QList<ModalResponse>({1}));
  EXPECT_EQ(video->metadataClubID(), 0);
}

TEST_F(VideoEditorTest, MoviesAndStillsShowTheirPreview) {
  BRVCDModel *pro = addModel("Pro");
  // Both kinds go through the same checks, so a still has to become visible and ready in the movie
  // view just as a movie does.
  for (BRVCDVideo *video : {addVideo(pro, "Swing.mov"), addVideo(pro, "Grip.png", true)}) {
    video->setCreationDateString("2026-12-19 10:00:00");
    auto editor = open(video);
    EXPECT_EQ(editor->movieDateLabel()->text(), "2026-12-19 10:00:00");
    // The preview loads while the event loop runs. Once it is visible, the status text in its
    // place must be hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->movieView()->isVisible(); }, 20000))
        << qPrintable(video->fileName());
    EXPECT_FALSE(editor->movieStatusTextField()->isVisible());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor->movieView()->movieLayer()->isReadyForDisplay(); }, 20000));
  }
}

// Knob values are percentages of the duration. With 2400 units, 25 and 75 give a start of 600 and
// a length of 1200. Equal knobs give one second, 600 units, moved back where it would pass the
// end: at 100 it starts at 1800. Values outside 0 to 100 are cut to that range.
TEST(VideoTrimRange, KnobsChooseTheStretchAndEqualKnobsKeepOneSecond) {
  // Four seconds at 600 units a second. Start and length in the table are in these units too.
  const MediaTime four = MediaTime::make(2400, 600);
  struct Case {
    double low, high;
    MediaTime duration;
    int64_t start, length;
  };
  for (const Case &c :
       {Case{0, 0, four, 0, 600}, Case{100, 100, four, 1800, 600}, Case{50, 50, four, 1200, 600},
        Case{25, 75, four, 600, 1200}, Case{-5, 150, four, 0, 2400},
        // A clip under a second: the range never starts before 0.
        Case{100, 100, MediaTime::make(300, 600), 0, 300}}) {
    // For the clip of 300 units, one second back from the end would be -300. The start is held at
    // 0 and the length shrinks to the 300 units there are.
    const MediaTimeRange range = VideoEditorWindowController::trimRange(c.low, c.high, c.duration);
    EXPECT_EQ(range.start.value, c.start) << c.low << "/" << c.high;
    EXPECT_EQ(range.duration.value, c.length) << c.low << "/" << c.high;
  }
}

class VideoTrimTest : public VideoEditorTest {
protected:
  // Both tolerances are zero so that the generator delivers the frame at exactly this time. With
  // the default ones it may pick a nearby frame, and a comparison of two movies would mean little.
  QImage frameAt(const QString &path, const MediaTime &time) {
    ImageGenerator generator(Asset::assetWithURL(QUrl::fromLocalFile(path)));
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    Error error;
    return generator.copyImageAtTime(time, nullptr, &error);
  }
  // Takes effect only while a PresenterScope holds it, which each trim test sets up for itself.
  ScriptedPresenter presenter;
};

TEST_F(VideoTrimTest, TheTrimReplacesTheMovieWithoutLosingTheOriginal) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *video = addVideo(pro, "Swing.mp4");
  // The movie from addVideo is replaced by one of two seconds with up to 30 frames between key
  // frames and up to two B-frames in a row. The low knob can then fall on a frame that depends on
  // others.
  QDir().remove(bundle + "/" + video->bundlePath());
  makeMovie(bundle + "/" + video->bundlePath(), 2.0,
            {"-c:v", "libx264", "-g", "30", "-bf", "2", "-pix_fmt", "yuv420p"});
  // Keeps a copy for the frame comparison at the end, because the trim takes the original out of
  // its folder. The suffix is joined to the folder's path without a slash, so the copy lies beside
  // that folder.
  QFile::copy(bundle + "/" + video->bundlePath(), sourceFolder() + "-original.mp4");
  auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
  marker->setPosition(1);
  marker->setVideo(video);
  QString postedPath;
  QObject *postedVideo = nullptr;
  // The handler writes to the two locals above by reference. The observer is declared after them
  // and so is gone before they are.
  auto observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, "VideoWasTrimmedNotification", {}, [&](const Notification &n) {
        postedPath = n.userInfo().value("TrimNewFilePathDictionaryKey").toString();
        postedVideo = n.userInfo().value("TrimNewVideoObjectDictionaryKey").value<QObject *>();
      });
  PresenterScope scope(&presenter);
  // The answer is queued before trimVideo() asks its question. The first button confirms the trim.
  presenter.answerAlert(AlertFirstButtonReturn);
  auto editor = open(video);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->movieView()->isVisible(); }, 20000));
  // Only the full range leaves nothing to trim.
  editor->trimSlider()->setLowValue(40);
  // Called by hand, as the slider would when a knob is dragged, to bring the trim button up to
  // date.
  editor->changeTrimValues();
  EXPECT_TRUE(editor->trimButton()->isEnabled());
  editor->trimSlider()->setHighValue(70);
  // The range is 40 to 70 % of two seconds, so 0.8 s to 1.4 s. The call returns while the cut is
  // still running.
  editor->trimVideo();
  EXPECT_TRUE(editor->isTrimming());
  EXPECT_FALSE(editor->okayButton()->isEnabled()); // the sheet cannot end while it trims
  EXPECT_FALSE(editor->cancelButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isTrimming(); }, 30000));

  // The trimmed movie is a .mov whatever the original was. The base stays, so only the suffix
  // changes in the record, and the poster keeps its name.
  EXPECT_EQ(video->bundlePath(), "MODELS/Pro/Swing.mov");
  EXPECT_EQ(video->fileName(), "Swing.mov");
  EXPECT_EQ(video->posterImageFileName(), "MODELS/Pro/Swing.png");
  EXPECT_FALSE(QImage(bundle + "/MODELS/Pro/Swing.png").isNull());
  EXPECT_FALSE(exists("MODELS/Pro/Swing.mp4"));
  // Hidden files are listed too, so a temporary file left behind would make this fail.
  EXPECT_EQ(QDir(bundle + "/MODELS/Pro").entryList(QDir::Files | QDir::Hidden),
            QStringList({"Swing.mov", "Swing.png"}));
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  // The original is not deleted but goes to the trash under a name that tells it from the new
  // movie.
  EXPECT_TRUE(QFileInfo::exists(trash + "/Swing (Pre-Trimming).mp4"));
  // The trim removes the markers, whose positions belonged to the old length.
  EXPECT_TRUE(video->markers().isEmpty());
  EXPECT_EQ(postedPath, bundle + "/MODELS/Pro/Swing.mov");
  EXPECT_EQ(postedVideo, video);
  // The new movie is the whole range again, so the knobs are back at the ends and there is nothing
  // to trim.
  EXPECT_DOUBLE_EQ(editor->trimSlider()->lowValue(), 0);
  EXPECT_DOUBLE_EQ(editor->trimSlider()->highValue(), 100);
  EXPECT_FALSE(editor->trimButton()->isEnabled());
  EXPECT_TRUE(editor->okayButton()->isEnabled());
  // The trimmed movie opens on the frame the low knob chose (40 % of 2 s), not on a key frame.
  EXPECT_EQ(frameAt(postedPath, MediaTime::zero()),
            frameAt(sourceFolder() + "-original.mp4", MediaTime::make(800, 1000)));
}

TEST_F(VideoTrimTest, ATrimThatCannotTakeThePlaceKeepsTheOriginalWhereTheRecordSaysItIs) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *video = addVideo(pro, "Swing.mp4");
  // Trimming Swing.mp4 would produce Swing.mov, but a file without a record already has that name.
  // The second file checks that a plain .tmp name is not used for the cut either.
  writeFile(bundle + "/MODELS/Pro/Swing.mov", "stray"); // the trimmed movie's name is taken
  writeFile(bundle + "/MODELS/Pro/Swing.tmp", "someone's");
  const QByteArray original = readFile(bundle + "/" + video->bundlePath());
  PresenterScope scope(&presenter);
  presenter.answerAlert(AlertFirstButtonReturn);
  auto editor = open(video);
  editor->trimSlider()->setLowValue(20);
  editor->trimVideo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isTrimming(); }, 30000));
  // After the failure the record and the disk still agree: the old path holds the same bytes as
  // before.
  EXPECT_EQ(video->bundlePath(), "MODELS/Pro/Swing.mp4");
  EXPECT_EQ(readFile(bundle + "/MODELS/Pro/Swing.mp4"), original);
  EXPECT_EQ(readFile(bundle + "/MODELS/Pro/Swing.mov"), QByteArray("stray"));
  EXPECT_EQ(readFile(bundle + "/MODELS/Pro/Swing.tmp"), QByteArray("someone's"));
  // The cut went under a hidden temporary name and is gone again.
  EXPECT_EQ(QDir(bundle + "/MODELS/Pro").entryList(QDir::Files | QDir::Hidden),
            QStringList({"Swing.mov", "Swing.mp4", "Swing.png", "Swing.tmp"}));
  EXPECT_TRUE(editor->okayButton()->isEnabled());
  EXPECT_GE(countLogLines("Video trim failed with error"), 1);
}

TEST_F(VideoTrimTest, AStillImageIsNeverTrimmed) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *still = addVideo(pro, "Grip.jpg", true);
  const QByteArray original = readFile(bundle + "/" + still->bundlePath());
  PresenterScope scope(&presenter);
  auto editor = open(still);
  // A still keeps both the button and the slider disabled, and trimVideo() refuses on its own as
  // well.
  EXPECT_FALSE(editor->trimButton()->isEnabled());
  editor->trimVideo(); // reached without the button, as a shortcut or a script would
  // The only alert is the refusal. No question to confirm came before it, and no answer was queued
  // for one.
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_EQ(presenter.shownAlerts().first().messageText, "A still image cannot be trimmed.");
  EXPECT_FALSE(editor->isTrimming());
  EXPECT_EQ(still->bundlePath(), "MODELS/Pro/Grip.jpg");
  EXPECT_EQ(readFile(bundle + "/MODELS/Pro/Grip.jpg"), original);
  EXPECT_FALSE(exists("MODELS/Pro/Grip.mov"));
  EXPECT_FALSE(editor->trimSlider()->isEnabled());
}

TEST_F(VideoTrimTest, NeitherTrimNorRenameWritesThroughALinkOutOfTheBundle) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  BRVCDOtherFolder *outside = addOtherFolder("outside");
  // The folder's record stays, but its directory gives way to a symbolic link. A path that looks
  // as if it lies in the bundle now leads to the other directory.
  QDir(bundle + "/OTHER/outside").removeRecursively();
  ASSERT_TRUE(QFile::link(elsewhere.path(), bundle + "/OTHER/outside"));
  // Built by hand because addVideo sets no other-folder relation and would also create a poster.
  auto *video = insert<BRVCDVideo>("Video");
  video->setTitle("Swing");
  video->setFileName("Swing.mp4");
  video->setBundlePath("OTHER/outside/Swing.mp4");
  video->setOtherFolder(outside);
  makeMovie(elsewhere.filePath("Swing.mp4"), 1.0);
  PresenterScope scope(&presenter);
  // The trim is confirmed in advance, so a missing answer cannot be the reason that nothing gets
  // written.
  presenter.answerAlert(AlertFirstButtonReturn);
  {
    // The inner block ends this editor before rename() opens another one on the same video.
    auto editor = open(video);
    editor->trimSlider()->setLowValue(20);
    editor->trimVideo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isTrimming(); }, 30000));
  }
  rename(video, "Drive");
  // Neither a trimmed movie, a renamed one nor a hidden temporary file may turn up behind the
  // link.
  EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Swing.mp4"});
  EXPECT_EQ(video->bundlePath(), "OTHER/outside/Swing.mp4");
}

TEST_F(VideoTrimTest, NotConfirmingChangesNothingAndFastDragsKeepOneSeekInFlight) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *video = addVideo(pro, "Swing.mov");
  const QString movie = video->bundlePath();
  PresenterScope scope(&presenter);
  // One past the first button is the second one, which declines.
  presenter.answerAlert(AlertFirstButtonReturn + 1);
  auto editor = open(video);
  editor->trimSlider()->setLowValue(30);
  editor->trimVideo();
  EXPECT_FALSE(editor->isTrimming());
  EXPECT_EQ(video->bundlePath(), movie);

  // Before the preview has a movie a drag seeks nothing and never stays seeking.
  editor->trimSlider()->setDraggingKnob(DoubleSliderKnob::highKnob);
  editor->changeTrimValues();
  EXPECT_FALSE(editor->isSeeking());
  // A knob value turns into a time only through the duration, so the test waits until the duration
  // is known.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return editor->movieView()->player() && editor->movieView()->player()->currentItem() &&
               editor->movieView()->player()->currentItem()->duration().isNumeric();
      },
      20000));
  // The event loop does not run between the passes, so the seek to 90 stays in flight. The later
  // values only replace the one that waits: 80, then 70, then 60.
  for (double v : {90.0, 80.0, 70.0, 60.0}) {
    editor->trimSlider()->setHighValue(v);
    editor->changeTrimValues();
    EXPECT_TRUE(editor->isSeeking());
  }
  EXPECT_DOUBLE_EQ(editor->pendingSeekValue(), 60.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isSeeking(); }, 20000));
  // -1 means that no value is waiting. 0 could not say that, as it is a valid knob position.
  EXPECT_DOUBLE_EQ(editor->pendingSeekValue(), -1.0);
  // 60 % of the half-second movie is 0.3 s, so the last drag decided where the preview came to
  // rest.
  EXPECT_NEAR(editor->movieView()->player()->currentItem()->currentTime().seconds(), 0.3, 0.001);
}

} // namespace
