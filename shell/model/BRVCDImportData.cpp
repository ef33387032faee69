/*
 * Reads and writes the parentObject relation; the getter gives null when the object is no
 * BRVCDSourceListItem.
 */
#include "shell/model/BRVCDImportData.h"

#include "shell/model/BRVCDSourceListItem.h"

BRVCDSourceListItem *BRVCDImportData::parentObject() const {
  return dynamic_cast<BRVCDSourceListItem *>(objectForKey("parentObject"));
}

void BRVCDImportData::setParentObject(BRVCDSourceListItem *parent) {
  setObjectForKey(parent, "parentObject");
}
