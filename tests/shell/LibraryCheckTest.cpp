// The library check and repair on a real data bundle made by each test: what it deletes, converts and
// creates, and the data it must never lose.
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/store/FetchRequest.h"
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVFileJournal.h"
#include "support/LibraryStoreFixture.h"
#include "support/PosterBytes.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using store_test::LibraryStoreFixture;
using store_test::pngBytes;
using store_test::tiffBytes;

namespace {

// One small movie written by FFmpeg's own encoder, copied wherever a test needs a movie.
const QString &sampleMovie() {
  static const QString path = [] {
    const QString out = StandardPaths::temporaryDirectory() + "/library-check-sample.mp4";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p", out});
    ffmpeg.waitForFinished(60000);
    return out;
  }();
  return path;
}

class LibraryCheckTest : public LibraryStoreFixture {
protected:
  void SetUp() override {
    LibraryStoreFixture::SetUp();
    ASSERT_FALSE(sampleMovie().isEmpty());
    ASSERT_TRUE(QFile::exists(sampleMovie()));
    ASSERT_TRUE(context());
    for (const char *title : {"STUDENTS", "MODELS", "OTHER"}) {
      auto *group = insert<BRVCDVideoGroup>("VideoGroup");
      group->setTitle(title);
      group->setBundlePath(title);
      group->setSortString(title);
      QDir().mkpath(bundlePath + "/" + title);
      groups[title] = group;
    }
    save();
  }

  QString full(const QString &relative) const { return bundlePath + "/" + relative; }

  void writeFile(const QString &relative, const QByteArray &data) {
    QDir().mkpath(QFileInfo(full(relative)).path());
    ASSERT_TRUE(FileSystem::writeFileAtomically(full(relative), data));
  }
  void writeMovie(const QString &relative) {
    QDir().mkpath(QFileInfo(full(relative)).path());
    QFile::remove(full(relative));
    ASSERT_TRUE(QFile::copy(sampleMovie(), full(relative)));
  }

  BRVCDStudent *addStudent(const QString &name, bool inGroup = true) {
    auto *student = insert<BRVCDStudent>("Student");
    student->setTitle(name);
    student->setSortString(name);
    student->setBundlePath("STUDENTS/" + name);
    if (inGroup) {
      student->setGroup(groups["STUDENTS"]);
    }
    QDir().mkpath(full(student->bundlePath()));
    return student;
  }
  BRVCDLesson *addLesson(BRVCDStudent *student, const QString &date) {
    auto *lesson = insert<BRVCDLesson>("Lesson");
    lesson->setTitle(date);
    lesson->setSortString(date);
    lesson->setBundlePath(student->bundlePath() + "/" + date);
    lesson->setStudent(student);
    QDir().mkpath(full(lesson->bundlePath()));
    return lesson;
  }
  // A movie with its PNG poster, on disk and as a record in `container`'s folder.
  BRVCDVideo *addVideo(BRVCDSourceListItem *container, const QString &fileName, bool withFiles = true) {
    auto *video = insert<BRVCDVideo>("Video");
    const QString path = container->bundlePath() + "/" + fileName;
    video->setFileName(fileName);
    video->setTitle(QFileInfo(fileName).completeBaseName());
    video->setBundlePath(path);
    video->setPosterImageFileName(QFileInfo(path).path() + "/" + QFileInfo(fileName).completeBaseName() +
                                  ".png");
    video->setContainer(container);
    if (withFiles) {
      writeMovie(path);
      writeFile(video->posterImageFileName(), pngBytes());
    }
    return video;
  }

  template <class T> QList<T *> all(const char *entity) {
    Error error;
    const auto objects =
        context()->executeFetchRequest(FetchRequest::fetchRequestWithEntityName(entity), &error);
    EXPECT_TRUE(objects) << qPrintable(error.localizedDescription());
    QList<T *> out;
    for (ManagedObject *o : objects.value_or(QList<ManagedObject *>())) {
      out << dynamic_cast<T *>(o);
    }
    return out;
  }
  QStringList paths(const char *entity) {
    QStringList out;
    for (ManagedObject *o : all<ManagedObject>(entity)) {
      out << o->valueForKey("bundlePath").toString();
    }
    out.sort();
    return out;
  }

