// The journal of file operations in the data bundle: a kill after any step leaves the store and the
// disk in the old or the new state after the next start, rollbacks put every file back, a failed save
// keeps the journal until a save succeeds, and nothing outside the bundle is ever touched.
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVFileJournal.h"
#include "support/KillAtEveryStep.h"
#include "support/LibraryStoreFixture.h"

using store_test::LibraryStoreFixture;

namespace {

// Paths in these helpers are relative to the bundle, like those given to the journal; full() turns
// them into paths on disk.
class FileJournalTest : public LibraryStoreFixture {
protected:
  QString full(const QString &relative) const { return bundlePath + "/" + relative; }
  void write(const QString &relative, const QByteArray &contents) {
    // A failure here leaves only this helper. The calling test records it and goes on.
    ASSERT_TRUE(kill_test::writeFile(full(relative), contents));
  }
  bool exists(const QString &relative) const { return FileSystem::itemExists(full(relative)); }
  QString trashFiles() const { return StandardPaths::applicationSupportDirectory() + "/Trash/files"; }
  QStringList journals() const {
    // Hidden files are listed too, so a leftover under a dotted name also counts as a journal that
    // was not cleared. A missing folder gives an empty list.
    return QDir(full(BRVFileJournal::journalFolderName())).entryList(QDir::Files | QDir::Hidden);
  }

  // Expects exactly one record of the entity. With none it returns null after noting the failure;
  // with several it notes the failure and returns the first.
  template <class T> T *only(const QString &entity) {
    const auto objects = kill_test::all<T>(context(), entity);
    EXPECT_EQ(objects.size(), 1) << qPrintable(entity);
    return objects.isEmpty() ? nullptr : objects.first();
  }

  // An other folder "Drills" with a video (movie, poster, two markers), a second video and a note
  // of the user's that no record names.
  void makeLibrary() {
    write("OTHER/Drills/Swing.mov", "movie");
    write("OTHER/Drills/Swing.png", "poster");
    write("OTHER/Drills/Old.mov", "old movie");
    write("OTHER/Drills/notes.txt", "the user's notes");
    auto *folder = insert<BRVCDOtherFolder>("OtherFolder");
    folder->setTitle("Drills");
    folder->setBundlePath("OTHER/Drills");
    auto *swing = insert<BRVCDVideo>("Video");
    swing->setTitle("Swing");
    swing->setBundlePath("OTHER/Drills/Swing.mov");
    swing->setPosterImageFileName("OTHER/Drills/Swing.png");
    swing->setOtherFolder(folder);
    for (int position : {1, 4}) {
      auto *marker = insert<BRVCDVideoMarker>("VideoMarker");
      marker->setPosition(position);
      marker->setTimeValueMilliseconds(position * 100);
      marker->setVideo(swing);
    }
    auto *old = insert<BRVCDVideo>("Video");
    old->setTitle("Old");
    old->setBundlePath("OTHER/Drills/Old.mov");
    old->setOtherFolder(folder);
    save();
  }

