#pragma once

// Prints the image of the two panes on one landscape page, with the notes typed into the print dialog
// under it. The dialog (our own, with a live preview) opens as a sheet-like window-modal dialog on the
// main window; the view lives until the print operation has run, then deletes itself.

#include "platform/foundation/Error.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;
class QPrinter;
#include "recording/ScreenshotAccessoryViewController.h"

class ScreenshotPrintView : public QWidget {
  Q_OBJECT
public:
  ScreenshotPrintView(const QRectF &frame, const QImage &printImage, QWidget *parent = nullptr);
  ~ScreenshotPrintView() override;

  QImage printImage() const { return _printImage; }

  // Opens the print dialog on the main window (or on its own when there is none).
  void print(const QVariant &sender = {});
  // Prints page 1 on `printer`; false (with `error`) when the printer or file cannot be opened.
  bool printOnPrinter(QPrinter *printer, Error *error);

  // The page rectangle: the printer's imageable area made narrower by the difference between its two side
  // margins, in the painter's coordinates of that area (points).
  static QRectF rectForPage(const QRectF &paperRect, const QRectF &imageableRect);
  QRectF rectForPage(QPrinter *printer) const;
  // Draws the picture and the notes into `pageRect`.
  void drawPage(QPainter *painter, const QRectF &pageRect) const;
  // Where the picture and the notes go in a page rectangle (top-down), for a notes block of `notesSize`.
  static void layoutPage(const QRectF &pageRect, const QSizeF &imageSize, double notesHeight,
                         QRectF *imageRect, QRectF *notesRect);

  ScreenshotAccessoryViewController *accessoryViewController() const { return _accessoryViewController; }
  QDialog *printDialog() const { return _dialog; }
  // The notes printed under the picture (trimmed); empty without an accessory.
  QString notesText() const;
  void setScaling(double scaling) { _scaling = scaling; }

Q_SIGNALS:
  void printOperationDidRun(bool success);

private:
  void finishPrintOperation(bool success, const Error &error);

  QImage _printImage;
  QPointer<ScreenshotAccessoryViewController> _accessoryViewController;
  QPointer<QDialog> _dialog;
  QString _notesSnapshot;
  double _scaling = 1.0; // the dialog's scale, 1 = 100 %
};
