// The import pipeline on a real data bundle: staging by kind, unique names across the library, the
// lesson of the day, posters, creation dates, stray files and the selection after a run.
#include "library/ImportWindowController.h"
#include "library/LibraryImportPipeline.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "support/ImportFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

using namespace import_test;

namespace {

// Takes generated source files through staging, the store run and the finished records in a real
// bundle. stage makes an import row for a file and a target; marked rows are stored by
// storeImportedVideos, chosen rows by storeImportObjects, and a single file directly by
// storeVideoAtPath. The first two finish later, so tests wait for a host refresh, a signal or
// isStoring before they look at results. The host records refreshes, selections and expanded
// folders, and the checks compare these with the records, the files on disk and the log.
class ImportPipelineTest : public ImportFixture {
protected:
  // One store run as the sheet's end starts it: the chosen rows, 0.1 s later.
  void storeChosenRows() {
    pipeline->storeImportedVideos();
    // The refresh marks the end of the run, also when a copy failed. The count must be zero
    // beforehand, or the wait would return at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.refreshes > 0; }, 20000));
  }
  QString source(const QString &name) const { return sourceFolder() + "/" + name; }
};

TEST_F(ImportPipelineTest, EqualTitlesGetNumberedNamesAndKeepTheirSortString) {
  BRVCDModel *pro = addModel("Pro");
  // Separate source folders allow two files of the same name, so the clash arises only in the
  // target folder.
  const QString first = makeMovie(source("a/Swing.mov"));
  const QString second = makeMovie(source("b/Swing.mov"));
  for (const QString &path : {first, second}) {
    stage(path, pro)->setToImport(true);
  }
  storeChosenRows();

  QStringList names;
  for (BRVCDVideo *video : pro->videos()) {
    names.append(video->fileName());
    // The number goes into the file name alone; both videos still sort as "Swing".
    EXPECT_EQ(video->sortString(), "Swing");
    EXPECT_EQ(video->model(), pro);
    EXPECT_TRUE(QFileInfo::exists(bundle + "/" + video->bundlePath()));
    // The poster is the frame the pipeline made from the movie, beside it.
    EXPECT_EQ(video->posterImageFileName(),
              "MODELS/Pro/" + QFileInfo(video->fileName()).completeBaseName() + ".png");
    // Loading the image proves that a readable poster was written and not just its name recorded.
    EXPECT_FALSE(QImage(video->fullPathToPosterFrame()).isNull());
  }
  names.sort();
  EXPECT_EQ(names, QStringList({"Swing-1.mov", "Swing.mov"}));
  // One save covers the run; the rows are gone; the new videos are selected, their folder expanded.
  for (BRVCDVideo *video : pro->videos()) {
    // A temporary ID means a record was never saved, so this shows that the run saved its videos
    // without help from the test.
    EXPECT_FALSE(video->objectID().isTemporaryID());
  }
  EXPECT_TRUE(importRows().isEmpty());
  // Two files give one selection holding both videos, not one selection for each file.
  ASSERT_EQ(host.selections.size(), 1);
  EXPECT_EQ(host.selections.first().size(), 2);
  EXPECT_EQ(host.expanded, QList<BRVCDSourceListItem *>({pro}));
}

TEST_F(ImportPipelineTest, NamesAreUniqueAcrossTheLibraryAndSanitised) {
  BRVCDOtherFolder *misc = addOtherFolder("Misc");
  auto *existing = insert<BRVCDVideo>("Video");
  // Only the record exists, with no file behind it, so the name is taken by the record. The
  // extension does not make it different: Swing.mp4 turns a new Swing.mov into Swing-1.mov.
  existing->setBundlePath("MODELS/Old/Swing.mp4"); // another folder, another extension
  existing->setModel(addModel("Old"));
  const QString movie = makeMovie(source("clip.mov"));
  // Slashes and colons become underscores. An empty title falls back to the source name and gives
  // clip.mov. ".mov" loses its leading dot and keeps "mov" as its name. ".." has nothing left,
  // falls back to "clip" as well, and finds that taken by the earlier case, hence clip-1.mov. The
  // order of the cases therefore matters.
  struct Case {
    QString title, expected;
  };
  // Case counts, and neither the store file nor posters take a name.
  for (const Case &c :
       {Case{"Swing", "Swing-1.mov"}, Case{"swing", "swing.mov"}, Case{"Zembrix Data", "Zembrix Data.mov"},
        Case{"Back/Down:Line", "Back_Down_Line.mov"}, Case{"", "clip.mov"}, Case{".mov", "mov.mov"},
        Case{"..", "clip-1.mov"}}) {
    // The direct call stores the file before it returns and gives back the place the video went
    // to, so no wait is needed.
    EXPECT_EQ(pipeline->storeVideoAtPath(movie, misc, stage(movie, misc, c.title)), misc)
        << qPrintable(c.title);
    EXPECT_NE(videoWithFileName(c.expected), nullptr)
        << qPrintable(c.title) << " -> " << qPrintable(c.expected);
  }
  // A name nobody typed still shows in the library.
  EXPECT_EQ(videoWithFileName("clip.mov")->title(), "clip");
  // Hidden files are listed too, because a plain listing would leave out the very names that start
  // with a dot.
  for (const QString &name : QDir(bundle + "/OTHER/Misc").entryList(QDir::Files | QDir::Hidden)) {
    EXPECT_FALSE(name.startsWith('.')) << qPrintable(name);
  }
}

TEST_F(ImportPipelineTest, AStudentsVideosGoIntoTheLessonOfTheDayMadeOnce) {
  BRVCDStudent *ann = addStudent("Ann Lee");
  const QString today = Format::date(QDateTime::currentDateTime(), "yyyy-MM-dd");
  // The second run has to find the lesson made by the first one; a lesson for each run would fail
  // the count below.
  for (int run = 0; run < 2; ++run) {
    stage(makeMovie(source(QString("run%1/Drive.mov").arg(run))), ann)->setToImport(true);
    // Without this reset the helper would see the refresh of the first run and return before the
    // second had stored its file.
    host.refreshes = 0;
    storeChosenRows();
  }
  ASSERT_EQ(ann->lessons().size(), 1);
  BRVCDLesson *lesson = ann->lessons().first();
  EXPECT_EQ(lesson->sortString(), today);
  // The lesson's folder is named by its date and lies inside the student's folder.
  EXPECT_EQ(lesson->bundlePath(), "STUDENTS/Ann Lee/" + today);
  EXPECT_TRUE(QFileInfo(bundle + "/" + lesson->bundlePath()).isDir());
  ASSERT_EQ(lesson->videos().size(), 2);
  for (BRVCDVideo *video : lesson->videos()) {
    // In a lesson the videos sort by their creation time.
    EXPECT_EQ(video->sortString(), video->creationDateString());
    EXPECT_FALSE(video->creationDateString().isEmpty());
  }
  EXPECT_EQ(countLogLines("Created a new lesson for the video"), 1);
}

TEST_F(ImportPipelineTest, TheCopyKeepsTheOriginalsCreationDate) {
  BRVCDModel *pro = addModel("Pro");
  const QString movie = makeMovie(source("old.mov"));
  // Read from the source before the import, so the expected date does not come from the copy.
  // value() throws if the file has no date, which fails the test.
  const QDateTime created = LibraryImportPipeline::creationDateOfFile(movie).value();
  BRVCDImportData *row = stage(movie, pro);
  pipeline->storeVideoAtPath(movie, pro, row);
  BRVCDVideo *video = videoWithFileName("old.mov");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->creationDateString(), Format::date(created, "yyyy-MM-dd HH:mm:ss"));
  // The original's creation date is put on the copy as its modification time. Whole seconds are
  // compared, so a lost fraction does not matter.
  EXPECT_EQ(FileSystem::modificationTime(bundle + "/" + video->bundlePath())->toSecsSinceEpoch(),
            created.toSecsSinceEpoch());
}

