// Drag and drop in the library list. A single video dragged out carries its object URI (a pane of the
// workspace loads it), its file path as text and its row; several rows carry only the rows of their
// videos. Videos dropped on a lesson, a model or other folder, or the MODELS or OTHER group move
// there, or are copied with Ctrl held; files dropped from other programs go to the import with the
// drop target as their container.
#include "library/LibraryViewController.h"

#include "library/BRVSourceList.h"
#include "library/LibraryNotifications.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Pasteboard.h"
#include "shell/BRVAppWorkspace.h"
#include "shell/BRVCDLesson.h"
#include "shell/BRVCDModel.h"
#include "shell/BRVCDOtherFolder.h"
#include "shell/BRVCDVideo.h"
#include "shell/BRVCDVideoGroup.h"
#include "shell/BRVCommon.h"
#include "shell/BRVCoreDataManager.h"
#include "shell/StringBRVExtensions.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>

namespace {

constexpr quint32 kRowsArchiveMagic = 0x5a524f57; // "ZROW"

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
      _validatedDropURLsImportable = LibraryImportPipeline::fileUrlsAreValidForImport(urls);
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
    const bool copy = info.sourceOperationMask == Qt::CopyAction;
    QList<BRVCDSourceListItem *> remembered;
    bool carriedOut = true;
    for (const QPointer<BRVCDVideo> &video : std::as_const(videos)) {
      if (!video || video->isDeleted()) {
        continue;
      }
      if (copy) {
        if (!copyVideoIntoContainer(video, target)) {
          carriedOut = false;
          break;
        }
      } else {
        moveVideoIntoContainer(video, target);
      }
      remembered << video.data();
    }
    if (copy) {
      // Saved at once, also after a failure: no copied file stays without its record, and a pane
      // can load a copy dragged onto it right away.
      BRVCoreDataManager::sharedInstance()->saveCoreData();
    }
    refreshLibrary();
    expandLibraryForAndAboveItem(target);
    if (!remembered.isEmpty()) {
      selectLibraryItems(remembered);
    }
    return carriedOut;
  }
  if (pasteboard.hasType(PasteboardTypeFileURL)) {
    const QList<QUrl> urls = pasteboard.fileURLs();
    if (!LibraryImportPipeline::fileUrlsAreValidForImport(urls) ||
        !(info.sourceOperationMask & Qt::CopyAction)) {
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
  if (QDir::cleanPath(folderOf(movie)) == folder) {
    // Already there: nothing moves.
  } else if (bundle.isEmpty() || !BRVAppWorkspace::isPathInsideDataBundle(folder) ||
             !BRVAppWorkspace::isPathInsideDataBundle(movie)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to move %@ to %@: %@"),
                                   {movie, folder, QStringLiteral("the path lies outside the data bundle")});
  } else {
    const QString newMovie = joined(folder, lastComponent(movie));
    FileSystem::createDirectory(inBundle(bundle, folder));
    Error error;
    // Never over a file of the same name: the video then stays where it is, with its paths.
    if (!FileSystem::moveItemNoReplace(inBundle(bundle, movie), inBundle(bundle, newMovie), &error)) {
      logMoveFailure(movie, newMovie, error);
    } else {
      const QString poster = video->posterImageFileName();
      const bool ownPoster = video->isOwnPoster();
      video->setBundlePath(newMovie);
      if (ownPoster) {
        // A still is its own poster: it moved with the file.
        video->setPosterImageFileName(newMovie);
      } else if (!poster.isEmpty() && BRVAppWorkspace::isPathInsideDataBundle(poster)) {
        const QString newPoster = joined(folder, lastComponent(poster));
        if (FileSystem::moveItemNoReplace(inBundle(bundle, poster), inBundle(bundle, newPoster), &error)) {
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
  BRVCoreDataManager::sharedInstance()->saveCoreData();
  return moved;
}

BRVCDVideo *LibraryViewController::copyVideoIntoContainer(BRVCDVideo *video, BRVCDSourceListItem *target) {
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  const QString folder = QDir::cleanPath(target->bundlePath());
  const QString source = video->bundlePath();
  if (bundle.isEmpty() || !BRVAppWorkspace::isPathInsideDataBundle(folder) ||
      !BRVAppWorkspace::isPathInsideDataBundle(source)) {
    BRVExtensions::logStringToFile(
        QStringLiteral("%@"),
        {QStringLiteral("Unable to copy %1: the path lies outside the data bundle").arg(source)});
    return nullptr;
  }
  ManagedObjectContext *context = video->managedObjectContext();
  auto *copy = dynamic_cast<BRVCDVideo *>(
      EntityDescription::insertNewObjectForEntityForName(video->entity()->name(), context));
  if (!copy) {
    return nullptr;
  }
  // Attributes only: no container, no markers.
  for (const AttributeDescription &attribute : video->entity()->attributes()) {
    copy->setValueForKey(video->primitiveValueForKey(attribute.name), attribute.name);
  }
  copy->setBundlePath(QString());
  copy->setPosterImageFileName(QString());

  // The title may hold anything ("/", ".."): the name is made a safe single component first.
  const LibraryImportPipeline::FileName name =
      LibraryImportPipeline::sanitizedFileName(video->title(), source);
  const QString unique = BRVCommon::sharedInstance()->createUniqueFileNameForObject(copy, name.base);
  const QString extension = QFileInfo(source).suffix();
  const QString newMovie = joined(folder, extension.isEmpty() ? unique : unique + '.' + extension);
  const QString poster = video->posterImageFileName();
  const bool ownPoster = video->isOwnPoster();

  const QString sourcePath = inBundle(bundle, source);
  const std::optional<QDateTime> created = LibraryImportPipeline::creationDateOfFile(sourcePath);
  FileSystem::createDirectory(inBundle(bundle, folder));
  Error error;
  if (!FileSystem::copyItemNoReplace(sourcePath, inBundle(bundle, newMovie), &error)) {
    // The copy removed whatever it had made.
    BRVExtensions::logStringToFile(QStringLiteral("%@"), {error.localizedDescription()});
    context->deleteObject(copy);
    return nullptr;
  }
  if (created) {
    LibraryImportPipeline::setCreationDateOfCopy(inBundle(bundle, newMovie), *created);
  }
  QString newPoster;
  if (ownPoster) {
    newPoster = newMovie;
  } else if (!poster.isEmpty() && BRVAppWorkspace::isPathInsideDataBundle(poster)) {
    // Posters are optional: a copy whose poster cannot be copied is kept without one.
    const QString posterExtension = QFileInfo(poster).suffix();
    const QString candidate =
        joined(folder, posterExtension.isEmpty() ? unique : unique + '.' + posterExtension);
    if (FileSystem::copyItemNoReplace(inBundle(bundle, poster), inBundle(bundle, candidate), &error)) {
      newPoster = candidate;
    } else {
      BRVExtensions::logStringToFile(QStringLiteral("%@"), {error.localizedDescription()});
    }
  }
  copy->setBundlePath(newMovie);
  copy->setFileName(lastComponent(newMovie));
  copy->setPosterImageFileName(newPoster);
  placeIntoContainer(copy, target);
  return copy;
}
