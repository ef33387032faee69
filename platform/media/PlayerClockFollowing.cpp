// A player's clock following another player's, for movies played side by side in step.
#include "platform/media/Player.h"

void Player::setMasterPlayer(Player *master) {
  // Following in a circle would leave no clock to follow.
  for (Player *p = master; p; p = p->_master) {
    if (p == this) {
      master = nullptr;
      break;
    }
  }
  if (master == _master) {
    return;
  }
  for (const QMetaObject::Connection &connection : _masterConnections) {
    disconnect(connection);
  }
  _masterConnections.clear();
  _master = master;
  if (master) {
    // The follower moves on in the same turn of the event loop as the master, so that both show
    // frames of the same moment.
    _masterConnections.append(connect(master, &Player::clockAdvanced, this, [this] {
      if (_clockTimer.isActive()) {
        tick();
      }
    }));
    _masterConnections.append(
        connect(master, &Player::clockRestarted, this, [this] { takeMasterBearings(); }));
    _masterConnections.append(connect(master, &QObject::destroyed, this, [this] { takeMasterBearings(); }));
  }
  takeMasterBearings();
}

double Player::elapsedClockSeconds() const {
  const Player *master = _master;
  if (_followingMaster && master && master->_clockTimer.isActive() && master->_rate == _masterAnchorRate &&
      _masterAnchorRate > 0) {
    // The master's media time since the bearings, back in wall-clock time, at this player's own rate.
    const double masterSeconds = (master->currentTime() - _masterAnchor).seconds();
    return masterSeconds / static_cast<double>(_masterAnchorRate) * static_cast<double>(_rate);
  }
  return static_cast<double>(_clock.nsecsElapsed()) / 1e9 * _rate;
}

void Player::takeMasterBearings() {
  if (!_clockTimer.isActive() || !_item) {
    _followingMaster = false;
    return;
  }
  // Carry on from the time of the last tick (what the picture shows): neither the master's time, which
  // may just have jumped, nor what this clock ran on its own since then counts. So two players started
  // one after the other (a slow sound device can hold up the first) still start together.
  _clockAnchor = _item->currentTime();
  _clock.restart();
  const Player *master = _master;
  _followingMaster = master && master->_clockTimer.isActive() && master->_rate > 0;
  if (_followingMaster) {
    _masterAnchor = master->currentTime();
    _masterAnchorRate = master->_rate;
  }
}

void Player::clockWasAnchored() {
  takeMasterBearings();
  Q_EMIT clockRestarted();
}
