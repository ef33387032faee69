// Storing: the chosen rows' files copied into the data bundle, their records and posters.
#include "library/LibraryImportPipeline.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PathGuard.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AppWindow.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/JQMovieFileHelper.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCommon.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kLessonDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kCreationDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int kStoreDelayMs = 100;
// The longest base name a stored file gets, in bytes: room is left for a "-n" suffix and an extension.
constexpr qsizetype kMaximumBaseNameBytes = NAME_MAX - 16;
// A run that is still copying after this long shows its progress.
constexpr int kProgressDelayMs = 500;

} // namespace

// What the worker needs: plain values only.
struct LibraryImportPipeline::StoreFiles {
  QString source;
  QString folder;      // absolute
  QString destination; // absolute
  QString posterPath;  // absolute
  QByteArray thumbnailTIFF;
};

struct LibraryImportPipeline::StorePlan {
  StoreFiles files;
  QPointer<BRVCDSourceListItem> container;
  QString containerPath; // relative to the data bundle
  FileName finalName;
  QString sortBase; // the sanitised name before any "-n"
  QString title;
  qint64 metadataViewID = 0;
  QString posterName;
};

struct LibraryImportPipeline::StoreOutcome {
  bool copied = false;
  QString copyError;
  std::optional<QDateTime> created;
  bool posterWritten = false;
  QString posterError;
};

struct LibraryImportPipeline::StoreRun {
  // One journal for the run's files, committed by the run's save: a run killed at any point leaves
  // after the next start either none of its copies or all of them with their records.
  std::unique_ptr<BRVFileJournal> journal;
  QList<std::optional<StorePlan>> plans;
  QList<StoreOutcome> outcomes;
  QStringList fileNames;
  bool selectStored = false;
  QList<QPointer<BRVCDVideo>> storedVideos;
  QPointer<LibraryImportPipeline> pipeline;
};

BRVCDSourceListItem *LibraryImportPipeline::lessonOfTodayForStudent(BRVCDStudent *student, bool makeFolder) {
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
  if (makeFolder) {
    BRVAppWorkspace::sharedInstance()->createBundleFolderNamed(lesson->bundlePath());
  }
  return lesson;
}

QString LibraryImportPipeline::sanitizedBaseName(const QString &title) {
  QString name = title;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.replace(QLatin1Char(':'), QLatin1Char('_'));
  name = name.trimmed();
  // A leading dot would hide the file in the data bundle.
  while (name.startsWith(QLatin1Char('.'))) {
    name.remove(0, 1);
  }
  name = name.trimmed();
  // The file system takes names of at most NAME_MAX bytes: a long title is cut (never inside a
  // character) so that the unique suffix and the extension still fit.
  while (QFile::encodeName(name).size() > kMaximumBaseNameBytes) {
    name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
  }
  name = name.trimmed();
  return PathGuard::isSafeComponent(name) ? name : QString();
}

LibraryImportPipeline::FileName LibraryImportPipeline::sanitizedFileName(const QString &title,
                                                                         const QString &sourcePath) {
  const QFileInfo source(sourcePath);
  FileName name;
  name.extension = source.suffix();
  if (name.extension.contains(QLatin1Char(':'))) {
    name.extension.clear();
  }
  const QString sourceBase =
      sanitizedBaseName(BRVExtensions::stringByDeletingPathExtension(source.fileName()));
  const QString fallback = sourceBase.isEmpty() ? QStringLiteral("Untitled") : sourceBase;
  name.base = PathGuard::sanitizedComponent(sanitizedBaseName(title), fallback);
  return name;
}

QString LibraryImportPipeline::uniqueBaseName(const QObject *object, const QString &base,
                                              const QString &folder, const QString &extension,
                                              const QSet<QString> &reservedBaseNames,
                                              const QStringList &ownFiles) {
  const QString png = localizedString(QStringLiteral("png"));
  const auto lies = [&](const QString &name) {
    const QString path = folder + QLatin1Char('/') + name;
    return FileSystem::itemExists(path) && !ownFiles.contains(path);
  };
  return BRVCommon::sharedInstance()->createUniqueFileNameForObject(
      object, base, reservedBaseNames, [&](const QString &candidate) {
        return lies(extension.isEmpty() ? candidate : candidate + QLatin1Char('.') + extension) ||
               lies(candidate + QLatin1Char('.') + png);
      });
}

