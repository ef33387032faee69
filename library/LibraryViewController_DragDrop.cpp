// Drag and drop in the library list. A single video dragged out carries its object URI (a pane of the
// workspace loads it), its file path as text and its row; several rows carry only the rows of their
// videos. Videos dropped on a lesson, a model or other folder, or the MODELS or OTHER group move
// there, or are copied with Ctrl held; files dropped from other programs go to the import with the
// drop target as their container.
#include "library/LibraryViewController.h"

#include "library/BRVSourceList.h"
#include "library/LibraryFolderPaths.h"
#include "library/LibraryNotifications.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Pasteboard.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCommon.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeData>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>

namespace {

constexpr quint32 kRowsArchiveMagic = 0x5a524f57; // "ZROW"
// Copies still running after this long show a progress window.
constexpr int kCopyProgressDelayMs = 500;

QByteArray archivedRows(const QList<int> &rows) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  out << kRowsArchiveMagic << rows;
  return bytes;
}

// The rows in ascending order, without repeats; nothing when the data is no archive of ours.
std::optional<QList<int>> unarchivedRows(const QByteArray &bytes) {
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_4);
  quint32 magic = 0;
  QList<int> rows;
  in >> magic >> rows;
  if (in.status() != QDataStream::Ok || magic != kRowsArchiveMagic) {
    return std::nullopt;
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

bool isStudentsGroup(const BRVCDSourceListItem *item) {
  auto *group = qobject_cast<const BRVCDVideoGroup *>(item);
  return group && group->title() == Bundle::mainBundle().localizedString(QStringLiteral("STUDENTS"));
}

// What videos can be dropped on: a lesson, a model or other folder, the MODELS and OTHER groups.
bool isDropContainer(const BRVCDSourceListItem *item) {
  if (!item || isStudentsGroup(item)) {
    return false;
  }
  return qobject_cast<const BRVCDVideoGroup *>(item) || qobject_cast<const BRVCDLesson *>(item) ||
         qobject_cast<const BRVCDModel *>(item) || qobject_cast<const BRVCDOtherFolder *>(item);
}

QString folderOf(const QString &relativePath) {
  const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : relativePath.left(slash);
}

QString lastComponent(const QString &relativePath) {
  return relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString joined(const QString &folder, const QString &name) {
  return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// Files dropped from the file manager are staged when one of them is a movie or an image, or when one
// has a name that is not valid text (staging then tells the user why it cannot be taken).
bool dropCanBeStaged(const QList<QUrl> &urls) {
  return LibraryImportPipeline::fileUrlsAreValidForImport(urls) ||
         std::any_of(urls.begin(), urls.end(), LibraryImportPipeline::hasUnreadableName);
}

QString inBundle(const QString &bundle, const QString &relativePath) {
  return bundle + QLatin1Char('/') + QDir::cleanPath(relativePath);
}

void placeIntoContainer(BRVCDVideo *video, BRVCDSourceListItem *target) {
  video->setLesson(nullptr);
  video->setModel(nullptr);
  video->setOtherFolder(nullptr);
  video->setVideoGroup(nullptr);
  video->setContainer(target);
}

void logMoveFailure(const QString &from, const QString &to, const Error &error) {
  BRVExtensions::logStringToFile(QStringLiteral("Unable to move %@ to %@: %@"),
                                 {from, to, error.localizedDescription()});
}

} // namespace

bool LibraryViewController::sourceListWriteItemsToPasteboard(QVSourceList *list,
                                                             const QList<QObject *> &items, QMimeData *data) {
  Pasteboard pasteboard(data);
  if (items.size() == 1) {
    auto *video = qobject_cast<BRVCDVideo *>(items.first());
    if (!video) {
      return false; // groups, students, lessons and folders stay where they are
    }
    const QString path =
        QDir(BRVAppWorkspace::sharedInstance()->fullPathForDataBundle()).filePath(video->bundlePath());
    pasteboard.clearContents();
    pasteboard.setString(video->objectID().URIRepresentation().toString(QUrl::FullyEncoded),
                         LibraryVideoManagedObjectDragType);
    pasteboard.setString(path, PasteboardTypeString);
    pasteboard.setData(archivedRows({list->rowForItem(video)}), LibraryItemPasteboardType);
    return true;
  }
  QList<int> rows;
  for (QObject *item : items) {
    if (qobject_cast<BRVCDVideo *>(item)) {
      rows << list->rowForItem(item);
    }
  }
  if (rows.isEmpty()) {
    return false;
  }
  std::sort(rows.begin(), rows.end());
  // Only the library takes this drag: a pane loads one video.
  pasteboard.clearContents();
  pasteboard.setData(archivedRows(rows), LibraryItemPasteboardType);
  return true;
}

Qt::DropAction LibraryViewController::sourceListValidateDrop(QVSourceList *list,
                                                             const QVSourceListDraggingInfo &info,
                                                             QObject *item, int) {
  // Between two children counts as onto their container; the target is never redirected.
  if (!isDropContainer(qobject_cast<BRVCDSourceListItem *>(item))) {
    return Qt::IgnoreAction;
  }
  const Pasteboard pasteboard(info.data);
  if (info.source == list && pasteboard.hasType(LibraryItemPasteboardType)) {
    return info.sourceOperationMask == Qt::CopyAction ? Qt::CopyAction : Qt::MoveAction;
  }
  if (pasteboard.hasType(PasteboardTypeFileURL)) {
    const QList<QUrl> urls = pasteboard.fileURLs();
    // Asked on every pointer move: the files' types are looked at once per drag.
    if (urls != _validatedDropURLs || urls.isEmpty()) {
      _validatedDropURLs = urls;
      _validatedDropURLsImportable = dropCanBeStaged(urls);
    }
    return _validatedDropURLsImportable && (info.sourceOperationMask & Qt::CopyAction) ? Qt::CopyAction
                                                                                       : Qt::IgnoreAction;
  }
  return Qt::IgnoreAction;
}

bool LibraryViewController::sourceListAcceptDrop(QVSourceList *list, const QVSourceListDraggingInfo &info,
                                                 QObject *item, int) {
  auto *target = qobject_cast<BRVCDSourceListItem *>(item);
  if (!isDropContainer(target)) {
    return false;
  }
  const Pasteboard pasteboard(info.data);
  if (info.source == list && pasteboard.hasType(LibraryItemPasteboardType)) {
    const std::optional<QList<int>> rows = unarchivedRows(pasteboard.dataForType(LibraryItemPasteboardType));
    if (!rows) {
      return false;
    }
    // The rows are those of the list when the drag started; take their videos before anything changes.
    QList<QPointer<BRVCDVideo>> videos;
    for (int row : *rows) {
      if (auto *video = qobject_cast<BRVCDVideo *>(list->itemAtRow(row))) {
        videos << video;
      }
    }
    if (info.sourceOperationMask == Qt::CopyAction) {
      return copyVideosIntoContainer(videos, target);
    }
    QList<BRVCDSourceListItem *> remembered;
    for (const QPointer<BRVCDVideo> &video : std::as_const(videos)) {
      if (video && !video->isDeleted()) {
        moveVideoIntoContainer(video, target);
        remembered << video.data();
      }
    }
    refreshLibrary();
    expandLibraryForAndAboveItem(target);
    if (!remembered.isEmpty()) {
      selectLibraryItems(remembered);
    }
    return true;
  }
  if (pasteboard.hasType(PasteboardTypeFileURL)) {
    const QList<QUrl> urls = pasteboard.fileURLs();
    if (!dropCanBeStaged(urls) || !(info.sourceOperationMask & Qt::CopyAction)) {
      return false;
    }
    expandLibraryForAndAboveItem(target);
    _importPipeline->processDroppedFiles(urls, target);
    return true;
  }
  return false;
}

bool LibraryViewController::moveVideoIntoContainer(BRVCDVideo *video, BRVCDSourceListItem *target) {
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  const QString folder = QDir::cleanPath(target->bundlePath());
  const QString movie = video->bundlePath();
  bool moved = false;
  // The files move through a journal that the save commits: a kill in between puts them back.
  BRVFileJournal journal(QStringLiteral("Video move"), bundle);
  if (QDir::cleanPath(folderOf(movie)) == folder) {
    // Already there: nothing moves.
  } else if (!BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, folder) ||
             !BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, movie)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to move %@ to %@: %@"),
                                   {movie, folder, QStringLiteral("the path lies outside the data bundle")});
  } else {
    const QString newMovie = joined(folder, lastComponent(movie));
    Error error;
    // Never over a file of the same name: the video then stays where it is, with its paths.
    if (!journal.begin(&error) || !journal.makeFolder(folder, &error) ||
        !journal.move(movie, newMovie, &error)) {
      logMoveFailure(movie, newMovie, error);
    } else {
      const QString poster = video->posterImageFileName();
      const bool ownPoster = video->isOwnPoster();
      video->setBundlePath(newMovie);
      if (ownPoster) {
        // A still is its own poster: it moved with the file.
        video->setPosterImageFileName(newMovie);
      } else if (!poster.isEmpty() && BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, poster)) {
        const QString newPoster = joined(folder, lastComponent(poster));
        if (journal.move(poster, newPoster, &error)) {
          video->setPosterImageFileName(newPoster);
        } else {
          // The poster stays where it is and the record keeps pointing at it.
          logMoveFailure(poster, newPoster, error);
        }
      }
      placeIntoContainer(video, target);
      moved = true;
    }
  }
  LibraryFolderPaths::commitOrSave(journal);
  return moved;
}

