/*
 * Runs the watermark editing sheet by tying the form's controls to a WatermarkModel in both
 * directions. User input goes from a control into a model setter, and the model's settings
 * notification comes back through updateControlsFromModel(), which silences the controls it sets
 * so that nothing echoes. A new image arrives from the open panel or from a drop; both paths
 * decode it, hand it to the model to store and then reload the thumbnail from the model. The view
 * must be loaded before an image is picked or dropped, because both paths end at the thumbnail.
 */
#include "workspace/WatermarkEditorViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Presenter.h"
#include "workspace/WatermarkModel.h"

#include "ui_WatermarkEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSlider>

namespace {

// A QPointer turns null when the controller is deleted, so viewController() then builds a new one
// instead of returning a dangling pointer.
QPointer<WatermarkEditorViewController> g_viewController;

const QString kFileURLType = QStringLiteral("text/uri-list");
const QString kPNGType = QStringLiteral("image/png");
const QString kTIFFType = QStringLiteral("image/tiff");

} // namespace

WatermarkEditorViewController *WatermarkEditorViewController::viewController() {
  if (!g_viewController) {
    g_viewController = new WatermarkEditorViewController(QStringLiteral("WatermarkEditor"), qApp);
    // Gone when the event loop ends, before the application object: its sheet window and view are
    // widgets, and taking them apart once the application's destructor has run crashed every quit
    // after the editor had been opened.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { delete g_viewController.data(); });
  }
  return g_viewController;
}

// Replaces the shared controller without deleting the earlier one. After a null is passed, the
// next viewController() call creates a fresh editor.
void WatermarkEditorViewController::setViewController(WatermarkEditorViewController *controller) {
  g_viewController = controller;
}

// A null `model` selects the shared one. The model is borrowed: this class never deletes it, so it
// has to outlive the controller.
WatermarkEditorViewController::WatermarkEditorViewController(const QString &nibName, QObject *parent,
                                                             WatermarkModel *model)
    : ViewController(nibName, parent), _model(model ? model : WatermarkModel::sharedWatermarkModel()) {}

WatermarkEditorViewController::~WatermarkEditorViewController() {
  if (_form) {
    // The thumbnail was given this object as its drop delegate, so the link is cut before the
    // object goes. If the view was never loaded there is no form and nothing to unhook.
    _form->watermarkThumbnail->setDropDelegate(nullptr);
  }
  if (_sheetWindow) {
    // The view belongs to this controller, not to the window it was shown in.
    if (QWidget *content = _sheetWindow->contentView(); content && content == view()) {
      // A Qt parent deletes its children, so the view is detached first; otherwise deleting the
      // window below would take the view along.
      content->setParent(nullptr);
    }
    delete _sheetWindow.data();
  }
}

void WatermarkEditorViewController::loadView() {
  auto *view = new QWidget;
  // The form only points to widgets that `view` owns. Once it is set up, the outlet accessors have
  // something to return.
  _form = std::make_unique<Ui::WatermarkEditor>();
  _form->setupUi(view);
  setView(view);
}

void WatermarkEditorViewController::viewDidLoad() {
  DropDelegateImageView *thumbnail = _form->watermarkThumbnail;
  thumbnail->setImage(_model->currentWatermarkImage());
  thumbnail->setDropDelegate(this);
  thumbnail->registerForDraggedTypes({kFileURLType, kPNGType, kTIFFType});

  const qint64 location = _model->watermarkLocation();
  // The list order is the numbering of WatermarkLocation: a location of 2 checks the bottom left
  // button. pickLocation() builds the same list and saves the index, so the two must stay in step.
  const QList<QAbstractButton *> radios = {topLeftRadioButton(), topRightRadioButton(),
                                           bottomLeftRadioButton(), bottomRightRadioButton()};
  for (qsizetype i = 0; i < radios.size(); ++i) {
    radios[i]->setChecked(location == i);
    QObject::connect(radios[i], &QAbstractButton::clicked, this,
                     [this, button = radios[i]] { pickLocation(button); });
  }

  // Fills these controls before their signals are connected, so opening the editor writes nothing
  // back to the model.
  updateControlsFromModel();
  QObject::connect(showWatermarkCheckBox(), &QCheckBox::toggled, this,
                   [this](bool on) { _model->setShowWatermark(on); });
  QObject::connect(opacitySlider(), &QSlider::valueChanged, this,
                   [this](int value) { _model->setWatermarkOpacityPercent(float(value)); });
  QObject::connect(sizeSlider(), &QSlider::valueChanged, this,
                   [this](int value) { _model->setWatermarkVerticalScalePercent(double(value)); });
  QObject::connect(chooseImageButton(), &QAbstractButton::clicked, this, [this] { showImagePicker(this); });
  QObject::connect(doneButton(), &QAbstractButton::clicked, this, [this] { dismissSheet(); });
  // The controls follow the model, whoever changes it.
  _settingsObserver = NotificationCenter::defaultCenter()->addScopedObserver(
      this, WatermarkSettingsChangedNotification, {},
      [this](const Notification &) { updateControlsFromModel(); }, NotificationDelivery::Main);
}

