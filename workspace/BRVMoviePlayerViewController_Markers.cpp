// The pane's markers, tempo and timecode boxes, and its watermark: what the marker handling and the
// watermark layout manager need of the pane.
#include "workspace/BRVMoviePlayerViewController.h"

#include "platform/media/VideoOutput.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/media/AVPlayerZembrix.h"
#include "workspace/WatermarkViewLayoutManager.h"

#include <QLabel>

JQVideoMarkerView *BRVMoviePlayerViewController::markerStrip() const {
  return _videoMarkerView;
}

QWidget *BRVMoviePlayerViewController::tempoBox() const {
  return _tempoContainerView;
}

QLabel *BRVMoviePlayerViewController::tempoLabel() const {
  return _tempoTextField;
}

QWidget *BRVMoviePlayerViewController::timecodeBox() const {
  return _timecodeContainerView;
}

MediaTime BRVMoviePlayerViewController::playheadPosition() const {
  // Markers mark the frame shown. A seek lands on the frame that holds the time sought and leaves the
  // playhead at that time (the slider's far left is a few milliseconds into the first frame): while
  // the playhead lies within the frame shown, it counts from that frame's start. Outside it the
  // playhead's own frame is still on its way, and the playhead counts as it is.
  const MediaTime playhead = currentPlayheadPosition();
  Player *player = _movieView ? _movieView->player() : nullptr;
  const VideoOutput *output = player ? player->videoOutput() : nullptr;
  const AssetPtr asset = _movieView ? _movieView->asset() : nullptr;
  if (!output || !asset || !output->hasImage() || !playhead.isNumeric()) {
    return playhead;
  }
  const MediaTime shown = output->currentImageTime();
  const float framesPerSecond = Zembrix::frameRateOfFirstVisualTrack(*asset);
  if (!shown.isNumeric() || !(framesPerSecond > 0)) {
    return playhead;
  }
  constexpr double kTimingSlackSeconds = 1e-5;
  const double into = (playhead - shown).seconds();
  return into >= 0 && into < 1.0 / framesPerSecond - kTimingSlackSeconds ? shown : playhead;
}

AssetPtr BRVMoviePlayerViewController::movieAsset() const {
  return _movieView ? _movieView->asset() : nullptr;
}

bool BRVMoviePlayerViewController::movieIsPlaying() const {
  return _movieView && _movieView->movieIsPlaying();
}

void BRVMoviePlayerViewController::togglePlayPause() {
  if (_movieView) {
    _movieView->playPauseMovie();
  }
}

void BRVMoviePlayerViewController::movePlayheadToMilliseconds(qint64 milliseconds) {
  if (_movieView) {
    _movieView->setPlayheadToMilliseconds(milliseconds);
  }
}

void BRVMoviePlayerViewController::setPlayheadSliderProgress(double progress) {
  if (_playheadSlider) {
    _playheadSlider->setDoubleValue(progress);
  }
}

void BRVMoviePlayerViewController::refreshTimecodeLabel() {
  if (Player *player = _movieView ? _movieView->player() : nullptr) {
    _timecodeLabel->setText(Zembrix::currentTimeString(*player));
  }
}

void BRVMoviePlayerViewController::enableLeftWatermarkOverlay() {
  enableWatermarkOverlay(WatermarkViewLayoutMode::leftPlayer);
}

void BRVMoviePlayerViewController::enableRightWatermarkOverlay() {
  enableWatermarkOverlay(WatermarkViewLayoutMode::rightPlayer);
}

void BRVMoviePlayerViewController::enableWatermarkOverlay(WatermarkViewLayoutMode mode) {
  delete _watermarkLayoutManager.data();
  _watermarkLayoutManager = new WatermarkViewLayoutManager(_watermarkView, _movieView, mode);
  // Goes with the pane.
  _watermarkLayoutManager->setParent(this);
}
