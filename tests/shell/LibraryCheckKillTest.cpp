// The library check killed with SIGKILL after each of its file-system steps and saves: after the next
// start (the store reopened, its journal recovery) the store and the disk agree, and a second check
// ends where an unkilled check ends, with every file of the user's in the bundle or in the Trash, and
// every marker and note of the records whose files exist.
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "support/KillAtEveryStep.h"
#include "support/LibraryStoreFixture.h"
#include "support/PosterBytes.h"
#include "tests/library/support/FfmpegMovie.h"

#include <QProcess>

using store_test::LibraryStoreFixture;

namespace {

// Lines as one text, so that a failed comparison shows them.
std::string text(const QStringList &lines) {
  return lines.join('\n').toStdString();
}

// A JPEG still written by FFmpeg's own encoder, large enough to become a one-frame movie.
QByteArray ffmpegStill() {
  const QString out = StandardPaths::temporaryDirectory() + "/library-check-kill-still.jpg";
  if (!QFile::exists(out)) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48",
                            "-frames:v", "1", out});
    ffmpeg.waitForFinished(60000);
  }
  return FileSystem::readFile(out).value_or(QByteArray());
}

class LibraryCheckKillTest : public LibraryStoreFixture {
protected:
  QString full(const QString &relative) const { return bundlePath + "/" + relative; }
  QString trashFiles() const { return StandardPaths::applicationSupportDirectory() + "/Trash/files"; }
  void write(const QString &relative, const QByteArray &contents) {
    ASSERT_FALSE(contents.isEmpty()) << qPrintable(relative);
    ASSERT_TRUE(kill_test::writeFile(full(relative), contents));
  }
  void writeMovie(const QString &relative) {
    write(relative, library_test::ffmpegMovie(QFileInfo(relative).completeBaseName()));
  }

  template <class T> T *folder(const char *entity, const QString &title, const QString &path) {
    auto *item = insert<T>(entity);
    item->setTitle(title);
    item->setSortString(title);
    item->setBundlePath(path);
    QDir().mkpath(full(path));
    return item;
  }
  // A video record in `container`'s folder with `markers` markers; its poster is named, not written.
  BRVCDVideo *video(BRVCDSourceListItem *container, const QString &folderPath, const QString &name,
                    int markers) {
    auto *v = insert<BRVCDVideo>("Video");
    v->setTitle(name);
    v->setSortString(name);
    v->setFileName(name + ".mov");
    v->setBundlePath(folderPath + "/" + name + ".mov");
    v->setPosterImageFileName(folderPath + "/" + name + ".png");
    v->setContainer(container);
    for (int position = 1; position <= markers; ++position) {
      auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
      marker->setPosition(position);
      marker->setTimeValueMilliseconds(100 * position);
      marker->setVideo(v);
    }
    return v;
  }

