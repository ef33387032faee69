// Trimming in the video details editor: the preview follows the knob being dragged, and Trim cuts the
// movie to the range without re-encoding. The user's file is never lost: the original goes aside
// first, the trimmed movie takes its place, and only then does the original go to the Trash.
#include "library/VideoEditorWindowController.h"

#include "library/DoubleSlider.h"
#include "library/ImportMovieView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MovieTrimmer.h"
#include "platform/ui/Alert.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/ImageAsset.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <climits>

namespace {

// The workspace's movie views reload the trimmed video on this (names shared with the workspace).
const QString kVideoWasTrimmedNotification = QStringLiteral("VideoWasTrimmedNotification");
const QString kTrimNewFilePathDictionaryKey = QStringLiteral("TrimNewFilePathDictionaryKey");
const QString kTrimNewVideoObjectDictionaryKey = QStringLiteral("TrimNewVideoObjectDictionaryKey");

QString withExtension(const QString &path, const QString &extension) {
  return BRVExtensions::stringByDeletingPathExtension(path) + QLatin1Char('.') + extension;
}

// "<base> (Pre-Trimming).<ext>" beside the movie, or "<base> (Pre-Trimming) 2.<ext>", ... when a
// file of that name is there already.
QString asideName(const QString &moviePath) {
  const QFileInfo info(moviePath);
  QString base = BRVExtensions::stringByDeletingPathExtension(info.fileName());
  const QString extension = info.suffix();
  // A movie whose name is near the longest the file system takes keeps a shorter base aside.
  while (!base.isEmpty() &&
         QFile::encodeName(base + QStringLiteral(" (Pre-Trimming) 99.") + extension).size() > NAME_MAX) {
    base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
  }
  for (int n = 1;; ++n) {
    const QString name = n == 1 ? formatString(QStringLiteral("%@ (Pre-Trimming)"), {base})
                                : formatString(QStringLiteral("%@ (Pre-Trimming) %ld"), {base, n});
    const QString path =
        info.path() + QLatin1Char('/') + (extension.isEmpty() ? name : name + '.' + extension);
    if (!FileSystem::itemExists(path)) {
      return path;
    }
  }
}

} // namespace

void VideoEditorWindowController::setUpTrimming() {
  DoubleSlider *slider = trimSlider();
  slider->setMinimumValue(0);
  slider->setMaximumValue(100);
  slider->setLowValue(0);
  slider->setHighValue(100);
  slider->setContinuous(true);
  connect(slider, &DoubleSlider::action, this, [this] { changeTrimValues(); });
  connect(trimButton(), &QPushButton::clicked, this, [this] { trimVideo(); });
  trimButton()->setEnabled(false);
}

MediaTimeRange VideoEditorWindowController::trimRange(double low, double high, const MediaTime &duration) {
  if (!duration.isNumeric() || duration.value <= 0) {
    return {MediaTime::zero(), MediaTime::zero()};
  }
  auto at = [&](double percent) {
    const double fraction = std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 100.0) / 100.0;
    return std::clamp<int64_t>(int64_t(fraction * double(duration.value)), 0, duration.value);
  };
  int64_t start = at(low);
  int64_t end = std::max(start, at(high));
  if (start == end) {
    // Equal knobs keep one second: the last one at the end, else the one that starts there.
    const int64_t second = duration.timescale;
    if (end == duration.value) {
      start = std::max<int64_t>(0, end - second);
    } else {
      end = std::min<int64_t>(duration.value, end + second);
    }
  }
  return {MediaTime::make(start, duration.timescale), MediaTime::make(end - start, duration.timescale)};
}

void VideoEditorWindowController::changeTrimValues() {
  DoubleSlider *slider = trimSlider();
  trimButton()->setEnabled(!(slider->lowValue() == 0 && slider->highValue() == 100));
  double value = 0;
  if (slider->draggingKnob() == DoubleSliderKnob::lowKnob) {
    value = slider->lowValue();
  } else if (slider->draggingKnob() == DoubleSliderKnob::highKnob) {
    value = slider->highValue();
  } else {
    return;
  }
  if (_isSeeking) {
    _pendingSeekValue = value;
  } else {
    seekMovieTo(value);
  }
}