  // Renames the folder to Swings, files the note into a new subfolder, deletes the Old video (its
  // movie to the Trash) and saves: the steps of a library operation in small.
  void renameAndTidy() {
    auto *folder = only<BRVCDOtherFolder>("OtherFolder");
    ASSERT_TRUE(folder);
    BRVFileJournal journal("Test operation");
    ASSERT_TRUE(journal.begin());
    // The whole folder moves first, so the steps after it must use the new name, even for files
    // that have not been touched themselves.
    ASSERT_TRUE(journal.move("OTHER/Drills", "OTHER/Swings"));
    ASSERT_TRUE(journal.makeFolder("OTHER/Swings/Notes/Kept"));
    ASSERT_TRUE(journal.move("OTHER/Swings/notes.txt", "OTHER/Swings/Notes/Kept/notes.txt"));
    folder->setBundlePath("OTHER/Swings");
    for (BRVCDVideo *video : folder->videos()) {
      if (video->title() == "Old") {
        // The movie is named by its path after the move. It goes to the Trash only once the save
        // has succeeded, because until then the stored record still needs it.
        journal.trashAfterSave("OTHER/Swings/Old.mov");
        context()->deleteObject(video);
      } else {
        // Both paths contain the folder's old name, so both must change along with the move or the
        // record would point at missing files.
        video->setBundlePath("OTHER/Swings/Swing.mov");
        video->setPosterImageFileName("OTHER/Swings/Swing.png");
      }
    }
    Error error;
    // Commit does the saving, so the records and the journal's end are tied together. A separate
    // save beforehand would break that link.
    ASSERT_TRUE(journal.commit(context(), &error)) << qPrintable(error.localizedDescription());
  }
};

TEST_F(FileJournalTest, AKillAfterAnyStepLeavesTheOldOrTheNewStateAndLosesNothing) {
  makeLibrary();
  // Remembers the files without the bookkeeping ones, which change in normal use and would be
  // reported as lost.
  const auto before =
      kill_test::contents(bundlePath, [](const QString &p) { return !kill_test::isBookkeeping(p); });
  stack.reset();
  const QString pristine = dir.path() + "/pristine";
  ASSERT_TRUE(FileSystem::copyItemNoReplace(bundlePath, pristine));
  int oldStates = 0;
  int newStates = 0;
  // The first callback restores the starting state, the second runs the operation that gets cut
  // short and the third checks what the next start makes of it.
  const int steps = kill_test::forEveryStep(
      [&] {
        // Clears the application-wide pointer before the stack is destroyed, so it does not point
        // at a freed object.
        BRVCoreDataStack::setApplicationStack(nullptr);
        stack.reset();
        QDir(bundlePath).removeRecursively();
        // A file left in the Trash by an earlier run would count as found and could hide a loss in
        // this one.
        QDir(trashFiles() + "/..").removeRecursively();
        ASSERT_TRUE(FileSystem::copyItemNoReplace(pristine, bundlePath));
      },
      [&] {
        makeStack();
        renameAndTidy();
      },
      [&](const kill_test::Run &) {
        makeStack(); // the next start: its recovery runs before the store is read
        ASSERT_TRUE(context());
        EXPECT_EQ(kill_test::recordsOnMissingFiles(context(), bundlePath), QStringList());
        // A file may be in the bundle or in the Trash, but must be in one of them.
        EXPECT_EQ(kill_test::lostFiles(before, bundlePath, trashFiles()), QStringList());
        EXPECT_EQ(journals(), QStringList());
        auto *folder = only<BRVCDOtherFolder>("OtherFolder");
        ASSERT_TRUE(folder);
        // The folder's stored path decides which state is expected. The files and records must
        // then all fit that state, so a mixture of old and new fails.
        const bool renamed = folder->bundlePath() == "OTHER/Swings";
        (renamed ? newStates : oldStates)++;
        if (renamed) {
          EXPECT_FALSE(exists("OTHER/Drills"));
          EXPECT_TRUE(exists("OTHER/Swings/Notes/Kept/notes.txt"));
          // In the new state the postponed move to the Trash must be finished as well, even if the
          // kill came between the save and that step.
          EXPECT_FALSE(exists("OTHER/Swings/Old.mov"));
          EXPECT_EQ(folder->videos().size(), 1);
        } else {
          EXPECT_EQ(folder->bundlePath(), "OTHER/Drills");
          EXPECT_FALSE(exists("OTHER/Swings"));
          EXPECT_TRUE(exists("OTHER/Drills/notes.txt"));
          EXPECT_TRUE(exists("OTHER/Drills/Old.mov"));
          EXPECT_EQ(folder->videos().size(), 2);
        }
        for (BRVCDVideo *video : folder->videos()) {
          if (video->title() == "Swing") {
            EXPECT_EQ(video->markers().size(), 2);
          }
        }
      });
  // These bounds stop the test from passing on an operation that was hardly interrupted: more than
  // eight steps, at least one run that ended in the old state and at least two in the new one.
  EXPECT_GT(steps, 8);
  EXPECT_GT(oldStates, 0);
  EXPECT_GT(newStates, 1);
}

TEST_F(FileJournalTest, RollbackPutsEveryStepBackAndAnAbandonedJournalRollsBackItself) {
  write("OTHER/Drills/Swing.mov", "movie");
  // The first pass calls rollback(), the second lets the journal go out of scope. Each must
  // restore the disk fully; the second pass moves the same movie again and depends on that.
  for (const bool explicitRollback : {true, false}) {
    SCOPED_TRACE(explicitRollback ? "rollback" : "destructor");
    {
      BRVFileJournal journal("Test operation", bundlePath);
      ASSERT_TRUE(journal.begin());
      ASSERT_TRUE(journal.makeFolder("OTHER/New/Deeper"));
      ASSERT_TRUE(journal.move("OTHER/Drills/Swing.mov", "OTHER/New/Deeper/Swing.mov"));
      // A file is announced before it is written, so the journal already knows what to remove if
      // the work stops in between.
      ASSERT_TRUE(journal.willCreate("OTHER/New/copy.tmp"));
      write("OTHER/New/copy.tmp", "half a copy");
      ASSERT_TRUE(journal.willCreate("OTHER/New/Putt.mov"));
      // Only the final name Putt.mov was announced. Rollback must also recognise this temporary
      // name, or the file would remain and keep OTHER/New from disappearing.
      write("OTHER/New/.Putt.mov.copying-3k9x2", "a copy killed half way, under its temporary name");
      // No save follows, so this request must have no effect; the check on the Trash below
      // confirms it.
      journal.trashAfterSave("OTHER/Drills");
      EXPECT_EQ(journals().size(), 1);
      if (explicitRollback) {
        journal.rollback();
      }
    }
    EXPECT_TRUE(exists("OTHER/Drills/Swing.mov"));
    EXPECT_FALSE(exists("OTHER/New"));
    EXPECT_FALSE(QFileInfo::exists(trashFiles() + "/Drills"));
    EXPECT_FALSE(exists(BRVFileJournal::journalFolderName()));
  }
}

TEST_F(FileJournalTest, StepsNeverReplaceNorLeaveTheBundle) {
  write("OTHER/a.mov", "a");
  write("OTHER/b.mov", "b");
  QTemporaryDir outside;
  // The link gives a path that looks as if it stays in the bundle but leads out of it.
  QFile::link(outside.path(), full("OTHER/outside"));
  BRVFileJournal journal("Test operation", bundlePath);
  Error error;
  EXPECT_FALSE(journal.move("OTHER/a.mov", "OTHER/b.mov")) << "no journal yet";
  ASSERT_TRUE(journal.begin());
  EXPECT_FALSE(journal.move("OTHER/a.mov", "OTHER/b.mov", &error));
  // The refusal must come from the existing target, and the contents of both files are compared
  // after the rollback.
  EXPECT_EQ(error.code(), EEXIST);
  // Three ways out of the bundle: a parent step, a link inside it and an absolute path.
  for (const QString &bad :
       {QString("../a.mov"), QString("OTHER/outside/a.mov"), outside.path() + "/a.mov"}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_FALSE(journal.move("OTHER/a.mov", bad));
    EXPECT_FALSE(journal.makeFolder(bad));
    EXPECT_FALSE(journal.willCreate(bad));
  }
  journal.rollback();
  EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
  EXPECT_EQ(FileSystem::readFile(full("OTHER/a.mov")), QByteArray("a"));
  EXPECT_EQ(FileSystem::readFile(full("OTHER/b.mov")), QByteArray("b"));

  // A journal edited by hand to point outside is not followed by the recovery either.
  write(
      BRVFileJournal::journalFolderName() + "/0-forged.json",
      QStringLiteral(
          R"({"id":"forged","operation":"forged","steps":[{"kind":"move","from":"../victim","to":"OTHER/a.mov"},
                           {"kind":"create","from":"OTHER/outside/x"}],"afterSave":[]})")
          .toUtf8());
  // This is the file that the journal's "create" step names through the link. Undoing that step
  // would delete it, and undoing the "move" step would carry a.mov out to ../victim.
  QFile victim(outside.path() + "/x");
  ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
  victim.close();
  BRVFileJournal::recoverPendingJournals(bundlePath, {});
  EXPECT_TRUE(QFile::exists(outside.path() + "/x"));
  EXPECT_EQ(FileSystem::readFile(full("OTHER/a.mov")), QByteArray("a"));
  EXPECT_FALSE(QFile::exists(dir.path() + "/victim"));
}

