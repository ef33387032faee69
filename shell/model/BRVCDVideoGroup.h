#pragma once

#include "shell/model/BRVCDSourceListItem.h"

class BRVCDModel;
class BRVCDOtherFolder;
class BRVCDStudent;
class BRVCDVideo;

// One of the three top-level groups, titled with the localized "STUDENTS", "MODELS" or "OTHER".
class BRVCDVideoGroup : public BRVCDSourceListItem {
  Q_OBJECT
public:
  using BRVCDSourceListItem::BRVCDSourceListItem;

  QList<BRVCDStudent *> students() const;
  QList<BRVCDModel *> models() const;
  QList<BRVCDOtherFolder *> otherFolders() const;
  QList<BRVCDVideo *> videos() const;

  // The sub-records chosen by the title (students, models or other folders), then the own videos;
  // nothing for any other title.
  bool hasChildren() const override;
  QList<BRVCDSourceListItem *> children() const override;

private:
  // nullopt for a title that names no group.
  std::optional<QList<BRVCDSourceListItem *>> subRecords() const;
};