  // Runs one whole check as the sheet does after Validate.
  std::unique_ptr<BRVDatabaseValidationWindowController> runCheck() {
    auto check = std::make_unique<BRVDatabaseValidationWindowController>();
    check->presentError = [this](const Error &error) { presented << error.localizedDescription(); };
    check->endSheet = [this](int code) { endCodes << code; };
    EXPECT_TRUE(check->window()); // loaded, as when it runs as a sheet
    check->validateData();
    return check;
  }

  QMap<QString, BRVCDVideoGroup *> groups;
  QStringList presented;
  QList<int> endCodes;
};

TEST_F(LibraryCheckTest, MatchingLibraryChangesNothing) {
  BRVCDStudent *jane = addStudent("Jane Doe");
  addVideo(addLesson(jane, "2021-03-04"), "clip.mov");
  auto *drills = insert<BRVCDModel>("Model");
  drills->setTitle("Drills");
  drills->setBundlePath("MODELS/Drills");
  drills->setGroup(groups["MODELS"]);
  addVideo(drills, "drill.mp4");
  addVideo(groups["OTHER"], "loose.mov");
  addVideo(groups["STUDENTS"], "analysis.mov"); // Record Analysis stores directly in STUDENTS
  save();
  const QStringList before = paths("Video") + paths("Lesson") + paths("Student") + paths("Model");
  const QByteArray poster = FileSystem::readFile(full("STUDENTS/Jane Doe/2021-03-04/clip.png")).value();

  runCheck();

  EXPECT_EQ(endCodes, QList<int>{1});
  EXPECT_TRUE(presented.isEmpty()) << qPrintable(presented.join("; "));
  EXPECT_EQ(paths("Video") + paths("Lesson") + paths("Student") + paths("Model"), before);
  EXPECT_EQ(all<ManagedObject>("VideoGroup").size(), 3);
  EXPECT_FALSE(context()->hasChanges());
  EXPECT_TRUE(QFile::exists(full("STUDENTS/analysis.mov")));
  EXPECT_EQ(FileSystem::readFile(full("STUDENTS/Jane Doe/2021-03-04/clip.png")).value(), poster);
}

TEST_F(LibraryCheckTest, StudentWithoutGroupLosesFolderAndRecordsAndNothingIsRecreated) {
  BRVCDStudent *lost = addStudent("Lost Soul", false);
  addVideo(addLesson(lost, "2020-01-02"), "old.mov");
  BRVCDStudent *kept = addStudent("Kept");
  addVideo(addLesson(kept, "2020-01-02"), "new.mov");
  save();

  runCheck();

  EXPECT_FALSE(QFileInfo::exists(full("STUDENTS/Lost Soul")));
  EXPECT_EQ(paths("Student"), QStringList{"STUDENTS/Kept"});
  EXPECT_EQ(paths("Lesson"), QStringList{"STUDENTS/Kept/2020-01-02"});
  EXPECT_EQ(paths("Video"), QStringList{"STUDENTS/Kept/2020-01-02/new.mov"});
  // Into the Trash, not deleted for good.
  EXPECT_FALSE(
      QDir(QDir::homePath() + "/.local/share/Trash/files").entryList({"Lost Soul*"}, QDir::Dirs).isEmpty());
}

TEST_F(LibraryCheckTest, MovieDeletedByHandLosesItsRecordAndPoster) {
  BRVCDVideo *gone = addVideo(groups["OTHER"], "gone.mov");
  addVideo(groups["OTHER"], "here.mov");
  save();
  ASSERT_TRUE(QFile::remove(full(gone->bundlePath())));

  runCheck();

  EXPECT_EQ(paths("Video"), QStringList{"OTHER/here.mov"});
  EXPECT_FALSE(QFile::exists(full("OTHER/gone.png")));
  EXPECT_TRUE(QFile::exists(full("OTHER/here.png")));
}

TEST_F(LibraryCheckTest, AFileTheTrashRefusesStaysInTheBundle) {
  auto *orphan = insert<BRVCDVideo>("Video"); // in no container: its file would go to the Trash
  orphan->setFileName("orphan.mov");
  orphan->setBundlePath("OTHER/orphan.mov");
  writeMovie("OTHER/orphan.mov");
  save();
  const QString trash = StandardPaths::applicationSupportDirectory() + "/Trash";
  QDir(trash).removeRecursively();
  writeFile("../blocked", "x");
  ASSERT_TRUE(QFile::rename(full("../blocked"), trash)); // a file where the Trash would be made

  runCheck();
  QFile::remove(trash);

  EXPECT_TRUE(QFile::exists(full("OTHER/orphan.mov")));
  // Found again as a file without a record.
  EXPECT_EQ(paths("Video"), QStringList{"OTHER/orphan.mov"});
}

TEST_F(LibraryCheckTest, ARecordWhoseFileAnUnfinishedJournalMovedIsKept) {
  // A rename was killed after its move, and the move could not be undone at the start (something
  // stood at the old place): the journal stays, and the check keeps what it explains.
  BRVCDStudent *student = addStudent("Ann Lee");
  BRVCDVideo *video = addVideo(addLesson(student, "2021-03-04"), "swing.mov");
  save();
  ASSERT_TRUE(QDir().rename(full("STUDENTS/Ann Lee"), full("STUDENTS/Anna Lee")));
  writeFile("STUDENTS/Ann Lee/in the way.txt", "x");
  writeFile(BRVFileJournal::journalFolderName() + "/000000000000001-rename.json",
            R"({"id":"rename","operation":"Contacts name sync",
                "steps":[{"kind":"move","from":"STUDENTS/Ann Lee","to":"STUDENTS/Anna Lee"},
                         {"kind":"mkdir","from":"STUDENTS/Anna Lee/not made"}],"afterSave":[]})");
  EXPECT_EQ(BRVFileJournal::recoverPendingJournals(bundlePath, {}), 1);
  ASSERT_TRUE(QFile::exists(full(BRVFileJournal::journalFolderName() + "/000000000000001-rename.json")));

