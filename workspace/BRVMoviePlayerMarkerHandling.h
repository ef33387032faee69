#pragma once

#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"
#include "workspace/JQVideoMarkerView.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

class BRVCDVideo;
class BRVCDVideoMarker;
class QLabel;
class QWidget;

// The marker, timecode and tempo side of a player pane: it sets, moves and removes the numbered
// markers of the pane's video at the playhead, jumps between them, feeds the marker strip and shows
// the swing tempo. The pane derives from it and answers the hooks below with its outlets and its movie
// view. Markers live only in the video object (and the store, when it has a context); every change is
// saved at once.
class BRVMoviePlayerMarkerHandling : public JQVideoMarkerViewDelegate {
public:
  BRVMoviePlayerMarkerHandling();
  ~BRVMoviePlayerMarkerHandling() override;

  BRVMoviePlayerMarkerHandling(const BRVMoviePlayerMarkerHandling &) = delete;
  BRVMoviePlayerMarkerHandling &operator=(const BRVMoviePlayerMarkerHandling &) = delete;

  // The video whose markers are shown. Setting another one moves the observation of `markers` to it;
  // a change of its markers made elsewhere (the other pane, the library) refreshes strip and tempo.
  BRVCDVideo *videoMO() const { return _videoMO.data(); }
  void setVideoMO(BRVCDVideo *video);

  // The strip's markers and duration from the video and the movie view's asset, then the tempo.
  void updateVideoMarkers();
  // Shows the tempo box with the tempo text (or the placeholder) while the tempo display is on and the
  // pane has a video; hides it otherwise.
  void updateTempoDisplay();
  bool tempoShownInPrefs() const;
  // The timecode box shows while the movie view has content and the timecode display is on.
  void displayTimecode();

  // Marker n at the playhead: set, moved there, or switched off when it stands there already. A place
  // that would break the markers' time order beeps and changes nothing.
  void addOrRemoveVideoMarkerAtCurrentTimeWithPosition(qint64 position);
  void clearAllVideoMarkers();
  // The next marker later than one frame after the playhead; the previous one strictly before it. A pane
  // without such a marker stays where it is (the other synchronised pane may still move).
  void goToNextVideoMarker();
  void goToPreviousVideoMarker();
  // Pauses and puts the playhead on the marker's millisecond; nothing for no marker.
  void jumpToVideoMarker(BRVCDVideoMarker *marker);
  void videoMarkerView(JQVideoMarkerView *view, BRVCDVideoMarker *didSelectMarker) override;

  // For the menu's validation.
  bool hasVideoMarkers() const;
  bool hasVideoMarkerAfterCurrentPosition() const;
  bool hasVideoMarkerBeforeCurrentPosition() const;

  // The playhead in whole milliseconds and one frame's time of the movie view's asset (0 when unknown).
  qint64 currentMilliseconds() const;
  qint64 frameAllowanceMilliseconds() const;

protected:
  // What the pane provides. The widgets may be null while the pane's view is not loaded.
  virtual JQVideoMarkerView *markerStrip() const = 0;
  virtual QWidget *tempoBox() const = 0;
  virtual QLabel *tempoLabel() const = 0;
  virtual QWidget *timecodeBox() const = 0;
  virtual MediaTime playheadPosition() const = 0;
  virtual AssetPtr movieAsset() const = 0;
  virtual bool movieIsPlaying() const = 0;
  virtual void togglePlayPause() = 0;
  virtual void movePlayheadToMilliseconds(qint64 milliseconds) = 0;
  // After a jump: the slider takes the fraction, the timecode label the player's current time.
  virtual void setPlayheadSliderProgress(double progress) = 0;
  virtual void refreshTimecodeLabel() = 0;
  // The tempo box took the width of a new text (its place is the pane's to keep).
  virtual void tempoBoxDidResize() {}

  // Ends the observation of the current video (the pane calls it as it goes, before its outlets do).
  void stopObservingVideo();

private:
  void startObservingVideo();
  void scheduleMarkerRefresh();
  void removeMarker(BRVCDVideoMarker *marker);
  BRVCDVideoMarker *makeMarker(qint64 position, qint64 milliseconds);
  void saveMarkers();

  QPointer<BRVCDVideo> _videoMO;
  QMetaObject::Connection _markersObservation;
  // Context of the queued refresh, so that a refresh never reaches a pane that went away.
  std::unique_ptr<QObject> _refreshContext;
  bool _refreshPending = false;
};