// One copy of a drop: what the main thread decided (the worker sees only the plain paths).
struct LibraryViewController::VideoCopy {
  QPointer<BRVCDVideo> source;
  QString baseName; // the unique name it took
  QString movie;    // data-bundle-relative paths of the copy
  QString poster;   // empty: no poster to copy
  bool ownPoster = false;
  QString sourceMovieFile, movieFile, sourcePosterFile, posterFile; // full paths
  // What the worker did.
  bool movieCopied = false;
  bool posterCopied = false;
  QString error;
};

std::optional<LibraryViewController::VideoCopy>
LibraryViewController::planVideoCopy(BRVCDVideo *video, BRVCDSourceListItem *target) {
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  const QString folder = QDir::cleanPath(target->bundlePath());
  const QString source = video->bundlePath();
  if (!BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, folder) ||
      !BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, source)) {
    BRVExtensions::logStringToFile(
        QStringLiteral("%@"),
        {QStringLiteral("Unable to copy %1: the path lies outside the data bundle").arg(source)});
    return std::nullopt;
  }
  VideoCopy copy;
  copy.source = video;
  // The title may hold anything ("/", ".."): the name is made a safe single component first, then
  // unique in the whole library (names of copies still running count as taken).
  const LibraryImportPipeline::FileName name =
      LibraryImportPipeline::sanitizedFileName(video->title(), source);
  const QString extension = QFileInfo(source).suffix();
  const QString unique = LibraryImportPipeline::uniqueBaseName(nullptr, name.base, inBundle(bundle, folder),
                                                               extension, _reservedCopyNames);
  _reservedCopyNames.insert(unique);
  copy.baseName = unique;
  copy.movie = joined(folder, extension.isEmpty() ? unique : unique + '.' + extension);
  copy.ownPoster = video->isOwnPoster();
  const QString poster = video->posterImageFileName();
  if (!copy.ownPoster && !poster.isEmpty() &&
      BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, poster)) {
    const QString posterExtension = QFileInfo(poster).suffix();
    copy.poster = joined(folder, posterExtension.isEmpty() ? unique : unique + '.' + posterExtension);
    copy.sourcePosterFile = inBundle(bundle, poster);
    copy.posterFile = inBundle(bundle, copy.poster);
  }
  copy.sourceMovieFile = inBundle(bundle, source);
  copy.movieFile = inBundle(bundle, copy.movie);
  return copy;
}