  // A library that needs every kind of repair the check makes.
  void makeLibrary() {
    QMap<QString, BRVCDVideoGroup *> groups;
    for (const char *title : {"STUDENTS", "MODELS", "OTHER"}) {
      groups[title] = folder<BRVCDVideoGroup>("VideoGroup", title, title);
    }
    // A student in good order, with a record whose movie was deleted by hand.
    auto *ann = folder<BRVCDStudent>("Student", "Ann Lee", "STUDENTS/Ann Lee");
    ann->setGroup(groups["STUDENTS"]);
    auto *lesson = folder<BRVCDLesson>("Lesson", "2021-03-04", "STUDENTS/Ann Lee/2021-03-04");
    lesson->setStudent(ann);
    lesson->setNotes("Ann's grip");
    video(lesson, lesson->bundlePath(), "Swing", 3);
    writeMovie("STUDENTS/Ann Lee/2021-03-04/Swing.mov");
    write("STUDENTS/Ann Lee/2021-03-04/Swing.png", store_test::pngBytes(Qt::red));
    video(lesson, lesson->bundlePath(), "Gone", 2);
    write("STUDENTS/Ann Lee/2021-03-04/Gone.png", store_test::pngBytes(Qt::darkRed));
    // An old poster holding big-endian TIFF data.
    video(groups["OTHER"], "OTHER", "Tiff", 3);
    writeMovie("OTHER/Tiff.mov");
    write("OTHER/Tiff.png", store_test::tiffBytes(true));
    // Records no group reaches, with their files: a video, and a student with a lesson.
    video(nullptr, "OTHER", "Orphan", 1);
    writeMovie("OTHER/Orphan.mov");
    write("OTHER/Orphan.png", store_test::pngBytes(Qt::blue));
    auto *lost = folder<BRVCDStudent>("Student", "Lost Soul", "STUDENTS/Lost Soul");
    auto *lostLesson = folder<BRVCDLesson>("Lesson", "2020-01-02", "STUDENTS/Lost Soul/2020-01-02");
    lostLesson->setStudent(lost);
    video(lostLesson, lostLesson->bundlePath(), "Old", 1);
    writeMovie("STUDENTS/Lost Soul/2020-01-02/Old.mov");
    write("STUDENTS/Lost Soul/2020-01-02/Old.png", store_test::pngBytes(Qt::darkBlue));
    write("STUDENTS/Lost Soul/2020-01-02/notes.txt", "the instructor's own notes");
    // A student whose folder differs from its records in letter case only, with a new movie in it.
    auto *bob = folder<BRVCDStudent>("Student", "bob ray", "STUDENTS/bob ray");
    bob->setGroup(groups["STUDENTS"]);
    auto *bobLesson = folder<BRVCDLesson>("Lesson", "2021-05-06", "STUDENTS/bob ray/2021-05-06");
    bobLesson->setStudent(bob);
    bobLesson->setNotes("Bob's stance");
    video(bobLesson, bobLesson->bundlePath(), "Drive", 3);
    writeMovie("STUDENTS/bob ray/2021-05-06/Drive.mov");
    write("STUDENTS/bob ray/2021-05-06/Drive.png", store_test::pngBytes(Qt::green));
    save();
    ASSERT_TRUE(QDir().rename(full("STUDENTS/bob ray"), full("STUDENTS/Bob Ray")));
    writeMovie("STUDENTS/Bob Ray/2021-05-06/Wedge.mov");
    // Files without records in the folder layout: a student with a lesson and two movies (one with its
    // poster beside it), a model folder, a still image and a PNG still that is its own poster.
    writeMovie("STUDENTS/Cara Diaz/2021-06-07/Pitch.mov");
    writeMovie("STUDENTS/Cara Diaz/2021-06-07/Chip.mov");
    write("STUDENTS/Cara Diaz/2021-06-07/Chip.png", store_test::pngBytes(Qt::cyan));
    writeMovie("MODELS/Drills/Tempo.mov");
    write("OTHER/Range.jpg", ffmpegStill());
    write("OTHER/Still.png", store_test::pngBytes(Qt::magenta));
  }

  // One whole check, as the sheet runs it after Validate.
  static void runCheck() {
    BRVDatabaseValidationWindowController check;
    check.presentError = [](const Error &error) { ADD_FAILURE() << qPrintable(error.description()); };
    check.endSheet = [](int) {};
    ASSERT_TRUE(check.window());
    check.validateData();
    EXPECT_EQ(check.failureReason().toStdString(), "");
  }

