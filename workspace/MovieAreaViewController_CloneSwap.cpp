// Copy Video B to A, Copy Video A to B and Swap Videos: a pane's whole analysis (video, playhead,
// zoom, scroll and drawings) moved into the other pane.
//
// The files are opened off the main thread first; the panes then change in one turn of the event
// loop. A file that can no longer be played changes nothing: a clone leaves its target as it was
// (no zoom, scroll or drawing copies over the old video, no forced values left for a later load),
// and a swap leaves both panes as they were, so that no drawing ever lands over another video.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/AppWindow.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/window/MainWindowController.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVShapeLayerAngle.h"
#include "workspace/BRVShapeLayerScribble.h"
#include "workspace/BRVShapeLayerShapes.h"

#include <algorithm>
#include <climits>

namespace {

QUrl shownURL(const BRVMoviePlayerViewController *pane) {
  return pane && pane->movieView()->hasContent() ? pane->movieView()->movieURL() : QUrl();
}

MainWindowController *mainWindowControllerOf(const QWidget *view) {
  auto *window = view ? qobject_cast<AppWindow *>(view->window()) : nullptr;
  return window ? qobject_cast<MainWindowController *>(window->windowController()) : nullptr;
}

// The drawing kinds a clone copies; any other layer on the canvas stays behind.
BRVShapeLayerPtr copyOfDrawing(const LayerPtr &layer) {
  auto *shape = dynamic_cast<BRVShapeLayer *>(layer.get());
  if (dynamic_cast<BRVShapeLayerLine *>(shape) || dynamic_cast<BRVShapeLayerAngle *>(shape) ||
      dynamic_cast<BRVShapeLayerRectangle *>(shape) || dynamic_cast<BRVShapeLayerOval *>(shape) ||
      dynamic_cast<BRVShapeLayerScribble *>(shape)) {
    // The copy keeps what the drawing was made with (its points, the number of points set so far,
    // the degree-label choice), so it looks exactly like the original.
    return shape->copyWithZone();
  }
  return nullptr;
}

// Start and end point are the same whole movie pixel: the drawing is a dot.
bool isDot(const BRVShapeLayer &shape) {
  const QPointF s = shape.startPoint();
  const QPointF e = shape.endPoint();
  return BRVShapeLayer::roundCoordinate(s.x()) == BRVShapeLayer::roundCoordinate(e.x()) &&
         BRVShapeLayer::roundCoordinate(s.y()) == BRVShapeLayer::roundCoordinate(e.y());
}

// Where a pane's analysis stands: its playhead as a fraction, zoom level and scroll origin. A pane whose
// movie is still on its way (Swap pressed again before the last swap's movies were ready) has not
// applied them yet: it stands where its load will put it, not at the start of an unready player.
struct PanePlace {
  double progress = 0;
  qint64 zoom = 0;
  QPointF scroll;
};

PanePlace placeOf(const BRVMoviePlayerViewController &pane) {
  const BRVMovieView *movieView = pane.movieView();
  PanePlace place;
  place.progress = pane.playheadProgress();
  if (pane.forcedZoomIndex() != LLONG_MAX) {
    place.zoom = pane.forcedZoomIndex();
    place.scroll = pane.forcedScrollOffset();
  } else {
    place.zoom = movieView->zoomLevelIndex();
    place.scroll = movieView->scrollLayer()->visibleRect().topLeft();
  }
  return place;
}

void copyDrawings(const Layer &sourceCanvas, Layer &targetCanvas, MainWindowController *stack) {
  for (const LayerPtr &layer : sourceCanvas.sublayers()) {
    const BRVShapeLayerPtr copy = copyOfDrawing(layer);
    if (!copy) {
      continue;
    }
    const auto &source = static_cast<const BRVShapeLayer &>(*layer);
    copy->setDrawArrow(source.drawArrow());
    if (stack) {
      copy->setName(stack->getLayerNameAndAddLayerToStack());
    }
    copy->setMovieSize(source.movieSize());
    copy->setLayerRotationAngle(source.layerRotationAngle());
    copy->setLayerFlippedHorizontal(source.layerFlippedHorizontal());
    copy->setLayerFlippedVertical(source.layerFlippedVertical());
    copy->setTransform(source.transform());
    copy->setStartPoint(source.startPoint());
    copy->setMidPoint(source.midPoint());
    copy->setEndPoint(source.endPoint());
    copy->setDisplayAngle(source.displayAngle());
    copy->setBounds(source.bounds());
    copy->setAnchorPoint(source.anchorPoint());
    copy->setPosition(source.position());
    copy->setNeedsDisplayOnBoundsChange(true);
    copy->setLineWidth(source.lineWidth());
    copy->setStrokeColor(source.strokeColor());
    copy->setLineJoin(Qt::RoundJoin);
    copy->setLineCap(Qt::RoundCap);
    if (isDot(source)) {
      copy->setDotRadius(source.dotRadius());
      copy->setFillColor(source.strokeColor());
    }
    copy->setShadowColor(source.shadowColor());
    copy->setShadowOffset(QPointF(1.0, -1.0));
    copy->setShadowRadius(1.0);
    copy->setShadowOpacity(1.0F);
    targetCanvas.insertSublayer(copy, static_cast<int>(targetCanvas.sublayers().size()));
    copy->setNeedsDisplay();
  }
  targetCanvas.setNeedsDisplay();
}

} // namespace

