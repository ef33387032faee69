#include "library/LessonEditorWindowController.h"

#include "library/LibraryFolderPaths.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/AppWindow.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_LessonEditor.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace LibraryFolderPaths;

namespace {

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

// Moves one file of a merged lesson into the target's folder under its own name; never over a file
// that is there. The new stored path, or empty when the move failed (logged).
QString moveIntoFolder(FolderMoves &moves, const QString &relativePath, const QString &folder) {
  const QString moved = rerooted(folder, relativePath);
  return moves.move(relativePath, moved) ? moved : QString();
}

// Whether a video record still keeps its movie or poster below `folder`.
bool folderHoldsVideoFiles(const QString &folder) {
  const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
  Error error;
  const auto videos =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideo>("Video", nullptr, &error);
  if (!videos) {
    return true; // without knowing what stays, the folder stays
  }
  for (BRVCDVideo *video : *videos) {
    for (const QString &file : {video->bundlePath(), video->posterImageFileName()}) {
      if (!file.isEmpty() && QDir::cleanPath(file).startsWith(prefix)) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

LessonEditorWindowController::LessonEditorWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {}

LessonEditorWindowController::~LessonEditorWindowController() = default;

BRVCDStudent *LessonEditorWindowController::studentData() const {
  return qobject_cast<BRVCDStudent *>(_studentData.data());
}
void LessonEditorWindowController::setStudentData(BRVCDStudent *student) {
  _studentData = student;
}
BRVCDLesson *LessonEditorWindowController::lessonData() const {
  return qobject_cast<BRVCDLesson *>(_lessonData.data());
}
void LessonEditorWindowController::setLessonData(BRVCDLesson *lesson) {
  _lessonData = lesson;
}

QDateTimeEdit *LessonEditorWindowController::lessonDate() const {
  return _form ? _form->lessonDate : nullptr;
}
QPlainTextEdit *LessonEditorWindowController::lessonNotes() const {
  return _form ? _form->lessonNotes : nullptr;
}
QPushButton *LessonEditorWindowController::saveButton() const {
  return _form ? _form->saveButton : nullptr;
}
QPushButton *LessonEditorWindowController::cancelButton() const {
  return _form ? _form->cancelButton : nullptr;
}

QString LessonEditorWindowController::dayString(const QDateTime &date) {
  return Format::date(date.toLocalTime(), kDayFormat);
}

void LessonEditorWindowController::loadWindow() {
  auto *window = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::LessonEditor>();
  _form->setupUi(content);
  window->setContentView(content);
  window->setWindowTitle(localizedString(QStringLiteral("Lesson")));
  window->resize(content->size());
  setWindow(window);
}

void LessonEditorWindowController::awakeFromNib() {
  connect(saveButton(), &QPushButton::clicked, this, [this] { acceptSheet(); });
  connect(cancelButton(), &QPushButton::clicked, this, [this] { cancelSheet(); });
  cancelButton()->setShortcut(QKeySequence(Qt::Key_Escape));
  lessonDate()->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
  if (BRVCDLesson *lesson = lessonData()) {
    lessonDate()->setDateTime(lesson->lessonDate().toLocalTime());
    if (!lesson->notes().isEmpty()) {
      lessonNotes()->setPlainText(lesson->notes());
    }
  } else {
    lessonDate()->setDateTime(QDateTime::currentDateTime());
  }
  lessonDate()->setFocus();
}

void LessonEditorWindowController::acceptSheet() {
  // A field still being edited commits first.
  if (AppWindow *w = window(); w && w->focusWidget()) {
    w->focusWidget()->clearFocus();
  }
  if (_newItem) {
    storeNewLessonDetails();
  } else {
    updateLessonDetails();
  }
  endSheet(1);
}

void LessonEditorWindowController::cancelSheet() {
  endSheet(0);
}

void LessonEditorWindowController::endSheet(ModalResponse code) {
  window()->endAsSheet(code);
}

BRVCDLesson *LessonEditorWindowController::lessonOfStudentOnDay(const QString &day,
                                                                const BRVCDLesson *except) const {
  BRVCDStudent *student = studentData();
  if (!student) {
    return nullptr;
  }
  for (BRVCDLesson *lesson : student->lessons()) {
    if (lesson != except && !lesson->isDeleted() && dayString(lesson->lessonDate()) == day) {
      return lesson;
    }
  }
  return nullptr;
}

void LessonEditorWindowController::storeNewLessonDetails() {
  BRVCDStudent *student = studentData();
  if (!student) {
    BRVExtensions::logStringToFile(
        QStringLiteral("Unable to save the lesson because the parent group does not seem to exist."));
    return;
  }
  const QDateTime date = lessonDate()->dateTime();
  const QString day = dayString(date);
  if (BRVCDLesson *existing = lessonOfStudentOnDay(day, nullptr)) {
    keepTypedNotesIn(existing);
    BRVCoreDataManager::sharedInstance()->saveCoreData();
    setLessonData(existing);
    return;
  }
  auto *lesson = dynamic_cast<BRVCDLesson *>(EntityDescription::insertNewObjectForEntityForName(
      QStringLiteral("Lesson"), BRVCoreDataStack::applicationContext()));
  if (!lesson) {
    return;
  }
  const QString path = joined(student->bundlePath(), day);
  lesson->setTitle(day);
  lesson->setLessonDate(date);
  lesson->setNotes(lessonNotes()->toPlainText());
  lesson->setSortString(day);
  lesson->setBundlePath(path);
  lesson->setStudent(student);
  BRVCoreDataManager::sharedInstance()->saveCoreData();
  BRVAppWorkspace::sharedInstance()->createBundleFolderNamed(path);
  setLessonData(lesson);
}

void LessonEditorWindowController::updateLessonDetails() {
  BRVCDLesson *lesson = lessonData();
  if (!lesson) {
    return;
  }
  const QDateTime date = lessonDate()->dateTime();
  const QString day = dayString(date);
  BRVFileJournal journal(QStringLiteral("Lesson rename"));
  FolderMoves moves(journal);
  if (lesson->lessonDate() != date) {
    if (BRVCDLesson *target = lessonOfStudentOnDay(day, lesson)) {
      mergeLesson(lesson, target);
      return;
    }
    // The same day at another time names the same folder: nothing moves.
    const QString oldPath = lesson->bundlePath();
    const QString newPath = joined(parentOf(oldPath), day);
    if (newPath != oldPath) {
      updateBundlePathsInLessonObject(lesson, oldPath, newPath, moves);
    }
  }
  lesson->setLessonDate(date);
  lesson->setNotes(lessonNotes()->toPlainText());
  lesson->setSortString(day);
  moves.removeLeftFoldersAfterSave();
  commitOrSave(journal);
}

bool LessonEditorWindowController::updateBundlePathsInLessonObject(BRVCDLesson *lesson,
                                                                   const QString &fromOldBundlePath,
                                                                   const QString &toNewBundlePath,
                                                                   FolderMoves &moves) {
  if (!lesson || !moves.move(fromOldBundlePath, toNewBundlePath)) {
    return false;
  }
  lesson->setBundlePath(toNewBundlePath);
  // Videos kept in another folder (the re-creation files "2021-3-4" under the lesson 2021-03-04)
  // follow one by one.
  followVideos(moves, lesson->videos(), toNewBundlePath);
  return true;
}

void LessonEditorWindowController::keepTypedNotesIn(BRVCDLesson *lesson) {
  // The notes typed in this editor belong to a lesson that goes into `lesson` (one lesson a day): they
  // follow its own notes instead of being lost.
  const QString typed = lessonNotes()->toPlainText().trimmed();
  const QString own = lesson->notes();
  if (typed.isEmpty() || own.contains(typed)) {
    return;
  }
  lesson->setNotes(own.trimmed().isEmpty() ? typed : own + QStringLiteral("\n\n") + typed);
}

void LessonEditorWindowController::mergeLesson(BRVCDLesson *lesson, BRVCDLesson *target) {
  BRVFileJournal journal(QStringLiteral("Lesson merge"));
  FolderMoves moves(journal);
  const QString targetFolder = target->bundlePath();
  const QString targetFull = fullPath(targetFolder);
  if (!targetFull.isEmpty() && !FileSystem::itemExists(targetFull)) {
    // The target's folder was lost: it is made again, so that the files have somewhere to go.
    Error error;
    if (!journal.begin(&error) || !journal.makeFolder(targetFolder, &error)) {
      logMoveFailure(error.description());
    }
  }
  bool everyMoveSucceeded = true;
  const QList<BRVCDVideo *> videos = lesson->videos();
  for (BRVCDVideo *video : videos) {
    const bool ownPoster = video->isOwnPoster();
    // A video without a file in the data bundle has nothing to move (an empty path names the bundle).
    if (!video->bundlePath().isEmpty()) {
      const QString moved = moveIntoFolder(moves, video->bundlePath(), targetFolder);
      if (moved.isEmpty()) {
        everyMoveSucceeded = false;
      } else {
        video->setBundlePath(moved);
        if (ownPoster) {
          // A still is its own poster: the one move took both.
          video->setPosterImageFileName(moved);
        }
      }
    }
    if (ownPoster || video->posterImageFileName().isEmpty()) {
      continue;
    }
    const QString poster = moveIntoFolder(moves, video->posterImageFileName(), targetFolder);
    if (poster.isEmpty()) {
      everyMoveSucceeded = false;
    } else {
      video->setPosterImageFileName(poster);
    }
  }
  for (BRVCDVideo *video : videos) {
    video->setLesson(target);
  }

  // The old folder goes only when every file of a record left it and no other record keeps a file in
  // it. What else it holds (a movie or a note put there by hand) goes into the target's folder, never
  // over a file there; what cannot, goes to the Trash with the folder after the save.
  const QString oldFolder = lesson->bundlePath();
  const QString oldFull = fullPath(oldFolder);
  const QString studentFull = fullPath(parentOf(oldFolder));
  bool isFolder = false;
  if (everyMoveSucceeded && !oldFull.isEmpty() && !studentFull.isEmpty() &&
      QDir::cleanPath(oldFolder) != QDir::cleanPath(targetFolder) && !FileSystem::isSymbolicLink(oldFull) &&
      FileSystem::fileExists(oldFull, &isFolder) && isFolder && !folderHoldsVideoFiles(oldFolder)) {
    if (const auto entries = FileSystem::contentsOfDirectory(oldFull)) {
      for (const QString &entry : *entries) {
        const QString from = joined(oldFolder, entry);
        const QString to = joined(targetFolder, entry);
        if (!FileSystem::itemExists(fullPath(to))) {
          moves.move(from, to);
        }
      }
    }
    journal.clearFolderAfterSave(oldFolder);
  }
  // The merged lesson's notes would go with its record.
  keepTypedNotesIn(target);
  if (ManagedObjectContext *context = lesson->managedObjectContext()) {
    context->deleteObject(lesson);
  }
  commit(journal);
  setLessonData(target);
}