void VideoEditorWindowController::seekMovieTo(double percent) {
  _isSeeking = true;
  QPointer<VideoEditorWindowController> self(this);
  const bool seeking = movieView()->setMovieTimeTo(percent, [self](bool) {
    if (!self) {
      return;
    }
    // The next seek starts from the event loop, never from inside the call that ended this one (a seek
    // replaced by another reports from within that other seek's call).
    Dispatch::mainAsync(
        [self] {
          if (!self) {
            return;
          }
          self->_isSeeking = false;
          if (self->_pendingSeekValue != -1.0) {
            const double next = self->_pendingSeekValue;
            self->_pendingSeekValue = -1.0;
            self->seekMovieTo(next);
          }
        },
        self);
  });
  if (!seeking) {
    // Nothing to seek yet (no movie loaded): never stay in the seeking state.
    _isSeeking = false;
    _pendingSeekValue = -1.0;
  }
}

void VideoEditorWindowController::trimVideo() {
  if (_trimming) {
    // While a trim runs the button stops it; the sheet itself cannot be ended then.
    if (_trimCancel) {
      _trimCancel->store(true);
    }
    return;
  }
  if (videoIsStillImage()) {
    // A still has no range to cut; a passthrough copy of it would replace the image with a movie.
    disableTrimming();
    Alert still;
    still.setMessageText(localizedString(QStringLiteral("A still image cannot be trimmed.")));
    still.setInformativeText(localizedString(QStringLiteral("Only movies can be trimmed.")));
    still.addButtonWithTitle(localizedString(QStringLiteral("OK")));
    still.runModal();
    return;
  }
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Are you sure you want to trim?")));
  alert.setInformativeText(
      localizedString(QStringLiteral("The original video will be replaced by the trimmed video.")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Trim")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Cancel")));
  if (alert.runModal() != AlertFirstButtonReturn) {
    return;
  }
  movieView()->removeMovie();
  movieView()->hide();
  enableControls(false);
  _trimming = true;
  trimButton()->setText(localizedString(QStringLiteral("Stop Trimming")));
  trimButton()->setEnabled(true);
  progressIndicator()->setRange(0, 100);
  progressIndicator()->setValue(0);
  progressIndicator()->show();
  movieStatusTextField()->setText(localizedString(QStringLiteral("Trimming video...")));
  movieStatusTextField()->show();
  asynchronouslyTrimVideo();
}

bool VideoEditorWindowController::videoIsStillImage() const {
  BRVCDVideo *video = videoData();
  if (!video) {
    return false;
  }
  const QUrl url = video->fullFileLocation();
  return video->isImage() || (url.isValid() && Zembrix::isImageFile(url));
}

void VideoEditorWindowController::asynchronouslyTrimVideo() {
  BRVCDVideo *video = videoData();
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  // The trim writes beside the movie: never through a link that leads out of the data bundle.
  if (!video || video->bundlePath().isEmpty() || bundle.isEmpty() ||
      !BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, video->bundlePath())) {
    trimDidEnd(false, {}, false);
    return;
  }
  const QString movie = bundle + QLatin1Char('/') + video->bundlePath();
  // The cut is written under a hidden temporary name beside the movie: what a trim killed half way
  // leaves is never taken for a video of the library.
  const QString output = FileSystem::hiddenTemporaryPath(withExtension(movie, QStringLiteral("mov")));
  _trimOutput = output;
  const AssetPtr asset = Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(movie));
  if (videoIsStillImage() || std::dynamic_pointer_cast<ImageAsset>(asset)) {
    trimDidEnd(false, Error::posix(EINVAL, movie), false);
    return;
  }
  const MediaTimeRange range =
      trimRange(trimSlider()->lowValue(), trimSlider()->highValue(), asset->duration());
  _trimRange = range;
  _trimCancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel = _trimCancel;
  QPointer<VideoEditorWindowController> self(this);
  Dispatch::globalAsync(QualityOfService::UserInitiated, [self, movie, output, range, cancel] {
    Error error;
    const bool ok = MovieTrimmer::trimPassthrough(
        movie, range, output, cancel.get(),
        [self](double done) {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [self, done] {
                if (self && self->_trimming) {
                  self->progressIndicator()->setValue(int(done * 100));
                }
              },
              Qt::QueuedConnection);
        },
        &error);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, ok, error, cancelled = cancel->load()] {
          if (self) {
            self->trimDidEnd(ok, error, cancelled);
          }
        },
        Qt::QueuedConnection);
  });
}

