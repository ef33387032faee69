/*
 * Turns each version 5 marker into a version 6 one: the policy method reads the marker's time
 * value and its video's timescale, and the static helper converts the pair to milliseconds.
 */
#include "shell/model/BRVVideoMarkerV5ToV6Migration.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

#include <cmath>

qint64 BRVVideoMarkerV5ToV6Migration::millisecondsForTimeValue(const QVariant &timeValue,
                                                               const QVariant &timescale) {
  // A value that does not convert to a number also reads as 0.0 and counts as missing, so the
  // division below never has a zero divisor.
  const auto missing = [](const QVariant &v) { return !v.isValid() || v.isNull() || v.toDouble() == 0.0; };
  if (missing(timeValue) || missing(timescale)) {
    // A marker lacking either number lands at 0 ms and is still migrated.
    return 0;
  }
  // In this order, in double precision, then truncated (not rounded).
  return qint64(std::trunc((timeValue.toDouble() / timescale.toDouble()) * 1000.0));
}

bool BRVVideoMarkerV5ToV6Migration::createDestinationInstancesForSourceInstance(ManagedObject *source,
                                                                                const EntityMapping &mapping,
                                                                                MigrationManager *manager,
                                                                                Error *) {
  const QVariant timeValue = source->valueForKey("timeValue");
  ManagedObject *video = source->objectForKey("video");
  // A marker without a video gets an invalid timescale, hence 0 ms.
  const QVariant timescale = video ? video->valueForKey("markerTimescale") : QVariant();
  ManagedObject *marker = manager->destinationContext()->insertNewObjectForEntity(mapping.destinationEntity);
  marker->setValueForKey(source->valueForKey("position"), "position");
  marker->setValueForKey(millisecondsForTimeValue(timeValue, timescale), "timeValueMilliseconds");
  manager->associateSourceInstance(source, marker, mapping);
  return true;
}
