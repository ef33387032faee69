// The pane's markers, tempo and timecode boxes, and its watermark: what the marker handling and the
// watermark layout manager need of the pane.
#include "workspace/BRVMoviePlayerViewController.h"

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
  return currentPlayheadPosition();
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