void VideoEditorWindowController::restoreAfterTrim() {
  _trimming = false;
  _trimCancel.reset();
  _isSeeking = false;
  _pendingSeekValue = -1.0;
  trimButton()->setText(localizedString(QStringLiteral("Trim")));
  enableControls(true);
  trimSlider()->setLowValue(0);
  trimSlider()->setHighValue(100);
  trimButton()->setEnabled(false);
  if (videoIsStillImage()) {
    disableTrimming();
  }
  showLoadingIndicators();
}

void VideoEditorWindowController::trimDidEnd(bool succeeded, const Error &error, bool cancelled) {
  BRVCDVideo *video = videoData();
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  const QString movie = video ? bundle + QLatin1Char('/') + video->bundlePath() : QString();
  const QString output = _trimOutput;
  _trimOutput.clear();
  if (!succeeded || !video) {
    if (!output.isEmpty() && FileSystem::itemExists(output)) {
      FileSystem::removeItemInside(output, QFileInfo(output).path());
    }
    if (cancelled) {
      BRVExtensions::logToFile(QStringLiteral("Video trim was canceled"));
    } else {
      BRVExtensions::logStringToFile(QStringLiteral("Video trim failed with error: %@"),
                                     {error.localizedDescription()});
    }
    restoreAfterTrim();
    return;
  }
  const QString folder = QFileInfo(movie).path();
  const QString newMovie = withExtension(movie, QStringLiteral("mov"));
  const QString aside = asideName(movie);
  Error moveError;
  // 1. The original goes aside; when it cannot, nothing changes.
  if (!FileSystem::moveItemNoReplace(movie, aside, &moveError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Video trim failed with error: %@"),
                                   {moveError.localizedDescription()});
    FileSystem::removeItemInside(output, folder);
    restoreAfterTrim();
    return;
  }
  // 2. The trimmed movie takes its place; when it cannot, the original comes back.
  if (!FileSystem::moveItemNoReplace(output, newMovie, &moveError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Video trim failed with error: %@"),
                                   {moveError.localizedDescription()});
    Error backError;
    if (!FileSystem::moveItemNoReplace(aside, movie, &backError)) {
      BRVExtensions::logStringToFile(QStringLiteral("Unable to put the original back from %@: %@"),
                                     {aside, backError.localizedDescription()});
    }
    FileSystem::removeItemInside(output, folder);
    restoreAfterTrim();
    return;
  }
  const QString oldPosterRelative = video->posterImageFileName();
  const QString oldMovieRelative = video->bundlePath();
  const QString newMovieRelative =
      QFileInfo(oldMovieRelative).path() == QStringLiteral(".")
          ? QFileInfo(newMovie).fileName()
          : QFileInfo(oldMovieRelative).path() + '/' + QFileInfo(newMovie).fileName();
  video->setBundlePath(newMovieRelative);
  video->setFileName(QFileInfo(newMovie).fileName());

  // 3. The poster of the trimmed movie, the frame at half its length.
  const QString newPoster = withExtension(newMovie, QStringLiteral("png"));
  if (!oldPosterRelative.isEmpty() && oldPosterRelative != oldMovieRelative &&
      BRVAppWorkspace::isPathInsideDataBundle(oldPosterRelative)) {
    FileSystem::removeItemInside(bundle + '/' + oldPosterRelative, bundle);
  }
  video->setPosterImageFileName(QString());
  const QImage frame = Zembrix::posterFrameAtTime(
      Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(newMovie)),
      MediaTime::make(_trimRange.duration.value / 2, _trimRange.duration.timescale));
  if (!frame.isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (frame.save(&buffer, "PNG") && FileSystem::writeFileAtomically(newPoster, png)) {
      video->setPosterImageFileName(withExtension(newMovieRelative, QStringLiteral("png")));
    }
  }

  // 4. Only now does the original go to the Trash; when it cannot, it stays beside the movie.
  Error trashError;
  if (!FileSystem::moveToTrash(aside, nullptr, &trashError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to move %@ to the Trash: %@"),
                                   {aside, trashError.localizedDescription()});
  }
  video->removeAllMarkers();
  videoTrimmingDidFinish(newMovie);
}

void VideoEditorWindowController::videoTrimmingDidFinish(const QString &newMoviePath) {
  BRVCoreDataManager::sharedInstance()->saveCoreData();
  NotificationCenter::defaultCenter()->post(
      kVideoWasTrimmedNotification, NotificationObject(newMoviePath),
      {{kTrimNewFilePathDictionaryKey, newMoviePath},
       {kTrimNewVideoObjectDictionaryKey, QVariant::fromValue<QObject *>(videoData())}});
  restoreAfterTrim();
}
