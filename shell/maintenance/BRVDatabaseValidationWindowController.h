#pragma once

// The library check-and-repair sheet: lists the data bundle's folders and media files, walks the
// library from its three groups, converts old big-endian TIFF posters to PNG, removes what the
// library no longer reaches (with its files), removes records whose files are gone, and creates
// records for files that have none. Everything runs on the main thread in one pass, while the sheet
// shows its progress; the check's parts are public so that they can be run and tested one by one.

#include "platform/foundation/Error.h"
#include "platform/ui/WindowController.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class BRVCDLesson;
class BRVCDModel;
class BRVCDOtherFolder;
class BRVCDSourceListItem;
class BRVCDStudent;
class BRVCDVideo;
class BRVCDVideoGroup;
class BRVFileJournal;
class ManagedObject;
class ManagedObjectContext;
class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {
class BRVDatabaseValidationWindow;
}

class BRVDatabaseValidationWindowController : public WindowController {
  Q_OBJECT

public:
  explicit BRVDatabaseValidationWindowController(
      const QString &windowNibName = QStringLiteral("BRVDatabaseValidationWindow"),
      QObject *parent = nullptr);
  ~BRVDatabaseValidationWindowController() override;

  // Outlets (valid once the window is loaded).
  QLabel *validationNote() const;
  QPushButton *cancelButton() const;
  QPushButton *validateButton() const;
  QLabel *progressLabel() const;
  QProgressBar *progressIndicator() const;

  // Actions of the two buttons. Cancel (and Close after a check that changed nothing) ends the sheet
  // with code 1.
  void cancelValidation(const ActionSender &sender = {});
  void performValidation(const ActionSender &sender = {});

  // The whole check (what performValidation runs 0.75 s later). Ends the sheet with code 1, unless an
  // input of the comparison failed: then nothing was deleted or created and the sheet says why.
  void validateData();

  // ---- The check's steps (Part of validateData) ----
  void retrieveFileAndFolderList();
  void retrieveDatabaseFilesAndFolders();
  void convertThumbnailsIfNecessary();
  void deleteOrphanedManagedObjectsFromEntityNamed(const QString &entityName);
  void deleteDatabaseObjectsForItemsNotInBundle();
  void createDatabaseObjectsForNewItemsInBundle();
  // Whether the file at `path` begins with the big-endian TIFF signature (4D 4D 00 2A).
  static bool zembrixPNGFileIsTIFF(const QString &path);
  // Rewrites the TIFF file at `path` as PNG (atomically); false when it could not.
  static bool convertZembrixTIFFToPNG(const QString &path);

  // ---- Lookups of the re-creation; each creates (and saves) what it does not find ----
  BRVCDVideoGroup *topLevelObjectNamed(const QString &title);
  BRVCDStudent *studentWithName(const QString &name);
  BRVCDLesson *lessonOnDate(const QDate &date, const QString &studentName, const QString &lessonPath);
  BRVCDVideo *videoWithFileName(const QString &fileName, const QDate &date, const QString &studentName,
                                const QString &lessonPath, const QString &videoPath);
  BRVCDModel *modelFolderWithName(const QString &name);
  BRVCDVideo *modelVideoWithFileName(const QString &fileName, const QString &videoPath);
  BRVCDVideo *modelVideoWithFileName(const QString &fileName, const QString &folderName,
                                     const QString &videoPath);
  BRVCDOtherFolder *otherFolderWithName(const QString &name);
  BRVCDVideo *otherVideoWithFileName(const QString &fileName, const QString &videoPath);
  BRVCDVideo *otherVideoWithFileName(const QString &fileName, const QString &folderName,
                                     const QString &videoPath);
  BRVCDVideo *studentsGroupVideoWithFileName(const QString &fileName, const QString &videoPath);
  // A new video for the file at `relativePath` (inserted, attached to nothing): names, creation date
  // and poster (the PNG of the same base name beside it, else one made from the frame at half its
  // duration). A poster it writes is announced to `journal` first (begun when needed), whose commit
  // is the save of the video: a kill before that save removes the poster at the next start.
  BRVCDVideo *createGenericVideoFromFileAtPath(const QString &relativePath, BRVFileJournal &journal);