TEST_F(FileJournalTest, AFailedSaveKeepsTheJournalUntilASaveSucceedsOrTheNextStartUndoesIt) {
  for (const bool laterSave : {true, false}) {
    SCOPED_TRACE(laterSave ? "a later save commits it" : "the next start undoes it");
    makeStack();
    write("OTHER/Drills/Swing.mov", "movie");
    auto *video = insert<BRVCDVideo>("Video");
    video->setBundlePath("OTHER/Drills/Swing.mov");
    save();
    // Another writer holds the store: the save fails once its wait for the lock is over.
    PersistentStoreCoordinator blocker(stack->managedObjectModel());
    ASSERT_TRUE(
        blocker.addPersistentStore(SQLiteStoreType, {}, bundlePath + "/" + BRVStoreFileName, {}, nullptr));
    // The open transaction of this second coordinator keeps the store locked until it is rolled
    // back below.
    ASSERT_TRUE(blocker.sqliteStore()->beginTransaction(nullptr));
    {
      BRVFileJournal journal("Test operation", bundlePath);
      ASSERT_TRUE(journal.begin());
      ASSERT_TRUE(journal.move("OTHER/Drills", "OTHER/Swings"));
      video->setBundlePath("OTHER/Swings/Swing.mov");
      journal.clearFolderAfterSave("OTHER/Swings");
      // Commit fails, and the journal then goes out of scope. Unlike an abandoned journal it must
      // not roll back here, because the unsaved record already names the new path.
      EXPECT_FALSE(journal.commit(context()));
    }
    // Releases the lock, so that the later save or the next start can write to the store.
    blocker.sqliteStore()->rollbackTransaction();
    EXPECT_TRUE(exists("OTHER/Swings/Swing.mov")) << "the pending changes keep their files";
    EXPECT_EQ(journals().size(), 1);
    // The open journal accounts for the old path that the move left behind, but not for a path
    // that none of its steps mention.
    EXPECT_TRUE(BRVFileJournal::explainsPath(bundlePath, "OTHER/Drills/Swing.mov"));
    EXPECT_FALSE(BRVFileJournal::explainsPath(bundlePath, "MODELS/Swing.mov"));
    if (laterSave) {
      // This is an ordinary save and not a second commit. It must still close the waiting journal
      // and carry out its postponed clearing of the folder.
      save();
      EXPECT_EQ(journals(), QStringList());
      EXPECT_TRUE(QFileInfo::exists(trashFiles() + "/Swings/Swing.mov")) << "what was left went to the Trash";
      makeStack();
      EXPECT_EQ(only<BRVCDVideo>("Video")->bundlePath(), "OTHER/Swings/Swing.mov");
    } else {
      // Starting again without a save drops the pending change. The store still names
      // OTHER/Drills, so the recovery has to move the folder back to match.
      makeStack();
      ASSERT_TRUE(context());
      EXPECT_EQ(journals(), QStringList());
      EXPECT_TRUE(exists("OTHER/Drills/Swing.mov"));
      EXPECT_EQ(only<BRVCDVideo>("Video")->bundlePath(), "OTHER/Drills/Swing.mov");
    }
    // Removes the records and then the files, since the next pass builds the same library again. A
    // leftover video would make only() fail, and a leftover OTHER/Swings would block the move.
    for (BRVCDVideo *v : kill_test::all<BRVCDVideo>(context(), "Video")) {
      context()->deleteObject(v);
    }
    save();
    QDir(full("OTHER")).removeRecursively();
    QDir(trashFiles() + "/..").removeRecursively();
  }
}

} // namespace
