/*
 * Fills one image layer with the poster of the current video and turns a button press into
 * notifications that close the preview and load that video. loadView() builds the form, then
 * awakeFromNib() dims and connects its buttons and hangs the layer in the host. Setting a video
 * asks for the view first, so that the layer can exist before it is filled. Both buttons end in
 * loadMovie(), which differs only by pane.
 */
#include "library/BRVPopUpViewController.h"

#include "library/BRVSourceList.h"
#include "library/LibraryNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/LayerTransaction.h"
#include "platform/ui/Application.h"
#include "shell/model/BRVCDVideo.h"

#include "ui_BRVPopupView.h"

#include <QGraphicsOpacityEffect>
#include <QImageReader>

BRVPopUpViewController::BRVPopUpViewController(const QString &nibName, QObject *parent)
    : ViewController(nibName, parent) {}

// Defined here because the header only forward-declares the form class, and unique_ptr needs the
// complete type to delete it.
BRVPopUpViewController::~BRVPopUpViewController() = default;

LayerHostWidget *BRVPopUpViewController::thumbnailHostingView() const {
  return _form ? _form->thumbnailHostingView : nullptr;
}

QPushButton *BRVPopUpViewController::leftButton() const {
  return _form ? _form->leftButton : nullptr;
}

QPushButton *BRVPopUpViewController::rightButton() const {
  return _form ? _form->rightButton : nullptr;
}

void BRVPopUpViewController::loadView() {
  auto *view = new QWidget;
  _form = std::make_unique<Ui::BRVPopupView>();
  _form->setupUi(view);
  view->setAttribute(Qt::WA_TranslucentBackground);
  view->resize(view->minimumSize());
  setView(view);
}

void BRVPopUpViewController::awakeFromNib() {
  for (QPushButton *button : {leftButton(), rightButton()}) {
    // One effect per button, since a Qt graphics effect can belong to only one widget at a time.
    auto *effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(0.7);
    button->setGraphicsEffect(effect);
  }
  QObject::connect(leftButton(), &QPushButton::clicked, this, [this] { loadMovieIntoLeftPlayer(); });
  QObject::connect(rightButton(), &QPushButton::clicked, this, [this] { loadMovieIntoRightPlayer(); });

  LayerHostWidget *host = thumbnailHostingView();
  auto root = Layer::make();
  host->setLayer(root);
  host->setWantsLayer(true);
  host->layoutAndDisplayIfNeeded();
  const QRectF bounds(QPointF(0, 0), QSizeF(host->size()));
  _imageLayer = Layer::make();
  _imageLayer->setBounds(bounds);
  // Anchored and placed at the middle, so the turn set in videoObjectDidChange() keeps the poster
  // centred: a 160 by 90 host puts it at (80, 45).
  _imageLayer->setAnchorPoint(QPointF(0.5, 0.5));
  _imageLayer->setPosition(bounds.center());
  // The poster fills the area, keeping its proportions, cut at the edges.
  _imageLayer->setContentsGravity(ContentsGravity::ResizeAspectFill);
  _imageLayer->setMasksToBounds(true);
  root->setMasksToBounds(true);
  root->addSublayer(_imageLayer);
}

void BRVPopUpViewController::setVideoObject(BRVCDVideo *video) {
  // The same video again too: it may have been turned, or given a new poster, since it was shown.
  _videoObject = video;
  videoObjectDidChange();
}

void BRVPopUpViewController::videoObjectDidChange() {
  view();
  if (!_imageLayer) {
    return;
  }
  // Stays null without a video, a path or a readable file, and setting it then clears the previous
  // poster.
  QImage poster;
  if (_videoObject) {
    const QString path = _videoObject->fullPathToPosterFrame();
    if (!path.isEmpty()) {
      QImageReader reader(path);
      // The file's own orientation mark is ignored, as the layer transform below does the turning.
      reader.setAutoTransform(false);
      poster = reader.read();
    }
  }
  _imageLayer->setContents(poster);
  // Turned and mirrored like the video in a pane, without animation.
  LayerTransaction::Scope transaction(0.0, true);
  _imageLayer->setTransform(_videoObject ? _videoObject->layerTransform() : QMatrix4x4());
}

void BRVPopUpViewController::loadMovieIntoLeftPlayer(const ActionSender &) {
  loadMovie(true);
}

void BRVPopUpViewController::loadMovieIntoRightPlayer(const ActionSender &) {
  loadMovie(false);
}

void BRVPopUpViewController::loadMovie(bool leftPane) {
  // Guarded copy: handlers of the action and notification below may change the shown video or
  // delete this one, hence the second test before loading.
  QPointer<BRVCDVideo> video = _videoObject;
  if (Application *app = Application::shared()) {
    app->sendAction(QStringLiteral("deselectSearchField:"));
  }
  NotificationCenter *center = NotificationCenter::defaultCenter();
  // The bubble goes away first, then the pane loads (the list's own loads post these the other way).
  center->post(LibraryViewEscapePressedNotification);
  if (video) {
    BRVSourceList::postLoadNotification(video, leftPane);
  }
}
