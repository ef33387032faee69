/*
 * Builds a sequence picture: ten or so frames per video, each treated like the view in its pane,
 * joined to a strip, and the strips stacked around a caption. An export copies what it needs into
 * a shared Run on the calling thread, then handles one video at a time on workers; the last frame
 * of a video starts the next one, and the last video combines the strips. A mutex guards the run's
 * growing lists, while its jobs stay unchanged once the work starts. The result returns to the
 * main thread, where a run answers at most once and an abandoned run not at all.
 */
#include "recording/JQSequenceExporter.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/Asset.h"
#include "platform/media/ImageGenerator.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/support/StringBRVExtensions.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

constexpr double kMaximumFrameWidth = 500;
constexpr double kFrameGap = 10;
// With two rows the caption is drawn inside this gap, so the gap must stay taller than a line of
// caption text.
constexpr double kRowGap = 50;
constexpr double kMargin = 25;

// Rounds to the nearest millisecond, so 1.2346 s gives 1235 and not 1234. A time without a number,
// such as an invalid one, counts as 0.
qint64 millisecondsRounded(const MediaTime &time) {
  if (!time.isNumeric()) {
    return 0;
  }
  return std::llround(time.seconds() * 1000.0);
}

QString timesDescription(const QList<MediaTime> &times) {
  QStringList parts;
  for (const MediaTime &time : times) {
    parts << time.description();
  }
  return QStringLiteral("(\n    ") + parts.join(QStringLiteral(",\n    ")) + QStringLiteral("\n)");
}

// A QImage of zero size is null and cannot be painted on, hence the minimum of one pixel. The fill
// is needed because a new QImage holds uninitialised pixels.
QImage blankCanvas(const QSize &size) {
  QImage canvas(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  return canvas;
}

} // namespace

// What an export needs of one video, read on the main thread when the export starts.
struct JQSequenceExporter::VideoJob {
  QString key;
  QString title;
  QUrl fileLocation;
  // Copied as pairs of slot and milliseconds, so the workers do not touch the video objects, which
  // belong to the main thread.
  QList<Marker> markers;
  FrameTreatment treatment;
};

// One export's state, shared by the worker queue and the generator's thread. The exporter drops its
// reference when it goes; answers that arrive later see `abandoned` and stop.
struct JQSequenceExporter::Run {
  // Atomic because the main thread sets it while workers and the generator's thread read it
  // without the mutex.
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  QList<VideoJob> jobs;
  qint32 rowStyle = 1;
  double frameWidth = 0;
  QString caption;
  CompletionHandler completionHandler;
  bool didConcludeExporting = false; // main thread only

  // Guarded by mutex.
  std::shared_ptr<ImageGenerator> imageGenerator;
  // Counts finished strips and, as jobs are numbered from 0, is also the index of the next video.
  int completedImageCount = 0;
  QList<QImage> completedSequenceImages;
  QList<QImage> frameImagesForCurrentVideo;
  // The current strip is complete when this many frames have arrived.
  int expectedFrameCount = 0;
  bool failed = false;

  void cancelGenerator() {
    std::shared_ptr<ImageGenerator> generator;
    {
      // The lock covers just the copy of the pointer. Cancelling while holding it could deadlock
      // if an answer were delivered on this thread, since the answer handler takes the same mutex.
      std::lock_guard lock(mutex);
      generator = imageGenerator;
    }
    if (generator) {
      generator->cancelAllImageGeneration();
    }
  }
};

JQSequenceExporter::JQSequenceExporter() = default;

JQSequenceExporter::~JQSequenceExporter() {
  if (_run) {
    // The flag goes up before the cancel, so answers caused by the cancel already see it. The run
    // itself lives on for as long as a pending handler holds it.
    _run->abandoned = true;
    _run->cancelGenerator();
  }
}

// The key list keeps the order of adding, which becomes the order of the strips. A key added twice
// would be listed twice, so the callers clear the list first.
void JQSequenceExporter::addVideo(BRVCDVideo *video, const QString &key) {
  _videoKeys.append(key);
  _videoKeyDict.insert(key, video);
}

// Overlays and rectangles stay stored under their keys, so videos can be removed and added again
// without setting them anew.
void JQSequenceExporter::removeAllVideos() {
  _videoKeys.clear();
  _videoKeyDict.clear();
}

