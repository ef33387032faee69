// The last step of the library check: records for the folders and media files of the data bundle
// that have none, found or created level by level from where they lie in the folder layout. Every
// record names the path it was found at, so that the next check finds it again.
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Predicate.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/URLZembrix.h"

#include <QBuffer>
#include <QImage>

namespace {

// The folder, lesson and video lookups below all compare through this, so two names that differ
// only in case resolve to one record.
bool sameIgnoringCase(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A dot counts only if at least one character stands between it and the last slash: "a.b/clip" and
// ".hidden" come back unchanged, while "a/clip.tar.gz" loses just ".gz".
QString withoutExtension(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot > slash + 1 ? path.left(dot) : path;
}

// The platform's reading of a string as an integer: leading blanks, an optional sign, the leading
// digits; 0 without digits.
int leadingInteger(const QString &text) {
  qsizetype i = 0;
  while (i < text.size() && text.at(i).isSpace()) {
    ++i;
  }
  const qsizetype start = i;
  if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
    ++i;
  }
  // The sign counts towards the nine characters, so the number always fits an int; a longer run of
  // digits is cut off rather than overflowing.
  while (i < text.size() && text.at(i).isDigit() && i - start < 9) {
    ++i;
  }
  // An empty piece or a lone sign fails to convert and gives 0, while "04 evening" gives 4.
  return text.mid(start, i - start).toInt();
}

// The entity name must belong to the class T: the cast gives null for a record of another class,
// and the callers use the result at once.
template <class T> T *insertRecord(ManagedObjectContext *context, const char *entity) {
  return dynamic_cast<T *>(
      EntityDescription::insertNewObjectForEntityForName(QString::fromLatin1(entity), context));
}

// The member of a group's to-many `folders` titled `name` (ignoring case), else a new one of `entity`
// (student, model folder or other folder) named and placed after it.
template <class Folder>
Folder *folderInGroup(BRVCDVideoGroup *group, const QList<Folder *> &folders, const QString &name,
                      const char *entity, ManagedObjectContext *context, const std::function<void()> &save) {
  // A null group means that topLevelObjectNamed found no single match; nothing is created then, as
  // the record would have no place and no path.
  if (!group) {
    return nullptr;
  }
  for (Folder *folder : folders) {
    if (sameIgnoringCase(folder->stringForKey(QStringLiteral("title")), name)) {
      return folder;
    }
  }
  auto *folder = insertRecord<Folder>(context, entity);
  folder->setTitle(name);
  folder->setSortString(name);
  // The path is the group's own path plus the name as spelled on disk: a group at "STUDENTS" and
  // the name "Anna" give "STUDENTS/Anna".
  folder->setBundlePath(group->bundlePath() + '/' + name);
  folder->setGroup(group);
  // The callback reaches the controller's save(), which this free function cannot call itself. It
  // runs after the group is set, so the link is saved with the record.
  save();
  return folder;
}

} // namespace

// Reads year, month and day from the first three pieces between hyphens and ignores further ones.
// Text after the digits does no harm: "2021-3-4 evening" is 2021-03-04. An invalid date tells the
// caller that the name is not that of a lesson.
QDate BRVDatabaseValidationWindowController::lessonDateFromFolderName(const QString &name) {
  const QStringList parts = name.split(QLatin1Char('-'));
  if (parts.size() < 3) {
    return {};
  }
  const int year = leadingInteger(parts.at(0));
  const int month = leadingInteger(parts.at(1));
  const int day = leadingInteger(parts.at(2));
  // A name that starts without digits, such as "old-clips-2", gives year 0 and is rejected here.
  // Only the year is checked; a month or day of 0 carries back into the month before.
  if (year < 1 || year > 9999) {
    return {};
  }
  // Out-of-range months and days carry over, as a calendar's date from components does (2021-13-45 is
  // 2022-02-14).
  return QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
}

// Finds a group by its exact title, unlike the lookups further down, which ignore case. A failed
// fetch is shown to the user.
BRVCDVideoGroup *BRVDatabaseValidationWindowController::topLevelObjectNamed(const QString &title) {
  FetchRequest request = FetchRequest::fetchRequestWithEntityName("VideoGroup");
  Error error;
  request.predicate = Predicate::withFormat(QStringLiteral("title == %@"), {title}, &error);
  const auto groups = context()->executeFetchRequest(request, &error);
  if (!groups) {
    presentError(error);
    return nullptr;
  }
  // No match and several matches both give null without a message, and the callers then create
  // nothing below that group.
  return groups->size() == 1 ? dynamic_cast<BRVCDVideoGroup *>(groups->first()) : nullptr;
}

