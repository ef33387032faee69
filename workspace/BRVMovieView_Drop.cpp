// Drops onto a movie view: a library video (its object URI), one movie or image file, image data
// (TIFF, or PNG converted to TIFF) and text taken as a file path. Files from outside the library are
// shown through a video object without a context. The new object goes to the view and the pane only
// once its file has started loading, so a refused file leaves the pane's video as it was.
#include "workspace/BRVMovieView.h"

#include "platform/foundation/FileSystem.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Pasteboard.h"
#include "shell/AppDelegate.h"
#include "shell/media/JQMovieFileHelper.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "shell/support/URLZembrix.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

bool copyAllowed(const QDropEvent *event) {
  return (event->possibleActions() & Qt::CopyAction) != 0;
}

struct ShownOnlyFiles {
  QList<const BRVMovieView *> views; // every live movie view
  QSet<QString> draggedImages;       // TIFF files written for dropped image data
  int transfers = 0;
  QStringList pending; // let go of during a transfer
};

ShownOnlyFiles &shownOnlyFiles() {
  static ShownOnlyFiles files;
  return files;
}

} // namespace

void BRVMovieView::joinShownFiles() {
  shownOnlyFiles().views.append(this);
}

void BRVMovieView::leaveShownFiles() {
  shownOnlyFiles().views.removeAll(this);
}

bool BRVMovieView::draggedFilesAreValid(const QList<QUrl> &urls) {
  return urls.size() == 1 && (Zembrix::isImageFile(urls.first()) || Zembrix::isAudioVisualFile(urls.first()));
}

bool BRVMovieView::acceptsDrag(const QMimeData *data, bool copy) {
  const Pasteboard pasteboard(data);
  if (pasteboard.hasType(PasteboardTypeFileURL)) {
    return copy && draggedFilesAreValid(pasteboard.fileURLs());
  }
  if (pasteboard.hasType(PasteboardTypeString) || pasteboard.hasType(LibraryVideoManagedObjectDragType)) {
    return copy;
  }
  // Image data is always taken.
  return pasteboard.hasType(PasteboardTypeTIFF) || pasteboard.hasType(PasteboardTypePNG);
}