BRVCDVideo *JQSequenceExporter::videoForKey(const QString &key) const {
  return _videoKeyDict.value(key).data();
}

// Needs the video to be added first: without it the rotation is unknown and the image is stored as
// given. The overlay is later painted on the unturned frame and then turned with it, so it is
// turned back here; for an unmirrored video at 90 degrees, the -90 here and the later +90 cancel
// out.
void JQSequenceExporter::setOverlayImage(const QImage &image, const QString &key) {
  BRVCDVideo *video = videoForKey(key);
  QImage stored = image;
  if (video && !image.isNull()) {
    if (video->playbackRotationAngle() != 0) {
      stored = rotateImage(stored, -double(video->playbackRotationAngle()));
    }
    if (video->playbackFlippedHorizontally() || video->playbackFlippedVertically()) {
      stored = flipImage(stored);
    }
  }
  _overlayImageDict.insert(key, stored);
}

bool JQSequenceExporter::needsToCropVideoWithKey(const QString &key) const {
  // A zero rectangle is what an unset one reads as: nothing to crop to.
  return !visibleRectforVideoWithKey(key).isEmpty() && !boundsforVideoWithKey(key).isEmpty();
}

// Reads a flag that belongs to the main thread, so it has to be called there.
bool JQSequenceExporter::isExporting() const {
  return _run && !_run->didConcludeExporting;
}

// Gathers everything that changes a frame's look into one value. The preview and the export both
// use it, which keeps them alike.
JQSequenceExporter::FrameTreatment JQSequenceExporter::treatmentForKey(const QString &key) const {
  FrameTreatment treatment;
  treatment.overlay = overlayImageforVideoWithKey(key);
  treatment.visibleRect = visibleRectforVideoWithKey(key);
  treatment.bounds = boundsforVideoWithKey(key);
  treatment.crops = needsToCropVideoWithKey(key);
  const QScreen *screen = QGuiApplication::primaryScreen();
  // Without a screen the ratio falls back to 1, so the later division by it stays valid.
  treatment.backingScale = screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
  if (BRVCDVideo *video = videoForKey(key)) {
    treatment.rotationDegrees = video->playbackRotationAngle();
    treatment.mirrored = video->playbackFlippedHorizontally() || video->playbackFlippedVertically();
  }
  return treatment;
}

JQSequenceExporter::VideoJob JQSequenceExporter::jobForKey(const QString &key) const {
  VideoJob job;
  job.key = key;
  job.treatment = treatmentForKey(key);
  // If the video is gone, the job keeps an empty location and the export reports it as a video
  // without a file.
  if (BRVCDVideo *video = videoForKey(key)) {
    job.title = video->title();
    job.fileLocation = video->fullFileLocation();
    for (BRVCDVideoMarker *marker : video->markers()) {
      job.markers.append({marker->position(), marker->timeValueMilliseconds()});
    }
  }
  return job;
}

// ---- Frame times ----

QList<qint64> JQSequenceExporter::timesAutomaticallyPlacedToEnd(qint64 count, qint64 startMilliseconds,
                                                                const MediaTime &assetDuration) {
  QList<qint64> times;
  if (count <= 0) {
    return times;
  }
  // Divides the remaining time into count + 1 equal steps and leaves out both ends: three times
  // from 0 in 10000 ms fall on 2500, 5000 and 7500. The division drops fractions, so eight times
  // in 1000 ms use a step of 111 and stop at 888.
  const qint64 durationMs = millisecondsRounded(assetDuration);
  const qint64 step = (durationMs - startMilliseconds) / (count + 1);
  for (qint64 k = 1; k <= count; ++k) {
    times.append(startMilliseconds + k * step);
  }
  return times;
}

