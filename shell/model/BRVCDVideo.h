#pragma once

#include "platform/store/Predicate.h"
#include "shell/model/BRVCDSourceListItem.h"

#include <QMatrix4x4>
#include <QSet>
#include <QUrl>

#include <optional>

class BRVCDLesson;
class BRVCDModel;
class BRVCDOtherFolder;
class BRVCDVideoGroup;
class BRVCDVideoMarker;

// One movie or still image of the library, or of a file shown in a pane outside it (an object made
// without a context, with externalFilePath set). Key-value coding also answers "isImage".
class BRVCDVideo : public BRVCDSourceListItem {
  Q_OBJECT
public:
  using BRVCDSourceListItem::BRVCDSourceListItem;

  // A video that belongs to no context (for a file shown in a pane from outside the library): its
  // settings and markers live in memory only. Null when the data model cannot be loaded.
  static std::unique_ptr<BRVCDVideo> makeWithoutContext();

  QString fileName() const { return stringForKey("fileName"); }
  void setFileName(const QString &v) { setValueForKey(v, "fileName"); }
  // Data-bundle-relative path of the PNG poster.
  QString posterImageFileName() const { return stringForKey("posterImageFileName"); }
  void setPosterImageFileName(const QString &v) { setValueForKey(v, "posterImageFileName"); }
  // "yyyy-MM-dd HH:mm:ss"
  QString creationDateString() const { return stringForKey("creationDateString"); }
  void setCreationDateString(const QString &v) { setValueForKey(v, "creationDateString"); }
  qint64 metadataViewID() const { return integerForKey("metadataViewID"); }
  void setMetadataViewID(qint64 v) { setValueForKey(v, "metadataViewID"); }
  qint64 metadataClubID() const { return integerForKey("metadataClubID"); }
  void setMetadataClubID(qint64 v) { setValueForKey(v, "metadataClubID"); }
  qint64 metadataLocationID() const { return integerForKey("metadataLocationID"); }
  void setMetadataLocationID(qint64 v) { setValueForKey(v, "metadataLocationID"); }
  qint64 metadataTypeID() const { return integerForKey("metadataTypeID"); }
  void setMetadataTypeID(qint64 v) { setValueForKey(v, "metadataTypeID"); }
  // 0 to 7 (LabelColorNone ... LabelColorGray).
  qint64 metadataLabelColor() const { return integerForKey("metadataLabelColor"); }
  void setMetadataLabelColor(qint64 v) { setValueForKey(v, "metadataLabelColor"); }
  bool metadataHighSpeed() const { return boolForKey("metadataHighSpeed"); }
  void setMetadataHighSpeed(bool v) { setValueForKey(v, "metadataHighSpeed"); }
  bool playbackLoops() const { return boolForKey("playbackLoops"); }
  void setPlaybackLoops(bool v) { setValueForKey(v, "playbackLoops"); }
  bool playbackFlippedHorizontally() const { return boolForKey("playbackFlippedHorizontally"); }
  void setPlaybackFlippedHorizontally(bool v) { setValueForKey(v, "playbackFlippedHorizontally"); }
  bool playbackFlippedVertically() const { return boolForKey("playbackFlippedVertically"); }
  void setPlaybackFlippedVertically(bool v) { setValueForKey(v, "playbackFlippedVertically"); }
  float playbackVolume() const { return primitiveValueForKey("playbackVolume").toFloat(); }
  void setPlaybackVolume(float v) { setValueForKey(v, "playbackVolume"); }
  // Degrees.
  qint64 playbackRotationAngle() const { return integerForKey("playbackRotationAngle"); }
  void setPlaybackRotationAngle(qint64 v) { setValueForKey(v, "playbackRotationAngle"); }

  // Exactly one container is set.
  BRVCDVideoGroup *videoGroup() const;
  void setVideoGroup(BRVCDVideoGroup *group);
  BRVCDLesson *lesson() const;
  void setLesson(BRVCDLesson *lesson);
  BRVCDModel *model() const;
  void setModel(BRVCDModel *model);
  BRVCDOtherFolder *otherFolder() const;
  void setOtherFolder(BRVCDOtherFolder *folder);
  // Puts the video into `container` (a group, lesson, model or other folder) and out of any other:
  // exactly one of the four is set afterwards. Anything else changes nothing.
  void setContainer(BRVCDSourceListItem *container);
  QList<BRVCDVideoMarker *> markers() const;

  // Absolute path of a file shown outside the library (not saved).
  QString externalFilePath() const { return _externalFilePath; }
  void setExternalFilePath(const QString &path) { _externalFilePath = path; }

  // ---- Files (BRVCDVideo_Files.cpp) ----
  // The data bundle path plus posterImageFileName; null without a data bundle or poster name.
  QString fullPathToPosterFrame() const;
  // Whether the poster is the video's file itself (a PNG still is its own poster): whatever moves,
  // copies or deletes the file must not handle the poster a second time.
  bool isOwnPoster() const { return isOwnPoster(bundlePath(), posterImageFileName()); }
  static bool isOwnPoster(const QString &bundlePath, const QString &posterImageFileName);
  // The file: the data bundle plus bundlePath when that is set, else externalFilePath, else empty.
  QUrl fullFileLocation() const;
  // Whether fullFileLocation is a still image; decided on the first call and kept.
  bool isImage() const;

  // ---- Transform (BRVCDVideo_Files.cpp) ----
  // Turned by playbackRotationAngle after a mirror (horizontal wins over vertical). In Qt's column
  // convention: layerTransform().toTransform() has m11 = cos, m12 = sin, m21 = -sin, m22 = cos unflipped.
  QMatrix4x4 layerTransform() const;

  // ---- Markers (BRVCDVideo_Markers.cpp) ----
  BRVCDVideoMarker *markerMatchingPredicate(const Predicate &predicate) const;
  BRVCDVideoMarker *markerAtPosition(qint64 position) const;
  // The marker with that position at ms (frame time <= 0) or in [ms, ms + frame time).
  BRVCDVideoMarker *markerWithMilliseconds(qint64 ms, qint64 allowingFrameTimeOf, qint64 position) const;
  // Whether a marker with that position may stand at ms, keeping numbers in time order.
  bool markerWithPosition(qint64 position, qint64 isValidForPlacementAtMilliseconds) const;
  QSet<BRVCDVideoMarker *> markersAfterMilliseconds(qint64 ms) const;
  QSet<BRVCDVideoMarker *> markersBeforeMilliseconds(qint64 ms) const;
  QList<BRVCDVideoMarker *> markersSortedByPosition() const;
  BRVCDVideoMarker *nextMarkerAfterPosition(qint64 position) const;
  BRVCDVideoMarker *nextMarkerAfterMilliseconds(qint64 ms, qint64 allowingFrameTimeOf) const;
  BRVCDVideoMarker *previousMarkerBeforeMilliseconds(qint64 ms) const;
  // Deletes every marker and saves; a video without a context just forgets its markers.
  void removeAllMarkers();

  bool hasChildren() const override { return false; }
  QList<BRVCDSourceListItem *> children() const override { return {}; }

  QVariant valueForKey(const QString &key) const override;

private:
  QString _externalFilePath;
  mutable std::optional<bool> cachedIsImage;
};
