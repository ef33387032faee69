#pragma once

// Builds a sequence image: for each video ten exact frames at its marker times (slots 1 to 10, the gaps
// spread evenly), each treated as the pane shows it (drawings over it, the visible part of the zoomed
// movie, rotation, mirror), laid out in one or two rows per video, with one caption line.
//
// The exporter lives on the main thread. An export reads what it needs of the video records there, when
// it starts, and then works on a worker queue and the image generator's thread; its completion comes
// back on the main thread exactly once. Destroying the exporter abandons a running export: its late
// answers find nothing to touch and the completion is never called.

#include "platform/foundation/Error.h"
#include "platform/media/MediaTime.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

#include "shell/model/BRVCDVideo.h"

enum class SequenceRowStyle : qint32 {
  oneRow = 1,
  twoRows = 2,
};

class JQSequenceExporter {
public:
  using CompletionHandler = std::function<void(const QImage &image, const Error &error)>;

  // How one video's frames are treated: what the pane showed of it.
  struct FrameTreatment {
    QImage overlay;          // drawings, already counter-turned (setOverlayImage)
    QRectF visibleRect;      // the pane's visible movie rectangle (y-up points)
    QRectF bounds;           // the pane's movie bounds (y-up points)
    bool crops = false;      // both rectangles present
    double backingScale = 1; // the screen's device pixel ratio the rectangles were measured at
    qint64 rotationDegrees = 0;
    bool mirrored = false;
  };

  // A marker's slot and time in milliseconds.
  using Marker = std::pair<qint64, qint64>;

  JQSequenceExporter();
  ~JQSequenceExporter();
  JQSequenceExporter(const JQSequenceExporter &) = delete;
  JQSequenceExporter &operator=(const JQSequenceExporter &) = delete;

  void addVideo(BRVCDVideo *video, const QString &key);
  void removeAllVideos();
  QStringList videoKeys() const { return _videoKeys; }
  BRVCDVideo *videoForKey(const QString &key) const;

  void setVisibleRect(const QRectF &rect, const QString &key) { _visibleRectDict.insert(key, rect); }
  QRectF visibleRectforVideoWithKey(const QString &key) const { return _visibleRectDict.value(key); }
  void setBounds(const QRectF &rect, const QString &key) { _boundsDict.insert(key, rect); }
  QRectF boundsforVideoWithKey(const QString &key) const { return _boundsDict.value(key); }
  // Turns the drawings by the negative of the video's rotation and mirrors them when the video is
  // flipped, so that they lie on the untreated frame (add the video first).
  void setOverlayImage(const QImage &image, const QString &key);
  QImage overlayImageforVideoWithKey(const QString &key) const { return _overlayImageDict.value(key); }
  bool needsToCropVideoWithKey(const QString &key) const;

  qint32 preferredRowStyle() const { return _preferredRowStyle; }
  void setPreferredRowStyle(qint32 style) { _preferredRowStyle = style; }

  // Builds the image of every added video; `completionHandler` runs on the main thread once.
  void exportWithCompletionHandler(CompletionHandler completionHandler);
  bool isExporting() const;

  // One treated frame, made synchronously; null when the frame cannot be made.
  QImage generatePreviewThumbnailForVideoWithKey(const QString &key, const MediaTime &atTime);

  // ---- The pieces of the export, pure (any thread) ----
  // The frame times of a video with these markers (any order), the asset's duration and the duration of
  // its first visual track (invalid without one: a zero time is used).
  static QList<MediaTime> frameTimes(QList<Marker> markers, const MediaTime &assetDuration,
                                     const MediaTime &visualTrackDuration);
  static QList<qint64> timesAutomaticallyPlacedToEnd(qint64 count, qint64 startMilliseconds,
                                                     const MediaTime &assetDuration);
  // The smallest positive visible width, at most 500; 0 when there is none.
  static double determineFrameWidth(const QList<QRectF> &visibleRects);
  static QImage transformAndOverlayFrameImage(const QImage &frame, const FrameTreatment &treatment);
  static QImage rotateImage(const QImage &image, double degrees);
  static QImage flipImage(const QImage &image);
  // One video's strip; a frame width of 0 takes the first frame's width, at most 500.
  static QImage combineFrames(const QList<QImage> &frames, double frameWidth, qint32 rowStyle);
  static QImage combineAllImages(const QList<QImage> &strips, qint32 rowStyle, const QString &caption);

  struct Run;
  struct VideoJob;

private:
  VideoJob jobForKey(const QString &key) const;
  FrameTreatment treatmentForKey(const QString &key) const;

  QStringList _videoKeys;
  QHash<QString, QPointer<BRVCDVideo>> _videoKeyDict;
  QHash<QString, QImage> _overlayImageDict;
  QHash<QString, QRectF> _visibleRectDict;
  QHash<QString, QRectF> _boundsDict;
  qint32 _preferredRowStyle = static_cast<qint32>(SequenceRowStyle::oneRow);
  std::shared_ptr<Run> _run;
};