BRVCDStudent *BRVDatabaseValidationWindowController::studentWithName(const QString &name) {
  BRVCDVideoGroup *group = topLevelObjectNamed(localizedString(QStringLiteral("STUDENTS")));
  // The list argument is evaluated before folderInGroup can test the group, hence the separate
  // null check here.
  return folderInGroup(group, group ? group->students() : QList<BRVCDStudent *>(), name, "Student", context(),
                       [this] { save(); });
}

BRVCDLesson *BRVDatabaseValidationWindowController::lessonOnDate(const QDate &date,
                                                                 const QString &studentName,
                                                                 const QString &lessonPath) {
  // The student is found or created before the date is tested, so the call can add a student even
  // when it returns null. The loop at the end of the file passes valid dates only.
  BRVCDStudent *student = studentWithName(studentName);
  if (!student || !date.isValid()) {
    return nullptr;
  }
  const QString dateText = date.toString(QStringLiteral("yyyy-MM-dd"));
  for (BRVCDLesson *lesson : student->lessons()) {
    // Compares the canonical date text, so the folders "2021-3-4" and "2021-03-04" of one student
    // meet the same lesson, which keeps the path it already has.
    if (sameIgnoringCase(lesson->sortString(), dateText)) {
      return lesson;
    }
  }
  auto *lesson = insertRecord<BRVCDLesson>(context(), "Lesson");
  lesson->setTitle(dateText);
  lesson->setSortString(dateText);
  // A lesson carries a date only, so the time is set to midnight.
  lesson->setLessonDate(QDateTime(date, QTime(0, 0)));
  // The folder as it is named on disk ("2021-3-4" too): the date's canonical text is only the title.
  lesson->setBundlePath(lessonPath);
  lesson->setStudent(student);
  save();
  return lesson;
}

// The shared last step for videos in lessons, groups and folders: returns the container's video of
// that file name, else creates one, attaches it and stores it.
BRVCDVideo *BRVDatabaseValidationWindowController::videoIn(BRVCDSourceListItem *container,
                                                           const QList<BRVCDVideo *> &videos,
                                                           const QString &fileName,
                                                           const QString &videoPath) {
  if (!container) {
    return nullptr;
  }
  for (BRVCDVideo *video : videos) {
    // Only file names are compared, within this one container; a record found this way is returned
    // unchanged and videoPath is not used.
    if (sameIgnoringCase(video->fileName(), fileName)) {
      return video;
    }
  }
  // The journal is only prepared here. createGenericVideoFromFileAtPath begins it if it gets as
  // far as writing a poster.
  BRVFileJournal journal(QStringLiteral("Library check: new video"), _bundleFilePath);
  BRVCDVideo *video = createGenericVideoFromFileAtPath(videoPath, journal);
  // The container must be set before the commit or save below, or the video would be stored
  // without its place.
  video->setContainer(container);
  // A begun journal means that a poster file was to be written, so the record is stored through
  // the journal's commit; otherwise a plain save is enough. A failed commit is shown, and the
  // video is still returned.
  if (journal.isBegun()) {
    Error error;
    if (!journal.commit(context(), &error)) {
      presentError(error);
    }
  } else {
    save();
  }
  return video;
}

BRVCDVideo *BRVDatabaseValidationWindowController::videoWithFileName(const QString &fileName,
                                                                     const QDate &date,
                                                                     const QString &studentName,
                                                                     const QString &lessonPath,
                                                                     const QString &videoPath) {
  // Works down from the top: lessonOnDate finds or creates the student, then the lesson, each
  // saved on its own before the video is added.
  BRVCDLesson *lesson = lessonOnDate(date, studentName, lessonPath);
  return lesson ? videoIn(lesson, lesson->videos(), fileName, videoPath) : nullptr;
}

BRVCDVideo *BRVDatabaseValidationWindowController::studentsGroupVideoWithFileName(const QString &fileName,
                                                                                  const QString &videoPath) {
  return groupVideo(localizedString(QStringLiteral("STUDENTS")), fileName, videoPath);
}

