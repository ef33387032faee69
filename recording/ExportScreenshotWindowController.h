#pragma once

// The screenshot export sheet: the image of the two panes with a margin, a thin black frame and an
// optional caption under it, saved as a JPEG file or attached to a new e-mail.

#include "platform/ui/WindowController.h"

#include <QImage>

#include <memory>

namespace Ui {
class ExportScreenshotWindow;
}

class ExportScreenshotWindowController : public WindowController {
  Q_OBJECT
public:
  explicit ExportScreenshotWindowController(
      const QString &windowNibName = QStringLiteral("ExportScreenshotWindow"), QObject *parent = nullptr);
  ~ExportScreenshotWindowController() override;

  QImage sourceImage() const { return _sourceImage; }
  void setSourceImage(const QImage &image);

  // The composed picture, at the preview's size or at full size.
  QImage generateOutputImageAsThumbnail(bool thumbnail);
  // Where things go (Qt's top-down coordinates): the canvas, the image and the caption band.
  struct Layout {
    QSizeF canvasSize;
    QRectF imageRect;
    QRectF captionRect; // empty without a caption
  };
  static Layout layoutForSourceSize(const QSizeF &sourceSize, const QSizeF &captionSize, double scale,
                                    double imageWidth);
  // The composition for a caption and a text size (full size: scale 1, width = the source's width).
  static QImage composeImage(const QImage &source, const QString &caption, double scale, double imageWidth,
                             double fontPixelSize);

  void imageSaveToFile(const ActionSender &sender = {});
  void imageEmail(const ActionSender &sender = {});
  void cancelSheet(const ActionSender &sender = {});
  void controlTextDidChange();

  Ui::ExportScreenshotWindow *form() const { return _form.get(); }

protected:
  void loadWindow() override;
  void windowDidLoad() override;

private:
  double captionFontPixelSize() const;
  QString captionText() const;

  QImage _sourceImage;
  std::unique_ptr<Ui::ExportScreenshotWindow> _form;
  bool _busy = false;
};