  // The canonical date of a lesson folder name "yyyy-M-d" (out-of-range parts carry over as a calendar
  // would); invalid when the name does not split into three parts at "-".
  static QDate lessonDateFromFolderName(const QString &name);

  // ---- Working state of the check ----
  QString bundleFilePath() const { return _bundleFilePath; }
  const QStringList &dataBundleFiles() const { return _dataBundleFiles; }
  QStringList databaseFilePaths() const { return _databaseFileOrder; }
  const QStringList &thumbnailImages() const { return _thumbnailImages; }
  // The links in the bundle that lead out of it, as the listing met them (relative paths).
  const QStringList &outsideLinks() const { return _outsideLinks; }
  // Why the check changed nothing (a failed listing or fetch, groups it does not know); empty when it
  // ran in full.
  QString failureReason() const { return _failureReason; }

  // Errors go to the application's standard error presentation; tests catch them here.
  std::function<void(const Error &)> presentError;
  // Ends the sheet; the default ends it on its main window (tests record the code instead).
  std::function<void(int returnCode)> endSheet;

protected:
  void loadWindow() override;
  void awakeFromNib() override;

private:
  struct Listing;
  ManagedObjectContext *context() const;
  void save();
  void fail(const QString &reason);
  void showFailureInSheet();
  void listFilesInFolder(const QString &folder, Listing &listing);
  // Whether `relativePath` is, or lies below, a link that leads out of the bundle.
  bool liesBehindOutsideLink(const QString &relativePath) const;
  void enter(BRVCDSourceListItem *object);
  // Removing files on the user's behalf: only what the path guard lets through, into the Trash.
  // `owner`: the record the file belongs to, whose own paths do not protect it.
  bool mayRemove(const QString &relativePath, ManagedObject *owner) const;
  // Journals the move of the file to the Trash, taken once `journal`'s commit has saved the deletion of
  // its record. False when the journal could not be written: then the record is to stay as well.
  bool removeFromBundle(BRVFileJournal &journal, const QString &relativePath, ManagedObject *owner);
  // Saves the step's deletions with the journal of their files, when it has one.
  void commitRemovals(BRVFileJournal &journal);
  // Begins `journal` unless it is begun; false (the error presented once a check) when it cannot be.
  bool beginJournal(BRVFileJournal &journal);
  // Deletes a record and drops the protection of its paths.
  void forget(ManagedObject *object);
  // The video `fileName` directly in the group titled `groupTitle`, else a new one.
  BRVCDVideo *groupVideo(const QString &groupTitle, const QString &fileName, const QString &videoPath);
  BRVCDVideo *videoIn(BRVCDSourceListItem *container, const QList<BRVCDVideo *> &videos,
                      const QString &fileName, const QString &videoPath);

  std::unique_ptr<Ui::BRVDatabaseValidationWindow> _form;
  QString _bundleFilePath;
  QStringList _dataBundleFiles;
  QHash<QString, ManagedObject *> _databaseFiles; // bundlePath -> first object reached with it
  QStringList _databaseFileOrder;                 // the keys in the order they were reached
  QSet<ManagedObject *> _reached;                 // every object the walk reached
  QStringList _thumbnailImages;
  QStringList _outsideLinks;
  // Folded paths of reached records and their posters, and every folder above them, counted: never
  // removed while a record still names them.
  QHash<QString, int> _protectedCounts;
  QSet<QString> _recordedPaths; // paths that have a record (the keys, and spellings taken from the disk)
  QString _failureReason;
  bool _journalRefusalPresented = false;
  bool _started = false;
};