BRVCDModel *BRVDatabaseValidationWindowController::modelFolderWithName(const QString &name) {
  BRVCDVideoGroup *group = topLevelObjectNamed(localizedString(QStringLiteral("MODELS")));
  return folderInGroup(group, group ? group->models() : QList<BRVCDModel *>(), name, "Model", context(),
                       [this] { save(); });
}

BRVCDVideo *BRVDatabaseValidationWindowController::modelVideoWithFileName(const QString &fileName,
                                                                          const QString &videoPath) {
  return groupVideo(localizedString(QStringLiteral("MODELS")), fileName, videoPath);
}

BRVCDVideo *BRVDatabaseValidationWindowController::modelVideoWithFileName(const QString &fileName,
                                                                          const QString &folderName,
                                                                          const QString &videoPath) {
  // The folder is found or created first, so a file may be handled before its folder has had its
  // own turn in the loop.
  BRVCDModel *model = modelFolderWithName(folderName);
  return model ? videoIn(model, model->videos(), fileName, videoPath) : nullptr;
}

BRVCDOtherFolder *BRVDatabaseValidationWindowController::otherFolderWithName(const QString &name) {
  BRVCDVideoGroup *group = topLevelObjectNamed(localizedString(QStringLiteral("OTHER")));
  return folderInGroup(group, group ? group->otherFolders() : QList<BRVCDOtherFolder *>(), name,
                       "OtherFolder", context(), [this] { save(); });
}

BRVCDVideo *BRVDatabaseValidationWindowController::otherVideoWithFileName(const QString &fileName,
                                                                          const QString &videoPath) {
  return groupVideo(localizedString(QStringLiteral("OTHER")), fileName, videoPath);
}

// For files lying directly in a group's folder: the group itself becomes the video's container.
BRVCDVideo *BRVDatabaseValidationWindowController::groupVideo(const QString &groupTitle,
                                                              const QString &fileName,
                                                              const QString &videoPath) {
  BRVCDVideoGroup *group = topLevelObjectNamed(groupTitle);
  return group ? videoIn(group, group->videos(), fileName, videoPath) : nullptr;
}

BRVCDVideo *BRVDatabaseValidationWindowController::otherVideoWithFileName(const QString &fileName,
                                                                          const QString &folderName,
                                                                          const QString &videoPath) {
  BRVCDOtherFolder *folder = otherFolderWithName(folderName);
  return folder ? videoIn(folder, folder->videos(), fileName, videoPath) : nullptr;
}

