/*
 * Turns requested times into still images, either on the calling thread with a temporary
 * FrameSource or on one worker thread that keeps its own open between jobs. Each queued job
 * carries a copy of the settings, so changing the generator's properties affects only later
 * requests. Cancelling raises a generation counter instead of emptying the queue; the worker still
 * pops the outdated jobs and answers them. Destruction cancels, asks the worker to stop and lets
 * it drain the queue first.
 */
#include "platform/media/ImageGenerator.h"

#include "platform/media/FrameConverter.h"
#include "platform/media/VideoDecoder.h"

#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Request {
  MediaTime time;
  ImageGenerator::CompletionHandler handler;
  // The worker's counter when the request was queued; a different value when it is popped means it
  // was cancelled in between.
  uint64_t generation = 0;
};

struct Settings {
  MediaTime toleranceBefore;
  MediaTime toleranceAfter;
  bool appliesTransform = false;
  QSize maximumSize;
};

// A tolerance in the decoder's pts units. Positive infinity and indefinite become a quarter of the
// 64-bit range, which leaves room to add it to a timestamp; invalid, negative and zero tolerances
// become 0, an exact request.
int64_t tolerancePts(const MediaTime &tolerance, const VideoDecoder &decoder) {
  if (!tolerance.isNumeric()) {
    return tolerance.isValid() && !tolerance.isNegativeInfinity() ? std::numeric_limits<int64_t>::max() / 4
                                                                  : 0;
  }
  if (tolerance.value <= 0) {
    return 0;
  }
  // Rounding toward zero keeps the window from growing past what was asked: 1/30 s in a timescale
  // of 1000 gives 33, not 34.
  const MediaTime scaled =
      tolerance.convertScale(decoder.timescale(), MediaTimeRoundingMethod::RoundTowardZero);
  return scaled.isNumeric() ? scaled.value : std::numeric_limits<int64_t>::max() / 4;
}

// The scale that fits `size` inside `maximum` (1 when there is no maximum or it is larger).
QSize fitInside(const QSize &size, const QSize &maximum) {
  if (maximum.isEmpty() || (size.width() <= maximum.width() && size.height() <= maximum.height())) {
    return size;
  }
  // Integer scaling can lose a side of a very flat picture: 4000 x 2 inside 100 x 100 gives 100 x
  // 0, which is raised to 100 x 1.
  return size.scaled(maximum, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// One decoder with its converter; used by one thread at a time.
struct FrameSource {
  VideoDecoder decoder;
  FrameConverter converter;
  bool opened = false;
  Error openError;
  AssetTrack track;
  bool hasTrack = false;

  QImage imageAt(const Asset &asset, const MediaTime &time, const Settings &settings, MediaTime *actual,
                 Error *error) {
    if (!opened) {
      // Set before the attempt, so a failed open is not repeated; later calls get the stored
      // openError.
      opened = true;
      const QList<AssetTrack> tracks = asset.tracksWithMediaType(MediaType::Video);
      hasTrack = !tracks.isEmpty();
      if (hasTrack) {
        track = tracks.first();
        decoder.open(asset.filePath(), &openError);
      } else {
        openError = asset.loadError() ? asset.loadError()
                                      : libav::makeError(MediaErrorCode::NoDecodableTrack,
                                                         QStringLiteral("The file “%1” has no video track.")
                                                             .arg(QFileInfo(asset.filePath()).fileName()));
      }
    }
    if (!decoder.isOpen()) {
      openError.assignTo(error);
      return {};
    }
    // Infinite times pass this check and go on to the decoder.
    if (!time.isValid() || time.isIndefinite()) {
      libav::makeError(MediaErrorCode::NoFrameAtTime, QStringLiteral("The requested time is not valid."))
          .assignTo(error);
      return {};
    }
    const int64_t target = decoder.ptsAtOrBefore(time);
    const DecodedFrame frame =
        decoder.locate(target, tolerancePts(settings.toleranceBefore, decoder),
                       tolerancePts(settings.toleranceAfter, decoder), nullptr, {}, error);
    if (!frame) {
      return {};
    }
    const QSize natural(frame.frame->width, frame.frame->height);
    const QTransform transform = settings.appliesTransform ? track.preferredTransform : QTransform();
    // The bounding size after the transform, so the maximum applies to the picture as it is
    // displayed, not as it is stored.
    const QSize shown = transform.mapRect(QRect(QPoint(0, 0), natural)).size();
    const QSize fitted = fitInside(shown, settings.maximumSize);
    QSize decodeSize = natural;
    if (fitted != shown) {
      // Scale before turning: the turned picture then has exactly the fitted size.
      const bool swaps = shown.width() != natural.width() && shown.width() == natural.height();
      // A 1920 x 1080 frame turned by 90 degrees is shown as 1080 x 1920. A maximum of 540 x 960
      // is transposed to 960 x 540 here, and the turn below brings it back to 540 x 960.
      decodeSize = swaps ? fitted.transposed() : fitted;
    }
    QImage image = converter.toImage(frame.frame.get(), decodeSize);
    if (image.isNull()) {
      libav::makeError(MediaErrorCode::DecodeFailed, QStringLiteral("The frame couldn’t be converted."))
          .assignTo(error);
      return {};
    }
    if (!transform.isIdentity()) {
      // The translation is dropped because QImage::transformed sizes its result to the turned
      // picture; only turning, mirroring and scaling matter.
      const QTransform linear(transform.m11(), transform.m12(), transform.m21(), transform.m22(), 0, 0);
      image = image.transformed(linear, Qt::SmoothTransformation);
    }
    if (actual) {
      *actual = decoder.timeForPts(frame.pts);
    }
    return image;
  }
};

} // namespace

// State shared by the generator and its thread. The mutex guards the queue and `stopping`;
// `generation` is atomic because cancelling changes it without the lock; `source` is touched only
// by run().
struct ImageGenerator::Worker {
  AssetPtr asset;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<Request, Settings>> queue;
  std::atomic<uint64_t> generation{0};
  bool stopping = false;
  std::thread thread;
  FrameSource source;

  void run() {
    for (;;) {
      std::pair<Request, Settings> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // An empty queue after the wait can only mean stopping. Testing the queue rather than the
        // flag gives jobs still waiting their answer before the thread ends.
        if (queue.empty()) {
          return;
        }
        job = std::move(queue.front());
        queue.pop_front();
      }
      // The lock is released by now, so a handler may queue more requests or cancel without
      // deadlocking.
      Request &request = job.first;
      // Tested once, before decoding: a job cancelled while it is being decoded still reports
      // Succeeded or Failed.
      if (request.generation != generation.load()) {
        request.handler(
            request.time, {}, MediaTime::invalid(), ImageGeneratorResult::Cancelled,
            libav::makeError(MediaErrorCode::Cancelled, QStringLiteral("The request was cancelled.")));
        continue;
      }
      MediaTime actual;
      Error error;
      const QImage image = source.imageAt(*asset, request.time, job.second, &actual, &error);
      if (image.isNull()) {
        request.handler(request.time, {}, MediaTime::invalid(), ImageGeneratorResult::Failed, error);
      } else {
        request.handler(request.time, image, actual, ImageGeneratorResult::Succeeded, Error());
      }
    }
  }
};