TEST_F(ImportPipelineTest, AStrayFileOrAMissingFolderDoesNotLoseTheVideo) {
  BRVCDModel *pro = addModel("Pro");
  BRVCDModel *gone = addModel("Gone");
  // The record stays while its folder goes, so the pipeline has to create the folder again before
  // it can copy.
  QDir(bundle + "/MODELS/Gone").removeRecursively();
  writeFile(bundle + "/MODELS/Pro/Swing.mov", "not ours"); // no record names it
  stage(makeMovie(source("Swing.mov")), pro)->setToImport(true);
  stage(makeMovie(source("Putt.mov")), gone)->setToImport(true);
  storeChosenRows();

  // The stray file must not be overwritten although no record knows it, so a free name has to be
  // free on disk as well as in the library.
  EXPECT_EQ(readFile(bundle + "/MODELS/Pro/Swing.mov"), QByteArray("not ours"));
  ASSERT_EQ(pro->videos().size(), 1);
  EXPECT_EQ(pro->videos().first()->fileName(), "Swing-1.mov");
  ASSERT_EQ(gone->videos().size(), 1);
  EXPECT_TRUE(QFileInfo::exists(bundle + "/MODELS/Gone/Putt.mov"));
  // value(0) gives an empty list when nothing was selected, which fails the check where indexing
  // would crash.
  EXPECT_EQ(host.selections.value(0).size(), 2);
}

