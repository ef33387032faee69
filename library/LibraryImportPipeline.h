#pragma once

// The way every movie or still image enters the library (the Import menu, drops, downloads, live
// takes, screen recordings). Staging turns files into ImportData rows and opens the import sheet;
// storing copies each chosen row's file into its container's folder in the data bundle under a name
// unique in the whole library, keeps its creation date, makes the Video record and its PNG poster,
// saves once, reloads, expands and selects the new rows and deletes the staging rows.
//
// The pipeline belongs to the library controller, which gives it the list's selection, reloads and
// the window for the sheet through LibraryImportHost. Main thread only.

#include "platform/ui/ModalResponse.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class AppWindow;
class BRVCDImportData;
class BRVCDSourceListItem;
class BRVCDVideo;
class ImportWindowController;

inline const QString ImportManagerContextInfo = QStringLiteral("ImportManagerContextInfo");

class LibraryImportHost {
public:
  virtual ~LibraryImportHost() = default;
  // The item of the list's first selected row (lowest index), or null without a selection.
  virtual BRVCDSourceListItem *firstSelectedLibraryItem() const = 0;
  // Reloads the whole tree from the store.
  virtual void refreshLibrary() = 0;
  // Expands the item and every container above it.
  virtual void expandLibraryForAndAboveItem(BRVCDSourceListItem *item) = 0;
  // Selects exactly the rows that show these items (items without a visible row are skipped),
  // replacing the selection; an empty list empties it.
  virtual void selectLibraryItems(const QList<BRVCDSourceListItem *> &items) = 0;
  // The window the import sheet goes on; null shows the sheet as a window of its own.
  virtual AppWindow *libraryWindow() const = 0;
  // A library sheet ended (the single completion of the library's sheets).
  virtual void sheetDidEnd(AppWindow *sheet, ModalResponse returnCode, const QString &contextInfo) = 0;
};

class LibraryImportPipeline : public QObject {
  Q_OBJECT

public:
  explicit LibraryImportPipeline(LibraryImportHost *host, QObject *parent = nullptr);
  ~LibraryImportPipeline() override;

  // ---- Staging ----
  // At least one URL is an audio-visual or an image file (in list order); an empty list gives false.
  static bool fileUrlsAreValidForImport(const QList<QUrl> &urls);
  // The files of `urls` that can be imported: movie, sound and image files as they are, and the
  // direct movie, sound and image files of a folder (in name order); anything else is left out, but
  // files whose names are not valid UTF-8 are kept for staging to name them. A skipped file (and, with
  // `skippedLogLine`, a skipped sub-folder) is logged: by default with its path, else with that line.
  static QList<QUrl> importableFileURLs(const QList<QUrl> &urls, const QString &skippedLogLine = {});
  // Whether the file's name is not valid UTF-8 (a local file URL only). Such a file cannot be opened:
  // staging says so instead of leaving it out.
  static bool hasUnreadableName(const QUrl &url);
  // Stages the files with the target taken from the library's selection.
  void addMetadataToFileURLs(const QList<QUrl> &urls);
  // Clears the old rows, stages one row per URL with `forItem` as target (a folder stands for its
  // direct movie, sound and image files) and opens the sheet. A file that is neither a movie nor an
  // image is staged as well; its tile says so. Files whose names are not valid UTF-8 are named to the
  // user in an alert and not staged. False while a sheet is up (nothing cleared or staged, no sheet),
  // and (no sheet) when the old rows could not be cleared, or when nothing but such files was given.
  bool addMetadataToFileURLs(const QList<QUrl> &urls, BRVCDSourceListItem *forItem);
  void processDroppedFiles(const QList<QUrl> &urls, BRVCDSourceListItem *forItem);
  // Opens a new import sheet whose location starts on `item` (none: no location chosen); nothing while
  // canShowImportWindow() says no.
  void showImportWindowWithSelectedItem(BRVCDSourceListItem *item);
  // Whether a new import sheet may open: not while a sheet is up on the library's window (the import
  // sheet with its staged rows, or another).
  bool canShowImportWindow() const;
  ImportWindowController *importWindowController() const;
  // Drops the sheet's controller (the library's sheet completion does this).
  void dropImportWindowController();

  // ---- Storing ----
  // Stores the rows the user chose, 0.1 s later on the main run loop.
  void storeImportedVideos();
  // One store run over `rows` (the screen recording enters here directly). The names are chosen and
  // the records made on the main thread; the files are copied and the posters written on a worker
  // thread meanwhile, with a progress window when that takes a while. Runs queue behind each other.
  void storeImportObjects(const QList<BRVCDImportData *> &rows);
  // Whether a store run is going on (or queued).
  bool isStoring() const { return _storing || !_queuedRuns.isEmpty(); }
  // Copies one file into the library, all on the calling (main) thread; the container that received
  // it, or null when it failed.
  BRVCDSourceListItem *storeVideoAtPath(const QString &path, BRVCDSourceListItem *againstItem,
                                        BRVCDImportData *usingImportData);
  // The frame at half the duration of an audio-visual file; null for any other file.
  static QImage posterFrameFromMovieAtURL(const QUrl &url);
  void removeTemporaryImportFilesForImportObjects(const QStringList &fileNames);

