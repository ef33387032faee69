#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Error;
class ManagedObjectContext;

// The one rule for operations that move, copy, replace or remove a user's files in the data bundle:
// a kill at any moment leaves the store and the disk agreeing after the next start, in the state
// before the operation or in the state after it, and no file is lost.
//
//   BRVFileJournal journal(QStringLiteral("Lesson rename"));
//   if (!journal.begin(&error)) { ...nothing moved, give up... }
//   journal.move(oldFolder, newFolder);        // journaled before it is taken
//   ...change the records...
//   journal.trashAfterSave(leftOver);          // what may only happen once the store has saved
//   journal.commit(context, &error);           // the save carries the journal's mark
//
// Before the first step the journal file is written atomically into the data bundle's folder
// ".zembrix-journal"; every step is added to it before it is taken. The save that commits the
// operation writes the journal's id into the store's metadata in the same transaction as the
// records. At start-up, before anything reads the store, `recoverPendingJournals` finds every
// journal left behind: one whose id the store holds is completed (its after-save steps run), any
// other is rolled back (its steps undone in reverse order), and the journal file goes.
//
// A commit whose save fails keeps its journal: the changes stay pending in the context, and the
// next save that succeeds (whoever makes it) commits them together with the mark; a quit without
// such a save rolls the files back at the next start, where the store still has the old state.
//
// Paths are relative to the data bundle and must stay inside it (symbolic links resolved); a path
// that leaves it is refused. Main thread only. docs/file-journal.md lists what each library
// operation journals.
class BRVFileJournal {
public:
  // The folder of the data bundle that holds the journals.
  static const QString &journalFolderName();

  // An operation on the data bundle at `bundlePath` (full path; empty: the application's). Nothing is
  // written before begin(); `operation` names it in the log.
  explicit BRVFileJournal(const QString &operation, const QString &bundlePath = {});
  // Rolls back what a journal that was begun and never committed has done.
  ~BRVFileJournal();
  BRVFileJournal(const BRVFileJournal &) = delete;
  BRVFileJournal &operator=(const BRVFileJournal &) = delete;

  // Writes the journal before the first step. False (and *error): nothing may be moved.
  bool begin(Error *error = nullptr);
  bool isBegun() const;
  QString bundlePath() const;

  // Steps taken now and undone by a rollback. Each is journaled before it is taken; each fails
  // (false, *error) on a path outside the bundle and changes nothing then.
  //
  // Moves `from` to `to`, never replacing anything (EEXIST when `to` exists).
  bool move(const QString &from, const QString &to, Error *error = nullptr);
  // Makes the folder with its missing parents; a rollback removes the folders it made, when empty.
  bool makeFolder(const QString &folder, Error *error = nullptr);
  // Announces an item the operation is about to create under a name of its own (a temporary copy):
  // a rollback removes it. Call before creating it.
  bool willCreate(const QString &path, Error *error = nullptr);

  // Steps that wait for the commit's save (a rollback never takes them). They run in the order
  // given, and again at the next start when a kill interrupted them, so each tolerates being done.
  //
  // Moves the item to the user's Trash.
  void trashAfterSave(const QString &path);
  // Removes for good a file the library made itself (a poster).
  void removeAfterSave(const QString &path);
  // Removes the folder's empty folders (the folder too, when nothing else is left) and moves the
  // folder with whatever else is left to the Trash: a user's file leaves the bundle only that way.
  void clearFolderAfterSave(const QString &folder);
  // Removes the folder only when it is empty.
  void removeFolderIfEmptyAfterSave(const QString &folder);

  // Writes the after-save steps into the journal, marks `context`'s next save with the journal's id
  // and saves. On success the after-save steps run and the journal goes. On a failed save (false,
  // *error) the journal stays pending as described above.
  bool commit(ManagedObjectContext *context, Error *error = nullptr);
  // Undoes every step in reverse order and removes the journal (when nothing is to be saved).
  void rollback();

  // What a failed rollback or an unfinished completion leaves: whether a journal still in the bundle
  // names `relativePath` (as a source, a destination, or a folder above or below either). The library
  // check keeps a record whose file such a journal explains.
  static bool explainsPath(const QString &bundlePath, const QString &relativePath);

  // Completes or rolls back every journal left in the data bundle, as the store's metadata value
  // `committedIdentifiers` (metadataKey()) says, before the store is opened. Journals that cannot
  // be finished stay for the next start. Returns how many journals were handled.
  static int recoverPendingJournals(const QString &bundlePath, const QString &committedIdentifiers);
  // The store metadata key of the committed journals' ids.
  static const QString &metadataKey();

  // The steps that are no FileSystem calls (the store's save, removals of empty folders) and any step
  // an operation reports with noteStep go to this observer after they are taken, the FileSystem calls
  // to FileSystemSteps' observer: the fault-injection tests stop the process there.
  static void setStepObserver(std::function<void(const QString &step)> observer);
  static void noteStep(const QString &step);

  struct State;

private:
  std::shared_ptr<State> _state;
};