  runCheck();

  EXPECT_FALSE(video->isDeleted());
  EXPECT_EQ(paths("Video"), QStringList{"STUDENTS/Ann Lee/2021-03-04/swing.mov"});
  EXPECT_EQ(paths("Lesson"), QStringList{"STUDENTS/Ann Lee/2021-03-04"});
  EXPECT_TRUE(QFile::exists(full("STUDENTS/Anna Lee/2021-03-04/swing.png")));
}

TEST_F(LibraryCheckTest, BigEndianTiffPostersBecomePngAndLittleEndianOnesAreLeftAlone) {
  BRVCDVideo *mm = addVideo(groups["OTHER"], "mm.mov");
  BRVCDVideo *ii = addVideo(groups["OTHER"], "ii.mov");
  save();
  const QByteArray big = tiffBytes(true);
  ASSERT_FALSE(QImage::fromData(big, "TIFF").isNull());
  writeFile(mm->posterImageFileName(), big);
  const QByteArray little = tiffBytes(false);
  ASSERT_TRUE(little.startsWith("II"));
  writeFile(ii->posterImageFileName(), little);

  runCheck();

  const QByteArray converted = FileSystem::readFile(full(mm->posterImageFileName())).value();
  EXPECT_TRUE(converted.startsWith("\x89PNG")) << converted.left(8).toHex().toStdString();
  EXPECT_EQ(mm->posterImageFileName(), "OTHER/mm.png");
  EXPECT_EQ(FileSystem::readFile(full(ii->posterImageFileName())).value(), little);
}

