#pragma once

// The content of the library's hover preview: the video's poster, turned and mirrored as the panes
// show the video, over two buttons that load it into the left pane (Video B) or the right pane
// (Video A). Layout "BRVPopupView".

#include "platform/layers/Layer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ViewController.h"
#include "shell/model/BRVCDVideo.h"

#include <QPointer>

#include <memory>

class LayerHostWidget;
class QPushButton;

namespace Ui {
class BRVPopupView;
}

class BRVPopUpViewController : public ViewController {
  Q_OBJECT
public:
  explicit BRVPopUpViewController(const QString &nibName = QStringLiteral("BRVPopupView"),
                                  QObject *parent = nullptr);
  ~BRVPopUpViewController() override;

  LayerHostWidget *thumbnailHostingView() const;
  QPushButton *leftButton() const;
  QPushButton *rightButton() const;

  // The video shown; every change loads its poster (no picture when the file cannot be read).
  BRVCDVideo *videoObject() const { return _videoObject; }
  void setVideoObject(BRVCDVideo *video);
  LayerPtr imageLayer() const { return _imageLayer; }
  void setImageLayer(const LayerPtr &layer) { _imageLayer = layer; }

  // The buttons' actions: the preview goes away, then the video goes to the pane.
  void loadMovieIntoLeftPlayer(const ActionSender &sender = {});
  void loadMovieIntoRightPlayer(const ActionSender &sender = {});

protected:
  void loadView() override;
  void awakeFromNib() override;

private:
  void videoObjectDidChange();
  void loadMovie(bool leftPane);

  std::unique_ptr<Ui::BRVPopupView> _form;
  QPointer<BRVCDVideo> _videoObject;
  LayerPtr _imageLayer;
};