QList<MediaTime> JQSequenceExporter::frameTimes(QList<Marker> markers, const MediaTime &assetDuration,
                                                const MediaTime &visualTrackDuration) {
  // Turns markers, each a slot and a time, into the times for slots 1 to 10, filling free slots
  // evenly between their neighbours. The later steps compare each marker with the next, so they
  // rely on this sort; markers sharing a slot keep their given order. With one marker in slot 4 at
  // 3000 ms and a 9000 ms asset, the result is 0, 1000, 2000, 3000, then 4000 to 8000, then the
  // end of the visual track.
  std::stable_sort(markers.begin(), markers.end(),
                   [](const Marker &a, const Marker &b) { return a.first < b.first; });
  const auto ms = [](qint64 value) { return MediaTime::make(value, 1000); };
  const auto hasSlot = [&markers](qint64 slot) {
    return std::any_of(markers.begin(), markers.end(), [slot](const Marker &m) { return m.first == slot; });
  };

  QList<MediaTime> times;
  // A free first slot shows the start of the video. If the first marker sits in slot 4 at 3000 ms,
  // the step is 3000 / 3 and slots 2 and 3 get 1000 and 2000.
  if (!hasSlot(1)) {
    times.append(ms(0));
    const auto after =
        std::find_if(markers.begin(), markers.end(), [](const Marker &m) { return m.first > 1; });
    if (after != markers.end() && after->first > 2) {
      const qint64 p = after->first;
      const qint64 step = qint64(double(after->second) / double(p - 1));
      for (qint64 k = 1; k <= p - 2; ++k) {
        times.append(ms(k * step));
      }
    }
  }
  for (int i = 0; i < markers.size(); ++i) {
    const auto [slot, t] = markers.at(i);
    times.append(ms(t));
    if (i + 1 < markers.size()) {
      const auto [nextSlot, nextT] = markers.at(i + 1);
      // Fills a gap between two markers: slot 3 at 2000 ms and slot 6 at 5000 ms give 3000 and
      // 4000 for slots 4 and 5. Neighbouring or equal slots need nothing between them.
      if (nextSlot != slot + 1 && nextSlot > slot) {
        const qint64 step = (nextT - t) / (nextSlot - slot);
        for (qint64 k = 1; k <= nextSlot - slot - 1; ++k) {
          times.append(ms(t + k * step));
        }
      }
    } else if (slot != 10) {
      // After the last marker, the slots up to 9 are spread over the time left; slot 10 is added
      // separately below. For a marker in slot 9 the count is 0 and nothing is added.
      for (qint64 value : timesAutomaticallyPlacedToEnd(9 - slot, t, assetDuration)) {
        times.append(ms(value));
      }
    }
  }
  // Without markers, the start is already in the list and slots 2 to 9 are spread over the whole
  // asset: 9000 ms gives 1000 to 8000.
  if (markers.isEmpty()) {
    for (qint64 value : timesAutomaticallyPlacedToEnd(8, 0, assetDuration)) {
      times.append(ms(value));
    }
  }
  if (!hasSlot(10)) {
    times.append(visualTrackDuration.isNumeric() ? visualTrackDuration : MediaTime::zero());
  }
  return times;
}

// The narrowest usable width wins, up to the limit: 640 and 420 give 420, while 640 alone gives
// 500. Empty and infinite rectangles are passed over. If none is left the result is 0, which makes
// combineFrames go by the frames themselves.
double JQSequenceExporter::determineFrameWidth(const QList<QRectF> &visibleRects) {
  double width = 0;
  for (const QRectF &rect : visibleRects) {
    if (rect.width() > 0 && std::isfinite(rect.width()) && (width == 0 || rect.width() < width)) {
      width = rect.width();
    }
  }
  return std::min(width, kMaximumFrameWidth);
}

// ---- Frame treatment ----

QImage JQSequenceExporter::rotateImage(const QImage &image, double degrees) {
  if (image.isNull()) {
    return image;
  }
  if (degrees == 0) {
    return image.copy();
  }
  // Positive angles turn counter-clockwise on screen (y up), which is a negative turn in Qt's y-down
  // painter.
  QTransform turn;
  turn.rotate(-degrees);
  // The canvas takes the size of the turned outline, so no corner is cut off: 100x50 turned by 90
  // degrees needs 50x100.
  const QRectF box = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(image.size())));
  QImage canvas = blankCanvas(QSize(qRound(box.width()), qRound(box.height())));
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // Moving the origin to the canvas centre before turning, and drawing the image centred on it,
  // keeps the picture in the middle at any angle.
  painter.translate(canvas.width() / 2.0, canvas.height() / 2.0);
  painter.rotate(-degrees);
  painter.drawImage(QPointF(-image.width() / 2.0, -image.height() / 2.0), image);
  return canvas;
}