void MovieAreaViewController::openFilesThen(const QList<QUrl> &urls,
                                            std::function<void(const QList<OpenedFile> &)> done) {
  ++_paneTransfers;
  QPointer<MovieAreaViewController> self(this);
  Dispatch::globalAsync(QualityOfService::UserInitiated, [self, urls, done = std::move(done)]() mutable {
    QList<OpenedFile> files;
    for (const QUrl &url : urls) {
      OpenedFile file;
      file.url = url;
      file.asset = Zembrix::assetConvertingImagesAtURL(url);
      file.playable = file.asset && file.asset->isPlayable();
      files << file;
    }
    Dispatch::mainAsync([self, files, done = std::move(done)] {
      if (!self) {
        return;
      }
      --self->_paneTransfers;
      done(files);
    });
  });
}

void MovieAreaViewController::cloneBtoA(const ActionSender &) {
  clonePane(true);
}

void MovieAreaViewController::cloneAtoB(const ActionSender &) {
  clonePane(false);
}

void MovieAreaViewController::clonePane(bool fromLeft) {
  const QUrl url = shownURL(fromLeft ? _moviePlayerLeft : _moviePlayerRight);
  if (url.isEmpty()) {
    return;
  }
  QPointer<MovieAreaViewController> self(this);
  openFilesThen({url}, [self, fromLeft](const QList<OpenedFile> &files) {
    if (self) {
      self->finishClone(fromLeft, files.first());
    }
  });
}

void MovieAreaViewController::finishClone(bool fromLeft, const OpenedFile &file) {
  BRVMoviePlayerViewController *source = fromLeft ? _moviePlayerLeft : _moviePlayerRight;
  BRVMoviePlayerViewController *target = fromLeft ? _moviePlayerRight : _moviePlayerLeft;
  // The source showing something else by now: the copy asked for is no longer there to make.
  if (!source || !target || shownURL(source) != file.url) {
    return;
  }
  BRVMovieView *from = source->movieView();
  keepTransientVideos();
  BRVCDVideo *video = source->videoMO();
  const PanePlace place = placeOf(*source);
  // An unplayable file is logged by the view and leaves the target as it was; no alert.
  if (target->movieView()->loadOpenedAsset(file.url, file.asset, file.playable, true) != 0) {
    return;
  }
  finishLoad(target, video, place.progress);
  target->setZoomLevelIndex(place.zoom, true);
  target->setScrollOffset(place.scroll, true);
  copyDrawings(*from->drawingCanvasLayer(), *target->movieView()->drawingCanvasLayer(),
               mainWindowControllerOf(isViewLoaded() ? view() : nullptr));
  releaseUnusedTransientVideos();
}

void MovieAreaViewController::swapVideoPanes(const ActionSender &) {
  const QUrl leftURL = shownURL(_moviePlayerLeft);
  const QUrl rightURL = shownURL(_moviePlayerRight);
  QList<QUrl> urls;
  for (const QUrl &url : {leftURL, rightURL}) {
    if (!url.isEmpty()) {
      urls << url;
    }
  }
  if (urls.isEmpty()) {
    return;
  }
  QPointer<MovieAreaViewController> self(this);
  openFilesThen(urls, [self, leftURL, rightURL](const QList<OpenedFile> &files) {
    if (self) {
      self->finishSwap(leftURL, rightURL, files);
    }
  });
}