ImageGenerator::ImageGenerator(const AssetPtr &asset) : _asset(asset) {}

ImageGenerator::~ImageGenerator() {
  if (!_worker) {
    return;
  }
  // Cancelling comes before stopping so that the jobs left in the queue are answered without being
  // decoded.
  cancelAllImageGeneration();
  {
    // Changing the flag under the mutex keeps the worker from missing it between testing its
    // condition and going to sleep.
    std::lock_guard lock(_worker->mutex);
    _worker->stopping = true;
  }
  _worker->wake.notify_all();
  if (_worker->thread.get_id() == std::this_thread::get_id()) {
    // Destroyed from one of its own handlers: the thread ends by itself after the handler returns.
    _worker->thread.detach();
  } else {
    _worker->thread.join();
  }
}

QImage ImageGenerator::copyImageAtTime(const MediaTime &requestedTime, MediaTime *actualTime, Error *error) {
  if (!_asset) {
    return {};
  }
  // A decoder of its own per call keeps synchronous calls safe from any thread.
  FrameSource source;
  return source.imageAt(*_asset, requestedTime,
                        Settings{_toleranceBefore, _toleranceAfter, _appliesTransform, _maximumSize},
                        actualTime, error);
}

void ImageGenerator::generateImagesAsynchronouslyForTimes(const QList<MediaTime> &requestedTimes,
                                                          CompletionHandler handler) {
  if (!handler || !_asset) {
    return;
  }
  if (!_worker) {
    _worker = std::make_shared<Worker>();
    _worker->asset = _asset;
    // The thread holds its own reference to the worker, which keeps the queue and decoder alive
    // when the generator is destroyed from a handler.
    _worker->thread = std::thread([worker = _worker] { worker->run(); });
  }
  const Settings settings{_toleranceBefore, _toleranceAfter, _appliesTransform, _maximumSize};
  {
    std::lock_guard lock(_worker->mutex);
    for (const MediaTime &time : requestedTimes) {
      // Stamped with the current generation, so a cancel made earlier does not touch these
      // requests.
      _worker->queue.push_back({Request{time, handler, _worker->generation.load()}, settings});
    }
  }
  _worker->wake.notify_all();
}

// The Cancelled answers come later from the worker thread, not from inside this call.
void ImageGenerator::cancelAllImageGeneration() {
  if (_worker) {
    ++_worker->generation;
    _worker->wake.notify_all();
  }
}
