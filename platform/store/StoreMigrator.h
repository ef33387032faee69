#pragma once

#include "platform/foundation/Error.h"

#include <QMap>
#include <QString>

class ManagedObjectModel;

// Internal: migrates a store file in place from one model version to another. The new store is
// written beside the old one and renamed over it only when everything succeeded, so a failure
// leaves the old file as it was.
class StoreMigrator {
public:
  // `policies`: entity name -> migration policy class name (empty map: an inferred mapping).
  static bool migrate(const QString &path, const ManagedObjectModel *sourceModel,
                      const ManagedObjectModel *destinationModel, const QMap<QString, QString> &policies,
                      const QString &storeUUID, bool vacuum, Error *error);
};