void WatermarkEditorViewController::updateControlsFromModel() {
  // The blockers hold until the function returns. Without them, setting a slider would emit
  // valueChanged and write the rounded number back: an opacity of 33.4 is shown as 33 and would
  // then be stored as 33.
  const QSignalBlocker check(showWatermarkCheckBox());
  const QSignalBlocker opacity(opacitySlider());
  const QSignalBlocker size(sizeSlider());
  showWatermarkCheckBox()->setChecked(_model->showWatermark());
  opacitySlider()->setValue(qRound(_model->watermarkOpacityPercent()));
  sizeSlider()->setValue(qRound(_model->watermarkVerticalScalePercent()));
}

// Like the accessors below, returns null until loadView() has created the form.
DropDelegateImageView *WatermarkEditorViewController::watermarkThumbnail() const {
  return _form ? _form->watermarkThumbnail : nullptr;
}
QAbstractButton *WatermarkEditorViewController::topLeftRadioButton() const {
  return _form ? _form->topLeftRadioButton : nullptr;
}
QAbstractButton *WatermarkEditorViewController::topRightRadioButton() const {
  return _form ? _form->topRightRadioButton : nullptr;
}
QAbstractButton *WatermarkEditorViewController::bottomLeftRadioButton() const {
  return _form ? _form->bottomLeftRadioButton : nullptr;
}
QAbstractButton *WatermarkEditorViewController::bottomRightRadioButton() const {
  return _form ? _form->bottomRightRadioButton : nullptr;
}
QCheckBox *WatermarkEditorViewController::showWatermarkCheckBox() const {
  return _form ? _form->showWatermarkCheckBox : nullptr;
}
QSlider *WatermarkEditorViewController::opacitySlider() const {
  return _form ? _form->opacitySlider : nullptr;
}
QSlider *WatermarkEditorViewController::sizeSlider() const {
  return _form ? _form->sizeSlider : nullptr;
}
QAbstractButton *WatermarkEditorViewController::chooseImageButton() const {
  return _form ? _form->chooseImageButton : nullptr;
}
QAbstractButton *WatermarkEditorViewController::doneButton() const {
  return _form ? _form->doneButton : nullptr;
}

QStringList WatermarkEditorViewController::readableImageTypes() {
  QStringList types;
  // The list depends on the Qt image plug-ins present at run time, so the open panel offers the
  // formats that the reader supports on this machine.
  for (const QByteArray &format : QImageReader::supportedImageFormats()) {
    types.append(QString::fromLatin1(format).toLower());
  }
  return types;
}

void WatermarkEditorViewController::presentAsSheetOfWindow(AppWindow *window) {
  if (!window) {
    return;
  }
  QWidget *content = view();
  // The window is built for the first presentation and reused afterwards; dismissSheet() ends the
  // sheet but does not delete the window.
  if (!_sheetWindow) {
    _sheetWindow = new AppWindow;
    _sheetWindow->setTitle(localizedString(QStringLiteral("Watermark")));
    _sheetWindow->setContentView(content);
  }
  window->beginSheet(_sheetWindow);
}

void WatermarkEditorViewController::dismissSheet() {
  // Only a window attached as a sheet has a parent that can end it, so a call before the first
  // presentation does nothing.
  if (_sheetWindow && _sheetWindow->sheetParent()) {
    _sheetWindow->sheetParent()->endSheet(_sheetWindow, ModalResponse(1));
  }
}

void WatermarkEditorViewController::pickLocation(QObject *sender) {
  const QList<QAbstractButton *> radios = {topLeftRadioButton(), topRightRadioButton(),
                                           bottomLeftRadioButton(), bottomRightRadioButton()};
  for (qsizetype i = 0; i < radios.size(); ++i) {
    // The index is the location: the top right button is at 1, so 1 is stored. A sender that is
    // none of the four changes nothing.
    if (sender == radios[i]) {
      _model->setWatermarkLocation(i);
      return;
    }
  }
}