void MovieAreaViewController::finishSwap(const QUrl &leftURL, const QUrl &rightURL,
                                         const QList<OpenedFile> &files) {
  if (!_moviePlayerLeft || !_moviePlayerRight) {
    return;
  }
  // Either pane showing something else by now: that swap is not this one any more.
  if (shownURL(_moviePlayerLeft) != leftURL || shownURL(_moviePlayerRight) != rightURL) {
    return;
  }
  for (const OpenedFile &file : files) {
    if (!file.playable) {
      BRVExtensions::logStringToFile(
          QStringLiteral("ERROR: The videos were not swapped: %@ cannot be played."), {file.url.toString()});
      return;
    }
  }
  keepTransientVideos();

  struct Side {
    QUrl url;
    AssetPtr asset;
    BRVCDVideo *video = nullptr;
    double progress = 0.0;
    qint64 zoom = 0;
    QPointF scroll;
    std::vector<LayerPtr> drawings;
  };
  const auto read = [&files](BRVMoviePlayerViewController *pane, const QUrl &url) {
    Side side;
    BRVMovieView *movieView = pane->movieView();
    const PanePlace place = placeOf(*pane);
    side.zoom = place.zoom;
    side.scroll = place.scroll;
    if (url.isEmpty()) {
      return side;
    }
    side.url = url;
    side.asset =
        std::find_if(files.begin(), files.end(), [&url](const OpenedFile &f) { return f.url == url; })->asset;
    side.video = pane->videoMO();
    side.progress = place.progress;
    side.drawings = movieView->drawingCanvasLayer()->sublayers();
    return side;
  };
  const Side left = read(_moviePlayerLeft, leftURL);
  const Side right = read(_moviePlayerRight, rightURL);
  // The drawings leave their canvases before anything is cleared or loaded, so their names stay on
  // the drawing stack (Undo reaches them in their new pane).
  for (const Side *side : {&left, &right}) {
    for (const LayerPtr &drawing : side->drawings) {
      drawing->removeFromSuperlayer();
    }
  }

  const auto receive = [this](BRVMoviePlayerViewController *pane, bool leftPane, const Side &from) {
    BRVMovieView *movieView = pane->movieView();
    if (from.url.isEmpty()) {
      movieView->clearMovie();
      // The video now shows in the other pane only: this one no longer refers to it.
      pane->setVideoMO(nullptr);
      movieView->setVideoMO(nullptr);
      pane->updateVideoMarkers();
      sendFlipMenuItemStatus(leftPane);
      return;
    }
    if (movieView->loadOpenedAsset(from.url, from.asset, true, false) != 0) {
      return;
    }
    finishLoad(pane, from.video, from.progress);
    const LayerPtr canvas = movieView->drawingCanvasLayer();
    for (const LayerPtr &drawing : from.drawings) {
      canvas->addSublayer(drawing);
      drawing->setBounds(canvas->bounds());
      drawing->setPosition(canvas->position());
      drawing->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
    }
    canvas->setNeedsDisplay();
    pane->movieDidLoadIntoPlayer(Notification());
    pane->setZoomLevelIndex(from.zoom, true);
    pane->setScrollOffset(from.scroll, true);
  };
  // A file that exists only to be shown (a dragged image) is let go of by one pane before the other
  // takes it: it stays until both have their new movies.
  const BRVMovieView::FileTransfer transfer;
  receive(_moviePlayerRight, false, left);
  receive(_moviePlayerLeft, true, right);
  releaseUnusedTransientVideos();
}

void MovieAreaViewController::keepTransientVideos() {
  for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
    if (pane) {
      if (std::unique_ptr<BRVCDVideo> video = pane->movieView()->takeTransientVideo()) {
        _transientVideos.push_back(std::move(video));
      }
    }
  }
}

void MovieAreaViewController::releaseUnusedTransientVideos() {
  const auto shown = [this](const BRVCDVideo *video) {
    for (BRVMoviePlayerViewController *pane : {_moviePlayerLeft.data(), _moviePlayerRight.data()}) {
      if (pane && (pane->videoMO() == video || pane->movieView()->videoMO() == video)) {
        return true;
      }
    }
    return false;
  };
  std::erase_if(_transientVideos,
                [&shown](const std::unique_ptr<BRVCDVideo> &video) { return !shown(video.get()); });
}
