// The comparing and deleting steps of the library check: the listing of the data bundle, the walk of
// the library, the poster conversion, the orphans and the records of missing files. Everything this
// removes goes through mayRemove(): a relative path without "." or ".." that lies strictly inside the
// bundle, that is no group folder, staging folder or store file, and that holds nothing a reached
// record still names; and it goes into the Trash through a file journal, once the save that deletes
// its record has been made.
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PathGuard.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/URLZembrix.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

struct BRVDatabaseValidationWindowController::Listing {
  QSet<QPair<quint64, quint64>> visitedFolders; // device, inode: a cycle of links is entered once
  QString realBundle;                           // the bundle's own path, links resolved
};

namespace {

QString baseName(const QString &relativePath) {
  const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = relativePath.lastIndexOf(QLatin1Char('.'));
  return dot > slash + 1 ? relativePath.left(dot) : relativePath;
}

QString extensionOf(const QString &relativePath) {
  const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = relativePath.lastIndexOf(QLatin1Char('.'));
  return dot > slash + 1 ? relativePath.mid(dot + 1) : QString();
}

bool sameIgnoringCase(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The path itself and every folder above it, folded, for the protection counts.
QStringList pathAndFolders(const QString &relativePath) {
  QStringList out;
  if (relativePath.isEmpty()) {
    return out;
  }
  QString folded = relativePath.toCaseFolded();
  out << folded;
  for (qsizetype slash = folded.lastIndexOf(QLatin1Char('/')); slash > 0;
       slash = folded.lastIndexOf(QLatin1Char('/'), slash - 1)) {
    out << folded.left(slash);
  }
  return out;
}

// The spelling on disk of `relativePath` (inside `bundle`) when its components differ from what is
// there in letter case only, each matching exactly one item; empty when there is no such item.
QString spellingOnDisk(const QString &bundle, const QString &relativePath) {
  QString found;
  for (const QString &component : relativePath.split(QLatin1Char('/'))) {
    const QString folder = found.isEmpty() ? bundle : bundle + '/' + found;
    QString match;
    if (FileSystem::itemExists(folder + '/' + component)) {
      match = component;
    } else if (const std::optional<QStringList> names = FileSystem::contentsOfDirectory(folder)) {
      for (const QString &name : *names) {
        if (sameIgnoringCase(name, component)) {
          if (!match.isEmpty()) {
            return {}; // two spellings: which one is meant cannot be told
          }
          match = name;
        }
      }
    }
    if (match.isEmpty()) {
      return {};
    }
    found = found.isEmpty() ? match : found + '/' + match;
  }
  return found;
}

QStringList protectedEntriesOf(ManagedObject *object) {
  QStringList entries = pathAndFolders(object->valueForKey(QStringLiteral("bundlePath")).toString());
  if (auto *video = dynamic_cast<BRVCDVideo *>(object)) {
    entries += pathAndFolders(video->posterImageFileName());
  }
  return entries;
}

} // namespace

ManagedObjectContext *BRVDatabaseValidationWindowController::context() const {
  return BRVCoreDataStack::applicationContext();
}

void BRVDatabaseValidationWindowController::save() {
  ManagedObjectContext *moc = context();
  if (!moc || !moc->hasChanges()) {
    return;
  }
  Error error;
  if (!moc->save(&error)) {
    presentError(error);
  }
}

// ---- Listing ----

void BRVDatabaseValidationWindowController::retrieveFileAndFolderList() {
  _dataBundleFiles.clear();
  _outsideLinks.clear();
  Listing listing;
  listing.realBundle = FileSystem::resolveAllSymbolicLinks(_bundleFilePath);
  struct stat st;
  if (::stat(QFile::encodeName(_bundleFilePath).constData(), &st) == 0) {
    listing.visitedFolders.insert({quint64(st.st_dev), quint64(st.st_ino)});
  }
  listFilesInFolder(_bundleFilePath, listing);

  // Posters are no videos of their own: leave out a file that is some record's poster and no record's
  // file, and a PNG beside a movie of the same base name. A PNG still that is its own poster stays.
  Error error;
  const auto videos =
      context()->executeFetchRequest(FetchRequest::fetchRequestWithEntityName("Video"), &error);
  if (!videos) {
    presentError(error);
    fail(localizedString(QStringLiteral("The videos of the library could not be read: ")) +
         error.localizedDescription());
    return;
  }
  QSet<QString> posters, files;
  for (ManagedObject *object : *videos) {
    auto *video = static_cast<BRVCDVideo *>(object);
    posters.insert(video->posterImageFileName());
    files.insert(video->bundlePath());
  }
  QSet<QString> movieBases;
  for (const QString &path : std::as_const(_dataBundleFiles)) {
    if (!sameIgnoringCase(extensionOf(path), QStringLiteral("png")) &&
        Zembrix::isAudioVisualFile(QUrl::fromLocalFile(_bundleFilePath + '/' + path))) {
      movieBases.insert(baseName(path).toCaseFolded());
    }
  }
  _dataBundleFiles.removeIf([&](const QString &path) {
    if (files.contains(path)) {
      return false;
    }
    if (posters.contains(path)) {
      return true;
    }
    return sameIgnoringCase(extensionOf(path), localizedString(QStringLiteral("png"))) &&
           movieBases.contains(baseName(path).toCaseFolded());
  });
  // Not localized, case-insensitive: a folder comes before everything inside it.
  std::sort(_dataBundleFiles.begin(), _dataBundleFiles.end(),
            [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

void BRVDatabaseValidationWindowController::listFilesInFolder(const QString &folder, Listing &listing) {
  Error error;
  const std::optional<QStringList> names = FileSystem::contentsOfDirectory(folder, &error);
  if (!names) {
    presentError(error);
    fail(localizedString(QStringLiteral("The folder \u201c%1\u201d could not be read: %2"))
             .arg(folder, error.localizedDescription()));
    return;
  }
  for (const QString &name : *names) {
    if (FileSystem::isHiddenTemporaryName(name)) {
      continue; // the part of a copy or write that a killed process left: never a library file
    }
    const QString full = folder + '/' + name;
    const QString relative = full.mid(_bundleFilePath.size() + 1);
    if (FileSystem::isSymbolicLink(full)) {
      const QString real = FileSystem::resolveAllSymbolicLinks(full);
      if (!real.isEmpty() && real != listing.realBundle && !real.startsWith(listing.realBundle + '/')) {
        // A link that leads out of the data bundle: what lies behind it is not the library's, so it is
        // neither listed (no records, no posters written there) nor taken as missing.
        _outsideLinks << relative;
        continue;
      }
    }
    struct stat st; // links followed
    if (::stat(QFile::encodeName(full).constData(), &st) != 0) {
      if (errno == ENOENT) {
        continue; // a dangling link names nothing
      }
      const Error statError = Error::posix(errno, full);
      presentError(statError);
      fail(localizedString(QStringLiteral("\u201c%1\u201d could not be read: %2"))
               .arg(full, statError.localizedDescription()));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (listing.visitedFolders.contains({quint64(st.st_dev), quint64(st.st_ino)})) {
        continue; // a link back to a folder already listed
      }
      listing.visitedFolders.insert({quint64(st.st_dev), quint64(st.st_ino)});
      _dataBundleFiles << relative;
      listFilesInFolder(full, listing);
      continue;
    }
    const QUrl url = QUrl::fromLocalFile(full);
    if (S_ISREG(st.st_mode) && (Zembrix::isAudioVisualFile(url) || Zembrix::isImageFile(url))) {
      _dataBundleFiles << relative;
    }
  }
}

bool BRVDatabaseValidationWindowController::liesBehindOutsideLink(const QString &relativePath) const {
  return std::any_of(_outsideLinks.begin(), _outsideLinks.end(), [&](const QString &link) {
    return relativePath == link || relativePath.startsWith(link + '/');
  });
}

// ---- Walk ----

void BRVDatabaseValidationWindowController::enter(BRVCDSourceListItem *object) {
  if (!object) {
    return;
  }
  _reached.insert(object);
  for (const QString &entry : protectedEntriesOf(object)) {
    ++_protectedCounts[entry];
  }
  const QString path = object->bundlePath();
  if (path.isEmpty() || _databaseFiles.contains(path)) {
    return;
  }
  _databaseFiles.insert(path, object);
  _databaseFileOrder << path;
  _recordedPaths.insert(path);
  if (auto *video = dynamic_cast<BRVCDVideo *>(object); video && !video->posterImageFileName().isEmpty()) {
    _thumbnailImages << video->posterImageFileName();
  }
}

void BRVDatabaseValidationWindowController::retrieveDatabaseFilesAndFolders() {
  _databaseFiles.clear();
  _databaseFileOrder.clear();
  _reached.clear();
  _protectedCounts.clear();
  _recordedPaths.clear();
  _thumbnailImages.clear();
  Error error;
  const auto groups =
      context()->executeFetchRequest(FetchRequest::fetchRequestWithEntityName("VideoGroup"), &error);
  if (!groups) {
    presentError(error);
    fail(localizedString(QStringLiteral("The groups of the library could not be read: ")) +
         error.localizedDescription());
    return;
  }
  const QString students = localizedString(QStringLiteral("STUDENTS"));
  const QString models = localizedString(QStringLiteral("MODELS"));
  const QString others = localizedString(QStringLiteral("OTHER"));
  for (ManagedObject *object : *groups) {
    auto *group = static_cast<BRVCDVideoGroup *>(object);
    enter(group);
    const QString title = group->stringForKey(QStringLiteral("title"));
    if (sameIgnoringCase(title, students)) {
      for (BRVCDStudent *student : group->students()) {
        enter(student);
        for (BRVCDLesson *lesson : student->lessons()) {
          enter(lesson);
          for (BRVCDVideo *video : lesson->videos()) {
            enter(video);
          }
        }
      }
    } else if (sameIgnoringCase(title, models)) {
      for (BRVCDModel *model : group->models()) {
        enter(model);
        for (BRVCDVideo *video : model->videos()) {
          enter(video);
        }
      }
    } else if (sameIgnoringCase(title, others)) {
      for (BRVCDOtherFolder *folder : group->otherFolders()) {
        enter(folder);
        for (BRVCDVideo *video : folder->videos()) {
          enter(video);
        }
      }
    } else {
      // A group made under another language: its members would all look unreached.
      fail(localizedString(QStringLiteral("The library has a group titled \u201c%1\u201d, which is none of "
                                          "%2, %3 and %4."))
               .arg(title, students, models, others));
      continue;
    }
    // Videos kept directly in a group (Record Analysis stores into STUDENTS as well).
    for (BRVCDVideo *video : group->videos()) {
      enter(video);
    }
  }
}

// ---- Posters ----

bool BRVDatabaseValidationWindowController::zembrixPNGFileIsTIFF(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  return file.read(4) == QByteArray("MM\x00\x2a", 4);
}

bool BRVDatabaseValidationWindowController::convertZembrixTIFFToPNG(const QString &path) {
  const QImage image(path, "TIFF");
  if (image.isNull()) {
    return false;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.isEmpty()) {
    return false;
  }
  return FileSystem::writeFileAtomically(path, png);
}

void BRVDatabaseValidationWindowController::convertThumbnailsIfNecessary() {
  for (const QString &name : std::as_const(_thumbnailImages)) {
    if (!BRVAppWorkspace::isPathInsideDataBundle(name)) {
      continue;
    }
    const QString path = _bundleFilePath + '/' + name;
    if (zembrixPNGFileIsTIFF(path) && PathGuard::isStrictlyInside(path, _bundleFilePath)) {
      convertZembrixTIFFToPNG(path);
    }
  }
}

// ---- Removing ----

bool BRVDatabaseValidationWindowController::mayRemove(const QString &relativePath,
                                                      ManagedObject *owner) const {
  if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')) ||
      relativePath.startsWith(QLatin1Char('~'))) {
    return false; // an empty path names the bundle itself
  }
  const QStringList components = relativePath.split(QLatin1Char('/'));
  for (const QString &component : components) {
    if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")) {
      return false;
    }
  }
  const QString first = components.first();
  if (sameIgnoringCase(first, BRVImportFolderName)) {
    return false;
  }
  if (components.size() == 1) {
    for (const char *group : {"STUDENTS", "MODELS", "OTHER"}) {
      if (sameIgnoringCase(first, localizedString(QString::fromLatin1(group))) ||
          sameIgnoringCase(first, QString::fromLatin1(group))) {
        return false;
      }
    }
    if (first.startsWith(BRVStoreFileName, Qt::CaseInsensitive)) {
      return false;
    }
  }
  // Nothing a reached record (other than `owner`) still names, nor a folder holding such a path.
  const QString folded = relativePath.toCaseFolded();
  int ownEntries = 0;
  if (owner) {
    const QStringList entries = protectedEntriesOf(owner);
    ownEntries = int(std::count(entries.begin(), entries.end(), folded));
    if (!_reached.contains(owner)) {
      ownEntries = 0;
    }
  }
  if (_protectedCounts.value(folded) - ownEntries > 0) {
    return false;
  }
  return PathGuard::isStrictlyInside(_bundleFilePath + '/' + relativePath, _bundleFilePath, false);
}

bool BRVDatabaseValidationWindowController::beginJournal(BRVFileJournal &journal) {
  if (journal.isBegun()) {
    return true;
  }
  Error error;
  if (journal.begin(&error)) {
    return true;
  }
  if (!_journalRefusalPresented) {
    _journalRefusalPresented = true;
    presentError(error);
  }
  return false;
}

bool BRVDatabaseValidationWindowController::removeFromBundle(BRVFileJournal &journal,
                                                             const QString &relativePath,
                                                             ManagedObject *owner) {
  if (!mayRemove(relativePath, owner) || !FileSystem::itemExists(_bundleFilePath + '/' + relativePath)) {
    return true;
  }
  if (!beginJournal(journal)) {
    return false;
  }
  // Into the Trash, so that a mistake can be undone, and only after the save: a kill before it leaves
  // the record with its file, one after it the file in the Trash. A link or folder is moved as it is.
  journal.trashAfterSave(relativePath);
  return true;
}

void BRVDatabaseValidationWindowController::commitRemovals(BRVFileJournal &journal) {
  if (!journal.isBegun()) {
    return; // no file to move: the check's own save writes the deletions
  }
  Error error;
  if (!journal.commit(context(), &error)) {
    presentError(error);
  }
}

void BRVDatabaseValidationWindowController::forget(ManagedObject *object) {
  if (_reached.remove(object)) {
    for (const QString &entry : protectedEntriesOf(object)) {
      if (--_protectedCounts[entry] <= 0) {
        _protectedCounts.remove(entry);
      }
    }
  }
  if (!object->isDeleted()) {
    context()->deleteObject(object);
  }
}

void BRVDatabaseValidationWindowController::deleteOrphanedManagedObjectsFromEntityNamed(
    const QString &entityName) {
  Error error;
  const auto objects =
      context()->executeFetchRequest(FetchRequest::fetchRequestWithEntityName(entityName), &error);
  if (!objects) {
    presentError(error);
    return;
  }
  BRVFileJournal journal(QStringLiteral("Library check: orphans"), _bundleFilePath);
  for (ManagedObject *object : *objects) {
    const QString path = object->valueForKey(QStringLiteral("bundlePath")).toString();
    if (_reached.contains(object) || (!path.isEmpty() && _databaseFiles.contains(path))) {
      continue;
    }
    if (!path.isEmpty() && BRVFileJournal::explainsPath(_bundleFilePath, path)) {
      continue; // an interrupted operation that could not be finished still names it
    }
    bool removable = removeFromBundle(journal, path, object);
    if (auto *video = dynamic_cast<BRVCDVideo *>(object); video && removable) {
      removable = removeFromBundle(journal, video->posterImageFileName(), object);
    }
    if (removable) {
      forget(object);
    }
  }
  commitRemovals(journal);
}

void BRVDatabaseValidationWindowController::deleteDatabaseObjectsForItemsNotInBundle() {
  QHash<QString, QStringList> onDiskByFolded;
  for (const QString &entry : std::as_const(_dataBundleFiles)) {
    onDiskByFolded[entry.toCaseFolded()] << entry;
  }
  BRVFileJournal journal(QStringLiteral("Library check: missing files"), _bundleFilePath);
  for (const QString &key : std::as_const(_databaseFileOrder)) {
    ManagedObject *object = _databaseFiles.value(key);
    if (!object || object->isDeleted()) {
      continue;
    }
    const QStringList matches = onDiskByFolded.value(key.toCaseFolded());
    if (matches.contains(key) || liesBehindOutsideLink(key)) {
      continue;
    }
    if (BRVFileJournal::explainsPath(_bundleFilePath, key)) {
      continue; // its file was moved by an operation whose journal could not be finished yet
    }
    if (matches.size() == 1) {
      // Only the letter case differs, and only one item on disk fits: take its spelling, so the record
      // names a file that exists on a case-sensitive file system too.
      object->setValueForKey(matches.first(), QStringLiteral("bundlePath"));
      _recordedPaths.insert(matches.first());
      // Its poster beside it takes the spelling on disk too.
      auto *video = dynamic_cast<BRVCDVideo *>(object);
      const QString poster = video ? video->posterImageFileName() : QString();
      if (!poster.isEmpty() && !FileSystem::itemExists(_bundleFilePath + '/' + poster)) {
        if (const QString spelling = spellingOnDisk(_bundleFilePath, poster); !spelling.isEmpty()) {
          video->setPosterImageFileName(spelling);
        }
      }
      continue;
    }
    if (auto *video = dynamic_cast<BRVCDVideo *>(object);
        video && !removeFromBundle(journal, video->posterImageFileName(), object)) {
      continue; // the journal could not be written: the record stays with its poster
    }
    forget(object);
  }
  commitRemovals(journal);
}
