#include "library/LibraryImportPipeline.h"

#include "library/ImportWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PathGuard.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AppWindow.h"
#include "shell/AVAssetZembrix.h"
#include "shell/BRVAppWorkspace.h"
#include "shell/BRVCDImportData.h"
#include "shell/BRVCDLesson.h"
#include "shell/BRVCDModel.h"
#include "shell/BRVCDOtherFolder.h"
#include "shell/BRVCDStudent.h"
#include "shell/BRVCDVideo.h"
#include "shell/BRVCDVideoGroup.h"
#include "shell/BRVCommon.h"
#include "shell/BRVCoreDataManager.h"
#include "shell/BRVCoreDataStack.h"
#include "shell/JQMovieFileHelper.h"
#include "shell/StringBRVExtensions.h"
#include "shell/URLZembrix.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kLessonDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kCreationDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int kStoreDelayMs = 100;

bool isImportableFile(const QUrl &url) {
  return Zembrix::isAudioVisualFile(url) || Zembrix::isImageFile(url);
}

// The container a video lives in.
BRVCDSourceListItem *containerOfVideo(const BRVCDVideo *video) {
  if (BRVCDLesson *l = video->lesson()) {
    return l;
  }
  if (BRVCDModel *m = video->model()) {
    return m;
  }
  if (BRVCDOtherFolder *f = video->otherFolder()) {
    return f;
  }
  return video->videoGroup();
}

// Sets the copy's modification time to the original's creation date (Linux keeps no settable birth
// time); a failure is ignored.
void setModificationTime(const QString &path, const QDateTime &date) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  const qint64 ms = date.toMSecsSinceEpoch();
  times[1].tv_sec = time_t(ms / 1000);
  times[1].tv_nsec = long((ms % 1000) * 1000000);
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

QImage imageFromTIFFData(const QByteArray &data) {
  if (data.isEmpty()) {
    return {};
  }
  QImage image;
  image.loadFromData(data);
  return image;
}

} // namespace

LibraryImportPipeline::LibraryImportPipeline(LibraryImportHost *host, QObject *parent)
    : QObject(parent), _host(host) {}

LibraryImportPipeline::~LibraryImportPipeline() = default;

ImportWindowController *LibraryImportPipeline::importWindowController() const {
  return qobject_cast<ImportWindowController *>(_importWindowController.data());
}

// ---- Staging ----

bool LibraryImportPipeline::fileUrlsAreValidForImport(const QList<QUrl> &urls) {
  return std::any_of(urls.begin(), urls.end(), isImportableFile);
}

QList<QUrl> LibraryImportPipeline::importableFileURLs(const QList<QUrl> &urls,
                                                      const QString &skippedLogLine) {
  auto logSkipped = [&](const QString &path) {
    if (skippedLogLine.isEmpty()) {
      BRVExtensions::logStringToFile(
          QStringLiteral("Not staged for import, neither a movie nor an image: %@"), {path});
    } else {
      BRVExtensions::logToFile(skippedLogLine);
    }
  };
  QList<QUrl> files;
  for (const QUrl &url : urls) {
    const QString path = url.toLocalFile();
    bool isDirectory = false;
    if (!url.isLocalFile() || !FileSystem::fileExists(path, &isDirectory) || !isDirectory) {
      if (isImportableFile(url)) {
        files.append(url);
      } else {
        logSkipped(path);
      }
      continue;
    }
    // A folder gives its own files, one level deep, in name order; other files stay out silently.
    for (const QString &name : FileSystem::contentsOfDirectory(path).value_or(QStringList())) {
      const QString entry = path + QLatin1Char('/') + name;
      bool entryIsDirectory = false;
      if (!FileSystem::fileExists(entry, &entryIsDirectory) || entryIsDirectory) {
        if (!skippedLogLine.isEmpty()) {
          BRVExtensions::logToFile(skippedLogLine);
        }
      } else if (isImportableFile(QUrl::fromLocalFile(entry))) {
        files.append(QUrl::fromLocalFile(entry));
      }
    }
  }
  return files;
}

void LibraryImportPipeline::addMetadataToFileURLs(const QList<QUrl> &urls) {
  BRVCDSourceListItem *target = nullptr;
  BRVCDSourceListItem *item = _host ? _host->firstSelectedLibraryItem() : nullptr;
  if (!item) {
    if (ImportWindowController *controller = importWindowController()) {
      controller->setSelectedLibraryItem(QString());
    }
  } else if (dynamic_cast<BRVCDStudent *>(item) || dynamic_cast<BRVCDLesson *>(item) ||
             dynamic_cast<BRVCDModel *>(item) || dynamic_cast<BRVCDOtherFolder *>(item)) {
    target = item;
  } else if (auto *video = dynamic_cast<BRVCDVideo *>(item)) {
    target = containerOfVideo(video);
  }
  addMetadataToFileURLs(urls, target);
}