TEST_F(ImportPipelineTest, AFailedCopyIsLoggedAndTheRunGoesOn) {
  BRVCDModel *pro = addModel("Pro");
  // The row names a source that does not exist, so staging works and only the copy fails.
  stage(source("missing.mov"), pro)->setToImport(true);
  storeChosenRows();
  EXPECT_TRUE(pro->videos().isEmpty());
  EXPECT_EQ(countLogLines("Aborting... Unable to copy"), 1);
  // The last file failed: nothing is expanded and the selection is emptied.
  EXPECT_TRUE(host.expanded.isEmpty());
  // This is one call with an empty list, which clears the selection; no call at all would leave
  // the old one standing.
  EXPECT_EQ(host.selections, QList<QList<BRVCDSourceListItem *>>({{}}));
}

TEST_F(ImportPipelineTest, StillImagesKeepTheirBytesAndPostersNameOnlyRealFiles) {
  BRVCDOtherFolder *misc = addOtherFolder("Misc");
  const QString png = makeImage(source("Grip.png"), QSize(80, 60), Qt::red);
  // The bytes are kept before the import, since a picture decoded and written again could look the
  // same and still differ.
  const QByteArray original = readFile(png);
  const QString jpeg = makeImage(source("Stance.jpg"));
  pipeline->storeVideoAtPath(png, misc, stage(png, misc));
  pipeline->storeVideoAtPath(jpeg, misc, stage(jpeg, misc));

  BRVCDVideo *grip = videoWithFileName("Grip.png");
  ASSERT_NE(grip, nullptr);
  EXPECT_EQ(readFile(bundle + "/OTHER/Misc/Grip.png"), original); // its own poster, not re-encoded
  EXPECT_EQ(grip->posterImageFileName(), "OTHER/Misc/Grip.png");
  // A still image staged without a thumbnail gets no poster file, but its poster's name all the same.
  BRVCDVideo *stance = videoWithFileName("Stance.jpg");
  ASSERT_NE(stance, nullptr);
  EXPECT_EQ(stance->posterImageFileName(), "OTHER/Misc/Stance.png");
  EXPECT_FALSE(QFileInfo::exists(stance->fullPathToPosterFrame()));
}

