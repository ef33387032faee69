#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ViewController.h"
#include "workspace/DropDelegateImageView.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class QAbstractButton;
class QCheckBox;
class QSlider;
class WatermarkModel;

namespace Ui {
class WatermarkEditor;
}

// The watermark editor, shown as a sheet on the main window: the image (chosen in an open panel or
// dropped onto the thumbnail), the corner, the switch, the opacity and the size. Every choice goes
// straight into the shared model, which persists it and tells the panes. One editor for the process.
class WatermarkEditorViewController : public ViewController, public DraggingDestination {
  Q_OBJECT
public:
  static WatermarkEditorViewController *viewController();
  static void setViewController(WatermarkEditorViewController *controller);

  explicit WatermarkEditorViewController(const QString &nibName = QStringLiteral("WatermarkEditor"),
                                         QObject *parent = nullptr, WatermarkModel *model = nullptr);
  ~WatermarkEditorViewController() override;

  WatermarkModel *model() const { return _model; }

  // Outlets (valid once the view is loaded).
  DropDelegateImageView *watermarkThumbnail() const;
  QAbstractButton *topLeftRadioButton() const;
  QAbstractButton *topRightRadioButton() const;
  QAbstractButton *bottomLeftRadioButton() const;
  QAbstractButton *bottomRightRadioButton() const;
  QCheckBox *showWatermarkCheckBox() const;
  QSlider *opacitySlider() const;
  QSlider *sizeSlider() const;
  QAbstractButton *chooseImageButton() const;
  QAbstractButton *doneButton() const;

  // The file name extensions of the images that can be read, for the open panel.
  static QStringList readableImageTypes();

  // Shows the editor attached to `window` until its Done button ends it.
  void presentAsSheetOfWindow(AppWindow *window);
  void dismissSheet();
  AppWindow *sheetWindow() const { return _sheetWindow; }

  // Actions.
  void pickLocation(QObject *sender);
  void showImagePicker(QObject *sender);

  // Dragging destination of the thumbnail.
  Qt::DropAction draggingEntered(const DraggingInfo &info) override;
  bool prepareForDragOperation(const DraggingInfo &) override { return true; }
  bool performDragOperation(const DraggingInfo &info) override;

protected:
  void loadView() override;
  void viewDidLoad() override;

private:
  // The dragged local files whose content is an image, in their order.
  static QList<QUrl> imageFileURLs(const QMimeData *data);
  void showStoreFailure(const QString &path);
  void updateControlsFromModel();

  WatermarkModel *_model;
  std::unique_ptr<Ui::WatermarkEditor> _form;
  QPointer<AppWindow> _sheetWindow;
  ScopedObserver _settingsObserver;
};
