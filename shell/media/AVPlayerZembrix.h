#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Player.h"

#include <QObject>
#include <QString>

// The workspace's questions to a player, and loop playback.
namespace Zembrix {

// The registration that loop playback keeps on its player (an object attached to the player under the key
// "playbackEndKey" and released with it).
class PlaybackEndToken : public QObject {
  Q_OBJECT
public:
  explicit PlaybackEndToken(const ObserverToken &token) : _token(token) {}
  ObserverToken token() const { return _token; }

private:
  ObserverToken _token;
};

// "00:00.00" without a current item, else the item's strings.
QString currentTimeString(const Player &player);
QString durationTimeString(const Player &player);
// The current item's duration; the zero time without an item.
MediaTime duration(const Player &player);
// The current time as a fraction of a positive duration; 0 otherwise.
double progress(const Player &player);

// The attached token, or nullptr.
PlaybackEndToken *playbackEndToken(const Player &player);
// Attaches `token` (the player takes it over) or, with nullptr, releases the attached one.
void setPlaybackEndToken(Player &player, PlaybackEndToken *token);

// Whether the player starts again from the beginning when its own current item plays to its end.
bool loopPlayback(const Player &player);
void setLoopPlayback(Player &player, bool loops);

} // namespace Zembrix
