/*
 * Lays out an image with optional notes below it on a single page, and runs the dialog through
 * which that page is previewed and printed. print() builds the dialog and a shared QPrinter. Its
 * refresh step copies the dialog's choices into that printer and into _scaling, then repaints the
 * preview. The preview and the Print button both go through printOnPrinter(), which scales the
 * painter to points and hands over to drawPage() and layoutPage(), so both use the same layout.
 * finishPrintOperation() ends the run: it keeps the notes, lets the dialog go, reports the outcome
 * and schedules the view's own deletion.
 */
#include "recording/ScreenshotPrintView.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "recording/ExportSupport.h"
#include "recording/ScreenshotAccessoryViewController.h"
#include "shell/support/BRVGeometry.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// In points. The gap is also held back at the bottom of the page when there are no notes, so a
// picture limited by height ends 16 points above the edge.
constexpr double kNotesGap = 16;
constexpr double kNotesPointSize = 16;

// The page is drawn in points (the painter is scaled to 72 units an inch), so the size is given in those
// units: a point size would be converted by the printer's resolution a second time.
QFont notesFont() {
  QFont font = QGuiApplication::font();
  font.setPixelSize(int(kNotesPointSize));
  return font;
}

// The dialog's own choices; the printer follows them before every preview and before printing.
struct PrintChoices {
  QComboBox *destination = nullptr; // printers, then "Save as PDF"
  QLineEdit *pdfPath = nullptr;
  QSpinBox *copies = nullptr;
  QComboBox *paperSize = nullptr;
  QComboBox *orientation = nullptr;
  QSpinBox *scaling = nullptr;
};

// An empty printer name is the mark of the "Save as PDF" entry. For a real printer the format has
// to be set before the name, because switching QPrinter to NativeFormat selects the default
// printer and would overwrite a name set earlier.
void applyChoices(const PrintChoices &choices, QPrinter *printer) {
  const QString printerName = choices.destination->currentData().toString();
  if (printerName.isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(choices.pdfPath->text());
  } else {
    printer->setOutputFormat(QPrinter::NativeFormat);
    printer->setPrinterName(printerName);
  }
  printer->setCopyCount(choices.copies->value());
  printer->setPageSize(
      QPageSize(static_cast<QPageSize::PageSizeId>(choices.paperSize->currentData().toInt())));
  // Index 0 is Landscape because print() adds the entries in that order; reordering them there
  // would swap the orientations here.
  printer->setPageOrientation(choices.orientation->currentIndex() == 0 ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);
}

} // namespace

// The widget serves as the owner of the print run and not as something to look at:
// WA_DontShowOnScreen keeps it off the screen even if it is shown.
ScreenshotPrintView::ScreenshotPrintView(const QRectF &frame, const QImage &printImage, QWidget *parent)
    : QWidget(parent), _printImage(printImage) {
  setGeometry(frame.toRect());
  setAttribute(Qt::WA_DontShowOnScreen);
}

// The dialog is not a child of this view, so it has to be let go here when the view is destroyed
// while the dialog is still open. After finishPrintOperation() the pointer is already clear and
// nothing happens.
ScreenshotPrintView::~ScreenshotPrintView() {
  if (_dialog) {
    _dialog->deleteLater();
  }
}

// Reads the live pane while the dialog is open, so the preview sees the latest typing. Afterwards
// it returns the snapshot, which was taken through this same method and is therefore already
// trimmed.
QString ScreenshotPrintView::notesText() const {
  return _accessoryViewController ? _accessoryViewController->notesText().trimmed() : _notesSnapshot;
}

// With paper 842 wide and an imageable area starting at 20 and 780 wide, left is 20 and right is
// 842 - 780 - 20 = 42. The width becomes 780 - 22 = 758. Equal margins leave the width as it is,
// and a difference larger than the area gives 0 instead of a negative width.
QRectF ScreenshotPrintView::rectForPage(const QRectF &paperRect, const QRectF &imageableRect) {
  const double left = imageableRect.x() - paperRect.x();
  const double right = paperRect.width() - imageableRect.width() - left;
  const double width = std::max(0.0, imageableRect.width() - std::abs(left - right));
  // The painter's origin is the imageable area's corner.
  return QRectF(0, 0, width, imageableRect.height());
}

// Both rectangles are asked for in points, the unit that printOnPrinter() has scaled the painter
// to before the page is drawn.
QRectF ScreenshotPrintView::rectForPage(QPrinter *printer) const {
  const QPageLayout layout = printer->pageLayout();
  return rectForPage(layout.fullRectPoints(), layout.paintRectPoints());
}

