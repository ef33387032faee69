#pragma once

#include "platform/foundation/Singleton.h"

#include <QSet>
#include <QString>

#include <functional>

class QObject;

// Unique file names for library videos.
class BRVCommon : public Singleton<BRVCommon> {
  friend class Singleton<BRVCommon>;
  BRVCommon() = default;

public:
  // A base name (no extension) that no other library video uses: `fromBaseFileName` itself, else
  // "%@-%ld" with 1, 2, ... (always built from `fromBaseFileName`). A name is taken when a Video record
  // (unsaved ones included) other than `object` has a `bundlePath` whose last component without its
  // extension equals it exactly (case counts; folders and extensions do not), when it is among
  // `reservedBaseNames` (names given out earlier in the same run, for files still being copied), or
  // when `alsoTaken` says so (callers use it to never replace a file that lies at the destination).
  // `object` may be null or any object (a video, or the container it goes into).
  QString createUniqueFileNameForObject(const QObject *object, const QString &fromBaseFileName,
                                        const QSet<QString> &reservedBaseNames = {},
                                        const std::function<bool(const QString &)> &alsoTaken = {});

  // The string form of a new UUID.
  static QString stringWithUUID();
};