std::optional<LibraryImportPipeline::StorePlan>
LibraryImportPipeline::planStore(const QString &path, BRVCDSourceListItem *againstItem, BRVCDImportData *row,
                                 QSet<QString> &reservedBaseNames, BRVFileJournal *journal) {
  BRVExtensions::logStringToFile(
      QStringLiteral("Storing %@ against item %@ using data %@"),
      {path, QVariant::fromValue<QObject *>(againstItem), QVariant::fromValue<QObject *>(row)});
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  // The container: a student's videos go into the lesson of the day; a video stands for its container.
  BRVCDSourceListItem *container = againstItem;
  if (auto *video = dynamic_cast<BRVCDVideo *>(againstItem)) {
    container = containerOfVideo(video);
  } else if (auto *student = dynamic_cast<BRVCDStudent *>(againstItem)) {
    container = lessonOfTodayForStudent(student, !journal);
  }
  // Never into a folder that a link takes out of the data bundle.
  if (!container || bundle.isEmpty() ||
      !BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, container->bundlePath())) {
    BRVExtensions::logStringToFile(QStringLiteral("Aborting... No library location to store %@ in"), {path});
    return std::nullopt;
  }
  StorePlan plan;
  plan.files.source = path;
  plan.container = container;
  plan.containerPath = container->bundlePath();
  plan.files.folder = bundle + QLatin1Char('/') + plan.containerPath;
  plan.title = row ? row->title() : QFileInfo(path).completeBaseName();
  const FileName name = sanitizedFileName(plan.title, path);
  plan.sortBase = name.base;
  // Unique among the library's videos, those of this run whose files are still being copied included;
  // a file lying at the destination (one the library lost track of) is never replaced.
  plan.finalName = {
      uniqueBaseName(container, name.base, plan.files.folder, name.extension, reservedBaseNames),
      name.extension};
  reservedBaseNames.insert(plan.finalName.base);
  plan.files.destination = plan.files.folder + QLatin1Char('/') + plan.finalName.fileName();
  plan.posterName = plan.finalName.base + QLatin1Char('.') + localizedString(QStringLiteral("png"));
  plan.files.posterPath = plan.files.folder + QLatin1Char('/') + plan.posterName;
  if (row) {
    plan.metadataViewID = row->metadataViewID();
    plan.files.thumbnailTIFF = row->thumbnailImage();
  }
  if (journal) {
    // The folder, the copy and the poster are journaled before the worker makes them: a rollback
    // removes them again.
    Error error;
    const QString destination = plan.containerPath + QLatin1Char('/') + plan.finalName.fileName();
    if (!journal->makeFolder(plan.containerPath, &error) || !journal->willCreate(destination, &error) ||
        (plan.files.posterPath != plan.files.destination &&
         !journal->willCreate(plan.containerPath + QLatin1Char('/') + plan.posterName, &error))) {
      BRVExtensions::logStringToFile(QStringLiteral("Aborting... Unable to copy %@ to %@: %@"),
                                     {path, plan.files.destination, error.localizedDescription()});
      return std::nullopt;
    }
  }
  return plan;
}

void LibraryImportPipeline::setCreationDateOfCopy(const QString &path, const QDateTime &date) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  const qint64 ms = date.toMSecsSinceEpoch();
  times[1].tv_sec = time_t(ms / 1000);
  times[1].tv_nsec = long((ms % 1000) * 1000000);
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

