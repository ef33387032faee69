#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/PlayerItem.h"

#include <QString>

// Playback times as the workspace shows them: minutes, seconds and the frame within the second.
namespace Zembrix {

// "%02ld:%02ld.%02ld" below 100 frames per second, "%02ld:%02ld.%03ld" from 100, "%02ld:%02ld.00"
// without a frame rate; empty for a time that is not a number (invalid, indefinite, infinite).
QString timeString(const MediaTime &time, float framesPerSecond);

QString currentTimeString(const PlayerItem &item);
QString durationTimeString(const PlayerItem &item);

} // namespace Zembrix
