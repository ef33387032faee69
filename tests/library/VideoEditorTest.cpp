// The video details editor: renames that move movie and poster to a sanitised, library-unique base,
// the metadata pop-ups, the label segments, the date, the preview of movies and stills, and both
// buttons ending with 1.
#include "library/ImportMovieView.h"
#include "library/VideoEditorWindowController.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/ui/AppWindow.h"
#include "shell/BRVCDLesson.h"
#include "shell/BRVCDModel.h"
#include "shell/BRVCDStudent.h"
#include "shell/BRVCDVideo.h"
#include "support/ImportFixture.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace import_test;

namespace {

class VideoEditorTest : public ImportFixture {
protected:
  // A video in `container` with its movie (or image) and poster on disk.
  BRVCDVideo *addVideo(BRVCDSourceListItem *container, const QString &fileName, bool still = false) {
    auto *video = insert<BRVCDVideo>("Video");
    const QString base = QFileInfo(fileName).completeBaseName();
    video->setTitle(base);
    video->setSortString(base);
    video->setFileName(fileName);
    video->setBundlePath(container->bundlePath() + "/" + fileName);
    if (auto *model = dynamic_cast<BRVCDModel *>(container)) {
      video->setModel(model);
    } else if (auto *lesson = dynamic_cast<BRVCDLesson *>(container)) {
      video->setLesson(lesson);
      video->setSortString("2026-12-19 10:00:00");
    }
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
  std::unique_ptr<VideoEditorWindowController> open(BRVCDVideo *video) {
    auto editor = std::make_unique<VideoEditorWindowController>();
    editor->setVideoData(video);
    editor->setNewItem(false);
    editor->setStandaloneCompletion([this](ModalResponse code) { endings.append(code); });
    editor->showWindow();
    return editor;
  }
  void rename(BRVCDVideo *video, const QString &name) {
    auto editor = open(video);
    editor->videoNameTextField()->setText(name);
    editor->acceptSheet();
  }
  bool exists(const QString &relative) const { return QFileInfo::exists(bundle + "/" + relative); }
  QList<ModalResponse> endings;
};

TEST_F(VideoEditorTest, ARenameMovesMovieAndPosterToASanitisedUniqueName) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *video = addVideo(pro, "Swing.mov");
  addVideo(pro, "A_B_C.mp4"); // another video's file already has that base
  rename(video, "A/B:C");
  EXPECT_EQ(video->title(), "A/B:C");
  EXPECT_EQ(video->sortString(), "A/B:C"); // outside a lesson the name is the sort string
  EXPECT_EQ(video->bundlePath(), "MODELS/Pro/A_B_C-1.mov");
  EXPECT_EQ(video->fileName(), "A_B_C-1.mov");
  EXPECT_EQ(video->posterImageFileName(), "MODELS/Pro/A_B_C-1.png");
  EXPECT_TRUE(exists(video->bundlePath()));
  EXPECT_TRUE(exists(video->posterImageFileName()));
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
    rename(video, name);
    EXPECT_EQ(video->bundlePath(), movie) << qPrintable(name);
    EXPECT_TRUE(exists(movie));
    EXPECT_EQ(video->title(), name);
    EXPECT_EQ(video->sortString(), "2026-12-19 10:00:00");
  }
  // A stray file without a record under the new name is neither replaced nor taken.
  writeFile(bundle + "/" + lesson->bundlePath() + "/Chip.mov", "stray");
  rename(video, "Chip");
  EXPECT_EQ(video->fileName(), "Chip-1.mov");
  EXPECT_EQ(readFile(bundle + "/" + lesson->bundlePath() + "/Chip.mov"), QByteArray("stray"));
}

TEST_F(VideoEditorTest, AStillIsItsOwnPosterAndFollowsInOneMove) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *still = addVideo(pro, "Grip.png", true);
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
  EXPECT_EQ(VideoEditorWindowController::createMenuForMetadata("noSuchList").size(), 1);

  BRVCDModel *pro = addModel("Pro");
  BRVCDVideo *video = addVideo(pro, "Swing.mov");
  video->setMetadataViewID(2);
  video->setMetadataTypeID(3);
  video->setMetadataLabelColor(4);
  video->setMetadataHighSpeed(true);
  auto editor = open(video);
  EXPECT_EQ(editor->viewPopUpButton()->currentIndex(), 2);
  EXPECT_EQ(editor->swingTypePopUpButton()->currentData().toLongLong(), 3);
  EXPECT_EQ(editor->labelColorSegmentedControl()->checkedId(), 4);
  EXPECT_TRUE(editor->highSpeedCheckbox()->isChecked());
  EXPECT_EQ(editor->movieDateLabel()->text(), "Unknown");
  editor->clubPopUpButton()->setCurrentIndex(1);
  editor->labelColorSegmentedControl()->button(7)->click();
  editor->highSpeedCheckbox()->setChecked(false);
  // Cancel ends with 1 too and stores nothing.
  editor->cancelSheet();
  EXPECT_EQ(video->metadataClubID(), 0);
  EXPECT_EQ(video->metadataLabelColor(), 4);
  auto second = open(video);
  second->clubPopUpButton()->setCurrentIndex(1);
  second->labelColorSegmentedControl()->button(7)->click();
  second->acceptSheet();
  EXPECT_EQ(video->metadataClubID(), 1);
  EXPECT_EQ(video->metadataLabelColor(), 7);
  EXPECT_EQ(video->metadataTypeID(), 3);
  EXPECT_EQ(endings, QList<ModalResponse>({1, 1}));
}

TEST_F(VideoEditorTest, MoviesAndStillsShowTheirPreview) {
  BRVCDModel *pro = addModel("Pro");
  for (BRVCDVideo *video : {addVideo(pro, "Swing.mov"), addVideo(pro, "Grip.png", true)}) {
    video->setCreationDateString("2026-12-19 10:00:00");
    auto editor = open(video);
    EXPECT_EQ(editor->movieDateLabel()->text(), "2026-12-19 10:00:00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->movieView()->isVisible(); }, 20000))
        << qPrintable(video->fileName());
    EXPECT_FALSE(editor->movieStatusTextField()->isVisible());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor->movieView()->movieLayer()->isReadyForDisplay(); }, 20000));
  }
}

} // namespace
