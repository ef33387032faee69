#include "workspace/JQVideoAssetTempoGenerator.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/support/StringBRVExtensions.h"

#include <algorithm>
#include <cmath>

namespace {

// Frame rates are single-precision figures (29.97003 for 30000/1001); a millionth of the count
// covers their error many times over and is far below a frame.
constexpr double kRelativeTolerance = 1e-6;
constexpr double kFallbackFramesPerSecond = 100;

} // namespace

double JQVideoAssetTempoGenerator::wholeFramesInMilliseconds(qint64 milliseconds, double framesPerSecond) {
  const double frames = framesPerSecond * (double(milliseconds) / 1000.0);
  const double tolerance = std::max(1e-9, std::abs(frames) * kRelativeTolerance);
  return std::floor(frames + tolerance);
}

QString JQVideoAssetTempoGenerator::tempoDescriptionForMarkerTimes(qint64 t1Ms, qint64 t4Ms, qint64 t7Ms,
                                                                   double framesPerSecond) {
  double fps = framesPerSecond;
  if (fps == 0 || !std::isfinite(fps)) {
    BRVExtensions::logStringToFile(QStringLiteral("FPS for video could not be determined - falling back to "
                                                  "1/100ths of a second for tempo display"));
    fps = kFallbackFramesPerSecond;
  }
  const double f1 = wholeFramesInMilliseconds(t4Ms - t1Ms, fps);
  BRVExtensions::logStringToFile(QStringLiteral("Tempo description first segment frame count: %f"), {f1});
  // A segment of no frame has no tempo; nor has one that runs backwards (markers stored out of order
  // by an older version), which would show a negative count.
  if (f1 <= 0) {
    return {};
  }
  const double f2 = wholeFramesInMilliseconds(t7Ms - t4Ms, fps);
  BRVExtensions::logStringToFile(QStringLiteral("Tempo description second segment frame count: %f"), {f2});
  if (f2 <= 0) {
    return {};
  }
  return Format::string(localizedString(QStringLiteral("TempoDisplayFormat")), {f1 / f2, f1, f2});
}

QString JQVideoAssetTempoGenerator::tempoDescriptionForVideo(const BRVCDVideo *video) const {
  if (!video) {
    return {};
  }
  // The markers first: opening the file (and turning a still image into a movie) is the costly part.
  const BRVCDVideoMarker *m1 = video->markerAtPosition(1);
  const BRVCDVideoMarker *m4 = video->markerAtPosition(4);
  const BRVCDVideoMarker *m7 = video->markerAtPosition(7);
  if (!m1 || !m4 || !m7) {
    return {};
  }
  const QUrl location = video->fullFileLocation();
  if (location.isEmpty()) {
    return {};
  }
  const AssetPtr asset = Zembrix::assetConvertingImagesAtURL(location);
  if (!asset || asset->tracksWithMediaCharacteristic(MediaCharacteristic::Visual).isEmpty()) {
    return {};
  }
  return tempoDescriptionForMarkerTimes(m1->timeValueMilliseconds(), m4->timeValueMilliseconds(),
                                        m7->timeValueMilliseconds(),
                                        double(Zembrix::frameRateOfFirstVisualTrack(*asset)));
}