// Reserves the notes and the gap first and fits the picture into what remains. On an 800 x 500
// page with notes 40 high, the space is 800 x 444. A picture fitted to 400 x 444 starts at x =
// 200, and the notes start at y = 444 + 16 = 460 and end at 500. Either output pointer may be
// null.
void ScreenshotPrintView::layoutPage(const QRectF &pageRect, const QSizeF &imageSize, double notesHeight,
                                     QRectF *imageRect, QRectF *notesRect) {
  const double w = pageRect.width();
  const double ht = pageRect.height();
  const double nh = notesHeight;
  // Long notes leave no room for the picture rather than a negative one.
  const QRectF space(0, 0, w, std::max(0.0, ht - (nh > 0 ? nh + kNotesGap : kNotesGap)));
  // Stays empty when there is no picture or no room for one. The height is then 0, and the notes
  // begin one gap below the top of the page.
  QRectF fitted;
  if (!imageSize.isEmpty() && !space.isEmpty()) {
    fitted = BRVGeometry::sharedInstance().proportionallyFitBaseRect(QRectF(QPointF(0, 0), imageSize), space,
                                                                     BRVFitType::BRVFitTypeFit, false);
  }
  // Only the fitted size is used; the position is worked out again below, relative to pageRect.
  const double fw = fitted.width();
  const double fh = fitted.height();
  if (imageRect) {
    // Centred across, at the top of the page rectangle.
    *imageRect = QRectF(pageRect.x() + (w - fw) / 2.0, pageRect.y(), fw, fh);
  }
  if (notesRect) {
    *notesRect = nh > 0 ? QRectF(pageRect.x(), pageRect.y() + fh + kNotesGap, w, nh) : QRectF();
  }
}

// The font is set before measuring, because painter->fontMetrics() describes the painter's current
// font on its current device. The painter must already be active.
void ScreenshotPrintView::drawPage(QPainter *painter, const QRectF &pageRect) const {
  const QString notes = notesText();
  const QFont font = notesFont();
  painter->setFont(font);
  double nh = 0;
  if (!notes.isEmpty()) {
    // Measured with the same width and flags as the drawText() call below, so the lines break at
    // the same places and the text fits its rectangle. The height of 1e6 stands for "no limit";
    // only the height of the result is used.
    nh = painter->fontMetrics()
             .boundingRect(QRectF(0, 0, pageRect.width(), 1e6).toRect(), Qt::AlignHCenter | Qt::TextWordWrap,
                           notes)
             .height();
  }
  QRectF imageRect;
  QRectF notesRect;
  layoutPage(pageRect, _printImage.size(), nh, &imageRect, &notesRect);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (!imageRect.isEmpty() && !_printImage.isNull()) {
    painter->drawImage(imageRect, _printImage);
  }
  if (!notesRect.isEmpty()) {
    painter->setPen(Qt::black);
    painter->drawText(notesRect, Qt::AlignHCenter | Qt::TextWordWrap, notes);
  }
}

// Serves both the preview and the real print, so a change to the drawing here shows in both. The
// caller must have applied the dialog's choices to the printer beforehand. The message depends on
// the output format, since for a PDF it is the file that could not be opened.
bool ScreenshotPrintView::printOnPrinter(QPrinter *printer, Error *error) {
  QPainter painter;
  if (!printer->isValid() || !painter.begin(printer)) {
    Error::withDescription(ErrorCocoaDomain, 4,
                           printer->outputFormat() == QPrinter::PdfFormat
                               ? localizedString(QStringLiteral("The PDF file could not be written."))
                               : localizedString(QStringLiteral("The printer could not be opened.")))
        .assignTo(error);
    return false;
  }
  // Drawn in points whatever the printer's resolution.
  const double toDevice = printer->resolution() / 72.0;
  // At 1200 dots an inch the factor is 1200 / 72, about 16.67, so a length of 72 units comes out
  // one inch long.
  painter.scale(toDevice, toDevice);
  const QRectF page = rectForPage(printer);
  // A scale of zero or less would make the division below meaningless, so it counts as 100 %.
  const double scaling = _scaling > 0 ? _scaling : 1.0;
  // The page is divided by the same factor the painter is enlarged by, which keeps the layout
  // inside the same area of paper. At 2, an 800 x 500 page is laid out as 400 x 250 and drawn
  // twice as large, so the 16-point notes and gap come out at 32 points.
  painter.scale(scaling, scaling);
  drawPage(&painter, QRectF(page.topLeft(), page.size() / scaling));
  // Ending the painter finishes the print job, and that step can fail after the drawing itself
  // went well. It is therefore called explicitly, so the result can be reported.
  if (!painter.end()) {
    Error::withDescription(ErrorCocoaDomain, 4,
                           localizedString(QStringLiteral("The page could not be printed.")))
        .assignTo(error);
    return false;
  }
  return true;
}