  // What the library's sheet completion does for the import sheet: code 1 stores 0.1 s later, any
  // other code deletes every staging row.
  void importSheetDidEnd(ModalResponse returnCode);
  // Deletes every staging row (no save); logs `failureFormat` with the error when that fails.
  static bool clearImportData(const QString &failureFormat);

  // ---- Helpers of the store ----
  // The name a stored file gets before it is made unique: `title` (or, when that leaves no usable
  // name, the source's own base name) with "/" and ":" turned into "_", plus the source's extension.
  // Returns base and extension apart.
  struct FileName {
    QString base;
    QString extension;
    QString fileName() const { return extension.isEmpty() ? base : base + QLatin1Char('.') + extension; }
  };
  static FileName sanitizedFileName(const QString &title, const QString &sourcePath);
  // `title` as a file's base name: "/" and ":" turned into "_", leading dots and outer blanks
  // removed, cut to what a file name can hold with a "-n" suffix and an extension; empty when nothing
  // usable is left.
  static QString sanitizedBaseName(const QString &title);
  // A base name for a file with `extension` going into the folder `folder` (absolute): unique in the
  // library (BRVCommon, with `object` and `reservedBaseNames` as it takes them), and never one whose
  // file or PNG poster already lies in that folder, so that nothing there is ever replaced. Files in
  // `ownFiles` (full paths: the video's own movie and poster, when it is renamed) do not count.
  static QString uniqueBaseName(const QObject *object, const QString &base, const QString &folder,
                                const QString &extension, const QSet<QString> &reservedBaseNames = {},
                                const QStringList &ownFiles = {});
  // The creation date of a file: its birth time, or its modification time where the file system
  // keeps no birth time.
  static std::optional<QDateTime> creationDateOfFile(const QString &path);
  // Gives a copy the original's creation date: Linux keeps no settable birth time, so the copy's
  // modification time carries it. A failure is ignored.
  static void setCreationDateOfCopy(const QString &path, const QDateTime &date);
  // Today's lesson of a student, made (with its folder, unless `makeFolder` is false) when there is none.
  static BRVCDSourceListItem *lessonOfTodayForStudent(class BRVCDStudent *student, bool makeFolder = true);
  // The container a video lives in.
  static BRVCDSourceListItem *containerOfVideo(const BRVCDVideo *video);

Q_SIGNALS:
  // A store run has chosen its names and started copying.
  void storeRunStarted();
  // A store run ended: saved, reloaded, selected, its rows deleted.
  void storeRunFinished();

private:
  // One file of a store run: what the main thread decided, and what the copy gave.
  struct StoreFiles;
  struct StorePlan;
  struct StoreOutcome;
  struct StoreRun;
  // With `journal`, the container's folder is made through it and the copy and poster are announced
  // to it (a failure gives no plan).
  std::optional<StorePlan> planStore(const QString &path, BRVCDSourceListItem *againstItem,
                                     BRVCDImportData *row, QSet<QString> &reservedBaseNames,
                                     class BRVFileJournal *journal = nullptr);
  static StoreOutcome performStore(const StoreFiles &files);
  // The direct movie, sound and image files of a folder (and those whose names are not valid UTF-8),
  // in name order; a sub-folder is logged with `skippedLogLine` when one is given.
  static QList<QUrl> filesOfFolder(const QString &folder, const QString &skippedLogLine = {});
  // What staging takes of `urls`: every URL, a folder by its files; names that are not valid UTF-8 go
  // to `unreadable` instead.
  static QList<QUrl> stagedFileURLs(const QList<QUrl> &urls, QList<QUrl> *unreadable);
  static void tellAboutUnreadableNames(const QList<QUrl> &urls);
  BRVCDSourceListItem *finishStore(const StorePlan &plan, const StoreOutcome &outcome, StoreRun &run);
  void startStoreRun(const QList<BRVCDImportData *> &rows, bool selectStored);
  void finishStoreRun(const std::shared_ptr<StoreRun> &run);
  void showStoreProgress(int done, int total, const QString &name);

  LibraryImportHost *_host;
  // The sheet's controller (an ImportWindowController), held until the sheet's end drops it.
  QPointer<QObject> _importWindowController;
  bool _storing = false;
  // The running store run; its worker reaches it (and this pipeline) only while it is held here.
  std::shared_ptr<StoreRun> _currentRun;
  QList<std::pair<QList<QPointer<BRVCDImportData>>, bool>> _queuedRuns;
  QPointer<class QProgressDialog> _storeProgress;
};