TEST_F(LibraryCheckTest, FilesWithoutRecordsGetThemInTheFolderLayout) {
  writeMovie("MODELS/x.mov");
  writeMovie("MODELS/Drills/y.mov");
  writeMovie("MODELS/Drills/Old/z.mov");
  writeMovie("OTHER/Range/w.mov");
  writeFile("OTHER/Range/w.png", pngBytes(Qt::green)); // its poster, taken as it is
  writeFile("OTHER/still.png", pngBytes(Qt::yellow));  // a still image that is its own poster
  writeMovie("STUDENTS old/Bob/b.mov");                // not the STUDENTS group
  writeMovie("IMPORT/ABC/copy.m4v");
  writeFile("notes.txt", "not media");

  runCheck();

  auto *group = groups["MODELS"];
  ASSERT_EQ(group->videos().size(), 1);
  EXPECT_EQ(group->videos().first()->bundlePath(), "MODELS/x.mov");
  EXPECT_EQ(group->videos().first()->title(), "x");
  ASSERT_EQ(group->models().size(), 1); // "Old" is no folder of its own
  BRVCDModel *drills = group->models().first();
  EXPECT_EQ(drills->bundlePath(), "MODELS/Drills");
  ASSERT_EQ(drills->videos().size(), 1);
  EXPECT_EQ(drills->videos().first()->bundlePath(), "MODELS/Drills/y.mov");
  // A poster made from the movie, a PNG beside it.
  EXPECT_EQ(drills->videos().first()->posterImageFileName(), "MODELS/Drills/y.png");
  EXPECT_TRUE(FileSystem::readFile(full("MODELS/Drills/y.png")).value_or("").startsWith("\x89PNG"));
  EXPECT_FALSE(drills->videos().first()->creationDateString().isEmpty());

  auto *other = groups["OTHER"];
  ASSERT_EQ(other->otherFolders().size(), 1);
  BRVCDOtherFolder *range = other->otherFolders().first();
  ASSERT_EQ(range->videos().size(), 1);
  EXPECT_EQ(range->videos().first()->posterImageFileName(), "OTHER/Range/w.png");
  EXPECT_EQ(FileSystem::readFile(full("OTHER/Range/w.png")).value(), pngBytes(Qt::green));
  ASSERT_EQ(other->videos().size(), 1);
  EXPECT_EQ(other->videos().first()->bundlePath(), "OTHER/still.png");
  EXPECT_EQ(other->videos().first()->posterImageFileName(), "OTHER/still.png");
  EXPECT_EQ(paths("Video").size(), 4); // nothing for the PNG poster, IMPORT or "STUDENTS old"
  EXPECT_TRUE(paths("Student").isEmpty());

  // A second check finds everything in place.
  const QStringList before = paths("Video") + paths("Model") + paths("OtherFolder");
  runCheck();
  EXPECT_EQ(paths("Video") + paths("Model") + paths("OtherFolder"), before);
  EXPECT_TRUE(QFile::exists(full("OTHER/still.png")));
}

TEST_F(LibraryCheckTest, StudentLessonAndVideoAreCreatedInOrderEachSaved) {
  writeMovie("STUDENTS/Jane Doe/2021-03-04/clip.mov");
  QStringList savedCounts;
  QObject::connect(context(), &ManagedObjectContext::didSave, [&] {
    savedCounts << QString("%1%2%3")
                       .arg(all<ManagedObject>("Student").size())
                       .arg(all<ManagedObject>("Lesson").size())
                       .arg(all<ManagedObject>("Video").size());
  });

  runCheck();

  // Each record saved when it was made: the student first, then the lesson, then the video.
  ASSERT_GE(savedCounts.size(), 3);
  EXPECT_EQ(savedCounts.mid(0, 3), (QStringList{"100", "110", "111"}));
  const QList<BRVCDStudent *> students = all<BRVCDStudent>("Student");
  ASSERT_EQ(students.size(), 1);
  EXPECT_EQ(students.first()->stringForKey("title"), "Jane Doe");
  EXPECT_TRUE(students.first()->abForename().isEmpty());
  EXPECT_TRUE(students.first()->abUniqueIdentifier().isEmpty());
  ASSERT_EQ(students.first()->lessons().size(), 1);
  BRVCDLesson *lesson = students.first()->lessons().first();
  EXPECT_EQ(lesson->sortString(), "2021-03-04");
  EXPECT_EQ(lesson->lessonDate().date(), QDate(2021, 3, 4));
  ASSERT_EQ(lesson->videos().size(), 1);
  EXPECT_EQ(lesson->videos().first()->title(), "clip");
  EXPECT_EQ(lesson->videos().first()->fileName(), "clip.mov");
}

TEST_F(LibraryCheckTest, CaseOnlyVariantReusesTheStudentAndTakesTheSpellingOnDisk) {
  BRVCDStudent *jane = addStudent("jane doe");
  save();
  ASSERT_TRUE(QDir().rename(full("STUDENTS/jane doe"), full("STUDENTS/Jane Doe")));
  writeMovie("STUDENTS/Jane Doe/2021-03-04/clip.mov");

  runCheck();

  ASSERT_EQ(all<BRVCDStudent>("Student").size(), 1);
  EXPECT_EQ(jane->bundlePath(), "STUDENTS/Jane Doe"); // names the folder that exists
  ASSERT_EQ(jane->lessons().size(), 1);
  EXPECT_EQ(jane->lessons().first()->videos().size(), 1);
}