QImage JQSequenceExporter::flipImage(const QImage &image) {
  return image.isNull() ? image : image.mirrored(true, false);
}

// The order of the steps matters. The overlay is painted on the full frame so that it is cropped
// together with it, the crop uses the view's unturned rectangles, and rotation and mirroring come
// last because they change what those rectangles would mean.
QImage JQSequenceExporter::transformAndOverlayFrameImage(const QImage &frame,
                                                         const FrameTreatment &treatment) {
  if (frame.isNull()) {
    return frame;
  }
  // This format can be painted on and has transparency, neither of which is certain for the format
  // the frame arrives in.
  QImage image = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const double W = image.width();
  const double H = image.height();

  if (!treatment.overlay.isNull() && treatment.overlay.width() > 0 && treatment.overlay.height() > 0) {
    const double w = treatment.overlay.width();
    const double h = treatment.overlay.height();
    // The larger factor makes the overlay cover the whole frame, centred, with the excess cut off.
    // An 800x600 overlay on a 1920x1080 frame is scaled by 2.4 to 1920x1440 and starts at y =
    // -180.
    const double s = std::max(W / w, H / h);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target((W - w * s) / 2.0, (H - h * s) / 2.0, w * s, h * s);
    painter.drawImage(target, treatment.overlay);
  }

  if (treatment.crops) {
    const double scale = treatment.backingScale > 0 ? treatment.backingScale : 1.0;
    // Both rectangles are divided by the screen's pixel ratio, so at ratio 2 a visible area of
    // 400x300 gives a 200x150 crop.
    const QRectF V(treatment.visibleRect.x() / scale, treatment.visibleRect.y() / scale,
                   treatment.visibleRect.width() / scale, treatment.visibleRect.height() / scale);
    const QRectF B(treatment.bounds.x() / scale, treatment.bounds.y() / scale,
                   treatment.bounds.width() / scale, treatment.bounds.height() / scale);
    // Rectangles smaller than one unit after scaling are ignored and the frame stays whole; the
    // division by W and H below is covered by the null check at the top.
    if (V.width() >= 1 && V.height() >= 1 && B.width() >= 1 && B.height() >= 1) {
      // The fitted movie on a canvas of the bounds' size; the rectangles are y-up, the canvas y-down.
      QImage fitted = blankCanvas(QSize(qRound(B.width()), qRound(B.height())));
      {
        // The smaller factor fits the whole movie inside the bounds, with empty bands where the
        // shapes differ. A 1920x1080 frame in 800x600 bounds becomes 800x450, with 75 free above
        // and below.
        const double s = std::min(B.width() / W, B.height() / H);
        const double x = B.x() + B.width() / 2.0 - W * s / 2.0;
        const double yUp = B.y() + B.height() / 2.0 - H * s / 2.0;
        QPainter painter(&fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(x, B.height() - yUp - H * s, W * s, H * s), image);
      }
      QImage cropped = blankCanvas(QSize(qRound(V.width()), qRound(V.height())));
      {
        QPainter painter(&cropped);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Converts the lower edge of a y-up rectangle to the upper edge in the canvas: in bounds
        // 600 high, a visible area at y = 100 with height 200 starts 300 from the top.
        const QRectF source(V.x(), B.height() - V.y() - V.height(), V.width(), V.height());
        painter.drawImage(QRectF(QPointF(0, 0), V.size()), fitted, source);
      }
      image = cropped;
    }
  }

  image = rotateImage(image, double(treatment.rotationDegrees));
  if (treatment.mirrored) {
    image = flipImage(image);
  }
  return image;
}

// ---- Layout ----

