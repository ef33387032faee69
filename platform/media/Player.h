#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/PlayerItem.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class AudioOutput;
class VideoOutput;

enum class PlayerStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

// Plays one player item: rate (slow motion keeps the pitch), volume and mute, seeks and frame steps
// through the item, periodic time observation, and the current frame on `videoOutput()` for painting.
// Main thread only. At the end of the item the player pauses (rate 0) and the item reports
// `didPlayToEndTime`.
class Player : public QObject {
  Q_OBJECT
public:
  explicit Player(const PlayerItemPtr &item = {}, QObject *parent = nullptr);
  ~Player() override;

  PlayerItemPtr currentItem() const { return _item; }
  void replaceCurrentItem(const PlayerItemPtr &item);

  // The current item's status; Unknown without an item.
  PlayerStatus status() const;
  Error error() const;

  float rate() const { return _rate; }
  // A rate above 0 plays forwards at that speed (0.125 is eight times slower); 0 pauses. Negative rates
  // are not supported and pause.
  void setRate(float rate);
  void play() { setRate(1.0F); }
  // The rate of the latest playback: the rate while playing, else the one it played at before it paused
  // or reached the end (1 before it ever played).
  float lastPlaybackRate() const { return _lastPlaybackRate; }
  void pause() { setRate(0.0F); }

  // The current item's current time; zero without an item.
  MediaTime currentTime() const;
  void seekToTime(const MediaTime &time, std::function<void(bool finished)> completion = {});
  void seekToTime(const MediaTime &time, const MediaTime &toleranceBefore, const MediaTime &toleranceAfter,
                  std::function<void(bool finished)> completion = {});

  float volume() const { return _volume; }
  void setVolume(float volume);
  bool isMuted() const { return _muted; }
  void setMuted(bool muted);

  // Calls `block` with the current time every `interval` of media time while playing, and whenever the
  // time jumps (seek, step, end). Returns a token for removeTimeObserver.
  int addPeriodicTimeObserver(const MediaTime &interval, std::function<void(const MediaTime &)> block);
  void removeTimeObserver(int token);

  VideoOutput *videoOutput() const { return _videoOutput; }

  // While both play, this player's clock follows `master`'s: it advances when the master's does, by as
  // much wall-clock time as the master's clock went on (scaled by each player's own rate), so two movies
  // played together stay in step however late either player's timer fires. Each keeps its own position;
  // a seek or a new rate of either only takes new bearings. Nullptr (or a master that goes away, or one
  // that would follow this player) ends following. (PlayerClockFollowing.cpp)
  void setMasterPlayer(Player *master);
  Player *masterPlayer() const { return _master; }

Q_SIGNALS:
  void rateChanged(float rate);
  void statusChanged(PlayerStatus status);
  void currentItemChanged();
  // The clock moved on while playing (after the item has the new time).
  void clockAdvanced();
  // The clock started, stopped, jumped or changed speed.
  void clockRestarted();

private:
  void tick();
  void startClock();
  void stopClock();
  void notifyTimeObservers(bool jumped);
  void updateAudio();
  // Seconds of media time since the clock's anchor: from the master while following one.
  double elapsedClockSeconds() const;
  // The clock's anchor was set anew: take the master's bearings again and tell the followers.
  void clockWasAnchored();
  void takeMasterBearings();

  PlayerItemPtr _item;
  float _rate = 0.0F;
  float _lastPlaybackRate = 1.0F;
  float _volume = 1.0F;
  bool _muted = false;
  VideoOutput *_videoOutput = nullptr;
  std::unique_ptr<AudioOutput> _audio;
  QTimer _clockTimer;
  QElapsedTimer _clock;
  MediaTime _clockAnchor = MediaTime::zero();
  struct TimeObserver {
    MediaTime interval;
    std::function<void(const MediaTime &)> block;
    double lastFiredSeconds = -1.0;
  };
  std::map<int, TimeObserver> _observers;
  int _nextObserverToken = 1;
  QList<QMetaObject::Connection> _itemConnections;
  QPointer<Player> _master;
  QList<QMetaObject::Connection> _masterConnections;
  bool _followingMaster = false;
  MediaTime _masterAnchor = MediaTime::zero();
  float _masterAnchorRate = 0.0F;
};
