#pragma once

// The sheet that creates a lesson of a student or edits a lesson's date and notes. A student has at
// most one lesson a day: creating one on a day that has a lesson picks that lesson instead, and moving
// a lesson to another day renames its folder ("yyyy-MM-dd" in the student's folder) or, when the
// student has a lesson on that day already, moves its videos into that lesson and removes it. Accept
// ends the sheet with 1, Cancel with 0.

#include "platform/ui/WindowController.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <memory>

class BRVCDLesson;
class BRVCDStudent;
class QDateTimeEdit;
class QPlainTextEdit;
class QPushButton;
namespace LibraryFolderPaths {
class FolderMoves;
}

namespace Ui {
class LessonEditor;
}

inline const QString LessonEditorContextInfo = QStringLiteral("LessonEditorContextInfo");

class LessonEditorWindowController : public WindowController {
  Q_OBJECT

public:
  explicit LessonEditorWindowController(const QString &windowNibName = QStringLiteral("LessonEditor"),
                                        QObject *parent = nullptr);
  ~LessonEditorWindowController() override;

  // Set before the window loads. After accept, lessonData is the lesson to select: the new one, the
  // one that already was on that day, the edited one, or the one it was merged into.
  BRVCDStudent *studentData() const;
  void setStudentData(BRVCDStudent *student);
  BRVCDLesson *lessonData() const;
  void setLessonData(BRVCDLesson *lesson);
  bool newItem() const { return _newItem; }
  void setNewItem(bool newItem) { _newItem = newItem; }

  // Outlets of the layout.
  QDateTimeEdit *lessonDate() const;
  QPlainTextEdit *lessonNotes() const;
  QPushButton *saveButton() const;
  QPushButton *cancelButton() const;

  void acceptSheet();
  void cancelSheet();
  void storeNewLessonDetails();
  void updateLessonDetails();
  // Moves the lesson's folder from `fromOldBundlePath` to `toNewBundlePath` and re-roots the stored
  // paths of the lesson, its videos and their posters. A failed move is logged and changes no path;
  // the moves go through `moves`' journal and nothing is saved. True when the folder stands at the
  // new path.
  bool updateBundlePathsInLessonObject(BRVCDLesson *lesson, const QString &fromOldBundlePath,
                                       const QString &toNewBundlePath,
                                       LibraryFolderPaths::FolderMoves &moves);

  // A lesson's day as its folder names it ("yyyy-MM-dd", local time).
  static QString dayString(const QDateTime &date);

protected:
  void loadWindow() override;
  void awakeFromNib() override;

private:
  BRVCDLesson *lessonOfStudentOnDay(const QString &day, const BRVCDLesson *except) const;
  void mergeLesson(BRVCDLesson *lesson, BRVCDLesson *target);
  // Adds the notes typed here to those of `lesson`, which the edited or new lesson goes into.
  void keepTypedNotesIn(BRVCDLesson *lesson);
  void endSheet(ModalResponse code);

  std::unique_ptr<Ui::LessonEditor> _form;
  QPointer<QObject> _studentData; // a BRVCDStudent
  QPointer<QObject> _lessonData;  // a BRVCDLesson
  bool _newItem = false;
};