bool LibraryImportPipeline::clearImportData(const QString &failureFormat) {
  Error error;
  if (!BRVCoreDataManager::sharedInstance()->deleteAllObjectsFromManagedObjectContextNamed(
          QStringLiteral("ImportData"), nullptr, &error)) {
    BRVExtensions::logStringToFile(failureFormat, {error.localizedDescription()});
    return false;
  }
  return true;
}

std::optional<QDateTime> LibraryImportPipeline::creationDateOfFile(const QString &path) {
  if (std::optional<QDateTime> birth = FileSystem::birthTime(path)) {
    return birth;
  }
  return FileSystem::modificationTime(path);
}

bool LibraryImportPipeline::addMetadataToFileURLs(const QList<QUrl> &urls, BRVCDSourceListItem *forItem) {
  if (!clearImportData(QStringLiteral("Error clearing out the ImportData entity: %@"))) {
    return false;
  }
  ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
  for (const QUrl &url : importableFileURLs(urls)) {
    auto *row = dynamic_cast<BRVCDImportData *>(
        EntityDescription::insertNewObjectForEntityForName(QStringLiteral("ImportData"), context));
    if (!row) {
      continue;
    }
    QString path = url.toLocalFile();
    if (JQMovieFileHelper::fileRequiresDifferentExtensionForPlayback(path)) {
      const QString copy = JQMovieFileHelper::renameFileInTemporaryFolderToFixPlaybackWithPath(path);
      if (!copy.isEmpty()) {
        path = copy;
      }
    }
    row->setFileName(path);
    row->setTitle(BRVExtensions::stringByDeletingPathExtension(QFileInfo(path).fileName()));
    if (std::optional<QDateTime> created = creationDateOfFile(path)) {
      row->setCreationDateString(Format::date(*created, kCreationDateFormat));
    }
    if (forItem) {
      row->setParentObject(forItem);
    }
  }
  showImportWindowWithSelectedItem(forItem);
  return true;
}

void LibraryImportPipeline::processDroppedFiles(const QList<QUrl> &urls, BRVCDSourceListItem *forItem) {
  addMetadataToFileURLs(urls, forItem);
}

void LibraryImportPipeline::showImportWindowWithSelectedItem(BRVCDSourceListItem *item) {
  dropImportWindowController();
  auto *controller = new ImportWindowController(QStringLiteral("ImportWindow"), this);
  _importWindowController = controller;
  controller->setSelectedLibraryItem(item ? item->bundlePath() : QString());
  AppWindow *sheet = controller->window();
  AppWindow *parent = _host ? _host->libraryWindow() : nullptr;
  QPointer<LibraryImportPipeline> self(this);
  LibraryImportHost *host = _host;
  auto completion = [self, host, sheet](ModalResponse returnCode) {
    if (!self) {
      return;
    }
    if (host) {
      host->sheetDidEnd(sheet, returnCode, ImportManagerContextInfo);
    } else {
      self->importSheetDidEnd(returnCode);
      self->dropImportWindowController();
    }
  };
  if (parent) {
    parent->beginSheet(sheet, completion);
  } else {
    // Without a library window the sheet stands alone and reports its end the same way.
    controller->setStandaloneCompletion(completion);
    controller->showWindow();
  }
}

void LibraryImportPipeline::dropImportWindowController() {
  if (ImportWindowController *old = importWindowController()) {
    _importWindowController = nullptr;
    if (old->isWindowLoaded()) {
      old->window()->orderOut();
    }
    old->deleteLater();
  }
}

void LibraryImportPipeline::importSheetDidEnd(ModalResponse returnCode) {
  if (returnCode != 1) {
    clearImportData(QStringLiteral("Unable to clear out the ImportData entity: %@"));
    return;
  }
  Dispatch::mainAfter(
      kStoreDelayMs, [this] { storeImportedVideos(); }, this);
}

// ---- Storing ----

void LibraryImportPipeline::storeImportedVideos() {
  PredicatePtr chosen = Predicate::withFormat(QStringLiteral("toImport == %@"), {true});
  std::optional<QList<BRVCDImportData *>> rows =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDImportData>(
          QStringLiteral("ImportData"), chosen.get(), nullptr);
  _importedItems = QList<QPointer<BRVCDVideo>>();
  QList<QPointer<BRVCDImportData>> held;
  for (BRVCDImportData *row : rows.value_or(QList<BRVCDImportData *>())) {
    held.append(row);
  }
  Dispatch::mainAfter(
      kStoreDelayMs,
      [this, held] {
        QList<BRVCDImportData *> live;
        for (const QPointer<BRVCDImportData> &row : held) {
          if (row) {
            live.append(row.data());
          }
        }
        storeImportObjects(live);
      },
      this);
}

