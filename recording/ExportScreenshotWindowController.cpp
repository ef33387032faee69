/*
 * Exports a still image with an optional caption as a JPEG, to a chosen file or as an e-mail
 * attachment, and shows a preview while the caption is edited. Preview and output share
 * composeImage, which measures the caption, asks layoutForSourceSize for the geometry and paints;
 * they differ in scale and image width. The preview is redrawn when the source image or the
 * caption changes and once after loading. The exported image is composed afresh from the source at
 * full size, never from the preview.
 */
#include "recording/ExportScreenshotWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/SavePanel.h"
#include "recording/ExportSupport.h"

#include "ui_ExportScreenshotWindow.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <cmath>

namespace {

// In pixels of the full-size output; the preview multiplies it by its scale.
constexpr double kMargin = 25;
constexpr double kCaptionPointSize = 16;

} // namespace

ExportScreenshotWindowController::ExportScreenshotWindowController(const QString &windowNibName,
                                                                   QObject *parent)
    : WindowController(windowNibName, parent) {
  registerAction(QStringLiteral("imageSaveToFile:"), this,
                 &ExportScreenshotWindowController::imageSaveToFile);
  registerAction(QStringLiteral("imageEmail:"), this, &ExportScreenshotWindowController::imageEmail);
  registerAction(QStringLiteral("cancelSheet:"), this, &ExportScreenshotWindowController::cancelSheet);
}

ExportScreenshotWindowController::~ExportScreenshotWindowController() = default;

// The image may be set before the window is loaded. In that case windowDidLoad draws the first
// preview.
void ExportScreenshotWindowController::setSourceImage(const QImage &image) {
  _sourceImage = image;
  if (_form) {
    controlTextDidChange();
  }
}

void ExportScreenshotWindowController::loadWindow() {
  auto *sheet = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::ExportScreenshotWindow>();
  _form->setupUi(content);
  sheet->setContentView(content);
  sheet->setWindowTitle(content->windowTitle());
  connect(_form->saveButton, &QPushButton::clicked, this, [this] { imageSaveToFile(); });
  connect(_form->emailButton, &QPushButton::clicked, this, [this] { imageEmail(); });
  connect(_form->cancelButton, &QPushButton::clicked, this, [this] { cancelSheet(); });
  // Return in the caption is a line break (the plain-text field's own behaviour), never "end the sheet".
  connect(_form->overlayTextField, &QPlainTextEdit::textChanged, this, [this] { controlTextDidChange(); });
  setWindow(sheet);
}

void ExportScreenshotWindowController::windowDidLoad() {
  controlTextDidChange();
}

// Trimming makes a caption of nothing but white space count as no caption, so no band is reserved
// for it.
QString ExportScreenshotWindowController::captionText() const {
  return _form ? _form->overlayTextField->toPlainText().trimmed() : QString();
}

// A screen with a device pixel ratio of 2 gives 32 pixels. Without a form or a screen the factor
// falls back to 1, which gives 16.
double ExportScreenshotWindowController::captionFontPixelSize() const {
  double factor = 0;
  if (_form) {
    if (const QScreen *screen = _form->overlayTextField->screen()) {
      factor = screen->devicePixelRatio();
    }
  }
  return kCaptionPointSize * (factor > 0 ? factor : 1.0);
}

// For an 800 by 600 source at scale 1 with a 200 by 20 caption, the canvas is 850 by 695. The
// image starts at (25, 25) and ends at y 625. The caption starts at (325, 650), centred below the
// image with one margin above and one below it.
ExportScreenshotWindowController::Layout
ExportScreenshotWindowController::layoutForSourceSize(const QSizeF &sourceSize, const QSizeF &captionSize,
                                                      double scale, double imageWidth) {
  Layout layout;
  // The negated comparison also catches a width that is not a number. The caller gets a default
  // Layout in these cases.
  if (sourceSize.isEmpty() || !(imageWidth > 0)) {
    return layout;
  }
  const double m = kMargin * scale;
  const double w = imageWidth;
  // At full size the source height is taken as it is, so rounding in the float division cannot
  // cost a row of pixels. Otherwise the height follows from the aspect ratio and is rounded down:
  // 1200 by 600 at a width of 300 gives 150.
  const double h = scale == 1.0 && imageWidth == sourceSize.width()
                       ? sourceSize.height()
                       : std::floor(float(w) / (float(sourceSize.width()) / float(sourceSize.height())));
  const double cw = captionSize.width();
  const double ch = captionSize.height();
  const bool hasCaption = cw > 0 && ch > 0;
  // A caption adds its own height and a third margin, which separates it from the image.
  layout.canvasSize = QSizeF(w + 2 * m, hasCaption ? h + ch + 3 * m : h + 2 * m);
  // One margin below the top edge; the caption band lies one margin above the bottom edge.
  layout.imageRect = QRectF(m, m, w, h);
  if (hasCaption) {
    layout.captionRect = QRectF(m + (w - cw) / 2.0, layout.canvasSize.height() - m - ch, cw, ch);
  }
  return layout;
}