TEST_F(ImportPipelineTest, LongTitlesAreStoredWithTheirPosters) {
  BRVCDModel *pro = addModel("Pro");
  const QString movie = makeMovie(source("clip.mov"));
  // 251 bytes makes a 255-byte file name, the longest there is; longer titles are cut to fit.
  for (const QString &title : {QString(251, 'a'), QString(300, 'b'), QString(200, QChar(0x00e9))}) {
    // The limit counts bytes, not characters. 251 letters and ".mov" make exactly 255, while the
    // 200 accented letters take two bytes each in UTF-8, 400 in all, and have to be cut although
    // they are fewer characters.
    SCOPED_TRACE(title.size());
    BRVCDImportData *row = stage(movie, pro, title);
    ASSERT_EQ(pipeline->storeVideoAtPath(movie, pro, row), pro);
    BRVCDVideo *video = nullptr;
    for (BRVCDVideo *v : pro->videos()) {
      // The record is looked up by title because the file name may have been cut; the title itself
      // keeps its full length.
      if (v->title() == title) {
        video = v;
      }
    }
    ASSERT_NE(video, nullptr);
    EXPECT_LE(QFile::encodeName(video->fileName()).size(), 255);
    EXPECT_TRUE(QFileInfo::exists(bundle + "/" + video->bundlePath()));
    // The poster's name is built from the same long name and has to fit as well, or the video
    // would be stored without its picture.
    EXPECT_FALSE(QImage(video->fullPathToPosterFrame()).isNull()) << qPrintable(video->posterImageFileName());
  }
  EXPECT_EQ(countLogLines("Unable to write the poster"), 0);
}

TEST_F(ImportPipelineTest, NeverIntoAFolderThatALinkTakesOutOfTheBundle) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  // By its text the path OTHER/outside lies in the bundle; only following the link shows that it
  // leads out.
  ASSERT_TRUE(QFile::link(elsewhere.path(), bundle + "/OTHER/outside"));
  auto *outside = insert<BRVCDOtherFolder>("OtherFolder");
  outside->setTitle("outside");
  outside->setBundlePath("OTHER/outside");
  outside->setGroup(other);
  const QString movie = makeMovie(source("Swing.mov"));
  // A null result means that nothing was stored, and the checks below confirm that neither a file
  // nor a record was made.
  EXPECT_EQ(pipeline->storeVideoAtPath(movie, outside, stage(movie, outside)), nullptr);
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
  EXPECT_TRUE(outside->videos().isEmpty());
  EXPECT_EQ(countLogLines("No library location to store"), 1);
}

TEST_F(ImportPipelineTest, TheThumbnailOfTheSheetBecomesThePoster) {
  BRVCDModel *pro = addModel("Pro");
  const QString movie = makeMovie(source("Chip.mov"));
  BRVCDImportData *row = stage(movie, pro);
  // The size of 32 by 24 and the plain blue identify this picture in the poster file.
  QImage thumbnail(32, 24, QImage::Format_RGB32);
  thumbnail.fill(Qt::blue);
  QByteArray tiff;
  QBuffer buffer(&tiff);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(thumbnail.save(&buffer, "TIFF"));
  // The row holds the thumbnail as TIFF data while the poster is a PNG file, so the image is
  // converted on the way.
  row->setThumbnailImage(tiff);
  pipeline->storeVideoAtPath(movie, pro, row);
  const QImage poster(bundle + "/MODELS/Pro/Chip.png");
  ASSERT_EQ(poster.size(), QSize(32, 24));
  EXPECT_EQ(poster.pixelColor(5, 5), QColor(Qt::blue));
}