void LibraryImportPipeline::storeImportObjects(const QList<BRVCDImportData *> &rows) {
  BRVCDSourceListItem *lastContainer = nullptr;
  QStringList fileNames;
  for (BRVCDImportData *row : rows) {
    fileNames.append(row->fileName());
    lastContainer = storeVideoAtPath(row->fileName(), row->parentObject(), row);
  }
  BRVCoreDataManager::sharedInstance()->saveCoreData();
  if (_host) {
    _host->refreshLibrary();
    if (lastContainer) {
      _host->expandLibraryForAndAboveItem(lastContainer);
    }
    QList<BRVCDSourceListItem *> videos;
    for (const QPointer<BRVCDVideo> &video : _importedItems.value_or(QList<QPointer<BRVCDVideo>>())) {
      if (video) {
        videos.append(video.data());
      }
    }
    _host->selectLibraryItems(videos);
  }
  _importedItems.reset();
  clearImportData(QStringLiteral("Unable to clear out the ImportData entity: %@"));
  removeTemporaryImportFilesForImportObjects(fileNames);
}

BRVCDSourceListItem *LibraryImportPipeline::lessonOfTodayForStudent(BRVCDStudent *student) {
  const QDateTime now = QDateTime::currentDateTime();
  const QString today = Format::date(now, kLessonDateFormat);
  PredicatePtr sameDay = Predicate::withFormat(
      QStringLiteral("(sortString == %@) AND (student.bundlePath == %@)"), {today, student->bundlePath()});
  std::optional<QList<BRVCDLesson *>> lessons =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDLesson>(QStringLiteral("Lesson"),
                                                                                  sameDay.get(), nullptr);
  if (lessons && !lessons->isEmpty()) {
    return lessons->first();
  }
  auto *lesson = dynamic_cast<BRVCDLesson *>(EntityDescription::insertNewObjectForEntityForName(
      QStringLiteral("Lesson"), student->managedObjectContext()));
  if (!lesson) {
    return nullptr;
  }
  lesson->setLessonDate(now);
  lesson->setTitle(today);
  lesson->setSortString(today);
  lesson->setBundlePath(student->bundlePath() + QLatin1Char('/') + today);
  lesson->setStudent(student);
  BRVExtensions::logStringToFile(QStringLiteral("Created a new lesson for the video %@"),
                                 {QVariant::fromValue<QObject *>(lesson)});
  BRVAppWorkspace::sharedInstance()->createBundleFolderNamed(lesson->bundlePath());
  return lesson;
}

LibraryImportPipeline::FileName LibraryImportPipeline::sanitizedFileName(const QString &title,
                                                                         const QString &sourcePath) {
  const QFileInfo source(sourcePath);
  auto clean = [](QString name) {
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    // A leading dot would hide the file in the data bundle.
    while (name.startsWith(QLatin1Char('.'))) {
      name.remove(0, 1);
    }
    return name.trimmed();
  };
  FileName name;
  name.extension = source.suffix();
  if (name.extension.contains(QLatin1Char('/')) || name.extension.contains(QLatin1Char(':'))) {
    name.extension.clear();
  }
  const QString sourceBase = clean(BRVExtensions::stringByDeletingPathExtension(source.fileName()));
  const QString fallback = sourceBase.isEmpty() ? QStringLiteral("Untitled") : sourceBase;
  name.base = PathGuard::sanitizedComponent(clean(title), fallback);
  return name;
}

