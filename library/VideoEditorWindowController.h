#pragma once

// The sheet in which the user edits one library video: its name (which also renames the movie file
// and its poster in the data bundle), the high-speed flag, the camera view, club, location and swing
// type from the "Lookups" lists, and the colour label. It shows the creation date and a muted preview
// that the pointer scrubs, and trims the movie to a range. OK and Cancel both end it with return code
// 1; only OK stores (a trim is stored when it is done).

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/ModalResponse.h"
#include "platform/ui/WindowController.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class BRVFileJournal;
class BRVCDVideo;
class DoubleSlider;
class ImportMovieView;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Ui {
class VideoEditor;
}

inline const QString VideoEditorContextInfo = QStringLiteral("VideoEditorContextInfo");

class VideoEditorWindowController : public WindowController {
  Q_OBJECT

public:
  explicit VideoEditorWindowController(const QString &windowNibName = QStringLiteral("VideoEditor"),
                                       QObject *parent = nullptr);
  ~VideoEditorWindowController() override;

  // Set before the window loads.
  BRVCDVideo *videoData() const;
  void setVideoData(BRVCDVideo *video);
  bool newItem() const { return _newItem; }
  void setNewItem(bool newItem) { _newItem = newItem; }

  // Outlets of the layout.
  ImportMovieView *movieView() const;
  QProgressBar *progressIndicator() const;
  QLabel *movieStatusTextField() const;
  QLabel *movieDateLabel() const;
  QLineEdit *videoNameTextField() const;
  QCheckBox *highSpeedCheckbox() const;
  QComboBox *viewPopUpButton() const;
  QComboBox *clubPopUpButton() const;
  QComboBox *locationPopUpButton() const;
  QComboBox *swingTypePopUpButton() const;
  QButtonGroup *labelColorSegmentedControl() const { return _labelSegments; }
  DoubleSlider *trimSlider() const;
  QPushButton *trimButton() const;
  QLabel *trimLabel() const;
  QPushButton *okayButton() const;
  QPushButton *cancelButton() const;

  // One entry of a metadata menu: the title and the tag (the entry's Index; 0 for "-None-").
  struct MenuEntry {
    QString title;
    qint64 tag = 0;
  };
  static QList<MenuEntry> createMenuForMetadata(const QString &key);
  // The images of the label segments 0 to 7.
  static QList<QIcon> createColorSegmentImages();

  void acceptSheet();
  void cancelSheet();
  void showLoadingIndicators();
  void loadMovie();
  void enableControls(bool enabled);
  void disableTrimming();
  void updateVideoDetails();

  // ---- Trimming (VideoEditorWindowController_Trim.cpp) ----
  // The trim slider's action: the Trim button follows the range, the preview the dragged knob (one
  // seek at a time, the last value waiting).
  void changeTrimValues();
  // The Trim button: asks, then cuts the movie to the range; while a trim runs it stops it.
  void trimVideo();
  bool isTrimming() const { return _trimming; }
  bool isSeeking() const { return _isSeeking; }
  double pendingSeekValue() const { return _pendingSeekValue; }
  // The stretch of `duration` that the knobs choose, clamped to the movie; equal knobs keep one
  // second (the last one at the end).
  static MediaTimeRange trimRange(double low, double high, const MediaTime &duration);

  // A sheet that stands alone (no parent window) reports its end here instead.
  void setStandaloneCompletion(std::function<void(ModalResponse)> completion) {
    _standaloneCompletion = std::move(completion);
  }

protected:
  void loadWindow() override;
  void awakeFromNib() override;

private:
  void setUpTrimming();
  void seekMovieTo(double percent);
  void asynchronouslyTrimVideo();
  void trimDidEnd(bool succeeded, const Error &error, bool cancelled);
  void restoreAfterTrim();
  // Whether the video is a still image (which has nothing to trim).
  bool videoIsStillImage() const;
  void videoTrimmingDidFinish(const QString &newMoviePath);
  void endSheet(ModalResponse code);
  void renameFilesTo(const QString &text, BRVFileJournal &journal);

  std::unique_ptr<Ui::VideoEditor> _form;
  QPointer<QObject> _videoData; // a BRVCDVideo
  bool _newItem = false;
  QButtonGroup *_labelSegments = nullptr;
  std::function<void(ModalResponse)> _standaloneCompletion;
  bool _isSeeking = false;
  double _pendingSeekValue = -1.0;
  bool _trimming = false;
  std::shared_ptr<std::atomic<bool>> _trimCancel;
  MediaTimeRange _trimRange;
  QString _trimOutput; // the hidden temporary the running trim writes
  std::unique_ptr<class BRVFileJournal> _trimJournal;
};
