/*
 * Turns a media time into a minutes, seconds and frame string, and feeds that formatter from a
 * player item. The time is split into whole seconds and a remainder in timescale units, and the
 * remainder is scaled to a frame number by the frame rate. The item functions pass rate 0 when
 * there is no asset, which selects the ".00" form.
 */
#include "shell/media/AVPlayerItemZembrix.h"

#include "platform/foundation/Format.h"
#include "shell/media/AVAssetZembrix.h"

#include <cmath>
#include <limits>

namespace Zembrix {

QString timeString(const MediaTime &time, float framesPerSecond) {
  const double seconds = time.seconds();
  const double whole = std::floor(seconds);
  if (!std::isfinite(whole) || !time.isNumeric() || std::abs(whole) > 9.0e15) {
    return QString();
  }
  // The part below the whole second, in timescale units; out-of-range arithmetic gives no string.
  const __int128 remainderWide =
      static_cast<__int128>(time.value) - static_cast<__int128>(whole) * time.timescale;
  // The product is formed in 128 bits, so an overflow shows up here instead of wrapping.
  if (remainderWide > std::numeric_limits<int64_t>::max() ||
      remainderWide < std::numeric_limits<int64_t>::min()) {
    return QString();
  }
  const auto remainder = static_cast<int64_t>(remainderWide);
  const auto wholeSeconds = static_cast<qint64>(whole);
  // Negative times keep minutes at 0 and carry the sign in the seconds: -90 s gives minutes 0,
  // seconds -90.
  const qint64 minutes = whole / 60 > 0 ? static_cast<qint64>(std::floor(whole / 60)) : 0;
  const qint64 secondsInMinute = wholeSeconds - 60 * minutes;
  // Written as a negation so that a NaN rate lands here too.
  if (!(framesPerSecond > 0)) {
    return formatString(QStringLiteral("%02ld:%02ld.00"), {minutes, secondsInMinute});
  }
  // Value 1001 at timescale 600 and 30 fps: whole second 1, remainder 401, 401 * 30 / 600 = 20.05,
  // so frame 20 and "00:01.20".
  const float frame =
      std::floor((framesPerSecond / static_cast<float>(time.timescale)) * static_cast<float>(remainder));
  if (!std::isfinite(frame)) {
    return QString();
  }
  const auto frameNumber = static_cast<qint64>(frame);
  return formatString(framesPerSecond >= 100 ? QStringLiteral("%02ld:%02ld.%03ld")
                                             : QStringLiteral("%02ld:%02ld.%02ld"),
                      {minutes, secondsInMinute, frameNumber});
}

QString currentTimeString(const PlayerItem &item) {
  return timeString(item.currentTime(), item.asset() ? frameRateOfFirstVisualTrack(*item.asset()) : 0.0F);
}

QString durationTimeString(const PlayerItem &item) {
  return timeString(item.duration(), item.asset() ? frameRateOfFirstVisualTrack(*item.asset()) : 0.0F);
}

} // namespace Zembrix