void WatermarkEditorViewController::showImagePicker(QObject *) {
  PanelRequest request;
  request.kind = PanelRequest::Kind::Open;
  request.canChooseFiles = true;
  request.canChooseDirectories = false;
  request.allowsMultipleSelection = false;
  request.allowedFileTypes = readableImageTypes();
  // The cast gives null when the view's top-level widget is not an AppWindow.
  request.sheetWindow = qobject_cast<AppWindow *>(view()->window());
  // The answer may come after the editor has been deleted, so the callback holds a guarded pointer
  // and tests it before anything else.
  QPointer<WatermarkEditorViewController> weakSelf(this);
  Presenter::current()->beginPanelSheet(request, [weakSelf](const PanelAnswer &answer) {
    if (!weakSelf || answer.response != ModalResponseOK || answer.urls.isEmpty()) {
      return;
    }
    const QString path = answer.urls.first().toLocalFile();
    const QImage image = WatermarkModel::readImage(path);
    // A null image is never passed on to be stored. Both failures lead to the same alert, whose
    // text covers either cause.
    if (image.isNull() || !weakSelf->_model->storeWatermarkImage(image)) {
      weakSelf->showStoreFailure(path);
    }
    // Runs after a failure too: the model replaces its image only once the file is written, so the
    // thumbnail then shows the earlier watermark.
    weakSelf->watermarkThumbnail()->setImage(weakSelf->_model->currentWatermarkImage());
  });
}

void WatermarkEditorViewController::showStoreFailure(const QString &path) {
  AlertRequest alert;
  alert.messageText = localizedString(QStringLiteral("The image could not be used as the watermark."));
  alert.informativeText = Format::string(
      localizedString(QStringLiteral("\"%@\" is not an image that can be read, or the watermark could "
                                     "not be saved in the library folder.")),
      {QFileInfo(path).fileName()});
  alert.buttonTitles = {localizedString(QStringLiteral("OK"))};
  alert.sheetWindow = qobject_cast<AppWindow *>(view()->window());
  Presenter::current()->beginAlertSheet(alert, [](const AlertAnswer &) {});
}

QList<QUrl> WatermarkEditorViewController::imageFileURLs(const QMimeData *data) {
  QList<QUrl> urls;
  if (!data || !data->hasUrls()) {
    return urls;
  }
  for (const QUrl &url : data->urls()) {
    // Only files on this machine, judged by their content rather than their name.
    if (url.isLocalFile() && !QImageReader::imageFormat(url.toLocalFile()).isEmpty()) {
      urls.append(url);
    }
  }
  return urls;
}

Qt::DropAction WatermarkEditorViewController::draggingEntered(const DraggingInfo &info) {
  const QMimeData *data = info.draggingPasteboard;
  if (!data || data->formats().isEmpty()) {
    return Qt::IgnoreAction;
  }
  // The drop takes a copy, so a source that permits only a move or a link is refused.
  if (!(info.draggingSourceOperationMask & Qt::CopyAction)) {
    return Qt::IgnoreAction;
  }
  // Raw image bytes are accepted by their declared type alone and decoded at the drop, whereas
  // dragged files have their content examined already here.
  if (data->hasFormat(kPNGType) || data->hasFormat(kTIFFType)) {
    return Qt::CopyAction;
  }
  return imageFileURLs(data).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

bool WatermarkEditorViewController::performDragOperation(const DraggingInfo &info) {
  const QMimeData *data = info.draggingPasteboard;
  bool success = false;
  const QList<QUrl> urls = imageFileURLs(data);
  // Files win over raw bytes, and only the first is used: dropping a.png and b.png together stores
  // a.png.
  if (!urls.isEmpty()) {
    const QImage image = WatermarkModel::readImage(urls.first().toLocalFile());
    success = !image.isNull() && _model->storeWatermarkImage(image);
  } else if (data) {
    // PNG is preferred when both types are offered. If neither is there, data() returns an empty
    // array, which decodes to a null image and ends as a failure.
    const QByteArray bytes = data->hasFormat(kPNGType) ? data->data(kPNGType) : data->data(kTIFFType);
    const QImage image = WatermarkModel::readImageData(bytes);
    success = !image.isNull() && _model->storeWatermarkImage(image);
  }
  // Shows what the model holds now, which after a failed drop is still the earlier image. Failure
  // is told through the return value, without the alert used for the open panel.
  watermarkThumbnail()->setImage(_model->currentWatermarkImage());
  return success;
}
