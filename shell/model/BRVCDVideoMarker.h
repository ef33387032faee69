/*
 * Stores a marker's number and time and links it to its video; both time conversions derive from
 * the stored milliseconds.
 */
#pragma once

#include "platform/media/MediaTime.h"
#include "shell/model/BRVExtensibleManagedObject.h"

class BRVCDVideo;

// One numbered marker (slot from 1) of a video, at a time in milliseconds.
class BRVCDVideoMarker : public BRVExtensibleManagedObject {
  Q_OBJECT
public:
  using BRVExtensibleManagedObject::BRVExtensibleManagedObject;

  qint64 position() const { return integerForKey("position"); }
  void setPosition(qint64 position) { setValueForKey(position, "position"); }
  qint64 timeValueMilliseconds() const { return integerForKey("timeValueMilliseconds"); }
  void setTimeValueMilliseconds(qint64 ms) { setValueForKey(ms, "timeValueMilliseconds"); }

  BRVCDVideo *video() const;
  void setVideo(BRVCDVideo *video);

  double timeValueInSeconds() const { return double(timeValueMilliseconds()) / 1000.0; }
  // With a timescale of 1000 the stored milliseconds are the time value itself, so nothing is
  // rounded: 1500 becomes 1500/1000.
  MediaTime timeValueCMTime() const { return MediaTime::make(timeValueMilliseconds(), 1000); }
};