TEST_F(ImportPipelineTest, StagingTakesEveryFileAndFoldersByTheirMediaFiles) {
  BRVCDModel *pro = addModel("Pro");
  const QString movie = makeMovie(source("Swing.mov"));
  writeFile(source("notes.txt"), "grip notes");
  // The folder mixes two media files with a text file and an empty subfolder; only the two media
  // files may become rows.
  const QString folder = sourceFolder() + "/session";
  makeMovie(folder + "/Putt.mp4", 0.5, {"-c:v", "mpeg4"});
  makeImage(folder + "/Stance.png");
  writeFile(folder + "/readme.txt", "text");
  QDir().mkpath(folder + "/nested");
  const QList<QUrl> dropped{QUrl::fromLocalFile(movie), QUrl::fromLocalFile(source("notes.txt")),
                            QUrl::fromLocalFile(folder)};
  // One usable entry is enough for the whole drop, so the text file does not spoil it. A text file
  // alone or an empty list is turned down.
  EXPECT_TRUE(LibraryImportPipeline::fileUrlsAreValidForImport(dropped));
  EXPECT_FALSE(LibraryImportPipeline::fileUrlsAreValidForImport({QUrl::fromLocalFile(source("notes.txt"))}));
  EXPECT_FALSE(LibraryImportPipeline::fileUrlsAreValidForImport({}));

  pipeline->processDroppedFiles(dropped, pro);
  QStringList staged;
  for (BRVCDImportData *row : importRows()) {
    staged.append(QFileInfo(row->fileName()).fileName());
    EXPECT_EQ(row->parentObject(), pro);
    // Rows start unmarked, so nothing is stored until it has been chosen.
    EXPECT_FALSE(row->toImport());
    EXPECT_FALSE(row->creationDateString().isEmpty());
  }
  staged.sort();
  // The text file dropped by itself is staged (its tile says it is no movie); a folder gives its media.
  EXPECT_EQ(staged, QStringList({"Putt.mp4", "Stance.png", "Swing.mov", "notes.txt"}));
  ASSERT_NE(pipeline->importWindowController(), nullptr);
  // The import window is given the target as a bundle path, the same form the location menu uses
  // for its selected item.
  EXPECT_EQ(pipeline->importWindowController()->selectedLibraryItem(), "MODELS/Pro");
  // Staging again starts from an empty list.
  pipeline->addMetadataToFileURLs({QUrl::fromLocalFile(movie)}, pro);
  // The four rows of the drop are gone. Had they stayed, a later run could store files from an
  // earlier drop.
  EXPECT_EQ(importRows().size(), 1);
}

TEST_F(ImportPipelineTest, TheTargetComesFromTheSelection) {
  BRVCDModel *pro = addModel("Pro");
  auto *video = insert<BRVCDVideo>("Video");
  video->setModel(pro);
  BRVCDStudent *ann = addStudent("Ann Lee");
  const QList<QUrl> movie{QUrl::fromLocalFile(makeMovie(source("Swing.mov")))};
  struct Case {
    BRVCDSourceListItem *selected;
    BRVCDSourceListItem *target;
  };
  // A selected video stands for the folder it is in and a student for itself. A group such as
  // MODELS cannot take videos, so it gives no target, just as an empty selection does.
  for (const Case &c : {Case{video, pro}, Case{ann, ann}, Case{models, nullptr}, Case{nullptr, nullptr}}) {
    host.selected = c.selected;
    // Called without a target, so the pipeline has to ask the host for its selection.
    pipeline->addMetadataToFileURLs(movie);
    ASSERT_EQ(importRows().size(), 1);
    EXPECT_EQ(importRows().first()->parentObject(), c.target);
    // No target shows as an empty path.
    EXPECT_EQ(pipeline->importWindowController()->selectedLibraryItem(),
              c.target ? c.target->bundlePath() : QString());
  }
}

TEST_F(ImportPipelineTest, AScreenRecordingIsStoredAtOnceAndEmptiesTheSelection) {
  BRVCDOtherFolder *misc = addOtherFolder("Misc");
  const QString recording = makeMovie(source("Zembrix Analysis.mov"));
  BRVCDImportData *row = stage(recording, misc, "Analysis 2026-12-19");
  // The row is handed over directly and was never marked for import, so the mark matters only for
  // the sheet's rows.
  pipeline->storeImportObjects({row});
  // isStoring is already true when the call above returns, so this wait cannot end before the run
  // has begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline->isStoring(); }, 20000));
  ASSERT_NE(videoWithFileName("Analysis 2026-12-19.mov"), nullptr);
  EXPECT_FALSE(videoWithFileName("Analysis 2026-12-19.mov")->objectID().isTemporaryID());
  // The selection is emptied although the store succeeded, unlike a run from the sheet, which
  // selects its new videos.
  EXPECT_EQ(host.selections, QList<QList<BRVCDSourceListItem *>>({{}}));
  EXPECT_TRUE(QFileInfo::exists(recording)); // the source is the user's: never removed
}