void LibraryViewController::performVideoCopy(VideoCopy &copy) {
  const std::optional<QDateTime> created = LibraryImportPipeline::creationDateOfFile(copy.sourceMovieFile);
  FileSystem::createDirectory(QFileInfo(copy.movieFile).path());
  Error error;
  if (!FileSystem::copyItemNoReplace(copy.sourceMovieFile, copy.movieFile, &error)) {
    // The copy removed whatever it had made.
    copy.error = error.localizedDescription();
    return;
  }
  copy.movieCopied = true;
  BRVFileJournal::noteStep(QStringLiteral("file copied"));
  if (created) {
    LibraryImportPipeline::setCreationDateOfCopy(copy.movieFile, *created);
  }
  // Posters are optional: a copy whose poster cannot be copied is kept without one.
  if (!copy.posterFile.isEmpty()) {
    copy.posterCopied = FileSystem::copyItemNoReplace(copy.sourcePosterFile, copy.posterFile, &error);
    if (!copy.posterCopied) {
      copy.error = error.localizedDescription();
    } else {
      BRVFileJournal::noteStep(QStringLiteral("poster copied"));
    }
  }
}

bool LibraryViewController::copyVideosIntoContainer(const QList<QPointer<BRVCDVideo>> &videos,
                                                    BRVCDSourceListItem *target) {
  QList<VideoCopy> copies;
  for (const QPointer<BRVCDVideo> &video : videos) {
    if (!video || video->isDeleted()) {
      continue;
    }
    std::optional<VideoCopy> copy = planVideoCopy(video, target);
    if (!copy) {
      break; // the copies before it still go ahead
    }
    copies << *copy;
  }
  if (copies.isEmpty()) {
    return false;
  }
  // One file journal for the drop, committed by its save: a copy killed half way leaves after the next
  // start either no copies or every copy with its record. The folder, the movies and the posters are
  // journaled before the worker makes them.
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  auto journal = std::make_shared<BRVFileJournal>(QStringLiteral("Copy"), bundle);
  Error journalError;
  bool journaled = journal->begin(&journalError) && journal->makeFolder(target->bundlePath(), &journalError);
  for (const VideoCopy &copy : std::as_const(copies)) {
    journaled = journaled && journal->willCreate(copy.movie, &journalError) &&
                (copy.poster.isEmpty() || journal->willCreate(copy.poster, &journalError));
  }
  if (!journaled) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to copy %@: %@"),
                                   {target->bundlePath(), journalError.localizedDescription()});
    journal->rollback();
    for (const VideoCopy &copy : std::as_const(copies)) {
      _reservedCopyNames.remove(copy.baseName);
    }
    return false;
  }
  // The files are copied off the main thread (movies can be large); the records are made once their
  // files are in place, and saved at once.
  ++_videoCopyRuns;
  QPointer<LibraryViewController> self(this);
  QPointer<BRVCDSourceListItem> guardedTarget(target);
  QTimer::singleShot(kCopyProgressDelayMs, this, [this] { showVideoCopyProgress(); });
  Dispatch::globalAsync(QualityOfService::UserInitiated, [self, guardedTarget, copies, journal]() mutable {
    for (VideoCopy &copy : copies) {
      performVideoCopy(copy);
      if (!copy.movieCopied) {
        break; // a failed copy ends the drop
      }
    }
    Dispatch::mainAsync(
        [self, guardedTarget, copies, journal] {
          if (self) {
            self->finishVideoCopies(copies, guardedTarget, journal.get());
          }
        },
        nullptr);
  });
  return true;
}