QImage JQSequenceExporter::combineFrames(const QList<QImage> &frames, double frameWidth, qint32 rowStyle) {
  // The first frame sets the height of all cells, so without a usable one there is no layout and
  // the result is a null image, as for an unknown row style.
  if (frames.isEmpty() || frames.first().isNull() || frames.first().width() <= 0) {
    return {};
  }
  const QImage &first = frames.first();
  double fw = frameWidth;
  if (!(fw > 0)) {
    // No visible rectangle to measure: the frames keep their own width, within the strip's limit.
    fw = std::min<double>(first.width(), kMaximumFrameWidth);
  }
  const double scale = fw / first.width();
  // Frames 1920x1080 at a width of 300 come out 168.75 high, rounded to 169. The minimum of 1
  // keeps very flat frames visible.
  const double rh = std::max(1.0, std::round(first.height() * scale));
  const int n = frames.size();
  QSizeF size;
  if (rowStyle == static_cast<qint32>(SequenceRowStyle::oneRow)) {
    // Each frame brings its gap along, the last one too, so ten frames of width 300 make a strip
    // 3100 wide.
    size = QSizeF((fw + kFrameGap) * n, rh);
  } else if (rowStyle == static_cast<qint32>(SequenceRowStyle::twoRows)) {
    // An odd count puts the extra frame in the second row, so the rows take the larger half.
    size = QSizeF((fw + kFrameGap) * ((n + 1) / 2), 2 * rh + kRowGap);
  } else {
    return {};
  }
  QImage canvas = blankCanvas(QSize(qRound(size.width()), qRound(size.height())));
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  double x = 0;
  double y = 0;
  for (int i = 0; i < n; ++i) {
    // Half the frames, rounded down, fill the first row: ten frames split 5 and 5, eleven split 5
    // and 6. The canvas is sized for the larger row to match.
    if (rowStyle == static_cast<qint32>(SequenceRowStyle::twoRows) && i == n / 2) {
      x = 0;
      y = rh + kRowGap;
    }
    painter.drawImage(QRectF(x, y, fw, rh), frames.at(i));
    x += fw + kFrameGap;
  }
  return canvas;
}

// Places the strips below each other with room for the caption. With strips 169 high and a caption
// line of 19, two strips start at y = 25 and y = 223, and the canvas is 417 high, which leaves 25
// below the second. The canvas width follows the first strip, which works because all strips share
// one frame width.
QImage JQSequenceExporter::combineAllImages(const QList<QImage> &strips, qint32 rowStyle,
                                            const QString &caption) {
  if (strips.isEmpty() || strips.first().isNull()) {
    return {};
  }
  QFont font = QGuiApplication::font();
  font.setPixelSize(16);
  const QFontMetricsF metrics(font);
  const double capH = std::ceil(metrics.height());
  const bool twoRows = rowStyle == static_cast<qint32>(SequenceRowStyle::twoRows);
  double stripsHeight = 0;
  for (const QImage &strip : strips) {
    stripsHeight += strip.height();
  }
  const double width = strips.first().width() + 2 * kMargin;
  const double height = stripsHeight + capH + 10 + (twoRows ? kMargin : 2 * kMargin);
  QImage canvas = blankCanvas(QSize(qRound(width), qRound(height)));
  QPainter painter(&canvas);
  // In the two-row style the caption is centred on the canvas, which puts it in the gap between
  // the rows. Otherwise it goes just under the first strip: at 198 for a strip 169 high, before a
  // second strip at 223.
  const double captionY = twoRows ? height / 2.0 - capH / 2.0 - 1 : strips.first().height() + kMargin + 4;
  double y = kMargin;
  for (const QImage &strip : strips) {
    painter.drawImage(QPointF(kMargin, y), strip);
    y += strip.height() + capH + 10;
  }
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(0, captionY, width, capH), Qt::AlignHCenter | Qt::AlignTop, caption);
  return canvas;
}

// ---- Export ----

namespace {

using RunPtr = std::shared_ptr<JQSequenceExporter::Run>;

} // namespace

