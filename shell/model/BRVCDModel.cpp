/*
 * Links a model to its group and offers its videos as source-list children; hasChildren and
 * children read the same relation, so the two agree.
 */
#include "shell/model/BRVCDModel.h"

#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"

BRVCDVideoGroup *BRVCDModel::group() const {
  return dynamic_cast<BRVCDVideoGroup *>(objectForKey("group"));
}
void BRVCDModel::setGroup(BRVCDVideoGroup *group) {
  setObjectForKey(group, "group");
}
QList<BRVCDVideo *> BRVCDModel::videos() const {
  return setForKeyAs<BRVCDVideo>("videos");
}

bool BRVCDModel::hasChildren() const {
  return !videos().isEmpty();
}
QList<BRVCDSourceListItem *> BRVCDModel::children() const {
  return asItems(videos());
}
