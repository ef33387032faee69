// Trimming in the video details editor: the preview follows the knob being dragged, and Trim cuts the
// movie to the range without re-encoding. The user's file is never lost: the original goes aside
// first, the trimmed movie takes its place, and only after the save does the original go to the
// Trash. One file journal covers it all, from the cut to the save.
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
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Alert.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/ImageAsset.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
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
  // The journal is begun before the cut: a trim killed while it cuts leaves nothing behind either.
  _trimJournal = std::make_unique<BRVFileJournal>(QStringLiteral("Trim"), bundle);
  Error journalError;
  if (!_trimJournal->begin(&journalError) ||
      !_trimJournal->willCreate(output.mid(bundle.size() + 1), &journalError)) {
    trimDidEnd(false, journalError, false);
    return;
  }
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
  const QString output = _trimOutput;
  _trimOutput.clear();
  std::unique_ptr<BRVFileJournal> journal = std::move(_trimJournal);
  if (!succeeded || !video || !journal) {
    // The journal's rollback removes what the cut wrote.
    if (journal) {
      journal->rollback();
    } else if (!output.isEmpty() && FileSystem::itemExists(output)) {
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
  const auto relative = [&](const QString &full) { return full.mid(bundle.size() + 1); };
  const QString oldMovieRelative = video->bundlePath();
  const QString oldPosterRelative = video->posterImageFileName();
  const QString movie = bundle + QLatin1Char('/') + oldMovieRelative;
  const QString newMovie = withExtension(movie, QStringLiteral("mov"));
  const QString newMovieRelative = relative(newMovie);
  const QString aside = asideName(movie);
  // Every step goes through the trim's journal, written before the step is taken: killed at any point,
  // the next start puts the files back as the store has them (nothing is saved before the commit), or
  // finishes what the saved store says happened.
  Error moveError;
  // 1. The original goes aside; when it cannot, nothing changes.
  // 2. The trimmed movie takes its place; when it cannot, the rollback brings the original back.
  if (!journal->move(oldMovieRelative, relative(aside), &moveError) ||
      !journal->move(relative(output), newMovieRelative, &moveError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Video trim failed with error: %@"),
                                   {moveError.localizedDescription()});
    journal->rollback();
    restoreAfterTrim();
    return;
  }
  video->setBundlePath(newMovieRelative);
  video->setFileName(QFileInfo(newMovie).fileName());

  // 3. The poster of the trimmed movie, the frame at half its length. The old one goes once the store
  // has saved; under the same name it waits aside until then.
  const QString newPosterRelative = withExtension(newMovieRelative, QStringLiteral("png"));
  if (!oldPosterRelative.isEmpty() && oldPosterRelative != oldMovieRelative &&
      BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, oldPosterRelative, false) &&
      FileSystem::itemExists(bundle + '/' + oldPosterRelative)) {
    QString oldPosterNow = oldPosterRelative;
    if (QDir::cleanPath(oldPosterRelative) == QDir::cleanPath(newPosterRelative)) {
      const QString posterAside = relative(FileSystem::hiddenTemporaryPath(bundle + '/' + oldPosterRelative));
      Error posterError;
      if (journal->move(oldPosterRelative, posterAside, &posterError)) {
        oldPosterNow = posterAside;
      } else {
        BRVExtensions::logStringToFile(QStringLiteral("Unable to move %@ aside: %@"),
                                       {oldPosterRelative, posterError.localizedDescription()});
      }
    }
    if (oldPosterNow != newPosterRelative) {
      journal->removeAfterSave(oldPosterNow);
    }
  }
  video->setPosterImageFileName(QString());
  const QImage frame = Zembrix::posterFrameAtTime(
      Zembrix::assetConvertingImagesAtURL(QUrl::fromLocalFile(newMovie)),
      MediaTime::make(_trimRange.duration.value / 2, _trimRange.duration.timescale));
  if (!frame.isNull()) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (frame.save(&buffer, "PNG") && journal->willCreate(newPosterRelative) &&
        FileSystem::writeFileAtomically(bundle + '/' + newPosterRelative, png)) {
      BRVFileJournal::noteStep(QStringLiteral("poster written"));
      video->setPosterImageFileName(newPosterRelative);
    }
  }

  // 4. The markers go with the saved state; the original goes to the Trash only after the save (when
  // that fails, it stays beside the movie).
  if (ManagedObjectContext *context = video->managedObjectContext()) {
    for (BRVCDVideoMarker *marker : video->markers()) {
      context->deleteObject(marker);
    }
  } else {
    video->removeAllMarkers();
  }
  journal->trashAfterSave(relative(aside));
  Error saveError;
  if (!journal->commit(BRVCoreDataStack::applicationContext(), &saveError)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to save the trimmed video: %@"),
                                   {saveError.localizedDescription()});
  }
  videoTrimmingDidFinish(newMovie);
}

void VideoEditorWindowController::videoTrimmingDidFinish(const QString &newMoviePath) {
  // The journal's commit saved the store (a save that failed waits for the next one).
  NotificationCenter::defaultCenter()->post(
      kVideoWasTrimmedNotification, NotificationObject(newMoviePath),
      {{kTrimNewFilePathDictionaryKey, newMoviePath},
       {kTrimNewVideoObjectDictionaryKey, QVariant::fromValue<QObject *>(videoData())}});
  restoreAfterTrim();
}
