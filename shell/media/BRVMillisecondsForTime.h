#pragma once

#include "platform/media/MediaTime.h"

#include <QtGlobal>

// A media time as whole milliseconds: converted to timescale 1000, halves rounded away from zero.
// A time that is not numeric (invalid, indefinite, infinite) gives 0.
qint64 BRVMillisecondsForTime(const MediaTime &time);
qint64 BRVMillisecondsForTime(qint64 value, qint32 timescale);
