/*
 * Answers time questions about a player through its current item, and makes a player loop. Looping
 * has no flag of its own: it is on exactly while a PlaybackEndToken child hangs on the player, so
 * the getter, the setter and the end-of-play callback all consult that child. The token carries
 * the observer registration needed to switch looping off again.
 */
#include "shell/media/AVPlayerZembrix.h"

#include "shell/media/AVPlayerItemZembrix.h"

#include <QPointer>

namespace Zembrix {

namespace {

const QString kPlaybackEndKey = QStringLiteral("playbackEndKey");

} // namespace

QString currentTimeString(const Player &player) {
  const PlayerItemPtr item = player.currentItem();
  return item ? currentTimeString(*item) : QStringLiteral("00:00.00");
}

QString durationTimeString(const Player &player) {
  const PlayerItemPtr item = player.currentItem();
  return item ? durationTimeString(*item) : QStringLiteral("00:00.00");
}

MediaTime duration(const Player &player) {
  const PlayerItemPtr item = player.currentItem();
  return item ? item->duration() : MediaTime::zero();
}

double progress(const Player &player) {
  const MediaTime total = duration(player);
  // An indefinite or infinite duration has no meaningful fraction, so it counts as 0. At 3 s of 12
  // s the result is 0.25; it is not clamped.
  if (total > MediaTime::zero() && total.isNumeric()) {
    const double value = player.currentTime().seconds() / total.seconds();
    return std::isfinite(value) ? value : 0.0;
  }
  return 0.0;
}

PlaybackEndToken *playbackEndToken(const Player &player) {
  return player.findChild<PlaybackEndToken *>(kPlaybackEndKey, Qt::FindDirectChildrenOnly);
}

void setPlaybackEndToken(Player &player, PlaybackEndToken *token) {
  PlaybackEndToken *current = playbackEndToken(player);
  // Attaching the token already in place must stop here, or the delete below would destroy the
  // object being attached.
  if (current == token) {
    return;
  }
  delete current;
  if (token) {
    // The name is what playbackEndToken() searches for among direct children; the parent gives the
    // player ownership.
    token->setObjectName(kPlaybackEndKey);
    token->setParent(&player);
  }
}

bool loopPlayback(const Player &player) {
  return playbackEndToken(player) != nullptr;
}

void setLoopPlayback(Player &player, bool loops) {
  NotificationCenter *center = NotificationCenter::defaultCenter();
  if (loops) {
    // A second registration would seek and restart twice at each end.
    if (playbackEndToken(player)) {
      return;
    }
    // The callback holds the player weakly, so a pending notification neither keeps it alive nor
    // reaches a destroyed one.
    QPointer<Player> weakPlayer(&player);
    // The player owns the registration too, so that a destroyed player leaves nothing behind.
    const ObserverToken token = center->addObserver(
        &player, PlayerItemDidPlayToEndTimeNotification, {},
        [weakPlayer](const Notification &notification) {
          Player *strong = weakPlayer.data();
          if (!strong) {
            return;
          }
          const PlayerItem *endedItem = notification.object().as<PlayerItem>();
          const PlayerItemPtr current = strong->currentItem();
          // Endings of items in other players arrive here as well, and looping may have been
          // switched off since the notification was posted.
          if (!endedItem || !current || current.get() != endedItem || !loopPlayback(*strong)) {
            return;
          }
          // Again at the speed it played at (a slow-motion clip repeats in slow motion).
          strong->seekToTime(MediaTime::zero());
          strong->setRate(strong->lastPlaybackRate());
        },
        NotificationDelivery::Main);
    setPlaybackEndToken(player, new PlaybackEndToken(token));
    return;
  }
  if (PlaybackEndToken *current = playbackEndToken(player)) {
    // Unregister first: the token is read from the object that the next call deletes.
    center->removeObserver(current->token());
    setPlaybackEndToken(player, nullptr);
  }
}

} // namespace Zembrix