// Lesson folders not written as yyyy-MM-dd keep their real paths, so later checks find them again
// and the videos keep their markers.
TEST_F(LibraryCheckTest, LessonFolderWithAnUnpaddedDateKeepsItsRealPath) {
  writeMovie("STUDENTS/Ann/2021-3-4/clip.mov");
  writeMovie("STUDENTS/Jane/2021-03-04/other.mov");
  writeMovie("STUDENTS/Jane/2021-3-4/clip.mov"); // the same day: the lesson found above
  writeMovie("STUDENTS/Jane/clip.mov");          // no lesson folder: skipped, the check goes on
  writeMovie("STUDENTS/loose.mov");              // directly in STUDENTS: a video of the group

  runCheck();

  QStringList lessonLines;
  for (BRVCDLesson *lesson : all<BRVCDLesson>("Lesson")) {
    lessonLines << lesson->sortString() + " " + lesson->bundlePath();
  }
  lessonLines.sort();
  EXPECT_EQ(lessonLines,
            (QStringList{"2021-03-04 STUDENTS/Ann/2021-3-4", "2021-03-04 STUDENTS/Jane/2021-03-04"}));
  QStringList videoPaths = paths("Video");
  EXPECT_EQ(videoPaths, (QStringList{"STUDENTS/Ann/2021-3-4/clip.mov", "STUDENTS/Jane/2021-03-04/other.mov",
                                     "STUDENTS/Jane/2021-3-4/clip.mov", "STUDENTS/loose.mov"}));
  for (BRVCDVideo *video : all<BRVCDVideo>("Video")) {
    EXPECT_TRUE(QFile::exists(full(video->bundlePath()))) << qPrintable(video->bundlePath());
    auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
    marker->setPosition(1);
    marker->setTimeValueMilliseconds(500);
    marker->setVideo(video);
  }
  save();

  runCheck();

  EXPECT_EQ(paths("Video"), videoPaths);
  for (BRVCDVideo *video : all<BRVCDVideo>("Video")) {
    EXPECT_EQ(video->markers().size(), 1) << qPrintable(video->bundlePath());
  }
  EXPECT_EQ(BRVDatabaseValidationWindowController::lessonDateFromFolderName("2021-13-45"),
            QDate(2022, 2, 14));
  EXPECT_FALSE(BRVDatabaseValidationWindowController::lessonDateFromFolderName("clip.mov").isValid());
}

// Records whose paths name the bundle itself, or nothing: the bundle and the store survive.
TEST_F(LibraryCheckTest, EmptyPathsNeverNameTheBundle) {
  auto *orphan = insert<BRVCDVideo>("Video"); // no container, no paths
  orphan->setBundlePath("");
  orphan->setPosterImageFileName("");
  auto *dots = insert<BRVCDVideo>("Video");
  dots->setBundlePath("OTHER/..");
  dots->setPosterImageFileName(".");
  auto *outside = insert<BRVCDVideo>("Video");
  outside->setBundlePath("../outside.mov");
  QFile::copy(sampleMovie(), dir.path() + "/outside.mov");
  auto *groupFolder = insert<BRVCDVideo>("Video");
  groupFolder->setBundlePath("MODELS");
  BRVCDVideo *kept = addVideo(groups["MODELS"], "kept.mov");
  save();

  runCheck();

  EXPECT_TRUE(QFile::exists(full("Zembrix Data.sql")));
  EXPECT_TRUE(QFile::exists(full(kept->bundlePath())));
  EXPECT_TRUE(QFileInfo(full("MODELS")).isDir());
  EXPECT_TRUE(QFile::exists(dir.path() + "/outside.mov"));
  // The record named like the group's folder shares the group's path and is left as the group is.
  EXPECT_EQ(paths("Video"), (QStringList{"MODELS", "MODELS/kept.mov"}));
}

// Creates `depth` nested folders of long names below `parent`, so that the deepest full paths are too
// long for the system: listing them fails.
void makeTooDeep(const QString &parent, int depth) {
  int fd = ::open(QFile::encodeName(parent).constData(), O_DIRECTORY | O_RDONLY);
  ASSERT_GE(fd, 0);
  const QByteArray name(200, 'd');
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.constData(), 0755), 0);
    const int next = ::openat(fd, name.constData(), O_DIRECTORY | O_RDONLY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
}