BRVCDSourceListItem *LibraryImportPipeline::storeVideoAtPath(const QString &path,
                                                             BRVCDSourceListItem *againstItem,
                                                             BRVCDImportData *usingImportData) {
  BRVExtensions::logStringToFile(
      QStringLiteral("Storing %@ against item %@ using data %@"),
      {path, QVariant::fromValue<QObject *>(againstItem), QVariant::fromValue<QObject *>(usingImportData)});
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  if (!againstItem || bundle.isEmpty()) {
    BRVExtensions::logStringToFile(QStringLiteral("Aborting... No library location to store %@ in"), {path});
    return nullptr;
  }

  // The container: a student's videos go into the lesson of the day; a video stands for its container.
  BRVCDSourceListItem *container = againstItem;
  if (auto *video = dynamic_cast<BRVCDVideo *>(againstItem)) {
    container = containerOfVideo(video);
  } else if (auto *student = dynamic_cast<BRVCDStudent *>(againstItem)) {
    container = lessonOfTodayForStudent(student);
  }
  if (!container || !BRVAppWorkspace::isPathInsideDataBundle(container->bundlePath())) {
    BRVExtensions::logStringToFile(QStringLiteral("Aborting... No library location to store %@ in"), {path});
    return nullptr;
  }

  // The name, unique across the library (records and files on disk, posters included).
  const QString title = usingImportData ? usingImportData->title() : QFileInfo(path).completeBaseName();
  const FileName name = sanitizedFileName(title, path);
  const QString unique = BRVCommon::sharedInstance()->createUniqueFileNameForObject(container, name.base);
  const FileName finalName{unique, name.extension};
  const QString folder = bundle + QLatin1Char('/') + container->bundlePath();
  const QString destination = folder + QLatin1Char('/') + finalName.fileName();

  const std::optional<QDateTime> created = creationDateOfFile(path);

  // The container's folder may be missing (made by hand, removed outside the application).
  BRVAppWorkspace::sharedInstance()->createBundleFolderNamed(container->bundlePath());
  Error error;
  if (!FileSystem::copyItemNoReplace(path, destination, &error)) {
    BRVExtensions::logStringToFile(QStringLiteral("Aborting... Unable to copy %@ to %@: %@"),
                                   {path, destination, error.localizedDescription()});
    return nullptr;
  }
  if (created) {
    setModificationTime(destination, *created);
  }

  auto *video = dynamic_cast<BRVCDVideo *>(EntityDescription::insertNewObjectForEntityForName(
      QStringLiteral("Video"), container->managedObjectContext()));
  if (!video) {
    return nullptr;
  }
  // A row without a usable title still shows a name in the library.
  video->setTitle(title.trimmed().isEmpty() ? finalName.base : title);
  video->setFileName(finalName.fileName());
  video->setBundlePath(container->bundlePath() + QLatin1Char('/') + finalName.fileName());
  video->setSortString(name.base);
  const QString creationDateString = created ? Format::date(*created, kCreationDateFormat) : QString();
  video->setCreationDateString(creationDateString);
  if (auto *group = dynamic_cast<BRVCDVideoGroup *>(container)) {
    video->setVideoGroup(group);
  } else if (auto *lesson = dynamic_cast<BRVCDLesson *>(container)) {
    video->setLesson(lesson);
    video->setSortString(creationDateString);
  } else if (auto *model = dynamic_cast<BRVCDModel *>(container)) {
    video->setModel(model);
  } else if (auto *other = dynamic_cast<BRVCDOtherFolder *>(container)) {
    video->setOtherFolder(other);
  }
  if (usingImportData) {
    video->setMetadataViewID(usingImportData->metadataViewID());
  }

  // The poster: the sheet's thumbnail, else the frame at half the movie, as PNG beside the file.
  const QString posterName = finalName.base + QLatin1Char('.') + localizedString(QStringLiteral("png"));
  const QString posterPath = folder + QLatin1Char('/') + posterName;
  if (posterPath == destination) {
    // A PNG still is its own poster: never replace the user's image with a re-encoded copy.
    video->setPosterImageFileName(video->bundlePath());
  } else {
    QImage image = usingImportData ? imageFromTIFFData(usingImportData->thumbnailImage()) : QImage();
    if (image.isNull()) {
      image = posterFrameFromMovieAtURL(QUrl::fromLocalFile(destination));
    }
    if (!image.isNull()) {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      Error writeError;
      if (image.save(&buffer, "PNG") && FileSystem::writeFileAtomically(posterPath, png, &writeError)) {
        video->setPosterImageFileName(container->bundlePath() + QLatin1Char('/') + posterName);
      } else {
        BRVExtensions::logStringToFile(QStringLiteral("Unable to write the poster %@: %@"),
                                       {posterPath, writeError.localizedDescription()});
      }
    }
  }

  if (_importedItems) {
    _importedItems->append(video);
  }
  BRVExtensions::logStringToFile(QStringLiteral("Created the video object: %@"),
                                 {QVariant::fromValue<QObject *>(video)});
  return container;
}

QImage LibraryImportPipeline::posterFrameFromMovieAtURL(const QUrl &url) {
  if (!Zembrix::isAudioVisualFile(url)) {
    return {};
  }
  return Zembrix::posterFrameAtNormalizedTime(Zembrix::assetConvertingImagesAtURL(url), 0.5F);
}

void LibraryImportPipeline::removeTemporaryImportFilesForImportObjects(const QStringList &fileNames) {
  for (const QString &fileName : fileNames) {
    if (JQMovieFileHelper::fileIsInTemporaryFolderWithPath(fileName)) {
      JQMovieFileHelper::removeTemporaryFileAtPath(fileName);
    }
  }
}
