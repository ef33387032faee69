#pragma once

// The sequence export sheet: which of the two panes' videos go into the sequence image, one or two rows
// per video, and whether the image is saved as a JPEG file or attached to a new e-mail. The workspace
// fills it before it shows it and ends it when the delegate hears the result.

#include "platform/media/MediaTime.h"
#include "platform/ui/WindowController.h"
#include "recording/JQSequenceExporter.h"

#include <QImage>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

class JQSequenceExportWindowController;

namespace Ui {
class JQSequenceExportWindowController;
}

enum class SequenceExportResult : qint64 {
  SequenceExportResultSaved = 0,
  SequenceExportResultEmailed = 1,
  SequenceExportResultCancelled = 2,
};

inline const QString SequenceExportRowStyle = QStringLiteral("SequenceExportRowStyle");

class JQSequenceExportWindowControllerDelegate {
public:
  virtual ~JQSequenceExportWindowControllerDelegate() = default;
  virtual void sequenceExportWindowController(JQSequenceExportWindowController *controller,
                                              qint64 didFinishWithResult) {
    Q_UNUSED(controller);
    Q_UNUSED(didFinishWithResult);
  }
};

class JQSequenceExportWindowController : public WindowController {
  Q_OBJECT
public:
  // Video A is the right pane's video, Video B the left pane's; either may be null.
  JQSequenceExportWindowController(BRVCDVideo *videoA, BRVCDVideo *videoB, QObject *parent = nullptr);
  ~JQSequenceExportWindowController() override;

  JQSequenceExportWindowControllerDelegate *delegate() const { return _delegate; }
  void setDelegate(JQSequenceExportWindowControllerDelegate *delegate) { _delegate = delegate; }

  BRVCDVideo *videoA() const { return _videoA.data(); }
  BRVCDVideo *videoB() const { return _videoB.data(); }
  void setVideoAOverlayImage(const QImage &image) { _videoAOverlayImage = image; }
  void setVideoBOverlayImage(const QImage &image) { _videoBOverlayImage = image; }
  void setVideoAVisibleRect(const QRectF &rect) { _videoAVisibleRect = rect; }
  void setVideoBVisibleRect(const QRectF &rect) { _videoBVisibleRect = rect; }
  void setVideoAViewerBounds(const QRectF &rect) { _videoAViewerBounds = rect; }
  void setVideoBViewerBounds(const QRectF &rect) { _videoBViewerBounds = rect; }

  void prepareThumbnailsWithVideoATime(const MediaTime &videoATime, const MediaTime &videoBTime);

  // Actions.
  void cancel(const ActionSender &sender = {});
  void saveVideo(const ActionSender &sender = {});
  void emailVideo(const ActionSender &sender = {});
  void toggleCheckbox(const ActionSender &sender = {});
  void toggleRowStyleMatrix(const ActionSender &sender = {});

  void validateUIAfterChangingVideoSelection();
  qint32 selectedRowStyle() const;
  JQSequenceExporter *exporter() const { return _exporter.get(); }
  Ui::JQSequenceExportWindowController *form() const { return _form.get(); }
  bool isExporting() const { return _exporting; }

protected:
  void loadWindow() override;
  void windowDidLoad() override;

private:
  void prepareExporter();
  void populateExporterWithAllAvailableVideos();
  void populateExporterWithSelectedVideosOnly();
  void generateOutputImageWithCompletionHandler(std::function<void(const QImage &)> completion);
  void finishWithResult(SequenceExportResult result);
  void selectCellWithTag(qint32 tag);
  void showExportFailure(const Error &error);

  JQSequenceExportWindowControllerDelegate *_delegate = nullptr;
  QPointer<BRVCDVideo> _videoA;
  QPointer<BRVCDVideo> _videoB;
  QImage _videoAOverlayImage;
  QImage _videoBOverlayImage;
  QRectF _videoAVisibleRect;
  QRectF _videoBVisibleRect;
  QRectF _videoAViewerBounds;
  QRectF _videoBViewerBounds;
  std::unique_ptr<JQSequenceExporter> _exporter;
  std::unique_ptr<Ui::JQSequenceExportWindowController> _form;
  bool _exporting = false;
  bool _finished = false;
};