  // The library as a list of lines: each record with what the check must keep of it.
  QStringList libraryState() {
    QStringList lines;
    for (BRVCDVideoGroup *group : kill_test::all<BRVCDVideoGroup>(context(), "VideoGroup")) {
      lines << "group " + group->bundlePath();
    }
    for (BRVCDStudent *student : kill_test::all<BRVCDStudent>(context(), "Student")) {
      lines << "student " + student->bundlePath() + " titled " + student->title() + " in " +
                   (student->group() ? student->group()->bundlePath() : "-");
    }
    for (BRVCDLesson *lesson : kill_test::all<BRVCDLesson>(context(), "Lesson")) {
      lines << "lesson " + lesson->bundlePath() + " of " +
                   (lesson->student() ? lesson->student()->title() : "-") + " notes " + lesson->notes();
    }
    for (BRVCDModel *model : kill_test::all<BRVCDModel>(context(), "Model")) {
      lines << "model " + model->bundlePath();
    }
    for (BRVCDVideo *v : kill_test::all<BRVCDVideo>(context(), "Video")) {
      const BRVCDSourceListItem *container = v->lesson()  ? static_cast<BRVCDSourceListItem *>(v->lesson())
                                             : v->model() ? static_cast<BRVCDSourceListItem *>(v->model())
                                             : v->otherFolder()
                                                 ? static_cast<BRVCDSourceListItem *>(v->otherFolder())
                                                 : static_cast<BRVCDSourceListItem *>(v->videoGroup());
      lines << QString("video %1 poster %2 in %3 titled %4 markers %5")
                   .arg(v->bundlePath(), v->posterImageFileName(), container ? container->bundlePath() : "-",
                        v->title())
                   .arg(v->markers().size());
    }
    lines.sort();
    return lines;
  }
  // The files of the bundle (bookkeeping left out) with their contents, and what the Trash holds.
  QStringList diskState() {
    QStringList lines;
    const auto files =
        kill_test::contents(bundlePath, [](const QString &p) { return !kill_test::isBookkeeping(p); });
    for (auto it = files.begin(); it != files.end(); ++it) {
      lines << it.value() + " " + it.key().toHex().left(12);
    }
    const auto trashed = kill_test::contents(trashFiles());
    for (auto it = trashed.begin(); it != trashed.end(); ++it) {
      lines << "in the Trash: " + it.key().toHex().left(12);
    }
    lines.sort();
    return lines;
  }
  // Records of one file twice, a poster or a leftover of a killed write taken as a video.
  QStringList duplicatesAndPostersAsVideos() {
    QStringList found;
    QHash<QString, int> byPath;
    QSet<QString> posters;
    const auto videos = kill_test::all<BRVCDVideo>(context(), "Video");
    for (BRVCDVideo *v : videos) {
      if (v->posterImageFileName() != v->bundlePath()) {
        posters.insert(v->posterImageFileName().toCaseFolded());
      }
    }
    for (BRVCDVideo *v : videos) {
      if (++byPath[v->bundlePath().toCaseFolded()] == 2) {
        found << "two records of " + v->bundlePath();
      }
      if (posters.contains(v->bundlePath().toCaseFolded())) {
        found << "a poster as a video: " + v->bundlePath();
      }
      if (FileSystem::isHiddenTemporaryName(QFileInfo(v->bundlePath()).fileName())) {
        found << "a temporary file as a video: " + v->bundlePath();
      }
    }
    for (const char *entity : {"Student", "Lesson", "Model", "OtherFolder"}) {
      QHash<QString, int> folders;
      for (BRVCDSourceListItem *item : kill_test::all<BRVCDSourceListItem>(context(), entity)) {
        if (++folders[item->bundlePath().toCaseFolded()] == 2) {
          found << QString(entity) + " twice: " + item->bundlePath();
        }
      }
    }
    return found;
  }

  void dropStack() {
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
  }
  void restorePristine() {
    dropStack();
    QDir(bundlePath).removeRecursively();
    QDir(trashFiles() + "/..").removeRecursively();
    ASSERT_TRUE(FileSystem::copyItemNoReplace(pristine, bundlePath));
  }

  QString pristine;
};

