/*
 * Shows a lesson under its date and lists its videos as its children.
 */
#include "shell/model/BRVCDLesson.h"

#include "platform/foundation/Format.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"

// The day is taken after conversion to local time, so 23:30 UTC shows as the next day at UTC+1.
// Without a valid date the title is null.
QString BRVCDLesson::title() const {
  const QDateTime date = lessonDate();
  return date.isValid() ? Format::mediumDate(date.toLocalTime().date()) : QString();
}

BRVCDStudent *BRVCDLesson::student() const {
  return dynamic_cast<BRVCDStudent *>(objectForKey("student"));
}
void BRVCDLesson::setStudent(BRVCDStudent *student) {
  setObjectForKey(student, "student");
}
QList<BRVCDVideo *> BRVCDLesson::videos() const {
  return setForKeyAs<BRVCDVideo>("videos");
}

bool BRVCDLesson::hasChildren() const {
  return !videos().isEmpty();
}
QList<BRVCDSourceListItem *> BRVCDLesson::children() const {
  return asItems(videos());
}
