#pragma once

#include "platform/store/EntityMigrationPolicy.h"

// The custom step of the version 5 to 6 upgrade: version 5 markers count time-scale units
// (`timeValue`, with the video's `markerTimescale`); version 6 markers hold `timeValueMilliseconds`.
class BRVVideoMarkerV5ToV6Migration : public EntityMigrationPolicy {
public:
  bool createDestinationInstancesForSourceInstance(ManagedObject *source, const EntityMapping &mapping,
                                                   MigrationManager *manager, Error *error) override;

  // (value / timescale) * 1000 in double precision, truncated toward zero; 0 when either is missing
  // or 0.
  static qint64 millisecondsForTimeValue(const QVariant &timeValue, const QVariant &timescale);
};