// Fills a new record from the file's path and looks for a poster or makes one. It neither attaches
// nor saves the video, and it may begin the journal, so the caller must set the container and then
// check isBegun().
BRVCDVideo *
BRVDatabaseValidationWindowController::createGenericVideoFromFileAtPath(const QString &relativePath,
                                                                        BRVFileJournal &journal) {
  auto *video = insertRecord<BRVCDVideo>(context(), "Video");
  // The full path serves file access only; the record stores paths relative to the bundle.
  const QString full = _bundleFilePath + '/' + relativePath;
  const QString name = relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
  video->setTitle(withoutExtension(name));
  video->setFileName(name);
  video->setBundlePath(relativePath);
  video->setSortString(withoutExtension(name));
  // Without a known birth time the creation date string is left unset.
  if (const std::optional<QDateTime> created = FileSystem::birthTime(full)) {
    video->setCreationDateString(Format::date(*created, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  }
  const QString pngExtension = localizedString(QStringLiteral("png"));
  // The poster lies beside its file under the same base name: with "png" as the extension text,
  // "OTHER/clip.mov" gets "OTHER/clip.png".
  const QString posterPath = withoutExtension(full) + '.' + pngExtension;
  const QString posterName = withoutExtension(relativePath) + '.' + pngExtension;
  // An existing poster is adopted without writing, so the journal stays unbegun. A file that
  // itself ends in this extension finds itself here and becomes its own poster.
  if (FileSystem::fileExists(posterPath)) {
    video->setPosterImageFileName(posterName);
    return video;
  }
  const QUrl url = QUrl::fromLocalFile(full);
  if (Zembrix::isAudioVisualFile(url) || Zembrix::isImageFile(url)) {
    // The fraction 0.5 asks for the frame halfway through. Still images take the same route,
    // through an asset made from them.
    const QImage frame = Zembrix::posterFrameAtNormalizedTime(Zembrix::assetConvertingImagesAtURL(url), 0.5f);
    // The image is encoded in memory first, so a failed encoding touches neither the journal nor
    // the disk.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The poster is announced before it is written, so that it goes again when the video's record is
    // not saved: a poster without its video would be taken for a still of its own by the next check.
    if (!frame.isNull() && frame.save(&buffer, "PNG") && !png.isEmpty() &&
        BRVAppWorkspace::isResolvedPathInsideDataBundle(_bundleFilePath, posterName) &&
        beginJournal(journal) && journal.willCreate(posterName) &&
        FileSystem::writeFileAtomically(posterPath, png)) {
      // Reached only when every step in the condition succeeded; after any failure the video keeps
      // its record but names no poster.
      video->setPosterImageFileName(posterName);
    }
  }
  return video;
}

// Sorts each path by its first component and its depth, and hands it to the matching lookup, which
// creates what is missing. Parents are created on demand, so the order of _dataBundleFiles does
// not matter. The file list, the recorded paths and the thumbnail list must be filled beforehand.
void BRVDatabaseValidationWindowController::createDatabaseObjectsForNewItemsInBundle() {
  const QString students = localizedString(QStringLiteral("STUDENTS"));
  const QString models = localizedString(QStringLiteral("MODELS"));
  const QString others = localizedString(QStringLiteral("OTHER"));
  const QSet<QString> posters(_thumbnailImages.begin(), _thumbnailImages.end());
  for (const QString &path : std::as_const(_dataBundleFiles)) {
    // Posters are skipped so that they do not become videos of their own. Records made in this
    // loop are not added to _recordedPaths here; the lookups by name prevent duplicates.
    if (_recordedPaths.contains(path) || posters.contains(path)) {
      continue;
    }
    if (BRVFileJournal::explainsPath(_bundleFilePath, path)) {
      continue; // moved by an interrupted operation that keeps its records: not new
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    // The depth decides the kind of item: "STUDENTS/Anna" has 2 parts, a lesson folder 3 and a
    // file in it 4. Deeper paths under STUDENTS are ignored.
    const qsizetype n = parts.size();
    bool isFolder = false;
    if (!FileSystem::fileExists(_bundleFilePath + '/' + path, &isFolder)) {
      continue; // removed by an earlier step
    }
    // The group is the first component itself ("STUDENTS old" is not STUDENTS).
    const QString &group = parts.first();
    if (group == students) {
      if (n == 2) {
        if (isFolder) {
          studentWithName(parts.at(1));
        } else {
          studentsGroupVideoWithFileName(parts.at(1), path);
        }
      } else if (n == 3 || n == 4) {
        // The third component is the lesson folder at both depths, whether the path is the folder
        // itself or something inside it.
        const QDate date = lessonDateFromFolderName(parts.at(2));
        if (!date.isValid()) {
          continue; // a file or plain folder directly in a student's folder
        }
        // At depth 4 the path names the file, so the lesson's own path is rebuilt from the first
        // three parts.
        const QString lessonPath = parts.mid(0, 3).join(QLatin1Char('/'));
        if (n == 3) {
          lessonOnDate(date, parts.at(1), lessonPath);
        } else if (!isFolder) {
          videoWithFileName(parts.at(3), date, parts.at(1), lessonPath, path);
        }
      }
    } else if (group == models || group == others) {
      const bool isModels = group == models;
      if (isFolder) {
        // The group's own folder, with one part, needs no record. A folder nested deeper only
        // ensures the record of the folder at the second level.
        if (n >= 2) {
          // The two calls return different pointer types; casting both to void lets them share one
          // conditional.
          isModels ? static_cast<void>(modelFolderWithName(parts.at(1)))
                   : static_cast<void>(otherFolderWithName(parts.at(1)));
        }
      } else if (n == 2) {
        isModels ? static_cast<void>(modelVideoWithFileName(parts.at(1), path))
                 : static_cast<void>(otherVideoWithFileName(parts.at(1), path));
      } else if (n == 3) {
        // The file's name is the third part and its folder the second. Files nested deeper than
        // this get no record.
        isModels ? static_cast<void>(modelVideoWithFileName(parts.at(2), parts.at(1), path))
                 : static_cast<void>(otherVideoWithFileName(parts.at(2), parts.at(1), path));
      }
    }
  }
}
