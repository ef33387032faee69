/*
 * Keeps the parent list item under the key "parentObject"; a stored object of another type reads
 * as nullptr.
 */
#include "shell/BRVCDImportData.h"

#include "shell/BRVCDSourceListItem.h"

BRVCDSourceListItem *BRVCDImportData::parentObject() const {
  return dynamic_cast<BRVCDSourceListItem *>(objectForKey("parentObject"));
}

void BRVCDImportData::setParentObject(BRVCDSourceListItem *parent) {
  setObjectForKey(parent, "parentObject");
}