LibraryImportPipeline::StoreOutcome LibraryImportPipeline::performStore(const StoreFiles &plan) {
  StoreOutcome outcome;
  outcome.created = creationDateOfFile(plan.source);
  // The container's folder may be missing (removed outside the application).
  FileSystem::createDirectory(plan.folder);
  Error error;
  if (!FileSystem::copyItemNoReplace(plan.source, plan.destination, &error)) {
    outcome.copyError = error.localizedDescription();
    return outcome;
  }
  outcome.copied = true;
  BRVFileJournal::noteStep(QStringLiteral("file copied"));
  if (outcome.created) {
    setCreationDateOfCopy(plan.destination, *outcome.created);
  }
  if (BRVCDVideo::isOwnPoster(plan.posterPath, plan.destination)) {
    // A PNG still is its own poster: never replace the user's image with a re-encoded copy.
    return outcome;
  }
  // The poster: the sheet's thumbnail, else the frame at half the movie, as PNG beside the file.
  QImage image;
  if (!plan.thumbnailTIFF.isEmpty()) {
    image.loadFromData(plan.thumbnailTIFF);
  }
  if (image.isNull()) {
    image = posterFrameFromMovieAtURL(QUrl::fromLocalFile(plan.destination));
  }
  if (image.isNull()) {
    return outcome;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  Error writeError;
  if (image.save(&buffer, "PNG") && FileSystem::writeFileAtomically(plan.posterPath, png, &writeError)) {
    outcome.posterWritten = true;
    BRVFileJournal::noteStep(QStringLiteral("poster written"));
  } else {
    outcome.posterError = writeError.localizedDescription();
  }
  return outcome;
}

BRVCDSourceListItem *LibraryImportPipeline::finishStore(const StorePlan &plan, const StoreOutcome &outcome,
                                                        StoreRun &run) {
  if (!outcome.copied) {
    BRVExtensions::logStringToFile(QStringLiteral("Aborting... Unable to copy %@ to %@: %@"),
                                   {plan.files.source, plan.files.destination, outcome.copyError});
    return nullptr;
  }
  BRVCDSourceListItem *container = plan.container.data();
  if (!container || container->isDeleted()) {
    // The location went away while the file was copied: the copy goes too.
    BRVExtensions::logStringToFile(QStringLiteral("Aborting... The library location of %@ was removed"),
                                   {plan.files.source});
    FileSystem::removeItemInside(plan.files.destination, plan.files.folder);
    return nullptr;
  }
  auto *video = dynamic_cast<BRVCDVideo *>(EntityDescription::insertNewObjectForEntityForName(
      QStringLiteral("Video"), container->managedObjectContext()));
  if (!video) {
    return nullptr;
  }
  // A row without a usable title still shows a name in the library.
  video->setTitle(plan.title.trimmed().isEmpty() ? plan.finalName.base : plan.title);
  video->setFileName(plan.finalName.fileName());
  video->setBundlePath(plan.containerPath + QLatin1Char('/') + plan.finalName.fileName());
  video->setSortString(plan.sortBase);
  const QString creationDateString =
      outcome.created ? Format::date(*outcome.created, kCreationDateFormat) : QString();
  video->setCreationDateString(creationDateString);
  if (auto *group = dynamic_cast<BRVCDVideoGroup *>(container)) {
    video->setVideoGroup(group);
  } else if (auto *lesson = dynamic_cast<BRVCDLesson *>(container)) {
    video->setLesson(lesson);
    // Videos in a lesson sort by their creation time.
    video->setSortString(creationDateString);
  } else if (auto *model = dynamic_cast<BRVCDModel *>(container)) {
    video->setModel(model);
  } else if (auto *other = dynamic_cast<BRVCDOtherFolder *>(container)) {
    video->setOtherFolder(other);
  }
  video->setMetadataViewID(plan.metadataViewID);
  if (plan.files.posterPath == plan.files.destination) {
    video->setPosterImageFileName(video->bundlePath());
  } else {
    // The poster's name is stored also when no image could be made for it (a still staged without a
    // thumbnail, a file that is no movie): readers find no file there and show none.
    video->setPosterImageFileName(plan.containerPath + QLatin1Char('/') + plan.posterName);
    if (!outcome.posterWritten && !outcome.posterError.isNull()) {
      BRVExtensions::logStringToFile(QStringLiteral("Unable to write the poster %@: %@"),
                                     {plan.files.posterPath, outcome.posterError});
    }
  }
  if (run.selectStored) {
    run.storedVideos.append(video);
  }
  BRVExtensions::logStringToFile(QStringLiteral("Created the video object: %@"),
                                 {QVariant::fromValue<QObject *>(video)});
  return container;
}

BRVCDSourceListItem *LibraryImportPipeline::storeVideoAtPath(const QString &path,
                                                             BRVCDSourceListItem *againstItem,
                                                             BRVCDImportData *usingImportData) {
  QSet<QString> reserved;
  std::optional<StorePlan> plan = planStore(path, againstItem, usingImportData, reserved);
  if (!plan) {
    return nullptr;
  }
  StoreRun run;
  return finishStore(*plan, performStore(plan->files), run);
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

void LibraryImportPipeline::storeImportedVideos() {
  PredicatePtr chosen = Predicate::withFormat(QStringLiteral("toImport == %@"), {true});
  std::optional<QList<BRVCDImportData *>> rows =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDImportData>(
          QStringLiteral("ImportData"), chosen.get(), nullptr);
  QList<QPointer<BRVCDImportData>> held;
  for (BRVCDImportData *row : rows.value_or(QList<BRVCDImportData *>())) {
    held.append(row);
  }
  Dispatch::mainAfter(
      kStoreDelayMs,
      [this, held] {
        QList<BRVCDImportData *> live;
        for (const QPointer<BRVCDImportData> &row : held) {
          if (row && !row->isDeleted()) {
            live.append(row.data());
          }
        }
        startStoreRun(live, true);
      },
      this);
}

void LibraryImportPipeline::storeImportObjects(const QList<BRVCDImportData *> &rows) {
  startStoreRun(rows, false);
}

void LibraryImportPipeline::startStoreRun(const QList<BRVCDImportData *> &rows, bool selectStored) {
  if (_storing) {
    QList<QPointer<BRVCDImportData>> held(rows.begin(), rows.end());
    _queuedRuns.append({held, selectStored});
    return;
  }
  _storing = true;
  auto run = std::make_shared<StoreRun>();
  run->selectStored = selectStored;
  run->pipeline = this;
  _currentRun = run;
  run->journal = std::make_unique<BRVFileJournal>(QStringLiteral("Import"),
                                                  BRVAppWorkspace::sharedInstance()->fullPathForDataBundle());
  Error journalError;
  if (!run->journal->begin(&journalError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Aborting... Unable to begin the import: %@"),
                                   {journalError.localizedDescription()});
  }
  QSet<QString> reserved;
  for (BRVCDImportData *row : rows) {
    run->fileNames.append(row->fileName());
    run->plans.append(run->journal->isBegun()
                          ? planStore(row->fileName(), row->parentObject(), row, reserved, run->journal.get())
                          : std::nullopt);
  }

  // The copies and posters run on a worker; its progress and end come back to the main thread.
  std::weak_ptr<StoreRun> weak = run;
  QPointer<LibraryImportPipeline> self(this);
  QList<std::optional<StoreFiles>> files;
  QStringList names;
  for (const std::optional<StorePlan> &plan : run->plans) {
    files.append(plan ? std::optional<StoreFiles>(plan->files) : std::nullopt);
    names.append(plan ? plan->finalName.fileName() : QString());
  }
  Dispatch::mainAfter(
      kProgressDelayMs,
      [self, weak] {
        if (self && !weak.expired() && self->_storing) {
          self->showStoreProgress(0, 0, {});
        }
      },
      this);
  // The worker holds only plain values; the pipeline and its records are touched on the main thread.
  Dispatch::globalAsync(QualityOfService::UserInitiated, [weak, files, names] {
    QList<StoreOutcome> outcomes;
    for (int i = 0; i < files.size(); ++i) {
      if (files[i]) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, i, total = int(files.size()), name = names[i]] {
              if (std::shared_ptr<StoreRun> run = weak.lock(); run && run->pipeline) {
                run->pipeline->showStoreProgress(i, total, name);
              }
            },
            Qt::QueuedConnection);
      }
      outcomes.append(files[i] ? performStore(*files[i]) : StoreOutcome());
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, outcomes] {
          if (std::shared_ptr<StoreRun> run = weak.lock(); run && run->pipeline) {
            run->outcomes = outcomes;
            run->pipeline->finishStoreRun(run);
          }
        },
        Qt::QueuedConnection);
  });
  Q_EMIT storeRunStarted();
}

