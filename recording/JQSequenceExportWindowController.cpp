/*
 * Runs the sheet that turns one or two videos into a single sequence picture and saves or e-mails
 * it. The caller sets overlays and rectangles first, then asks for the thumbnails, which builds
 * the exporter from those values. Saving and e-mailing share one path: the checked videos go to
 * the exporter, and its answer comes back on the main thread and continues with the file or the
 * message. _exporting blocks a second export while one runs, and _finished makes late answers and
 * repeated endings do nothing.
 */
#include "recording/JQSequenceExportWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/SavePanel.h"
#include "recording/ExportSupport.h"
#include "shell/model/BRVCDVideo.h"

#include "ui_JQSequenceExportWindowController.h"

#include <QButtonGroup>
#include <QPixmap>

namespace {

// The exporter files each video with its overlay and rectangles under these keys, so all calls for
// one video must use the same key.
const QString kVideoAKey = QStringLiteral("VideoA");
const QString kVideoBKey = QStringLiteral("VideoB");

// Fits the image into the label's minimum size without distortion: 1920x1080 in a 160x120 label
// becomes 160x90. A null image clears the label, so no earlier preview stays behind.
void showPreview(QLabel *view, const QImage &image) {
  if (image.isNull()) {
    view->clear();
    return;
  }
  view->setPixmap(
      QPixmap::fromImage(image.scaled(view->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace

JQSequenceExportWindowController::JQSequenceExportWindowController(BRVCDVideo *videoA, BRVCDVideo *videoB,
                                                                   QObject *parent)
    : WindowController(QStringLiteral("JQSequenceExportWindowController"), parent), _videoA(videoA),
      _videoB(videoB) {
  registerAction(QStringLiteral("cancel:"), this, &JQSequenceExportWindowController::cancel);
  registerAction(QStringLiteral("saveVideo:"), this, &JQSequenceExportWindowController::saveVideo);
  registerAction(QStringLiteral("emailVideo:"), this, &JQSequenceExportWindowController::emailVideo);
  registerAction(QStringLiteral("toggleCheckbox:"), this, &JQSequenceExportWindowController::toggleCheckbox);
  registerAction(QStringLiteral("toggleRowStyleMatrix:"), this,
                 &JQSequenceExportWindowController::toggleRowStyleMatrix);
  // loadWindow creates _form, and the preview and selection methods use it without a check, so the
  // window is requested before the caller can reach them. The videos are already set by then, as
  // windowDidLoad reads them.
  window();
}

// Defined here because the form's type is complete in this file; the header just forward-declares
// it, and unique_ptr needs the full type to delete it.
JQSequenceExportWindowController::~JQSequenceExportWindowController() = default;

void JQSequenceExportWindowController::loadWindow() {
  auto *sheet = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::JQSequenceExportWindowController>();
  _form->setupUi(content);
  sheet->setContentView(content);
  sheet->setWindowTitle(content->windowTitle());
  auto *group = new QButtonGroup(content);
  // The button ids are the SequenceRowStyle values, the same numbers that selectCellWithTag
  // compares and the user defaults store.
  group->addButton(_form->oneRowCell, static_cast<int>(SequenceRowStyle::oneRow));
  group->addButton(_form->twoRowsCell, static_cast<int>(SequenceRowStyle::twoRows));
  connect(_form->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(_form->saveButton, &QPushButton::clicked, this, [this] { saveVideo(); });
  connect(_form->emailButton, &QPushButton::clicked, this, [this] { emailVideo(); });
  // The clicked signals fire for the user's clicks but not for setChecked, so changes made by code
  // do not come back through these handlers. That matters for the row buttons below: a style
  // forced by validateUIAfterChangingVideoSelection is not saved as the user's choice.
  connect(_form->videoACheckbox, &QCheckBox::clicked, this, [this] { toggleCheckbox(); });
  connect(_form->videoBCheckbox, &QCheckBox::clicked, this, [this] { toggleCheckbox(); });
  connect(group, &QButtonGroup::idClicked, this, [this] { toggleRowStyleMatrix(); });
  setWindow(sheet);
}

void JQSequenceExportWindowController::windowDidLoad() {
  // A missing video leaves its checkbox unchecked and disabled, so the user cannot select it.
  const auto setUp = [](BRVCDVideo *video, QCheckBox *checkbox, QWidget *box) {
    if (!video) {
      checkbox->setEnabled(false);
      checkbox->setChecked(false);
      box->setHidden(true);
    } else {
      checkbox->setChecked(true);
    }
  };
  setUp(videoB(), _form->videoBCheckbox, _form->videoBPreviewBox);
  setUp(videoA(), _form->videoACheckbox, _form->videoAPreviewBox);
  _form->progressView->setHidden(true);
  // Comes last because it derives the buttons and the row choice from the checkboxes set above.
  validateUIAfterChangingVideoSelection();
}

// Starts over with a new exporter and copies the current rectangles and overlays into it. Values
// set on the controller later do not reach that exporter until this runs again.
void JQSequenceExportWindowController::prepareExporter() {
  _exporter = std::make_unique<JQSequenceExporter>();
  populateExporterWithAllAvailableVideos();
  if (videoB()) {
    _exporter->setVisibleRect(_videoBVisibleRect, kVideoBKey);
    _exporter->setBounds(_videoBViewerBounds, kVideoBKey);
  }
  if (videoA()) {
    _exporter->setVisibleRect(_videoAVisibleRect, kVideoAKey);
    _exporter->setBounds(_videoAViewerBounds, kVideoAKey);
  }
  // After the videos: the overlays are turned by their video's rotation and mirror.
  if (videoB() && !_videoBOverlayImage.isNull()) {
    _exporter->setOverlayImage(_videoBOverlayImage, kVideoBKey);
  }
  if (videoA() && !_videoAOverlayImage.isNull()) {
    _exporter->setOverlayImage(_videoAOverlayImage, kVideoAKey);
  }
}

// Previews need both videos whatever the checkboxes say, since the exporter looks a video up by
// its key. B goes in before A, and strips are stacked in the order of adding, so B ends up on top.
void JQSequenceExportWindowController::populateExporterWithAllAvailableVideos() {
  _exporter->removeAllVideos();
  if (videoB()) {
    _exporter->addVideo(videoB(), kVideoBKey);
  }
  if (videoA()) {
    _exporter->addVideo(videoA(), kVideoAKey);
  }
}

// Narrows the exporter to the checked videos just before an export. removeAllVideos leaves
// overlays and rectangles in place, so they need not be set again here.
void JQSequenceExportWindowController::populateExporterWithSelectedVideosOnly() {
  _exporter->removeAllVideos();
  if (videoB() && _form->videoBCheckbox->isChecked()) {
    _exporter->addVideo(videoB(), kVideoBKey);
  }
  if (videoA() && _form->videoACheckbox->isChecked()) {
    _exporter->addVideo(videoA(), kVideoAKey);
  }
}

void JQSequenceExportWindowController::prepareThumbnailsWithVideoATime(const MediaTime &videoATime,
                                                                       const MediaTime &videoBTime) {
  prepareExporter();
  if (videoB()) {
    showPreview(_form->videoBImageView,
                _exporter->generatePreviewThumbnailForVideoWithKey(kVideoBKey, videoBTime));
  }
  if (videoA()) {
    showPreview(_form->videoAImageView,
                _exporter->generatePreviewThumbnailForVideoWithKey(kVideoAKey, videoATime));
  }
}

// A value that matches neither style, such as the 0 of an unset default, leaves the buttons as
// they are.
void JQSequenceExportWindowController::selectCellWithTag(qint32 tag) {
  if (tag == static_cast<qint32>(SequenceRowStyle::oneRow)) {
    _form->oneRowCell->setChecked(true);
  } else if (tag == static_cast<qint32>(SequenceRowStyle::twoRows)) {
    _form->twoRowsCell->setChecked(true);
  }
}

void JQSequenceExportWindowController::validateUIAfterChangingVideoSelection() {
  const bool a = _form->videoACheckbox->isChecked();
  const bool b = _form->videoBCheckbox->isChecked();
  const bool any = a || b;
  _form->saveButton->setEnabled(any && !_exporting);
  _form->emailButton->setEnabled(any && !_exporting);
  // The stored style is put back first, so unchecking one of two videos returns the user's own
  // choice after the forced one below. With nothing checked, the row choice stays as it was.
  if (any) {
    _form->rowSelectionMatrix->setEnabled(true);
    selectCellWithTag(qint32(UserDefaults::standardUserDefaults()->integerForKey(SequenceExportRowStyle)));
  }
  // With two videos the picture already has two rows, one per video, so the choice is shown as two
  // rows and locked. selectedRowStyle then answers one row, because the style it returns applies
  // to each video's own strip.
  if (a && b) {
    selectCellWithTag(static_cast<qint32>(SequenceRowStyle::twoRows));
    _form->rowSelectionMatrix->setEnabled(false);
  }
}

void JQSequenceExportWindowController::toggleCheckbox(const ActionSender &) {
  validateUIAfterChangingVideoSelection();
}

qint32 JQSequenceExportWindowController::selectedRowStyle() const {
  if (!_form->rowSelectionMatrix->isEnabled()) {
    return static_cast<qint32>(SequenceRowStyle::oneRow);
  }
  // No cell chosen yet (the default reads 0): one row.
  return _form->twoRowsCell->isChecked() ? static_cast<qint32>(SequenceRowStyle::twoRows)
                                         : static_cast<qint32>(SequenceRowStyle::oneRow);
}

// Stored at once because the next checkbox click reads the style back from the user defaults.
void JQSequenceExportWindowController::toggleRowStyleMatrix(const ActionSender &) {
  UserDefaults::standardUserDefaults()->setInteger(selectedRowStyle(), SequenceExportRowStyle);
}

void JQSequenceExportWindowController::showExportFailure(const Error &error) {
  QString informative = error.localizedDescription();
  // An export can end without an image and without an error, for example when the strips could not
  // be combined; the default text covers that case.
  if (error.isNull() || informative.isEmpty()) {
    informative = localizedString(QStringLiteral("SequenceErrorMessageDefault"));
  }
  ExportSupport::showFailureAlert(window(), localizedString(QStringLiteral("SequenceErrorTitle")),
                                  informative);
}

// Calls completion on success alone; a failure is shown here and goes no further, so callers
// handle just the image. The exporter answers on the main thread, which lets the handler touch the
// form directly.
void JQSequenceExportWindowController::generateOutputImageWithCompletionHandler(
    std::function<void(const QImage &)> completion) {
  if (!_exporter) {
    prepareExporter();
  }
  // The exporter copies its videos and row style into the run when the export starts, so both must
  // be set before that call.
  populateExporterWithSelectedVideosOnly();
  _exporter->setPreferredRowStyle(selectedRowStyle());
  _exporting = true;
  _form->progressView->setHidden(false);
  _form->saveButton->setEnabled(false);
  _form->emailButton->setEnabled(false);
  QPointer<JQSequenceExportWindowController> self(this);
  _exporter->exportWithCompletionHandler([self, completion](const QImage &image, const Error &error) {
    // An export that ends after the sheet did is dropped.
    if (!self || self->_finished) {
      return;
    }
    // Cleared before the validation below, which would otherwise keep both buttons disabled.
    self->_exporting = false;
    self->_form->progressView->setHidden(true);
    self->validateUIAfterChangingVideoSelection();
    if (image.isNull()) {
      self->showExportFailure(error);
      return;
    }
    completion(image);
  });
}

void JQSequenceExportWindowController::saveVideo(const ActionSender &) {
  // The action is also registered by name, so a disabled button alone does not keep it from
  // running twice.
  if (_exporting || _finished) {
    return;
  }
  QPointer<JQSequenceExportWindowController> self(this);
  generateOutputImageWithCompletionHandler([self](const QImage &image) {
    // Shared ownership lets the panel outlive this function: its own answer handler holds a
    // reference until the user has chosen.
    auto panel = std::make_shared<SavePanel>();
    panel->setCanCreateDirectories(true);
    panel->setNameFieldStringValue(localizedString(QStringLiteral("SequenceFileName")));
    panel->setAllowedFileTypes({QStringLiteral("jpg")});
    panel->beginSheetModalForWindow(self->window(), [self, panel, image](ModalResponse response) {
      if (!self || self->_finished) {
        return;
      }
      if (response == ModalResponseOK) {
        Error error;
        // If encoding fails, the byte array is empty and writeFile reports that as an error, so
        // one check covers both encoding and writing.
        if (!ExportSupport::writeFile(panel->URL().toLocalFile(),
                                      ExportSupport::jpegRepresentationOfImage(image, 100), &error)) {
          // Keep the sheet: the user can pick another place.
          ExportSupport::showFailureAlert(self->window(),
                                          localizedString(QStringLiteral("The image could not be saved.")),
                                          error.localizedDescription());
          return;
        }
      }
      self->finishWithResult(SequenceExportResult::SequenceExportResultSaved);
    });
  });
}

void JQSequenceExportWindowController::emailVideo(const ActionSender &) {
  if (_exporting || _finished) {
    return;
  }
  QPointer<JQSequenceExportWindowController> self(this);
  generateOutputImageWithCompletionHandler([self](const QImage &image) {
    const QString path =
        ExportSupport::privateAttachmentPath(localizedString(QStringLiteral("Zembrix Sequence.jpg")));
    Error error;
    // The file must be complete before the hand-off, since the message refers to it by path.
    if (path.isEmpty() ||
        !ExportSupport::writeFile(path, ExportSupport::jpegRepresentationOfImage(image, 100), &error)) {
      ExportSupport::showFailureAlert(self->window(),
                                      localizedString(QStringLiteral("The image could not be e-mailed.")),
                                      error.localizedDescription());
      return;
    }
    // Prevents a second message while the mail program is still answering. The validation in the
    // answer turns the button on again, so a failed attempt can be repeated.
    self->_form->emailButton->setEnabled(false);
    ExportSupport::emailAttachment(
        path, localizedString(QStringLiteral("SequenceEmailSubject")),
        [self](bool composed, const Error &error) {
          // The user may have cancelled the sheet while the mail program was answering.
          if (!self || self->_finished) {
            return;
          }
          self->validateUIAfterChangingVideoSelection();
          if (!composed) {
            ExportSupport::showFailureAlert(
                self->window(), localizedString(QStringLiteral("The image could not be e-mailed.")),
                error.localizedDescription());
            return;
          }
          self->finishWithResult(SequenceExportResult::SequenceExportResultEmailed);
        });
  });
}

// Also works in the middle of an export: finishing destroys the exporter, and its destructor
// abandons the run.
void JQSequenceExportWindowController::cancel(const ActionSender &) {
  finishWithResult(SequenceExportResult::SequenceExportResultCancelled);
}

void JQSequenceExportWindowController::finishWithResult(SequenceExportResult result) {
  if (_finished) {
    return;
  }
  // Set before the delegate is told, so a delegate that calls back into cancel ends up in the
  // check above instead of reporting twice.
  _finished = true;
  // Whatever still runs is abandoned: its answers find nothing.
  _exporter.reset();
  _exporting = false;
  if (_delegate) {
    _delegate->sequenceExportWindowController(this, static_cast<qint64>(result));
  }
}
