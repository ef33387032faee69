#pragma once

#include "platform/foundation/Singleton.h"

#include <QSet>
#include <QString>

class QObject;

// Unique file names for library videos.
class BRVCommon : public Singleton<BRVCommon> {
  friend class Singleton<BRVCommon>;
  BRVCommon() = default;

public:
  // A base name (no extension) that no other library video uses: `fromBaseFileName` itself, else
  // "%@-%ld" with 1, 2, ... Names are compared without extension and without case (a library moved to
  // a case-insensitive file system stays valid), against every Video record (unsaved ones included)
  // except `object` and against the files in the data bundle (except `object`'s own). `object` may be
  // null or any object (a video, or the container it goes into). `reservedBaseNames` (case-folded)
  // count as taken too: names given out for files that are still being copied.
  QString createUniqueFileNameForObject(const QObject *object, const QString &fromBaseFileName,
                                        const QSet<QString> &reservedBaseNames = {});

  // The string form of a new UUID.
  static QString stringWithUUID();
};