void LibraryViewController::finishVideoCopies(const QList<VideoCopy> &copies, BRVCDSourceListItem *target,
                                              BRVFileJournal *journal) {
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  QList<BRVCDSourceListItem *> remembered;
  const VideoCopy *failed = nullptr;
  for (const VideoCopy &copy : copies) {
    _reservedCopyNames.remove(copy.baseName);
    if (!copy.error.isEmpty()) {
      BRVExtensions::logStringToFile(QStringLiteral("%@"), {copy.error});
    }
    if (!copy.movieCopied) {
      if (!copy.error.isEmpty() && !failed) {
        failed = &copy;
      }
      continue;
    }
    BRVCDVideo *source = copy.source;
    ManagedObjectContext *context = source ? source->managedObjectContext() : nullptr;
    auto *video = context && target && !source->isDeleted()
                      ? dynamic_cast<BRVCDVideo *>(EntityDescription::insertNewObjectForEntityForName(
                            source->entity()->name(), context))
                      : nullptr;
    if (!video) {
      // The source or the target went away meanwhile: no record, so no files either.
      FileSystem::removeItemInside(copy.movieFile, bundle);
      if (copy.posterCopied) {
        FileSystem::removeItemInside(copy.posterFile, bundle);
      }
      continue;
    }
    // Attributes only: no container, no markers.
    for (const AttributeDescription &attribute : source->entity()->attributes()) {
      video->setValueForKey(source->primitiveValueForKey(attribute.name), attribute.name);
    }
    video->setBundlePath(copy.movie);
    video->setFileName(lastComponent(copy.movie));
    video->setPosterImageFileName(copy.ownPoster ? copy.movie : copy.posterCopied ? copy.poster : QString());
    placeIntoContainer(video, target);
    remembered << source;
  }
  // Saved at once, also after a failure: no copied file stays without its record, and a pane can load
  // a copy dragged onto it right away. The save commits the drop's journal.
  Error saveError;
  if (!journal->commit(BRVCoreDataStack::applicationContext(), &saveError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to save the copies: %@"),
                                   {saveError.localizedDescription()});
  }
  --_videoCopyRuns;
  if (_videoCopyRuns == 0 && _copyProgress) {
    _copyProgress->close();
  }
  refreshLibrary();
  if (target) {
    expandLibraryForAndAboveItem(target);
  }
  if (!remembered.isEmpty()) {
    selectLibraryItems(remembered);
  }
  if (failed) {
    // The copies run after the drop was accepted: a movie that could not be copied (a full disk, a
    // file gone from the library) is said here, or the user would only find it missing later.
    Alert alert;
    alert.setMessageText(Bundle::mainBundle()
                             .localizedString(QStringLiteral("Unable to copy \"%1\""))
                             .arg(failed->source ? failed->source->title() : lastComponent(failed->movie)));
    alert.setInformativeText(failed->error);
    alert.addButtonWithTitle(Bundle::mainBundle().localizedString(QStringLiteral("OK")));
    alert.beginSheetModalForWindow(libraryWindow(), [](ModalResponse) {});
  }
}

void LibraryViewController::showVideoCopyProgress() {
  if (_videoCopyRuns == 0 || _copyProgress) {
    return;
  }
  auto *progress = new QProgressDialog(view()->window());
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowModality(Qt::WindowModal);
  progress->setCancelButton(nullptr);
  progress->setMinimumDuration(0);
  progress->setRange(0, 0);
  progress->setWindowTitle(Bundle::mainBundle().localizedString(QStringLiteral("Copying")));
  progress->setLabelText(Bundle::mainBundle().localizedString(QStringLiteral("Copying videos…")));
  _copyProgress = progress;
  progress->show();
}
