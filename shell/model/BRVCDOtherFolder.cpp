/*
 * Ties a folder to its group and presents the folder's videos as its source-list children, cast to
 * the common base type that the tree works with.
 */
#include "shell/model/BRVCDOtherFolder.h"

#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"

BRVCDVideoGroup *BRVCDOtherFolder::group() const {
  return dynamic_cast<BRVCDVideoGroup *>(objectForKey("group"));
}
void BRVCDOtherFolder::setGroup(BRVCDVideoGroup *group) {
  setObjectForKey(group, "group");
}
QList<BRVCDVideo *> BRVCDOtherFolder::videos() const {
  return setForKeyAs<BRVCDVideo>("videos");
}

bool BRVCDOtherFolder::hasChildren() const {
  return !videos().isEmpty();
}
QList<BRVCDSourceListItem *> BRVCDOtherFolder::children() const {
  return asItems(videos());
}