TEST_F(LibraryCheckTest, NothingIsDeletedWhenAnInputOfTheComparisonFailed) {
  struct Case {
    const char *name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"a folder that cannot be listed", [this] { makeTooDeep(full("OTHER"), 25); }},
      {"a group in another language",
       [this] {
         auto *group = insert<BRVCDVideoGroup>("VideoGroup");
         group->setTitle(QString::fromUtf8("ÉLÈVES"));
         group->setBundlePath(QString::fromUtf8("ÉLÈVES"));
         save();
       }},
  };
  BRVCDStudent *lost = addStudent("Lost", false); // unreached: would be removed with its folder
  addVideo(addLesson(lost, "2020-01-02"), "keep.mov");
  BRVCDVideo *missing = addVideo(groups["OTHER"], "missing.mov");
  save();
  QFile::remove(full(missing->bundlePath()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    endCodes.clear();
    auto check = runCheck();
    EXPECT_FALSE(check->failureReason().isEmpty());
    EXPECT_TRUE(endCodes.isEmpty()); // the sheet stays and says why
    EXPECT_TRUE(check->validationNote()->text().contains(check->failureReason()));
    EXPECT_TRUE(check->cancelButton()->isEnabled());
    EXPECT_TRUE(QFile::exists(full("STUDENTS/Lost/2020-01-02/keep.mov")));
    EXPECT_EQ(paths("Student"), QStringList{"STUDENTS/Lost"});
    EXPECT_TRUE(paths("Video").contains("OTHER/missing.mov"));
    EXPECT_TRUE(QFile::exists(full("OTHER/missing.png")));
  }
}

TEST_F(LibraryCheckTest, CycleOfFolderLinksIsListedOnce) {
  QDir().mkpath(full("OTHER/Loop"));
  ASSERT_TRUE(QFile::link(full("OTHER"), full("OTHER/Loop/back")));
  writeMovie("OTHER/Loop/a.mov");

  auto check = runCheck();

  EXPECT_TRUE(check->failureReason().isEmpty()) << qPrintable(check->failureReason());
  EXPECT_EQ(paths("Video"), QStringList{"OTHER/Loop/a.mov"});
  EXPECT_EQ(check->dataBundleFiles().filter("a.mov").size(), 1);
}

TEST_F(LibraryCheckTest, ALinkOutOfTheBundleIsNeitherListedNorRecreatedNorTakenAsMissing) {
  // A folder elsewhere, with a movie and no poster, linked into OTHER; and a record made through the
  // link before (an older check followed it).
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  ASSERT_TRUE(QFile::copy(sampleMovie(), elsewhere.filePath("theirs.mov")));
  ASSERT_TRUE(QFile::copy(sampleMovie(), elsewhere.filePath("old.mov")));
  ASSERT_TRUE(QFile::link(elsewhere.path(), full("OTHER/outside")));
  auto *outside = insert<BRVCDOtherFolder>("OtherFolder");
  outside->setTitle("outside");
  outside->setBundlePath("OTHER/outside");
  outside->setGroup(groups["OTHER"]);
  BRVCDVideo *old = addVideo(outside, "old.mov", false);
  // A link inside the bundle to another folder of it stays part of the library.
  QDir().mkpath(full("MODELS/Real"));
  writeMovie("MODELS/Real/drill.mov");
  ASSERT_TRUE(QFile::link(full("MODELS/Real"), full("MODELS/Alias")));
  save();

  auto check = runCheck();

  EXPECT_TRUE(check->failureReason().isEmpty()) << qPrintable(check->failureReason());
  EXPECT_EQ(check->outsideLinks(), QStringList{"OTHER/outside"});
  EXPECT_TRUE(check->dataBundleFiles().filter("outside").isEmpty());
  EXPECT_FALSE(check->dataBundleFiles().filter("MODELS/Alias/drill.mov").isEmpty());
  // Nothing was written or removed out there, and the record behind the link is kept as it was.
  EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList({"old.mov", "theirs.mov"}));
  EXPECT_FALSE(old->isDeleted());
  EXPECT_FALSE(paths("Video").contains("OTHER/outside/theirs.mov"));
}

TEST_F(LibraryCheckTest, CancelEndsWithCodeOneAndTouchesNothing) {
  writeMovie("MODELS/x.mov");
  BRVDatabaseValidationWindowController check;
  QList<int> codes;
  check.endSheet = [&](int code) { codes << code; };
  ASSERT_TRUE(check.window());
  check.cancelValidation();
  EXPECT_EQ(codes, QList<int>{1});
  EXPECT_TRUE(paths("Video").isEmpty());
}

} // namespace