QImage ExportScreenshotWindowController::composeImage(const QImage &source, const QString &caption,
                                                      double scale, double imageWidth, double fontPixelSize) {
  if (source.isNull() || source.width() <= 0 || source.height() <= 0 || !(imageWidth > 0)) {
    return {};
  }
  const QString text = caption.trimmed();
  QFont font = QGuiApplication::font();
  // The size is kept at 1 or more because QFont does not accept a pixel size of zero: 16 at scale
  // 0.02 would round to 0.
  font.setPixelSize(std::max(1, int(std::lround(fontPixelSize * scale))));
  QSizeF captionSize(0, 0);
  if (!text.isEmpty()) {
    const QFontMetricsF metrics(font);
    // The caption wraps at the image width, and the huge height leaves the number of lines
    // practically unlimited. The font and flags must match those of drawText below, or the
    // measured band would not fit the drawn text.
    captionSize =
        metrics.boundingRect(QRectF(0, 0, imageWidth, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text).size();
  }
  const Layout layout = layoutForSourceSize(source.size(), captionSize, scale, imageWidth);
  const double width = layout.canvasSize.width();
  const double height = layout.canvasSize.height();
  // Rounding up keeps a fractional edge on the canvas. An image width of 300 at scale 0.25 has
  // margins of 6.25, so 312.5 becomes 313 pixels.
  QImage canvas(QSize(int(std::ceil(width)), int(std::ceil(height))), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it must be filled before painting; the margins are
  // never painted over.
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF imageRect = layout.imageRect;
  painter.drawImage(imageRect, source);
  // The outline is drawn after the image, which would otherwise cover its inner half.
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(imageRect);
  if (!layout.captionRect.isEmpty()) {
    painter.setFont(font);
    painter.drawText(layout.captionRect, Qt::AlignHCenter | Qt::TextWordWrap, text);
  }
  return canvas;
}

// The full version uses scale 1 and the source's own width. The thumbnail scales margins and font
// along with the image: a 1200 pixel source in a 300 pixel view gives 0.25. A null image is
// returned when there is no source, or when a thumbnail has no view width to fit.
QImage ExportScreenshotWindowController::generateOutputImageAsThumbnail(bool thumbnail) {
  if (_sourceImage.isNull()) {
    return {};
  }
  if (!thumbnail) {
    return composeImage(_sourceImage, captionText(), 1.0, _sourceImage.width(), captionFontPixelSize());
  }
  const double previewWidth = _form ? _form->previewView->width() : 0;
  if (!(previewWidth > 0)) {
    return {};
  }
  return composeImage(_sourceImage, captionText(), previewWidth / _sourceImage.width(), previewWidth,
                      captionFontPixelSize());
}

void ExportScreenshotWindowController::controlTextDidChange() {
  if (!_form) {
    return;
  }
  const QImage preview = generateOutputImageAsThumbnail(true);
  if (preview.isNull()) {
    _form->previewView->clear();
  } else {
    // The composed preview is wider than the view, because the image alone already takes the
    // view's width and the margins come on top. It is therefore scaled once more to fit.
    _form->previewView->setPixmap(QPixmap::fromImage(
        preview.scaled(_form->previewView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
}

void ExportScreenshotWindowController::imageSaveToFile(const ActionSender &) {
  // The flag is set while an e-mail is being prepared, so a save cannot start until that has
  // reported back.
  if (_busy) {
    return;
  }
  auto panel = std::make_shared<SavePanel>();
  panel->setCanCreateDirectories(true);
  panel->setNameFieldStringValue(localizedString(QStringLiteral("Zembrix Image Export")));
  panel->setAllowedFileTypes({localizedString(QStringLiteral("jpg"))});
  QPointer<ExportScreenshotWindowController> self(this);
  panel->beginSheetModalForWindow(window(), [self, panel](ModalResponse response) {
    if (!self || response != ModalResponseOK) {
      return;
    }
    // The image is composed only after the panel is confirmed, so it carries the caption as it
    // stands at that moment. A failed write leaves the sheet open.
    Error error;
    if (!ExportSupport::writeFile(
            panel->URL().toLocalFile(),
            ExportSupport::jpegRepresentationOfImage(self->generateOutputImageAsThumbnail(false)), &error)) {
      ExportSupport::showFailureAlert(self->window(),
                                      localizedString(QStringLiteral("The image could not be saved.")),
                                      error.localizedDescription());
      return;
    }
    self->window()->endAsSheet(1);
  });
}

void ExportScreenshotWindowController::imageEmail(const ActionSender &) {
  if (_busy) {
    return;
  }
  const QString path =
      ExportSupport::privateAttachmentPath(localizedString(QStringLiteral("Zembrix Image Export.jpg")));
  Error error;
  // The empty path is tested first, so writeFile is not called without a target.
  if (path.isEmpty() ||
      !ExportSupport::writeFile(
          path, ExportSupport::jpegRepresentationOfImage(generateOutputImageAsThumbnail(false)), &error)) {
    ExportSupport::showFailureAlert(window(),
                                    localizedString(QStringLiteral("The image could not be e-mailed.")),
                                    error.localizedDescription());
    return;
  }
  // Busy is set only once the attachment has been written, so the failure return above has nothing
  // to undo. The save button stays enabled, but imageSaveToFile checks the flag.
  _busy = true;
  _form->emailButton->setEnabled(false);
  QPointer<ExportScreenshotWindowController> self(this);
  ExportSupport::emailAttachment(path, localizedString(QStringLiteral("Zembrix Image Export")),
                                 [self](bool composed, const Error &error) {
                                   if (!self) {
                                     return;
                                   }
                                   // The state is reset before the result is examined, so a failed
                                   // e-mail can be tried again from the open sheet.
                                   self->_busy = false;
                                   self->_form->emailButton->setEnabled(true);
                                   if (!composed) {
                                     ExportSupport::showFailureAlert(
                                         self->window(),
                                         localizedString(QStringLiteral("The image could not be e-mailed.")),
                                         error.localizedDescription());
                                     return;
                                   }
                                   self->window()->endAsSheet(1);
                                 });
}

void ExportScreenshotWindowController::cancelSheet(const ActionSender &) {
  // Cancelling ends the sheet with the same code 1 as a finished export.
  window()->endAsSheet(1);
}