// Builds the dialog and returns without waiting for it; the outcome arrives through
// printOperationDidRun(). A second call while the dialog is open only brings it to the front.
void ScreenshotPrintView::print(const QVariant &) {
  if (_dialog) {
    _dialog->raise();
    return;
  }
  Application *application = Application::shared();
  AppWindow *mainWindow = application ? application->mainWindow() : nullptr;
  auto *dialog = new QDialog(mainWindow);
  dialog->setWindowTitle(localizedString(QStringLiteral("Print")));
  dialog->setWindowModality(mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
  _dialog = dialog;

  // The lambdas below share ownership, so the printer lives on after this function returns.
  // QPrintPreviewWidget does not own the printer it is given.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setPageOrientation(QPageLayout::Landscape);

  auto *accessory = new ScreenshotAccessoryViewController(QStringLiteral("ScreenshotAccessoryView"), dialog);
  accessory->setTitle(localizedString(QStringLiteral("Zembrix Notes")));
  _accessoryViewController = accessory;

  auto *preview = new QPrintPreviewWidget(printer.get(), dialog);
  preview->setMinimumSize(420, 320);
  // Runs each time the preview regenerates its page. The error is dropped on purpose: an alert
  // here could appear with each change of a choice, while a failure of the real print is shown by
  // the Print button's handler.
  connect(preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *target) {
    Error ignored;
    printOnPrinter(target, &ignored);
  });

  PrintChoices choices;
  choices.destination = new QComboBox(dialog);
  for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
    choices.destination->addItem(info.description().isEmpty() ? info.printerName() : info.description(),
                                 info.printerName());
  }
  // The empty data is what applyChoices() and refresh recognise as the PDF choice.
  choices.destination->addItem(localizedString(QStringLiteral("Save as PDF")), QString());
  // The name is empty when the system has no default printer. Searching for an empty name would
  // find the PDF entry, so the second condition keeps the first entry selected in that case.
  const QString defaultPrinter = QPrinterInfo::defaultPrinterName();
  if (const int index = choices.destination->findData(defaultPrinter);
      index >= 0 && !defaultPrinter.isEmpty()) {
    choices.destination->setCurrentIndex(index);
  }
  choices.pdfPath = new QLineEdit(QDir::home().filePath(QStringLiteral("Zembrix Print.pdf")), dialog);
  auto *browse = new QPushButton(localizedString(QStringLiteral("Choose…")), dialog);
  choices.copies = new QSpinBox(dialog);
  choices.copies->setRange(1, 99);
  choices.paperSize = new QComboBox(dialog);
  for (const QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3,
                                         QPageSize::A5, QPageSize::Tabloid}) {
    choices.paperSize->addItem(QPageSize::name(id), int(id));
  }
  // Starts from the size the printer came with. If that size is not in the list, the first entry,
  // A4, stays selected.
  if (const int index = choices.paperSize->findData(int(printer->pageLayout().pageSize().id())); index >= 0) {
    choices.paperSize->setCurrentIndex(index);
  }
  choices.orientation = new QComboBox(dialog);
  choices.orientation->addItems(
      {localizedString(QStringLiteral("Landscape")), localizedString(QStringLiteral("Portrait"))});
  choices.scaling = new QSpinBox(dialog);
  // The limits keep _scaling between 0.1 and 4.0.
  choices.scaling->setRange(10, 400);
  choices.scaling->setValue(100);
  choices.scaling->setSuffix(QStringLiteral(" %"));

  auto *form = new QFormLayout;
  auto *pdfRow = new QHBoxLayout;
  pdfRow->addWidget(choices.pdfPath);
  pdfRow->addWidget(browse);
  form->addRow(localizedString(QStringLiteral("Printer:")), choices.destination);
  form->addRow(localizedString(QStringLiteral("PDF file:")), pdfRow);
  form->addRow(localizedString(QStringLiteral("Copies:")), choices.copies);
  form->addRow(localizedString(QStringLiteral("Paper Size:")), choices.paperSize);
  form->addRow(localizedString(QStringLiteral("Orientation:")), choices.orientation);
  form->addRow(localizedString(QStringLiteral("Scale:")), choices.scaling);
  auto *side = new QVBoxLayout;
  side->addLayout(form);
  side->addWidget(accessory->view(), 1);
  auto *top = new QHBoxLayout;
  top->addWidget(preview, 1);
  top->addLayout(side);
  auto *buttons = new QDialogButtonBox(dialog);
  QPushButton *printButton =
      buttons->addButton(localizedString(QStringLiteral("Print")), QDialogButtonBox::AcceptRole);
  printButton->setObjectName(QStringLiteral("printButton"));
  buttons->addButton(localizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
  auto *layout = new QVBoxLayout(dialog);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);

  // Brings the printer and _scaling up to date before the preview repaints, because the repaint
  // reads both. PrintChoices is captured by value, but it holds only pointers, so the current
  // state of the widgets is read on each run.
  const auto refresh = [this, choices, printer, preview] {
    const bool pdf = choices.destination->currentData().toString().isEmpty();
    choices.pdfPath->setEnabled(pdf);
    applyChoices(choices, printer.get());
    _scaling = choices.scaling->value() / 100.0;
    preview->updatePreview();
  };
  // Connected after the initial selections, so filling the boxes does not trigger a refresh; the
  // first one is made explicitly at the end. The number of copies has no connection because it
  // does not change the page, and it is picked up when Print is pressed.
  connect(choices.destination, &QComboBox::currentIndexChanged, dialog, refresh);
  connect(choices.paperSize, &QComboBox::currentIndexChanged, dialog, refresh);
  connect(choices.orientation, &QComboBox::currentIndexChanged, dialog, refresh);
  connect(choices.scaling, &QSpinBox::valueChanged, dialog, refresh);
  connect(choices.pdfPath, &QLineEdit::editingFinished, dialog, refresh);
  // The notes need no refresh of the printer: drawPage() reads them anew on each repaint.
  connect(accessory, &ScreenshotAccessoryViewController::notesTextChanged, preview,
          [preview] { preview->updatePreview(); });
  // Setting the text from code does not emit editingFinished, hence the explicit refresh. A chosen
  // name "page" becomes "page.pdf", while "page.PDF" is kept. A cancelled file dialog returns an
  // empty path and changes nothing.
  connect(browse, &QPushButton::clicked, dialog, [dialog, choices, refresh] {
    const QString path = QFileDialog::getSaveFileName(dialog, QString(), choices.pdfPath->text(),
                                                      QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty()) {
      choices.pdfPath->setText(
          path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf"));
      refresh();
    }
  });
  // Refreshes first, to take in the number of copies and anything else not yet applied. The button
  // box is not connected to the dialog's accept(), so the dialog closes only through
  // finishPrintOperation().
  connect(buttons, &QDialogButtonBox::accepted, this, [this, printer, choices, refresh] {
    refresh();
    Error error;
    // Exactly one page is printed, whatever the image's size.
    printer->setFromTo(1, 1);
    const bool printed = printOnPrinter(printer.get(), &error);
    if (!printed) {
      ExportSupport::showFailureAlert(nullptr,
                                      localizedString(QStringLiteral("The page could not be printed.")),
                                      error.localizedDescription());
      return; // the dialog stays, so another printer or file can be chosen
    }
    finishPrintOperation(true, Error());
  });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { finishPrintOperation(false, Error()); });
  // Escape and the window's close button reject the dialog itself without passing through the
  // button box. Should both signals arrive, the second call finds _dialog cleared and returns.
  connect(dialog, &QDialog::rejected, this, [this] { finishPrintOperation(false, Error()); });
  refresh();
  dialog->resize(900, 560);
  dialog->open();
}

// The order matters. The notes are saved while the pane can still be read, and the pointers are
// cleared before hide() so that a nested call returns at once. Receivers of the signal find the
// final notes and no dialog, with the view still alive. Since the view ends with deleteLater(), it
// must have been created with new.
void ScreenshotPrintView::finishPrintOperation(bool success, const Error &) {
  if (!_dialog) {
    return;
  }
  QDialog *dialog = _dialog;
  _notesSnapshot = notesText();
  _dialog.clear();
  _accessoryViewController.clear();
  dialog->hide();
  dialog->deleteLater();
  Q_EMIT printOperationDidRun(success);
  deleteLater();
}