TEST_F(LibraryCheckKillTest, AKillAtAnyStepOfTheCheckEndsLikeAnUnkilledCheckAfterTheNextOne) {
  makeLibrary();
  // The converted TIFF poster is the one file the check rewrites on purpose.
  const auto userFiles = kill_test::contents(
      bundlePath, [](const QString &p) { return !kill_test::isBookkeeping(p) && p != "OTHER/Tiff.png"; });
  const QStringList missingAtStart = kill_test::recordsOnMissingFiles(context(), bundlePath);
  ASSERT_TRUE(missingAtStart.contains("Video: STUDENTS/Ann Lee/2021-03-04/Gone.mov")) << text(missingAtStart);
  dropStack();
  pristine = dir.path() + "/pristine";
  ASSERT_TRUE(FileSystem::copyItemNoReplace(bundlePath, pristine));

  // Where an unkilled check ends, and a second one after the next start keeps it there.
  makeStack();
  runCheck();
  const QStringList libraryAfterOne = libraryState();
  dropStack();
  makeStack();
  runCheck();
  const QStringList expectedLibrary = libraryState();
  const QStringList expectedDisk = diskState();
  EXPECT_EQ(text(expectedLibrary), text(libraryAfterOne));
  EXPECT_EQ(text(kill_test::recordsOnMissingFiles(context(), bundlePath)), "");
  EXPECT_EQ(text(duplicatesAndPostersAsVideos()), "");
  EXPECT_TRUE(expectedLibrary.contains(
      "video OTHER/Range.jpg poster OTHER/Range.png in OTHER titled Range markers 0"))
      << text(expectedLibrary);
  EXPECT_TRUE(expectedLibrary.contains("video STUDENTS/Bob Ray/2021-05-06/Drive.mov poster "
                                       "STUDENTS/Bob Ray/2021-05-06/Drive.png in STUDENTS/Bob Ray/2021-05-06 "
                                       "titled Drive markers 3"))
      << text(expectedLibrary);
  EXPECT_TRUE(FileSystem::readFile(full("OTHER/Tiff.png")).value_or("").startsWith("\x89PNG"));
  EXPECT_FALSE(FileSystem::itemExists(full("STUDENTS/Lost Soul")));
  EXPECT_TRUE(FileSystem::itemExists(trashFiles() + "/Lost Soul/2020-01-02/notes.txt"));

  const int steps = kill_test::forEveryStep(
      [&] { restorePristine(); },
      [&] {
        makeStack();
        // Each of the check's saves is a point to be killed at too (once a journal has committed on the
        // context it reports them as well: those points are then run twice).
        QObject::connect(context(), &ManagedObjectContext::didSave,
                         [] { BRVFileJournal::noteStep("saved"); });
        runCheck();
      },
      [&](const kill_test::Run &) {
        // The next start: the store and the disk agree, nothing named is gone that was there.
        makeStack();
        ASSERT_TRUE(context());
        EXPECT_FALSE(FileSystem::itemExists(full(BRVFileJournal::journalFolderName())));
        for (const QString &missing : kill_test::recordsOnMissingFiles(context(), bundlePath)) {
          EXPECT_TRUE(missingAtStart.contains(missing)) << qPrintable(missing);
        }
        EXPECT_EQ(text(kill_test::lostFiles(userFiles, bundlePath, trashFiles())), "");
        EXPECT_EQ(text(duplicatesAndPostersAsVideos()), "");
        // The next check ends where the unkilled one did.
        runCheck();
        EXPECT_EQ(text(libraryState()), text(expectedLibrary));
        EXPECT_EQ(text(diskState()), text(expectedDisk));
        EXPECT_EQ(text(kill_test::recordsOnMissingFiles(context(), bundlePath)), "");
        EXPECT_EQ(text(kill_test::lostFiles(userFiles, bundlePath, trashFiles())), "");
        EXPECT_EQ(text(duplicatesAndPostersAsVideos()), "");
      });
  EXPECT_GE(steps, 25);
}

} // namespace
