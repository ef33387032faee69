/*
 * Connects a student to the group above and the lessons below; children returns the lessons alone,
 * so videos appear one level further down, under each lesson.
 */
#include "shell/model/BRVCDStudent.h"

#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDVideoGroup.h"

BRVCDVideoGroup *BRVCDStudent::group() const {
  return dynamic_cast<BRVCDVideoGroup *>(objectForKey("group"));
}
void BRVCDStudent::setGroup(BRVCDVideoGroup *group) {
  setObjectForKey(group, "group");
}
QList<BRVCDLesson *> BRVCDStudent::lessons() const {
  return setForKeyAs<BRVCDLesson>("lessons");
}

bool BRVCDStudent::hasChildren() const {
  return !lessons().isEmpty();
}
QList<BRVCDSourceListItem *> BRVCDStudent::children() const {
  return asItems(lessons());
}
