/*
 * Chooses what a top-level group lists by its title. subRecords compares the title with three
 * localized names and picks the matching relation; hasChildren and children both build on that
 * choice and add the group's own videos. A title that matches none gives nullopt, which hides even
 * the videos.
 */
#include "shell/model/BRVCDVideoGroup.h"

#include "platform/foundation/Bundle.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"

QList<BRVCDStudent *> BRVCDVideoGroup::students() const {
  return setForKeyAs<BRVCDStudent>("students");
}
QList<BRVCDModel *> BRVCDVideoGroup::models() const {
  return setForKeyAs<BRVCDModel>("models");
}
QList<BRVCDOtherFolder *> BRVCDVideoGroup::otherFolders() const {
  return setForKeyAs<BRVCDOtherFolder>("otherFolders");
}
QList<BRVCDVideo *> BRVCDVideoGroup::videos() const {
  return setForKeyAs<BRVCDVideo>("videos");
}

std::optional<QList<BRVCDSourceListItem *>> BRVCDVideoGroup::subRecords() const {
  // Decided on every call: a title stored in another language matches only while it is in use.
  const QString t = title();
  if (t == localizedString("STUDENTS")) {
    return asItems(students());
  }
  if (t == localizedString("MODELS")) {
    return asItems(models());
  }
  if (t == localizedString("OTHER")) {
    return asItems(otherFolders());
  }
  return std::nullopt;
}

bool BRVCDVideoGroup::hasChildren() const {
  const std::optional<QList<BRVCDSourceListItem *>> sub = subRecords();
  // An empty list differs from nullopt here: a students group with no students but two videos
  // still has children.
  return sub && (!sub->isEmpty() || !videos().isEmpty());
}

QList<BRVCDSourceListItem *> BRVCDVideoGroup::children() const {
  std::optional<QList<BRVCDSourceListItem *>> sub = subRecords();
  if (!sub) {
    return {};
  }
  return *sub + asItems(videos());
}