TEST_F(ImportPipelineTest, FilesAreCopiedOffTheMainThreadAndEveryRowGoesAfterTheRun) {
  BRVCDModel *pro = addModel("Pro");
  stage(makeMovie(source("Swing.mov"), 3.0), pro)->setToImport(true);
  // Staged but not marked, to see what the run does with rows the user left out.
  BRVCDImportData *unmarked = stage(makeMovie(source("Putt.mov")), pro);
  BRVCDImportData *liveTake = nullptr;
  // The signal comes in the middle of the run, which lets the test look at the state then and
  // stage another row while files are being copied.
  QObject::connect(pipeline.get(), &LibraryImportPipeline::storeRunStarted, [&] {
    // The names are chosen, the copy is under way: the interface is free and the record not yet made.
    EXPECT_TRUE(pipeline->isStoring());
    EXPECT_TRUE(pro->videos().isEmpty());
    liveTake = stage(source("Putt.mov"), nullptr, "LiveRecording");
  });
  int finished = 0;
  QObject::connect(pipeline.get(), &LibraryImportPipeline::storeRunFinished, [&] { ++finished; });
  pipeline->storeImportedVideos();
  // Waits for the run's own finish signal, as the rows are only dropped once the files are stored.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 20000));
  ASSERT_EQ(pro->videos().size(), 1);
  EXPECT_TRUE(unmarked->isDeleted()); // the sheet's run drops what the sheet left unmarked
  ASSERT_NE(liveTake, nullptr);
  EXPECT_TRUE(liveTake->isDeleted()); // and what was staged meanwhile
  EXPECT_TRUE(importRows().isEmpty());
}

TEST_F(ImportPipelineTest, AFileThatIsNoMovieIsStoredWithoutAPoster) {
  BRVCDModel *pro = addModel("Pro");
  writeFile(source("notes.txt"), "grip notes");
  stage(source("notes.txt"), pro)->setToImport(true);
  storeChosenRows();
  BRVCDVideo *notes = videoWithFileName("notes.txt");
  ASSERT_NE(notes, nullptr);
  // The file is copied byte for byte, even though it cannot be shown as a movie.
  EXPECT_EQ(readFile(bundle + "/MODELS/Pro/notes.txt"), QByteArray("grip notes"));
  // The record names a poster that was never written, so code that loads posters has to cope with
  // a missing file.
  EXPECT_EQ(notes->posterImageFileName(), "MODELS/Pro/notes.png");
  EXPECT_FALSE(QFileInfo::exists(bundle + "/MODELS/Pro/notes.png"));
}

TEST_F(ImportPipelineTest, NamesThatAreNotValidTextAreNamedToTheUser) {
  BRVCDModel *pro = addModel("Pro");
  const QString movie = makeMovie(source("Swing.mov"));
  // A Latin-1 name ("Schläger.mov"), by itself and inside a chosen folder.
  QDir().mkpath(source("session"));
  for (const QString &folder : {sourceFolder(), source("session")}) {
    // The single byte E4 is a letter in Latin-1 but not valid UTF-8 here, so this path has to be
    // built as bytes and not as a QString.
    const QByteArray raw = QFile::encodeName(folder) + "/Schl\xe4ger.mov";
    ASSERT_TRUE(QFile::copy(movie, source("tmp.mov")));
    // The plain C call takes the raw bytes, which Qt's string-based functions could not pass on.
    // It also moves tmp.mov away, so the copy in the next round finds the name free; QFile::copy
    // does not overwrite.
    ASSERT_EQ(::rename(QFile::encodeName(source("tmp.mov")).constData(), raw.constData()), 0);
  }
  // The percent code keeps the exact byte inside the URL, where a conversion through text would
  // lose it.
  const QUrl dropped =
      QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(sourceFolder(), "/") + "/Schl%E4ger.mov");
  ASSERT_TRUE(LibraryImportPipeline::hasUnreadableName(dropped));
  EXPECT_FALSE(LibraryImportPipeline::hasUnreadableName(QUrl::fromLocalFile(movie)));
  // rows is the number expected to be staged: a bad name is left out while a good file beside it
  // still comes in.
  struct Case {
    QList<QUrl> urls;
    int rows;
  };
  for (const Case &c : {Case{{dropped, QUrl::fromLocalFile(movie)}, 1},
                        Case{{QUrl::fromLocalFile(source("session"))}, 0}, Case{{dropped}, 0}}) {
    ScriptedPresenter presenter;
    // Each case gets a presenter of its own, so the single alert counted below belongs to that
    // case.
    PresenterScope scope{&presenter};
    // The result tells whether anything was staged; with bad names alone it is false, though the
    // user is still told.
    EXPECT_EQ(pipeline->addMetadataToFileURLs(c.urls, pro), c.rows > 0);
    EXPECT_EQ(importRows().size(), c.rows);
    ASSERT_EQ(presenter.shownAlerts().size(), 1);
    EXPECT_EQ(presenter.shownAlerts().first().messageText,
              QString("“Schl\uFFFDger.mov” cannot be imported."));
    EXPECT_TRUE(presenter.shownAlerts().first().informativeText.contains("not valid text (UTF-8)"));
  }
  // One line for each of the three cases, as each holds the bad name once.
  EXPECT_EQ(countLogLines("its name is not valid UTF-8"), 3);
  // The Import menu's filter lets them through to be named.
  EXPECT_EQ(LibraryImportPipeline::importableFileURLs({QUrl::fromLocalFile(source("session"))}).size(), 1);
}