// Call it on the main thread: it reads the videos and the screen and replaces the current run. The
// handler gets either an image or an error later, also when the failure is already known here, so
// the caller can finish its own setup first.
void JQSequenceExporter::exportWithCompletionHandler(CompletionHandler completionHandler) {
  if (_run) {
    // A new export replaces one still running: the old one's answers go nowhere.
    _run->abandoned = true;
    _run->cancelGenerator();
  }
  auto run = std::make_shared<Run>();
  run->completionHandler = std::move(completionHandler);
  run->rowStyle = _preferredRowStyle;
  run->caption = localizedString(QStringLiteral("SequenceCaptionLabel"));
  QList<QRectF> visibleRects;
  for (auto it = _visibleRectDict.cbegin(); it != _visibleRectDict.cend(); ++it) {
    visibleRects.append(it.value());
  }
  // One width for the whole run makes the strips of both videos line up.
  run->frameWidth = determineFrameWidth(visibleRects);
  for (const QString &key : _videoKeys) {
    run->jobs.append(jobForKey(key));
  }
  _run = run;

  // Finishing happens on the main thread; only the first finish of a run reaches the handler.
  const auto finish = [](const RunPtr &run, const QImage &image, const Error &error) {
    Dispatch::mainAsync([run, image, error] {
      if (run->abandoned || run->didConcludeExporting) {
        return;
      }
      // Check and mark both happen on the main thread, so they need no lock. The mark is set
      // before the handler runs, and the captured run stays alive even if the handler destroys the
      // exporter.
      run->didConcludeExporting = true;
      if (run->completionHandler) {
        run->completionHandler(image, error);
      }
    });
  };
  const auto fail = [finish](const RunPtr &run, const Error &error) {
    BRVExtensions::logStringToFile(QStringLiteral("Error exporting sequence: %@"), {error.description()});
    finish(run, {}, error);
  };

  // Without this check the worker would ask for job 0 of an empty list.
  if (run->jobs.isEmpty()) {
    fail(run, Error::withDescription(QStringLiteral("JQSequenceExporterErrorDomain"), 1,
                                     localizedString(QStringLiteral("SequenceErrorMessageDefault"))));
    return;
  }

  // Exports the video at `index`; the generator's answers carry the run on to the next one.
  auto exportVideo = std::make_shared<std::function<void(const RunPtr &, int)>>();
  *exportVideo = [finish, fail, weakExport = std::weak_ptr(exportVideo)](const RunPtr &run, int index) {
    if (run->abandoned) {
      return;
    }
    const VideoJob &job = run->jobs.at(index);
    // One video without a file ends the whole export, since the picture would lack a strip.
    if (!job.fileLocation.isValid() || job.fileLocation.isEmpty()) {
      fail(run, Error::withDescription(QStringLiteral("JQSequenceExporterErrorDomain"), 2,
                                       QStringLiteral("The video “%1” has no file.").arg(job.title)));
      return;
    }
    const AssetPtr asset = Zembrix::assetConvertingImagesAtURL(job.fileLocation);
    auto generator = std::make_shared<ImageGenerator>(asset);
    // Zero tolerance asks for the frame at the marked time itself and not for a nearby one that is
    // quicker to decode.
    generator->setRequestedTimeToleranceBefore(MediaTime::zero());
    generator->setRequestedTimeToleranceAfter(MediaTime::zero());
    generator->setAppliesPreferredTrackTransform(true);
    const QList<AssetTrack> visual = asset->tracksWithMediaCharacteristic(MediaCharacteristic::Visual);
    const MediaTime trackDuration = visual.isEmpty() ? MediaTime::zero() : visual.first().timeRange.duration;
    const QList<MediaTime> times = frameTimes(job.markers, asset->duration(), trackDuration);
    {
      // Resets the per-video state before any frame is requested. The generator is stored now so
      // that a cancel from the main thread can reach it while it works.
      std::lock_guard lock(run->mutex);
      run->imageGenerator = generator;
      run->frameImagesForCurrentVideo.clear();
      run->expectedFrameCount = int(times.size());
    }
    BRVExtensions::logStringToFile(QStringLiteral("Generating sequence for video: %@ with frame times: %@"),
                                   {job.title, timesDescription(times)});
    // The handler holds the export function weakly: the function and the run own each other otherwise.
    const auto next = weakExport.lock();
    generator->generateImagesAsynchronouslyForTimes(
        times, [run, index, finish, fail, next](const MediaTime &requested, const QImage &image,
                                                const MediaTime &actual, ImageGeneratorResult result,
                                                const Error &error) {
          if (run->abandoned) {
            return;
          }
          // Not reported as an error: a cancel comes from an abandoned run, or follows a failure
          // that has already been reported.
          if (result == ImageGeneratorResult::Cancelled) {
            BRVExtensions::logToFile(QStringLiteral("generateCGImagesAsynchronouslyForTimes was cancelled."));
            return;
          }
          if (result == ImageGeneratorResult::Failed) {
            BRVExtensions::logStringToFile(
                QStringLiteral("generateCGImagesAsynchronouslyForTimes failed with error: %@"),
                {error.description()});
            // Several frames of one video can fail, but the first one to set the flag does the
            // reporting. Reporting and cancelling happen after the lock is released.
            bool first = false;
            std::shared_ptr<ImageGenerator> generator;
            {
              std::lock_guard lock(run->mutex);
              first = !run->failed;
              run->failed = true;
              generator = run->imageGenerator;
            }
            if (first) {
              fail(run, error);
              // Cancelling only marks the outstanding requests; it never waits for this thread.
              if (generator) {
                generator->cancelAllImageGeneration();
              }
            }
            return;
          }
          BRVExtensions::logStringToFile(QStringLiteral("Requested frame time: %@; actual time: %@"),
                                         {requested.description(), actual.description()});
          // Painting is slow, so it runs outside the lock; the jobs can be read without it because
          // nothing changes them after the start.
          const QImage treated = transformAndOverlayFrameImage(image, run->jobs.at(index).treatment);
          QList<QImage> frames;
          {
            std::lock_guard lock(run->mutex);
            // Another frame may have failed while this one was being painted.
            if (run->failed) {
              return;
            }
            // Frames are kept in the order in which the answers arrive, and that is their order in
            // the strip. The answer that completes the count goes on below; the earlier ones
            // return here.
            run->frameImagesForCurrentVideo.append(treated);
            if (run->frameImagesForCurrentVideo.size() < run->expectedFrameCount) {
              return;
            }
            frames = run->frameImagesForCurrentVideo;
          }
          const QImage strip = combineFrames(frames, run->frameWidth, run->rowStyle);
          int completed = 0;
          QList<QImage> strips;
          {
            std::lock_guard lock(run->mutex);
            // Count and list are copied out under the lock, and the decision below uses the
            // copies. With two jobs, the first strip gives 1, which is less than 2, so video 1
            // comes next.
            run->completedImageCount += 1;
            run->completedSequenceImages.append(strip);
            completed = run->completedImageCount;
            strips = run->completedSequenceImages;
          }
          if (completed < run->jobs.size()) {
            // The next video starts from a worker of its own: this thread belongs to the generator
            // that is being replaced.
            Dispatch::globalAsync(QualityOfService::UserInitiated, [next, run, completed] {
              if (next) {
                (*next)(run, completed);
              }
            });
            return;
          }
          // If the strips cannot be combined, this passes a null image with an empty error, so the
          // receiver has to test the image and not the error.
          finish(run, combineAllImages(strips, run->rowStyle, run->caption), Error());
          // The export function is done with; letting go of it here breaks the last reference cycle.
          Dispatch::mainAsync([run] {
            std::lock_guard lock(run->mutex);
            run->imageGenerator.reset();
          });
        });
  };
  // The run starts on a worker, so opening the asset and reading its tracks does not hold up the
  // user interface.
  Dispatch::globalAsync(QualityOfService::UserInitiated, [exportVideo, run] { (*exportVideo)(run, 0); });
}

// Works directly on the calling thread, without a run, and returns when the image is ready. A
// missing video, an empty location or an unreadable frame gives a null image, which the sheet
// shows as an empty preview.
QImage JQSequenceExporter::generatePreviewThumbnailForVideoWithKey(const QString &key,
                                                                   const MediaTime &atTime) {
  BRVCDVideo *video = videoForKey(key);
  if (!video) {
    return {};
  }
  const QUrl location = video->fullFileLocation();
  if (location.isEmpty()) {
    return {};
  }
  ImageGenerator generator(Zembrix::assetConvertingImagesAtURL(location));
  generator.setAppliesPreferredTrackTransform(true);
  generator.setRequestedTimeToleranceBefore(MediaTime::zero());
  generator.setRequestedTimeToleranceAfter(MediaTime::zero());
  Error error;
  // An invalid time, such as one that was not set, shows the start of the video.
  const QImage frame =
      generator.copyImageAtTime(atTime.isValid() ? atTime : MediaTime::zero(), nullptr, &error);
  if (frame.isNull()) {
    return {};
  }
  return transformAndOverlayFrameImage(frame, treatmentForKey(key));
}