void BRVMovieView::dragEnterEvent(QDragEnterEvent *event) {
  if (acceptsDrag(event->mimeData(), copyAllowed(event))) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void BRVMovieView::dropEvent(QDropEvent *event) {
  if (performDragOperation(event->mimeData(), copyAllowed(event))) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

bool BRVMovieView::performDragOperation(const QMimeData *data, bool copy) {
  const Pasteboard pasteboard(data);
  if (pasteboard.hasType(LibraryVideoManagedObjectDragType)) {
    handleVideoManagedObjectDragWithURI(
        QUrl(pasteboard.stringForType(LibraryVideoManagedObjectDragType).trimmed()));
    return true;
  }
  if (pasteboard.hasType(PasteboardTypeFileURL)) {
    const QList<QUrl> urls = pasteboard.fileURLs();
    if (!draggedFilesAreValid(urls) || !copy) {
      return false;
    }
    QString path = urls.first().toLocalFile();
    if (JQMovieFileHelper::fileRequiresDifferentExtensionForPlayback(path)) {
      path = JQMovieFileHelper::renameFileInTemporaryFolderToFixPlaybackWithPath(path);
    }
    loadDroppedFile(path, false);
    return true;
  }
  const bool tiff = pasteboard.hasType(PasteboardTypeTIFF);
  if (tiff || pasteboard.hasType(PasteboardTypePNG)) {
    QByteArray bytes = pasteboard.dataForType(tiff ? PasteboardTypeTIFF : PasteboardTypePNG);
    if (!tiff) {
      // Linux programs mostly offer PNG: it is kept as TIFF like any dragged image.
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      QImage::fromData(bytes, "PNG").save(&buffer, "TIFF");
      bytes = buffer.data();
    }
    const QString path = NLTExtensions::nlt_temporaryFilenameWithBaseName(QStringLiteral("DraggedImage"),
                                                                          QStringLiteral("tiff"));
    if (!path.isEmpty()) {
      FileSystem::writeFileAtomically(path, bytes);
    }
    loadDroppedFile(path, true);
    return true;
  }
  if (pasteboard.hasType(PasteboardTypeString)) {
    if (!copy) {
      return false;
    }
    QString path = pasteboard.stringForType(PasteboardTypeString).trimmed();
    if (path.startsWith(QLatin1String("file:"))) {
      path = QUrl(path).toLocalFile();
    }
    loadDroppedFile(path, false);
    return true;
  }
  return false;
}

void BRVMovieView::loadDroppedFile(const QString &path, bool draggedImage) {
  QPointer<BRVMovieView> self(this);
  loadMovieAtURLAsynchronously(QUrl::fromLocalFile(path), true, [self, path, draggedImage](qint64 result) {
    if (!self) {
      return;
    }
    if (result != 0) {
      if (draggedImage) {
        QFile::remove(path); // nothing shows it
      }
      return;
    }
    self->setupNewVideoManagedObjectForDragWithPath(path);
    if (draggedImage) {
      shownOnlyFiles().draggedImages.insert(path);
    }
  });
}

void BRVMovieView::setupNewVideoManagedObjectForDragWithPath(const QString &path) {
  std::unique_ptr<BRVCDVideo> video = BRVCDVideo::makeWithoutContext();
  if (!video) {
    return;
  }
  video->setPlaybackFlippedHorizontally(false);
  video->setPlaybackFlippedVertically(false);
  video->setPlaybackLoops(false);
  video->setPlaybackRotationAngle(0);
  video->setPlaybackVolume(0.0F);
  setVideoMO(video.get());
  if (_delegate) {
    _delegate->setVideoMO(video.get());
  }
  video->setExternalFilePath(path);
  // The previous transient object goes once nothing refers to it any more.
  _transientVideo = std::move(video);
}

void BRVMovieView::handleVideoManagedObjectDragWithURI(const QUrl &uri) {
  AppDelegate *delegate = AppDelegate::shared();
  ManagedObjectContext *context = delegate ? delegate->managedObjectContext() : nullptr;
  ManagedObject *object = context ? context->objectForURIRepresentation(uri) : nullptr;
  // Another store's object, another entity or a deleted video: ignored like any foreign URI.
  auto *video = qobject_cast<BRVCDVideo *>(object);
  if (!video || video->isDeleted()) {
    return;
  }
  QPointer<BRVMovieView> self(this);
  QPointer<BRVCDVideo> guardedVideo(video);
  loadMovieAtURLAsynchronously(video->fullFileLocation(), true, [self, guardedVideo](qint64 result) {
    if (!self || !guardedVideo || result != 0) {
      return;
    }
    self->setVideoMO(guardedVideo);
    if (self->_delegate) {
      self->_delegate->setVideoMO(guardedVideo);
    }
    // The player plays at the stored volume the pane's slider shows.
    if (Player *player = self->player()) {
      player->setVolume(guardedVideo->playbackVolume());
    }
    NotificationCenter::defaultCenter()->post(BRVMovieViewDidLoadMovieFromDragNotification, self.data());
  });
}

QString BRVMovieView::draggedImagePath() const {
  const QString path = _movieURL.toLocalFile();
  return shownOnlyFiles().draggedImages.contains(path) ? path : QString();
}

BRVMovieView::FileTransfer::FileTransfer() {
  ++shownOnlyFiles().transfers;
}

BRVMovieView::FileTransfer::~FileTransfer() {
  ShownOnlyFiles &files = shownOnlyFiles();
  if (--files.transfers > 0) {
    return;
  }
  const QStringList pending = std::exchange(files.pending, {});
  for (const QString &path : pending) {
    letGoOfFile(path);
  }
}

bool BRVMovieView::anyViewShows(const QString &path) {
  return std::any_of(shownOnlyFiles().views.begin(), shownOnlyFiles().views.end(),
                     [&path](const BRVMovieView *view) { return view->_movieURL.toLocalFile() == path; });
}

void BRVMovieView::letGoOfFile(const QString &path) {
  ShownOnlyFiles &files = shownOnlyFiles();
  const bool draggedImage = files.draggedImages.contains(path);
  if (path.isEmpty() || (!draggedImage && !JQMovieFileHelper::fileIsInTemporaryFolderWithPath(path))) {
    return;
  }
  if (files.transfers > 0) {
    if (!files.pending.contains(path)) {
      files.pending.append(path);
    }
    return;
  }
  if (anyViewShows(path)) {
    return; // the last view to let go of it removes it
  }
  if (draggedImage) {
    files.draggedImages.remove(path);
    QFile::remove(path);
  } else {
    JQMovieFileHelper::removeTemporaryFileAtPath(path);
  }
}
