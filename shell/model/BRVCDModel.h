#pragma once

#include "shell/model/BRVCDSourceListItem.h"

class BRVCDVideo;
class BRVCDVideoGroup;

// A named folder of videos under its group; names are unique within the entity.
class BRVCDModel : public BRVCDSourceListItem {
  Q_OBJECT
public:
  using BRVCDSourceListItem::BRVCDSourceListItem;

  BRVCDVideoGroup *group() const;
  void setGroup(BRVCDVideoGroup *group);
  QList<BRVCDVideo *> videos() const;

  bool hasChildren() const override;
  QList<BRVCDSourceListItem *> children() const override;
};