void LibraryImportPipeline::showStoreProgress(int done, int total, const QString &name) {
  if (!_storing) {
    return;
  }
  if (!_storeProgress) {
    AppWindow *window = _host ? _host->libraryWindow() : nullptr;
    if (!window) {
      return;
    }
    auto *progress = new QProgressDialog(window);
    progress->setWindowModality(Qt::WindowModal);
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setWindowTitle(localizedString(QStringLiteral("Importing")));
    _storeProgress = progress;
  }
  if (total > 0) {
    _storeProgress->setRange(0, total);
    _storeProgress->setValue(done);
    _storeProgress->setLabelText(formatString(localizedString(QStringLiteral("Importing “%@” (%ld of %ld)…")),
                                              {name, done + 1, total}));
  } else {
    _storeProgress->setRange(0, 0);
    _storeProgress->setLabelText(localizedString(QStringLiteral("Importing…")));
  }
  _storeProgress->show();
}

void LibraryImportPipeline::finishStoreRun(const std::shared_ptr<StoreRun> &run) {
  BRVCDSourceListItem *lastContainer = nullptr;
  for (int i = 0; i < run->plans.size(); ++i) {
    lastContainer = nullptr;
    if (run->plans[i]) {
      lastContainer = finishStore(*run->plans[i], run->outcomes.value(i), *run);
    }
  }
  // The one save of the run commits its journal (a save that fails keeps it pending for the next one).
  Error saveError;
  if (!run->journal->isBegun()) {
    BRVCoreDataManager::sharedInstance()->saveCoreData();
  } else if (!run->journal->commit(BRVCoreDataStack::applicationContext(), &saveError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to save the import: %@"),
                                   {saveError.localizedDescription()});
  }
  if (_host) {
    _host->refreshLibrary();
    if (lastContainer) {
      _host->expandLibraryForAndAboveItem(lastContainer);
    }
    QList<BRVCDSourceListItem *> videos;
    for (const QPointer<BRVCDVideo> &video : run->storedVideos) {
      if (video) {
        videos.append(video.data());
      }
    }
    _host->selectLibraryItems(videos);
  }
  // Every staging row goes, the sheet's unmarked ones and any staged meanwhile included; only the rows
  // of runs still waiting their turn stay, for those runs.
  QSet<BRVCDImportData *> queued;
  for (const auto &[held, selectStored] : std::as_const(_queuedRuns)) {
    for (const QPointer<BRVCDImportData> &row : held) {
      queued.insert(row.data());
    }
  }
  for (ManagedObject *object :
       BRVCoreDataManager::sharedInstance()
           ->retrieveManagedObjectsFromEntityNamed(QStringLiteral("ImportData"), nullptr, nullptr)
           .value_or(QList<ManagedObject *>())) {
    auto *row = qobject_cast<BRVCDImportData *>(object);
    if (row && !queued.contains(row) && !row->isDeleted() && row->managedObjectContext()) {
      row->managedObjectContext()->deleteObject(row);
    }
  }
  removeTemporaryImportFilesForImportObjects(run->fileNames);
  if (_storeProgress) {
    _storeProgress->close();
    _storeProgress->deleteLater();
    _storeProgress = nullptr;
  }
  _storing = false;
  _currentRun.reset();
  Q_EMIT storeRunFinished();
  if (!_queuedRuns.isEmpty()) {
    const auto [held, selectStored] = _queuedRuns.takeFirst();
    QList<BRVCDImportData *> live;
    for (const QPointer<BRVCDImportData> &row : held) {
      if (row && !row->isDeleted()) {
        live.append(row.data());
      }
    }
    startStoreRun(live, selectStored);
  }
}
