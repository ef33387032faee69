#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetTrack.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoOutput.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>

class PlayerItemEngine;
class PlayerItem;
using PlayerItemPtr = std::shared_ptr<PlayerItem>;

enum class PlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

// How audio keeps its pitch when the rate is not 1.
enum class AudioTimePitchAlgorithm {
  TimeDomain = 0, // pitch kept (overlap-add), suits speech and slow motion
  Spectral = 1,   // pitch kept; served by the same stretcher here
  Varispeed = 2,  // pitch follows the rate, like a tape
  LowQualityZeroLatency = 3,
};

// The posted name when an item played to its end; the notification's object is the item.
inline const QString PlayerItemDidPlayToEndTimeNotification =
    QStringLiteral("AVPlayerItemDidPlayToEndTimeNotification");

// The playable state of one asset: status, duration, current time, seeking and frame stepping over a
// cache of decoded frames. All members are called on the main thread; decoding runs on a worker thread
// of the item, and every status change, seek completion and new frame is reported on the main thread.
// Create with `create()`; the item lives while a player or caller holds it.
class PlayerItem : public QObject {
  Q_OBJECT
public:
  static PlayerItemPtr create(const AssetPtr &asset);
  ~PlayerItem() override;

  AssetPtr asset() const { return _asset; }

  PlayerItemStatus status() const { return _status; }
  // Why the item failed; the null error otherwise.
  Error error() const { return _error; }

  // Indefinite until the item is ready; then the asset's duration.
  MediaTime duration() const { return _duration; }
  // The playhead: the requested time after a seek, the frame's time after a step, the clock while playing.
  MediaTime currentTime() const;
  // The size of the first video track before the transform, 0 x 0 without video (or until ready).
  QSizeF presentationSize() const;
  bool hasVideo() const;
  bool hasAudio() const;

  // Seeks; the completion gets true when the seek finished, false when a later seek or step replaced it
  // (always on the main thread, always exactly once). Zero tolerances land on the last frame at or before
  // the time (the last frame for a time at or after the end); the default tolerance allows any frame
  // before or after (the nearest decoded or key frame).
  void seekToTime(const MediaTime &time, std::function<void(bool finished)> completion = {});
  void seekToTime(const MediaTime &time, const MediaTime &toleranceBefore, const MediaTime &toleranceAfter,
                  std::function<void(bool finished)> completion = {});
  // Moves by `count` frames (negative: backwards), stopping at the first and the last frame.
  void stepByCount(int count);
  bool canStepForward() const;
  bool canStepBackward() const;
  bool canPlaySlowForward() const { return hasVideo() || hasAudio(); }
  bool canPlayFastForward() const { return hasVideo() || hasAudio(); }

  AudioTimePitchAlgorithm audioTimePitchAlgorithm() const { return _pitchAlgorithm; }
  void setAudioTimePitchAlgorithm(AudioTimePitchAlgorithm algorithm);

  // The output the player paints from; set by the player that holds the item.
  void setVideoOutput(VideoOutput *output);
  VideoOutput *videoOutput() const { return _output; }

  // Memory the decoded-frame cache of this item holds now.
  qint64 cachedFrameBytes() const;
  int cachedFrameCount() const;
  // Frames the item's decoders have produced so far, and of those the frames decoded in the background
  // for the group before the playhead (for measurements).
  qint64 decodedFrameCount() const;
  qint64 behindDecodedFrameCount() const;

Q_SIGNALS:
  void statusChanged(PlayerItemStatus status);
  void durationChanged();
  // The playhead jumped (seek or step) or the shown frame changed.
  void currentTimeChanged();
  // Played to the end (also posted as PlayerItemDidPlayToEndTimeNotification).
  void didPlayToEndTime();

private:
  friend class Player;
  explicit PlayerItem(const AssetPtr &asset);

  // Playback, driven by the player's clock.
  void setPlaying(bool playing, double rate);
  void advanceClockTo(const MediaTime &time);
  void finishPlayback();

  void onEngineReady(const Error &error, const MediaTime &duration);
  void onFramePresented(quint64 requestId, const QImage &image, const QImage &grey,
                        const MediaTime &frameTime, int kind);
  void applyTime(const MediaTime &time);

  AssetPtr _asset;
  AssetTrack _videoTrack;
  bool _hasVideoTrack = false;
  QImage _lastImage;
  QImage _lastGreyImage;
  MediaTime _lastImageTime;
  PlayerItemStatus _status = PlayerItemStatus::Unknown;
  Error _error;
  MediaTime _duration = MediaTime::indefinite();
  MediaTime _currentTime = MediaTime::zero();
  QPointer<VideoOutput> _output;
  AudioTimePitchAlgorithm _pitchAlgorithm = AudioTimePitchAlgorithm::TimeDomain;
  std::shared_ptr<PlayerItemEngine> _engine;
  quint64 _lastRequest = 0;
  // The latest request whose time the playhead took: a seek and a step answered from the cache take it
  // at once, a queued step once its frame is presented.
  quint64 _timedRequest = 0;
  quint64 _seekRequest = 0;
  std::function<void(bool)> _pendingSeekCompletion;
};
