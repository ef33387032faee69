// Deleting from the library on a real data bundle: the confirmation, movies to the Trash, posters
// and folders removed, records gone, panes told first; and the paths a deletion must never touch.
#include "support/FfmpegMovie.h"
#include "support/LibraryFixture.h"

#include "library/LibraryNotifications.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVCoreDataManager.h"

#include <QDirIterator>
#include <QStandardPaths>

namespace {

using library_test::LibraryFixture;

// One selected video gets the singular question. The plural one is also asked for a single
// selected row when that row is a folder that holds videos.
const QString kSingular = "Are you sure you want to delete the selected item from your Zembrix Library?";
const QString kPlural = "Are you sure you want to delete the selected items from your Zembrix Library?";

// Tests reach the deletion in two ways: deleteItemsFromLibrary() works on the selection and asks
// first, deleteLibraryItems() takes the items directly. Results are read from the Trash, the data
// bundle, the remaining records and the paths announced to the panes.
class LibraryDelete : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    makeController();
    // Taken before the test deletes anything, because the Trash outlives a single test and
    // trashed() subtracts this list.
    before = allTrashed();
    removed = NotificationCenter::defaultCenter()->addScopedObserver(
        nullptr, "RemoveMovieFromPlayerNotification", {},
        [this](const Notification &n) { removedPaths << n.object().toString(); });
  }

  QString full(const QString &relative) const { return QDir(bundlePath).filePath(relative); }

  void write(const QString &relative) {
    QDir().mkpath(QFileInfo(full(relative)).path());
    QFile f(full(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(relative.toUtf8());
  }

  // A video with its movie and PNG poster on disk inside `folder`.
  BRVCDVideo *videoWithFiles(BRVCDSourceListItem *container, const QString &folder, const QString &name) {
    // The folder is passed apart from the container, so a video can belong to one record while its
    // files lie in another record's folder. The test about files of remaining records depends on
    // that.
    BRVCDVideo *v = addVideo(container, name);
    v->setBundlePath(folder + "/" + name + ".mov");
    v->setPosterImageFileName(folder + "/" + name + ".png");
    write(v->bundlePath());
    write(v->posterImageFileName());
    return v;
  }

  BRVCDSourceListItem *container(BRVCDSourceListItem *item, const QString &path) {
    item->setBundlePath(path);
    QDir().mkpath(full(path));
    return item;
  }

  // What reached the Trash during this test (one Trash serves the whole test program).
  QStringList trashed() const {
    QStringList names = allTrashed();
    for (const QString &name : before) {
      names.removeOne(name);
    }
    return names;
  }
  QStringList allTrashed() const {
    QStringList names;
    const QString files =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    // Without a flag for subdirectories the iterator stays at the top level of the Trash. A file
    // that arrives inside a trashed folder is therefore not counted by trashed(), and the test for
    // such files looks them up by path.
    for (QDirIterator it(files, QDir::Files); it.hasNext();) {
      names << QFileInfo(it.next()).fileName();
    }
    names.sort();
    return names;
  }

  int count(const QString &entity) {
    Error error;
    return int(BRVCoreDataManager::sharedInstance()
                   ->retrieveManagedObjectsFromEntityNamed(entity, nullptr, &error)
                   ->size());
  }

  void selectItems(const QList<BRVCDSourceListItem *> &items) {
    QList<int> rows;
    for (auto *item : items) {
      rows << list()->rowForItem(item);
    }
    // Replaces the selection instead of adding to it: the test of the load actions selects two
    // rows and then one, and the second call must leave a single row.
    list()->selectRowIndexes(rows, false);
  }

  ScriptedPresenter presenter;
  PresenterScope scope{&presenter};
  ScopedObserver removed;
  QStringList removedPaths;
  QStringList before;
};

TEST_F(LibraryDelete, OneVideoGoesToTheTrashWithItsPosterAndRecordAfterTheSingularQuestion) {
  BRVCDStudent *student = addStudent("Ann", "Lee");
  container(student, "STUDENTS/Ann Lee");
  auto *lesson = addLesson(student, "2026-03-01");
  container(lesson, "STUDENTS/Ann Lee/2026-03-01");
  BRVCDVideo *video = videoWithFiles(lesson, "STUDENTS/Ann Lee/2026-03-01", "Swing");
  save();
  controller->refreshLibrary();
  selectItems({video});
  // The answer is queued before the call, since the question is asked and answered inside
  // deleteItemsFromLibrary().
  presenter.answerAlert(AlertFirstButtonReturn);
  controller->deleteItemsFromLibrary({});
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_EQ(presenter.shownAlerts().first().messageText, kSingular);
  EXPECT_EQ(presenter.shownAlerts().first().informativeText,
            "Any deleted videos will be moved to the trash.");
  EXPECT_EQ(removedPaths, QStringList{full("STUDENTS/Ann Lee/2026-03-01/Swing.mov")});
  // The movie alone reaches the Trash; the poster is removed from disk outright. The emptied
  // lesson keeps its record and its folder, because it was not itself selected.
  EXPECT_EQ(trashed(), QStringList{"Swing.mov"});
  EXPECT_FALSE(QFile::exists(full("STUDENTS/Ann Lee/2026-03-01/Swing.png")));
  EXPECT_EQ(count("Video"), 0);
  EXPECT_EQ(count("Lesson"), 1);
  EXPECT_TRUE(QFileInfo(full("STUDENTS/Ann Lee/2026-03-01")).isDir());
  EXPECT_EQ(list()->currentRow(), -1);
  EXPECT_TRUE(list()->selectedRowIndexes().isEmpty());
}

TEST_F(LibraryDelete, AStudentWithTwoLessonsOfThreeVideosGoesWhole) {
  BRVCDStudent *student = addStudent("Ann", "Lee");
  container(student, "STUDENTS/Ann Lee");
  for (const QString day : {"2026-03-01", "2026-03-02"}) {
    auto *lesson = addLesson(student, day);
    container(lesson, "STUDENTS/Ann Lee/" + day);
    // Day and index make six different names, from 2026-03-01-0 to 2026-03-02-2, so no two movies
    // compete for a name in the Trash.
    for (int i = 0; i < 3; ++i) {
      videoWithFiles(lesson, "STUDENTS/Ann Lee/" + day, QString("%1-%2").arg(day).arg(i));
    }
  }
  BRVCDStudent *other = addStudent("Bob", "Stone");
  container(other, "STUDENTS/Bob Stone");
  save();
  controller->refreshLibrary();
  selectItems({student});
  presenter.answerAlert(AlertFirstButtonReturn);
  controller->deleteItemsFromLibrary({});
  EXPECT_EQ(presenter.shownAlerts().first().messageText, kPlural);
  // Two lessons of three videos put twelve files on disk, and the six movies are what arrives at
  // the top of the Trash, with six paths announced to the panes. The student's folder is gone,
  // while STUDENTS and the neighbouring student's folder stay.
  EXPECT_EQ(trashed().size(), 6);
  EXPECT_EQ(removedPaths.size(), 6);
  EXPECT_FALSE(QFileInfo::exists(full("STUDENTS/Ann Lee")));
  EXPECT_TRUE(QFileInfo(full("STUDENTS/Bob Stone")).isDir());
  EXPECT_TRUE(QFileInfo(full("STUDENTS")).isDir());
  EXPECT_EQ(count("Video"), 0);
  EXPECT_EQ(count("Lesson"), 0);
  EXPECT_EQ(count("Student"), 1);
}

TEST_F(LibraryDelete, FilesWithoutRecordsGoToTheTrashWithTheirFolder) {
  // Files the library holds no record of: a movie directly in a student's folder, one nested deeper
  // than the layout, a note in a lesson folder, a movie in a subfolder of a model folder.
  const QByteArray loose = library_test::ffmpegMovie("loose"), nested = library_test::ffmpegMovie("nested");
  ASSERT_FALSE(loose.isEmpty());
  BRVCDStudent *student = addStudent("Ann", "Lee");
  container(student, "STUDENTS/Ann Lee");
  auto *lesson = addLesson(student, "2026-03-01");
  container(lesson, "STUDENTS/Ann Lee/2026-03-01");
  videoWithFiles(lesson, "STUDENTS/Ann Lee/2026-03-01", "Swing");
  auto *emptyLesson = addLesson(student, "2026-03-02");
  container(emptyLesson, "STUDENTS/Ann Lee/2026-03-02");
  auto *model = addFolder<BRVCDModel>("Model", "MODELS", "Drills");
  container(model, "MODELS/Drills");
  auto *lone = addLesson(addStudent("Bob", "Stone"), "2026-04-01");
  container(lone->student(), "STUDENTS/Bob Stone");
  container(lone, "STUDENTS/Bob Stone/2026-04-01");
  save();
  // The cases delete different kinds of item: a student, a model folder and a single lesson. The
  // listed files have no records, so deleting video by video would miss them; they are kept
  // because the folder that still holds them is moved to the Trash whole.
  const struct {
    BRVCDSourceListItem *item;
    QStringList files; // relative to the item's folder
    QString inTrash;   // the folder's name in the Trash
  } cases[] = {
      {student, {"loose.mov", "2026-03-01/deeper/nested.mov", "2026-03-01/notes.txt"}, "Ann Lee"},
      {model, {"Old/nested.mov"}, "Drills"},
      {lone, {"notes.txt"}, "2026-04-01"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.inTrash.toStdString());
    for (const QString &file : c.files) {
      QDir().mkpath(QFileInfo(full(c.item->bundlePath() + "/" + file)).path());
      QFile f(full(c.item->bundlePath() + "/" + file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(file.endsWith("mov") ? (file.contains("loose") ? loose : nested) : file.toUtf8());
    }
    const QString folder = full(c.item->bundlePath());
    controller->refreshLibrary();
    controller->deleteLibraryItems({c.item});
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The folder keeps its own name and inner layout in the Trash: 2026-03-01/deeper/nested.mov of
    // the student ends up as Ann Lee/2026-03-01/deeper/nested.mov.
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/" + c.inTrash;
    for (const QString &file : c.files) {
      EXPECT_TRUE(QFileInfo::exists(trash + "/" + file)) << qPrintable(file);
    }
    // The library's own files are gone for good: its posters, its empty lesson folders.
    EXPECT_FALSE(QFileInfo::exists(trash + "/2026-03-01/Swing.png"));
    EXPECT_FALSE(QFileInfo::exists(trash + "/2026-03-02"));
  }
  EXPECT_EQ(count("Video"), 0);
  EXPECT_EQ(count("Lesson"), 0);
}

TEST_F(LibraryDelete, CancelGroupsAndEmptyPathsDeleteNothingOnDisk) {
  auto *model = addFolder<BRVCDModel>("Model", "MODELS", "Pros");
  container(model, "MODELS/Pros");
  BRVCDVideo *loose = addVideo(model, "no file");
  // An empty path joined to the bundle gives the bundle folder itself, so a deletion that did not
  // test for it would aim at the whole library. The record has to go with nothing removed from
  // disk.
  loose->setBundlePath(QString());
  save();
  controller->refreshLibrary();

  // Only group rows: no question, nothing happens.
  list()->selectRowIndexes({0}, false);
  controller->deleteItemsFromLibrary({});
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  selectItems({model});
  presenter.answerAlert(AlertFirstButtonReturn + 1); // Cancel
  controller->deleteItemsFromLibrary({});
  EXPECT_EQ(presenter.shownAlerts().last().messageText, kPlural); // the folder holds a video
  EXPECT_EQ(count("Model"), 1);

  controller->deleteLibraryItems({loose});
  EXPECT_EQ(count("Video"), 0);
  EXPECT_TRUE(QFileInfo(full("MODELS/Pros")).isDir());
  EXPECT_TRUE(trashed().isEmpty());
}

TEST_F(LibraryDelete, AStillImageIsItsOwnPosterAndReachesTheTrashWhole) {
  auto *other = addFolder<BRVCDOtherFolder>("OtherFolder", "OTHER", "Drills");
  container(other, "OTHER/Drills");
  BRVCDVideo *still = addVideo(other, "Grip");
  still->setBundlePath("OTHER/Drills/Grip.png");
  // Movie path and poster path name the same file. Deleting the poster outright, as is done for a
  // movie, would destroy the picture instead of letting it reach the Trash.
  still->setPosterImageFileName("OTHER/Drills/Grip.png");
  write(still->bundlePath());
  save();
  controller->refreshLibrary();
  controller->deleteLibraryItems({still});
  EXPECT_EQ(trashed(), QStringList{"Grip.png"});
}

TEST_F(LibraryDelete, FoldersOfTheLibraryItselfAndFilesOfRemainingRecordsAreNeverRemoved) {
  // A folder record pointing at a group folder, one escaping the bundle, and one sharing a folder
  // with a video that stays.
  auto *bad = addFolder<BRVCDModel>("Model", "MODELS", "Bad");
  bad->setBundlePath("MODELS");
  auto *escaping = addFolder<BRVCDModel>("Model", "MODELS", "Escaping");
  // From the bundle, MODELS/.. leads back to the bundle and the next .. to its parent, so this
  // names a folder beside the bundle. The path begins like an ordinary model folder, so a check of
  // its beginning alone would let it through.
  escaping->setBundlePath("MODELS/../../outside");
  QDir(root.path()).mkpath("outside");
  write("MODELS/keep.txt");
  auto *shared = addFolder<BRVCDOtherFolder>("OtherFolder", "OTHER", "Shared");
  container(shared, "OTHER/Shared");
  auto *stays = addFolder<BRVCDOtherFolder>("OtherFolder", "OTHER", "Stays");
  // The files lie in the folder of Shared, but the record belongs to Stays, which is not deleted.
  // Removing Shared's folder would take them from a video that remains.
  videoWithFiles(stays, "OTHER/Shared", "Kept");
  save();
  controller->refreshLibrary();

  controller->deleteLibraryItems({bad, escaping, shared});
  EXPECT_TRUE(QFile::exists(full("MODELS/keep.txt")));
  EXPECT_TRUE(QFileInfo(root.filePath("outside")).isDir());
  EXPECT_TRUE(QFile::exists(full("OTHER/Shared/Kept.mov")));
  EXPECT_TRUE(QFile::exists(full("OTHER/Shared/Kept.png")));
  // The three records are deleted even though their folders are kept; the one OtherFolder left is
  // Stays.
  EXPECT_EQ(count("Model"), 0);
  EXPECT_EQ(count("OtherFolder"), 1);
  // The path check refuses the bundle itself, the data file at its top, a group folder and an
  // empty path, whichever record may point there.
  EXPECT_FALSE(controller->isSafeToDeleteFileWithPath(bundlePath));
  EXPECT_FALSE(controller->isSafeToDeleteFileWithPath(full("Zembrix Data.sql")));
  EXPECT_FALSE(controller->isSafeToDeleteFileWithPath(full("STUDENTS")));
  EXPECT_FALSE(controller->isSafeToDeleteFileWithPath(QString()));
}

TEST_F(LibraryDelete, LoadActionsNeedExactlyOneVideo) {
  auto *lesson = addLesson(addStudent("Ann", "Lee"), "2026-03-01");
  BRVCDVideo *a = addVideo(lesson, "a");
  BRVCDVideo *b = addVideo(lesson, "b");
  save();
  controller->refreshLibrary();
  QStringList posted;
  auto observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, LibraryViewCtrlRightPressedNotification, {},
      [&](const Notification &n) { posted << n.name(); });
  MenuItem right("Right", "loadVideoIntoRightPlayer:");
  selectItems({a, b});
  // Two selected videos disable the command, and calling the action directly posts nothing either,
  // so the action does not rely on the menu item being disabled.
  EXPECT_FALSE(controller->validateUserInterfaceItem(&right));
  controller->loadVideoIntoRightPlayer({});
  EXPECT_TRUE(posted.isEmpty());
  selectItems({b});
  EXPECT_TRUE(controller->validateUserInterfaceItem(&right));
  controller->loadVideoIntoRightPlayer({});
  EXPECT_EQ(posted.size(), 1);
  MenuItem contextDelete("Delete", "deleteItemViaContextMenu:");
  EXPECT_TRUE(controller->validateUserInterfaceItem(&contextDelete));
  list()->selectRowIndexes({0}, false); // a group cannot be selected: nothing is
  EXPECT_TRUE(controller->validateUserInterfaceItem(&contextDelete)); // also with no row at all
  // The two delete commands differ when nothing is selected: the context menu entry stays enabled,
  // while the one for deleteItemsFromLibrary: is disabled.
  MenuItem menuDelete("Delete", "deleteItemsFromLibrary:");
  EXPECT_FALSE(controller->validateUserInterfaceItem(&menuDelete));
}

} // namespace
