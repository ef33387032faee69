#pragma once

#include "platform/store/ManagedObject.h"

#include <QByteArray>

class BRVCDSourceListItem;

// One staging row of an import; no behaviour of its own.
class BRVCDImportData : public ManagedObject {
  Q_OBJECT
public:
  using ManagedObject::ManagedObject;

  // Full path of the source file.
  QString fileName() const { return stringForKey("fileName"); }
  void setFileName(const QString &v) { setValueForKey(v, "fileName"); }
  QString title() const { return stringForKey("title"); }
  void setTitle(const QString &v) { setValueForKey(v, "title"); }
  QString creationDateString() const { return stringForKey("creationDateString"); }
  void setCreationDateString(const QString &v) { setValueForKey(v, "creationDateString"); }
  bool toImport() const { return boolForKey("toImport"); }
  void setToImport(bool v) { setValueForKey(v, "toImport"); }
  // TIFF data.
  QByteArray thumbnailImage() const { return primitiveValueForKey("thumbnailImage").toByteArray(); }
  void setThumbnailImage(const QByteArray &v) { setValueForKey(v, "thumbnailImage"); }
  qint64 metadataViewID() const { return integerForKey("metadataViewID"); }
  void setMetadataViewID(qint64 v) { setValueForKey(v, "metadataViewID"); }
  // The container to import into.
  BRVCDSourceListItem *parentObject() const;
  void setParentObject(BRVCDSourceListItem *parent);
};