TEST_F(ImportPipelineTest, RunsQueueAndTheirNamesStayUnique) {
  BRVCDModel *pro = addModel("Pro");
  const QString movie = makeMovie(source("Swing.mov"));
  pipeline->storeImportObjects({stage(movie, pro), stage(movie, pro)});
  // Queued while the first run is still busy. Its name has to avoid those of both earlier rows, so
  // the three files end as Swing, Swing-1 and Swing-2.
  pipeline->storeImportObjects({stage(movie, pro)});
  EXPECT_TRUE(pipeline->isStoring());
  // Turns false only when the queued run is done too; an earlier end would leave the third name
  // missing below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline->isStoring(); }, 20000));
  QStringList names;
  for (BRVCDVideo *video : pro->videos()) {
    names.append(video->fileName());
  }
  names.sort();
  EXPECT_EQ(names, QStringList({"Swing-1.mov", "Swing-2.mov", "Swing.mov"}));
}

TEST_F(ImportPipelineTest, CloseStoresTheRowsMarkedEarlierAndDropsTheRest) {
  BRVCDModel *pro = addModel("Pro");
  pipeline->addMetadataToFileURLs(
      {QUrl::fromLocalFile(makeMovie(source("A.mov"))), QUrl::fromLocalFile(makeMovie(source("B.mov")))},
      pro);
  ImportWindowController *sheet = pipeline->importWindowController();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->numberOfAvailableItems(), 2);
  // Just one of the two rows is marked, so the close has to tell them apart.
  sheet->arrangedObjects().first()->setToImport(true);
  sheet->arrangedObjects().first()->setParentObject(pro);
  sheet->closeImport();
  ASSERT_EQ(host.sheetEnds.size(), 1);
  // Closing ends the sheet with response 1 and the import context, and this end is what starts the
  // store run.
  EXPECT_EQ(host.sheetEnds.first(), std::make_pair(ModalResponse(1), ImportManagerContextInfo));
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.refreshes > 0; }, 20000));
  EXPECT_EQ(pro->videos().size(), 1);
  // The unmarked row is dropped as well, so the next import does not find it waiting.
  EXPECT_TRUE(importRows().isEmpty());
}

TEST_F(ImportPipelineTest, AnyOtherEndOfTheSheetDropsTheRows) {
  BRVCDModel *pro = addModel("Pro");
  pipeline->addMetadataToFileURLs({QUrl::fromLocalFile(makeMovie(source("A.mov")))}, pro);
  // Marked on purpose: the response of the sheet decides, and a mark alone must not get the file
  // stored.
  importRows().first()->setToImport(true);
  pipeline->importSheetDidEnd(ModalResponseStop);
  // Checked without a wait, because the rows are dropped before the call returns and no run is
  // started.
  EXPECT_TRUE(importRows().isEmpty());
}

} // namespace
